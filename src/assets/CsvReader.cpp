#include "assets/CsvReader.h"

#include <cstring>

namespace halvorn {

namespace {

constexpr bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
}

void CsvReader::skipLineBreak() {
  if (pos_ >= text_.size()) return;
  if (text_[pos_] == '\r') {
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  } else {
    ++pos_;
  }
  ++line_;
}

bool CsvReader::readQuoted(std::string& out) {
  const size_t size = text_.size();
  while (pos_ < size) {
    // Copy the run of ordinary characters at once.
    const char* start = text_.data() + pos_;
    const void* quote = std::memchr(start, '"', size - pos_);
    size_t runEnd = quote ? static_cast<size_t>(static_cast<const char*>(quote) - text_.data()) : size;
    if (runEnd > pos_) {
      if (tailUnclosed_) return false;
      for (size_t i = pos_; i < runEnd; ++i) {
        char c = text_[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= size || text_[i + 1] != '\n'))) ++line_;
      }
      out.append(start, runEnd - pos_);
      pos_ = runEnd;
    }
    if (pos_ >= size) break;
    // At a double quote.
    size_t after = pos_ + 1;
    if (after >= size || text_[after] == ',' || isLineBreak(text_[after])) {
      pos_ = after;
      return true;
    }
    if (text_[after] == '"') {
      out.push_back('"');
      pos_ = after + 1;
    } else {
      out.push_back('"');
      pos_ = after;
    }
  }
  tailUnclosed_ = true;
  return false;
}

engine::Result<bool> CsvReader::next(std::vector<std::string>& fields) {
  if (pos_ >= text_.size()) {
    fields.clear();
    return false;
  }
  const size_t recordStart = pos_;
  const size_t startLine = line_;
  recordLine_ = startLine;
  const size_t size = text_.size();

  // The strings already in `fields` are overwritten in place, keeping their storage.
  size_t count = 0;
  auto nextField = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& f = fields[count++];
    f.clear();
    return f;
  };
  while (pos_ < size && !isLineBreak(text_[pos_])) {
    std::string& field = nextField();
    if (text_[pos_] == '"') {
      ++pos_;
      if (!readQuoted(field)) {
        // Give up this record and go on with the line after the one it started on.
        pos_ = recordStart;
        line_ = startLine;
        while (pos_ < size && !isLineBreak(text_[pos_])) ++pos_;
        skipLineBreak();
        fields.clear();
        return engine::Error::invalidData("line " + std::to_string(startLine) + ": a quoted field is not closed");
      }
    } else {
      size_t end = pos_;
      while (end < size && text_[end] != ',' && !isLineBreak(text_[end])) ++end;
      field.assign(text_.data() + pos_, end - pos_);
      pos_ = end;
    }
    // Here pos_ is at ",", a line break or the end; a quoted field has consumed its ",".
    if (pos_ < size && text_[pos_] == ',') ++pos_;
  }
  skipLineBreak();
  fields.resize(count);
  return true;
}

}  // namespace halvorn

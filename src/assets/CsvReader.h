#pragma once
// The comma-separated text reader of the data tables.
//
// The text is UTF-8; a leading byte order mark is skipped. Records are separated by line breaks
// ("\n", "\r\n" or a lone "\r"), fields by ",". Fields are not trimmed.
//  - A field whose first character is a double quote is quoted. It ends at a double quote followed
//    by ",", a line break or the end of the text. Inside it two double quotes stand for one, any
//    other double quote is kept, and a "," or a line break is part of the value, so one record may
//    span several lines.
//  - An unquoted field ends at the next "," or line break; double quotes inside it are kept.
//  - "," at the start of a record or after another "," gives an empty field; a record that ends
//    with "," gets no empty last field; an empty line gives a record with no fields.
//
// A quoted field that is never closed makes its record malformed: next() reports it with the
// number of the line where the record started and goes on with the line after that one, so one
// stray quote costs one record, never the rest of the file. Reading is linear in the text size.
//
// Not thread-safe; one reader per text. The text must outlive the reader.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"

namespace halvorn {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text);

  // Reads the next record into `fields` (resized to its field count; the strings' storage is
  // reused). True when a record was read, false at the end of the text. A malformed record gives
  // an invalid-data error "line <n>: ..." and leaves `fields` empty; reading may go on.
  engine::Result<bool> next(std::vector<std::string>& fields);

  // The 1-based line number where the record last read (or reported) starts.
  size_t line() const { return recordLine_; }

 private:
  // Reads a quoted field starting after its opening quote; false when it is never closed.
  bool readQuoted(std::string& out);
  void skipLineBreak();

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;        // line number at pos_
  size_t recordLine_ = 0;  // first line of the last record
  // Set once a quoted field has run to the end of the text unclosed. Every later quoted field
  // that reaches an ordinary character before closing would scan the same tail to the same end,
  // so it is known to be unclosed at once (this keeps a file full of stray quotes linear).
  bool tailUnclosed_ = false;
};

}  // namespace halvorn

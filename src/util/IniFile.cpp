/*
 * Reads INI text into named sections and writes them back. Both Load overloads gather raw bytes,
 * turn them into UTF-8 with DecodeText and hand the result to LoadText, while both Save overloads
 * write the text built by GetContents. Sections are held by shared pointer, so a caller who edits
 * one it was given changes the document and the next save. Sections made here get the document's
 * own comparer, and those passed in go through Adopt. Loading never clears the document first; it
 * adds to what is there.
 */
#include "util/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

namespace halvorn {

namespace {

engine::Error IoError(std::string message) { return engine::Error::io(std::move(message)); }

// Appends one code point in one to four bytes. U+20AC takes the three-byte branch: the lead byte
// is 0xE0 | 2 = 0xE2, then come 0x82 and 0xAC.
void AppendUtf8(std::string& out, uint32_t cp) {
  // Surrogate halves and values above the Unicode limit have no valid UTF-8 form, so U+FFFD takes
  // their place.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Bytes to UTF-8 text as the byte-order mark says; without one the bytes are taken as UTF-8.
std::string DecodeText(const std::string& bytes) {
  // The cast through unsigned char matters where char is signed: 0xFF would otherwise widen to
  // 0xFFFFFFFF and spoil both the mark tests and the shifts.
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  auto starts = [&](std::initializer_list<unsigned> bom) {
    if (bytes.size() < bom.size()) return false;
    size_t i = 0;
    for (unsigned b : bom)
      if (u(i++) != b) return false;
    return true;
  };
  std::string out;
  // The four-byte marks must be tried before the two-byte ones, because the little-endian UTF-32
  // mark FF FE 00 00 begins with the UTF-16 mark FF FE.
  if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF})) {
    const bool le = u(0) == 0xFF;
    // Starts behind the mark; one to three bytes left over at the end are dropped.
    for (size_t i = 4; i + 4 <= bytes.size(); i += 4)
      AppendUtf8(out, le ? u(i) | u(i + 1) << 8 | u(i + 2) << 16 | u(i + 3) << 24
                         : u(i) << 24 | u(i + 1) << 16 | u(i + 2) << 8 | u(i + 3));
    return out;
  }
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    const bool le = u(0) == 0xFF;
    auto unit = [&](size_t i) { return le ? u(i) | u(i + 1) << 8 : u(i) << 8 | u(i + 1); };
    for (size_t i = 2; i + 2 <= bytes.size(); i += 2) {
      uint32_t cp = unit(i);
      // A high surrogate joins the next unit only if that unit is complete and is a low surrogate.
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired half reaches
      // AppendUtf8 as it is and becomes U+FFFD.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 4 <= bytes.size()) {
        uint32_t lo = unit(i + 2);
        if (lo >= 0xDC00 && lo < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      AppendUtf8(out, cp);
    }
    return out;
  }
  // Were the mark left in, it would stand before the '[' of a first line and that heading would
  // not be recognised.
  if (starts({0xEF, 0xBB, 0xBF})) return bytes.substr(3);
  return bytes;
}

// Keeps writing until all is out, since write may accept only part of the data or be interrupted
// by a signal. On failure errno is left set for the caller's message.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

IniFile::IniFile(IniComparerPtr comparer) : sections_(comparer ? std::move(comparer) : DefaultComparer()) {}

void IniFile::LoadText(std::string_view text, bool ordered) {
  SectionPtr current;
  size_t pos = 0;
  while (pos < text.size()) {
    // CR, LF and CR LF each end a line; for "a\r\nb" the break is at 1 and the next line starts at
    // 3.
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos)
      pos = text.size();
    else
      pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);

    std::string_view start = line;
    while (!start.empty() &&
           (start.front() == ' ' || start.front() == '\t' || start.front() == '\v' || start.front() == '\f'))
      start.remove_prefix(1);
    if (start.empty()) continue;
    if (start.front() == '[') {
      size_t close = start.find(']');
      // A heading that is never closed is skipped and the section before it stays current, so the
      // lines that follow still go there.
      if (close == std::string_view::npos) continue;
      auto section = std::make_shared<IniSection>(StringComparer());
      section->SetOrdered(ordered);
      // Stored before its values are read; current points to the same section, so later lines fill
      // the stored one.
      sections_.set(IniTrim(start.substr(1, close - 1)), section);
      current = std::move(section);
    } else if (current && start.front() != ';') {
      size_t eq = line.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      // For "width = 800" the key is "width" and the value " 800", with its blank. When a key
      // repeats within a section, the last value wins.
      current->Set(IniTrim(line.substr(0, eq)), IniValue(line.substr(eq + 1)));
    }
  }
}

engine::Status IniFile::Load(std::istream& stream, bool ordered) {
  std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const bool failed = stream.bad();
  LoadText(DecodeText(bytes), ordered);
  if (failed) return IoError("error while reading the INI stream");
  return {};
}

// If the file cannot be opened the document is left untouched. After a read error the bytes
// already received are still parsed and the error is returned.
engine::Status IniFile::Load(const std::string& path, bool ordered) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return IoError("cannot open " + path + ": " + std::strerror(errno));
  std::string bytes;
  char buf[64 * 1024];
  engine::Status error;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = IoError("cannot read " + path + ": " + std::strerror(errno));
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  LoadText(DecodeText(bytes), ordered);
  return error;
}

std::string IniFile::GetContents() const {
  std::string out;
  for (const auto& [name, section] : sections_.entries()) {
    // A section skipped here is missing when the saved text is loaded again.
    if (section->Count() == 0 && !SaveEmptySections) continue;
    out += '[';
    out += IniTrim(name);
    out += "]\n";
    for (const auto& [key, value] : section->Pairs()) {
      out += key;
      out += '=';
      out += value.ToString();
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

engine::Status IniFile::Save(std::ostream& stream) const {
  std::string text = GetContents();
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed before the check, so that a failure showing only when buffered data is passed on is
  // still reported.
  stream.flush();
  if (!stream) return IoError("error while writing the INI stream");
  return {};
}

engine::Status IniFile::Save(const std::string& path, IniFileMode mode) const {
  int flags = O_WRONLY | O_CLOEXEC;
  switch (mode) {
    case IniFileMode::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case IniFileMode::Create: flags |= O_CREAT | O_TRUNC; break;
    case IniFileMode::Open: break;
    case IniFileMode::OpenOrCreate: flags |= O_CREAT; break;
    case IniFileMode::Truncate: flags |= O_TRUNC; break;
    case IniFileMode::Append: flags |= O_CREAT | O_APPEND; break;
  }
  // Built before the file is opened, so an exception while building cannot leave an old file
  // already truncated.
  const std::string text = GetContents();
  // The permission bits apply only when the file is created, and the process umask narrows them
  // further.
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return IoError("cannot open " + path + ": " + std::strerror(errno));
  bool ok = WriteAll(fd, text);
  // Opening without truncation would leave the end of a longer old file behind the document.
  if (ok && (mode == IniFileMode::Open || mode == IniFileMode::OpenOrCreate))
    ok = ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
  int savedErrno = errno;
  // Close can report a write error that was delayed until then. An earlier failure keeps its own
  // errno, which is saved above because close may overwrite it.
  if (::close(fd) != 0 && ok) {
    ok = false;
    savedErrno = errno;
  }
  if (!ok) return IoError("cannot write " + path + ": " + std::strerror(savedErrno));
  return {};
}

bool IniFile::TryGetSection(std::string_view name, SectionPtr& out) const {
  const SectionPtr* s = sections_.get(name);
  out = s ? *s : nullptr;
  return s != nullptr;
}

// The names are copies, so the caller may remove sections while going through them.
std::vector<std::string> IniFile::Keys() const {
  std::vector<std::string> keys;
  for (const auto& entry : sections_.entries()) keys.push_back(entry.first);
  return keys;
}

std::vector<IniFile::SectionPtr> IniFile::Values() const {
  std::vector<SectionPtr> values;
  for (const auto& entry : sections_.entries()) values.push_back(entry.second);
  return values;
}

// Compares comparer objects, not their rules: a second instance of the same rule also leads to a
// copy. Edits made through the caller's old pointer do not reach such a copy. The section must not
// be null.
IniFile::SectionPtr IniFile::Adopt(SectionPtr section) const {
  if (section->Comparer() == StringComparer()) return section;
  return std::make_shared<IniSection>(*section, StringComparer());
}

namespace {
const char kDuplicateName[] = "An item with the same key has already been added.";
const char kNullSection[] = "Value cannot be null.\nParameter name: section";
}  // namespace

engine::Result<IniFile::SectionPtr> IniFile::Add(std::string_view name, bool ordered) {
  return Add(name, IniPairs{}, ordered);
}

engine::Result<IniFile::SectionPtr> IniFile::Add(std::string_view name, const IniPairs& values, bool ordered) {
  if (ContainsSection(name)) return engine::Error::invalidArgument(kDuplicateName);
  auto section = std::make_shared<IniSection>(values, StringComparer());
  section->SetOrdered(ordered);
  sections_.set(name, section);
  return section;
}

// Go on with the returned pointer rather than the argument, as the two differ when Adopt had to
// copy.
engine::Result<IniFile::SectionPtr> IniFile::Add(std::string_view name, SectionPtr section) {
  if (!section) return engine::Error::invalidArgument(kNullSection);
  if (ContainsSection(name)) return engine::Error::invalidArgument(kDuplicateName);
  section = Adopt(std::move(section));
  sections_.set(name, section);
  return section;
}

// Looking up a missing name changes the document; TryGetSection looks without creating.
IniFile::SectionPtr IniFile::operator[](std::string_view name) {
  if (SectionPtr* s = sections_.get(name)) return *s;
  auto section = std::make_shared<IniSection>(StringComparer());
  sections_.set(name, section);
  return section;
}

engine::Status IniFile::Set(std::string_view name, SectionPtr section) {
  // A null section would break every later enumeration and save; refuse it here.
  if (!section) return engine::Error::invalidArgument(kNullSection);
  // A replaced section lives on for whoever still holds it, but is no longer part of the document.
  sections_.set(name, Adopt(std::move(section)));
  return {};
}

}  // namespace halvorn

/*
 * Appends time-stamped records to one file, with the path, writer, listener id and failure count
 * shared under a mutex. Init stores the path and subscribes OnLog, but text reaches the disk only
 * once Open or ReOpen has made a writer; until then the write methods and OnLog return without
 * effect. Each write is flushed before the lock is released.
 */
#include "io/DFileLogger.h"

#include <sys/stat.h>

#include <ctime>

#include "engine/core/Log.h"
#include "engine/core/Prefs.h"

namespace halvorn {
namespace {
constexpr const char* kDisabledKey = "DFileLoggerDisabled";
}

std::string DFileLogger::TimeStampLine(int64_t unixSeconds) {
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  struct tm utc {};
  // Local time supplies only the offset; the date and time printed are UTC. The _r variants fill
  // the caller's structs, which matters because records are stamped on any thread.
  localtime_r(&t, &local);
  gmtime_r(&t, &utc);
  // Division drops the minutes: an offset of 19800 seconds (+5:30) gives 5.
  long hours = local.tm_gmtoff / 3600;  // whole hours, as "+8", "-5", "+0"
  char buf[64];
  // The sign is taken from the offset, not the hours, so -1800 seconds prints as "-0".
  std::snprintf(buf, sizeof buf, "%s%ld %04d-%02d-%02d %02d:%02d:%02d", local.tm_gmtoff < 0 ? "-" : "+",
                hours < 0 ? -hours : hours, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return buf;
}

bool DFileLogger::Init(const std::string& filePath) {
  {
    // The path is stored even when logging is disabled, so GetLogFilePath still answers.
    std::lock_guard lock(_lock);
    _outpath = filePath;
  }
  if (!IsEnabled()) {
    // Disabled since an earlier Init: engine messages stop reaching the file.
    std::lock_guard lock(_lock);
    if (_listener != 0) engine::Log::removeListener(_listener);
    _listener = 0;
    return false;
  }
  std::lock_guard lock(_lock);
  // Zero means not subscribed, so a second Init does not add a second listener and double the
  // records.
  if (_listener == 0) _listener = engine::Log::addThreadedListener([this](const engine::LogMessage& m) { OnLog(m); });
  return true;
}

bool DFileLogger::ReOpen(bool newFile) {
  std::string failure;
  {
    std::lock_guard lock(_lock);
    // The old writer goes first, so after any failure below there is no writer at all.
    if (_writer) {
      std::fclose(_writer);
      _writer = nullptr;
    }
    if (_outpath.empty()) return false;
    _writer = std::fopen(_outpath.c_str(), newFile ? "wb" : "ab");
    if (!_writer) {
      failure = _outpath;
    } else {
      // In append mode the position before the first write is not fixed by the C standard, so it
      // is moved to the end before the length is read.
      std::fseek(_writer, 0, SEEK_END);
      if (std::ftell(_writer) == 0) put("\xEF\xBB\xBF");  // a new file starts with a byte-order mark
      std::fflush(_writer);
    }
  }
  if (!failure.empty()) {
    // Logged after the lock is released: the handler takes the same lock.
    engine::Log::error("DFileLogger: cannot open " + failure);
    return false;
  }
  return true;
}

void DFileLogger::Close() {
  std::lock_guard lock(_lock);
  if (_writer) std::fclose(_writer);
  _writer = nullptr;
}

// A missing key reads as 0, so logging is enabled by default.
bool DFileLogger::IsEnabled() const { return engine::Prefs::getInt(kDisabledKey, 0) != 1; }

void DFileLogger::SetEnabled(bool enabled) {
  engine::Prefs::setInt(kDisabledKey, enabled ? 0 : 1);
  engine::Prefs::save();
}

std::string DFileLogger::GetLogFilePath() const {
  std::lock_guard lock(_lock);
  return _outpath;
}

// The mutex is not recursive, so this must not lock again. A missing writer is not counted as a
// write error.
bool DFileLogger::put(std::string_view text) {
  if (!_writer) return false;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), _writer) != text.size()) {
    ++_writeErrors;
    return false;
  }
  return true;
}

void DFileLogger::WriteLine(std::string_view text) {
  std::lock_guard lock(_lock);
  if (!_writer) return;
  put(text);
  put("\n");
  if (std::fflush(_writer) != 0) ++_writeErrors;
}

void DFileLogger::Write(std::string_view text) {
  std::lock_guard lock(_lock);
  if (!_writer) return;
  put(text);
  if (std::fflush(_writer) != 0) ++_writeErrors;
}

void DFileLogger::WriteLineWithTime(std::string_view text) {
  std::string stamp = TimeStampLine(static_cast<int64_t>(std::time(nullptr)));
  std::lock_guard lock(_lock);
  if (!_writer) return;
  put(stamp);
  put("\n");
  put(text);
  put("\n");
  // The four puts and the flush are counted separately, so one failed call can add up to five
  // errors.
  if (std::fflush(_writer) != 0) ++_writeErrors;
}

void DFileLogger::OnLog(const engine::LogMessage& m) {
  if (m.type != engine::LogType::Error && m.type != engine::LogType::Exception) return;
  // The record is assembled before locking, which keeps the time under the lock down to the write
  // itself.
  std::string record = TimeStampLine(static_cast<int64_t>(std::time(nullptr)));
  record += '\n';
  record += m.message;
  record += '\n';
  record += m.stackTrace;
  record += '\n';
  std::lock_guard lock(_lock);
  if (!_writer) return;
  // A failure here is only counted: logging it would call this handler again.
  put(record);
  if (std::fflush(_writer) != 0) ++_writeErrors;
}

int64_t DFileLogger::GetLogFileLength() const {
  // The path comes from the locking getter, and the file is then examined without holding up
  // writers.
  std::string path = GetLogFilePath();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool DFileLogger::IsOpen() const {
  std::lock_guard lock(_lock);
  return _writer != nullptr;
}

int64_t DFileLogger::WriteErrorCount() const {
  std::lock_guard lock(_lock);
  return _writeErrors;
}

}  // namespace halvorn

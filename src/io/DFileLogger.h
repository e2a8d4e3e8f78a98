#pragma once
// The process-wide error log file. Once initialised and opened it appends every error and
// exception that the engine logs, from any thread, as a three-line record:
//   <local UTC offset in hours, e.g. +8> <UTC date and time, yyyy-MM-dd HH:mm:ss>
//   <message>
//   <stack trace, may be empty>
// and it takes lines written directly. A newly created file starts with a UTF-8 byte-order mark.
//
// One lock serialises the writer: every write (the engine's handler and the direct writes), open
// and close, so records from different threads never interleave. Nothing is logged while the lock
// is held, and a write that fails inside the handler is counted, never logged, so the handler
// never runs into itself. The persistent setting "DFileLoggerDisabled" = 1 keeps the handler from
// being installed (at the next Init). Init, IsEnabled and SetEnabled read or write the persistent
// settings and belong on the main thread; the writes may come from any thread.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Singletons.h"

namespace engine {
struct LogMessage;
}

namespace halvorn {

class DFileLogger : public Singleton<DFileLogger> {
 public:
  // Stores the path. False when "DFileLoggerDisabled" is 1; otherwise subscribes to the engine's
  // log messages from all threads (once) and returns true. Does not open the file.
  bool Init(const std::string& filePath);
  void Open() { ReOpen(false); }
  // Closes any open writer and opens the path again, appending unless `newFile` (which empties it).
  // False when no path is set or the file cannot be opened (the failure is logged).
  bool ReOpen(bool newFile);
  void Close();
  bool IsEnabled() const;
  // Stored at once; takes effect at the next Init.
  void SetEnabled(bool enabled);
  std::string GetLogFilePath() const;
  // Writes (with or without a line end) and flushes; nothing without an open writer.
  void WriteLine(std::string_view text);
  void Write(std::string_view text);
  // The time-stamp line of a record, then the text.
  void WriteLineWithTime(std::string_view text);
  // Bytes in the file, 0 when it does not exist.
  int64_t GetLogFileLength() const;

  bool IsOpen() const;
  // Writes that failed since the process started (the handler cannot report them otherwise).
  int64_t WriteErrorCount() const;
  // The first line of a record for the given moment (seconds since 1970 UTC).
  static std::string TimeStampLine(int64_t unixSeconds);

 private:
  friend class Singleton<DFileLogger>;
  DFileLogger() = default;
  void OnLog(const engine::LogMessage& m);
  // With the lock held.
  bool put(std::string_view text);

  mutable std::mutex _lock;
  std::string _outpath;
  FILE* _writer = nullptr;
  int _listener = 0;
  int64_t _writeErrors = 0;
};

}  // namespace halvorn

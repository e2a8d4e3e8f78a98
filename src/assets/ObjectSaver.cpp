/*
 * Writes a file by filling a temporary one, flushing it and renaming it over the target, and reads
 * a file back whole. The JSON templates in the header go through these two functions. A failure
 * after the temporary file is created removes it before the error is returned.
 */
#include "assets/ObjectSaver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace halvorn {

namespace {

// Reads errno, so call it before any other call that may change it.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Each thread has its own generator, so no lock is needed. The suffix takes 22 characters with its
// terminator: a dot, 16 hex digits, ".tmp" and the null.
std::string temporaryName(const std::string& path) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
  return path + suffix;
}

}  // namespace

engine::Status ObjectSaver::WriteFileReplacing(const std::string& path, const std::string& content,
                                               bool ensureDirectory) {
  namespace fs = std::filesystem;
  fs::path target(path);
  if (ensureDirectory && target.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return engine::Error::io("cannot create the folder of " + path + ": " + ec.message());
  }
  const std::string temp = temporaryName(path);
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return engine::Error::io(systemError("cannot create", temp));
  size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from the count reached; an
  // interrupted call is repeated.
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto error = engine::Error::io(systemError("cannot write", temp));
      ::close(fd);
      ::unlink(temp.c_str());
      return error;
    }
    written += static_cast<size_t>(n);
  }
  bool flushed = ::fsync(fd) == 0;
  // Built even on success, to catch fsync's errno before close can change it; it is used just when
  // flushed is false.
  auto flushError = engine::Error::io(systemError("cannot write", temp));
  if (::close(fd) != 0 && flushed) {
    flushed = false;
    flushError = engine::Error::io(systemError("cannot write", temp));
  }
  if (!flushed) {
    auto error = flushError;
    ::unlink(temp.c_str());
    return error;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = engine::Error::io(systemError("cannot replace", path));
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

engine::Result<std::string> ObjectSaver::ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return engine::Error::notFound("cannot open " + path);
  std::ostringstream text;
  // An empty file sets the fail state on text, not on in, so it still yields an empty string.
  text << in.rdbuf();
  if (in.bad()) return engine::Error::io("cannot read " + path);
  return text.str();
}

}  // namespace halvorn

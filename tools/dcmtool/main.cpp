// dcmtool: enciphers and deciphers files with the dcm cipher, for content builds.
//
//   dcmtool encrypt [--force] IN [OUT]   encipher IN into OUT (default: IN itself)
//   dcmtool decrypt IN [OUT]             decipher IN into OUT (default: IN itself)
//   dcmtool check FILE...                say for each file whether it is enciphered and intact
//
// The key comes from HALVORN_DCM_KEY (146 hexadecimal digits) or, when unset, the built-in key;
// --key-file PATH reads the same hexadecimal text from a file instead (keys never go on the
// command line, where other users could read them). Output is written to a temporary file next
// to OUT and renamed over it, so an interrupted run never leaves a half-written file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "util/DcmDLL.h"
#include "util/dcm.h"

namespace {

using halvorn::DcmDLL;
using Bytes = std::vector<uint8_t>;

int Usage() {
  std::fprintf(stderr,
               "usage: dcmtool [--key-file PATH] encrypt [--force] IN [OUT]\n"
               "       dcmtool [--key-file PATH] decrypt IN [OUT]\n"
               "       dcmtool [--key-file PATH] check FILE...\n"
               "The key is read from %s (146 hex digits) when set, otherwise the built-in key is used.\n",
               DcmDLL::KeySetting);
  return 2;
}

std::optional<Bytes> ReadFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

bool WriteFileAtomically(const std::string& path, const Bytes& bytes, std::string& error) {
  std::filesystem::path target(path);
  std::string name = ".";
  name += target.filename().string();
  name += ".dcmtool-XXXXXX";
  std::string tmp = (target.parent_path() / name).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    error = "cannot create a temporary file next to " + path + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // Keep the permissions of a file being replaced; new files get the usual 0644.
  struct stat st {};
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
  }
  return ok;
}

int Transform(bool encrypt, bool force, const std::string& in, const std::string& out) {
  std::string error;
  auto bytes = ReadFile(in, error);
  if (!bytes) {
    std::fprintf(stderr, "dcmtool: %s\n", error.c_str());
    return 1;
  }
  const bool sealed = DcmDLL::IsEnciphered(*bytes);
  if (encrypt && sealed && !force) {
    std::fprintf(stderr, "dcmtool: %s is already enciphered (use --force to encipher it again)\n", in.c_str());
    return 1;
  }
  if (!encrypt && !sealed) {
    std::fprintf(stderr, "dcmtool: %s is not enciphered; copied unchanged\n", in.c_str());
  }
  auto result = encrypt ? DcmDLL::encryptFile(std::move(*bytes)) : DcmDLL::decryptFile(std::move(*bytes));
  if (!result) {
    std::fprintf(stderr, "dcmtool: %s: %s\n", in.c_str(), result.message().c_str());
    return 1;
  }
  if (!WriteFileAtomically(out, *result, error)) {
    std::fprintf(stderr, "dcmtool: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Check(const std::vector<std::string>& files) {
  int status = 0;
  for (const auto& path : files) {
    std::string error;
    auto bytes = ReadFile(path, error);
    if (!bytes) {
      std::fprintf(stderr, "dcmtool: %s\n", error.c_str());
      status = 1;
      continue;
    }
    if (!DcmDLL::IsEnciphered(*bytes)) {
      std::printf("%s: plain\n", path.c_str());
      continue;
    }
    auto r = DcmDLL::decryptFile(std::move(*bytes));
    if (r) {
      std::printf("%s: enciphered, intact\n", path.c_str());
    } else {
      std::printf("%s: enciphered, damaged: %s\n", path.c_str(), r.message().c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--key-file") {
    std::string error;
    auto text = ReadFile(args[1], error);
    if (!text) {
      std::fprintf(stderr, "dcmtool: %s\n", error.c_str());
      return 1;
    }
    auto key = DcmDLL::ParseKey(std::string(text->begin(), text->end()));
    if (!key) {
      std::fprintf(stderr, "dcmtool: %s: %s\n", args[1].c_str(), key.message().c_str());
      return 1;
    }
    // The library reads its key setting once, on first use; set it before that happens.
    static const char hex[] = "0123456789abcdef";
    std::string value;
    for (uint8_t b : *key) {
      value += hex[b >> 4];
      value += hex[b & 15];
    }
    ::setenv(DcmDLL::KeySetting, value.c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());

  if (const auto& key = DcmDLL::key(); !key && command != "check") {
    std::fprintf(stderr, "dcmtool: %s\n", key.message().c_str());
    return 1;
  }
  if (command == "encrypt" || command == "decrypt") {
    bool force = false;
    if (command == "encrypt" && !args.empty() && args[0] == "--force") {
      force = true;
      args.erase(args.begin());
    }
    if (args.empty() || args.size() > 2) return Usage();
    return Transform(command == "encrypt", force, args[0], args.size() == 2 ? args[1] : args[0]);
  }
  if (command == "check" && !args.empty()) return Check(args);
  return Usage();
}

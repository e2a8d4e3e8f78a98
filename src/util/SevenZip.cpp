// 7z archives through libarchive: listing, sizes and safe extraction.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "util/CompressPlugin.h"

namespace halvorn {

namespace {

// Bytes written by the running (or last) extraction; what get7zSize reports without arguments.
std::atomic<int64_t> g_bytesExtracted{0};

// 7z stores names as UTF-16; libarchive converts them to the charset of the current locale and
// gives up on anything outside it (every non-ASCII name in the "C" locale). A UTF-8 character
// locale for the calling thread alone, for as long as an archive is being read, gets every name
// through without touching the process's locale.
class Utf8NamesOnThisThread {
 public:
  Utf8NamesOnThisThread() {
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8) previous_ = ::uselocale(utf8);
  }
  ~Utf8NamesOnThisThread() {
    if (previous_) ::uselocale(previous_);
  }
  Utf8NamesOnThisThread(const Utf8NamesOnThisThread&) = delete;
  Utf8NamesOnThisThread& operator=(const Utf8NamesOnThisThread&) = delete;

 private:
  locale_t previous_ = nullptr;
};

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveDeleter>;

ArchivePtr Open(const std::string& filePath, std::span<const uint8_t> buffer) {
  ArchivePtr a(archive_read_new());
  if (!a) return nullptr;
  archive_read_support_format_7zip(a.get());
  int rc = filePath.empty() ? archive_read_open_memory(a.get(), buffer.data(), buffer.size())
                            : archive_read_open_filename(a.get(), filePath.c_str(), 256 * 1024);
  if (rc != ARCHIVE_OK) return nullptr;
  return a;
}

enum class Kind { File, Folder, Unsafe };

struct EntryInfo {
  Kind kind = Kind::Unsafe;
  std::vector<std::string> parts;  // the relative path, split into its components
  int64_t size = 0;
};

// Splits an entry name into path components, refusing anything that could leave the target or
// that means different files on different systems: absolute names, ".." components, and any
// backslash (a separator on some systems, a name character on others). "." and empty components
// are dropped.
std::optional<std::vector<std::string>> SafeParts(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

EntryInfo Inspect(archive_entry* e) {
  EntryInfo info;
  const char* name = archive_entry_pathname_utf8(e);
  if (!name) name = archive_entry_pathname(e);
  if (!name) return info;
  auto parts = SafeParts(name);
  if (!parts) return info;
  if (archive_entry_hardlink(e) || archive_entry_symlink(e)) return info;
  switch (archive_entry_filetype(e)) {
    case AE_IFREG: info.kind = Kind::File; break;
    case AE_IFDIR: info.kind = Kind::Folder; break;
    default: return info;  // links, devices, pipes, sockets
  }
  info.parts = std::move(*parts);
  info.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
  return info;
}

bool SameParts(const std::vector<std::string>& a, const std::optional<std::vector<std::string>>& b) {
  return b && a == *b;
}

struct Listing {
  int status = lzma::Ok;
  int files = 0;
  int64_t totalSize = 0;
  bool anyUnsafe = false;
  bool entryFound = false;
  int64_t entrySize = 0;
};

// One pass over the headers, without decompressing anything.
Listing List(const std::string& filePath, std::span<const uint8_t> buffer, const std::string& entry) {
  Listing out;
  ArchivePtr a = Open(filePath, buffer);
  if (!a) {
    out.status = lzma::CannotOpen;
    return out;
  }
  auto wanted = entry.empty() ? std::nullopt : SafeParts(entry);
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      out.status = lzma::DataError;
      return out;
    }
    EntryInfo info = Inspect(e);
    if (info.kind == Kind::Unsafe) out.anyUnsafe = true;
    if (info.kind == Kind::File) {
      ++out.files;
      out.totalSize += info.size;
    }
    if (!entry.empty() && info.kind != Kind::Unsafe && SameParts(info.parts, wanted)) {
      out.entryFound = true;
      out.entrySize = info.size;
    }
  }
  return out;
}

// Creates and opens folders below the target without following symbolic links, so that a link
// already lying in the target cannot carry a file outside it. Remembers the last folder opened:
// archives list files folder by folder.
class FolderWalker {
 public:
  explicit FolderWalker(int rootFd) : root_(rootFd) {}
  ~FolderWalker() {
    if (lastFd_ >= 0 && lastFd_ != root_) ::close(lastFd_);
  }
  FolderWalker(const FolderWalker&) = delete;
  FolderWalker& operator=(const FolderWalker&) = delete;

  // The fd of the folder made of parts[0 .. count), or -1.
  int Open(const std::vector<std::string>& parts, size_t count) {
    std::vector<std::string> key(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(count));
    if (lastFd_ >= 0 && key == lastKey_) return lastFd_;
    int fd = root_;
    for (size_t i = 0; i < count; ++i) {
      const char* name = parts[i].c_str();
      if (::mkdirat(fd, name, 0755) != 0 && errno != EEXIST) fd = Fail(fd);
      int next = fd < 0 ? -1 : ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd != root_ && fd >= 0) ::close(fd);
      if (next < 0) return Forget();
      fd = next;
    }
    if (lastFd_ >= 0 && lastFd_ != root_) ::close(lastFd_);
    lastFd_ = fd;
    lastKey_ = std::move(key);
    return fd;
  }

 private:
  int Fail(int fd) {
    if (fd != root_) ::close(fd);
    return -1;
  }
  int Forget() {
    if (lastFd_ >= 0 && lastFd_ != root_) ::close(lastFd_);
    lastFd_ = -1;
    lastKey_.clear();
    return -1;
  }

  int root_;
  int lastFd_ = -1;
  std::vector<std::string> lastKey_;
};

bool WriteAll(int fd, const void* data, size_t size, int64_t offset) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// Writes the current entry's data to `name` in folder `dirFd`, replacing what is there (a link
// there is removed, not followed). Returns Ok, DataError or WriteError; a half-written file is
// removed.
int ExtractFile(archive* a, archive_entry* e, int dirFd, const char* name) {
  mode_t mode = (archive_entry_perm(e) & 0111) ? 0755 : 0644;
  int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0 && errno == ELOOP) {
    ::unlinkat(dirFd, name, 0);
    fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  if (fd < 0) return lzma::WriteError;

  int status = lzma::Ok;
  int64_t end = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    // The 7z reader reports a CRC mismatch as a warning; for file data it is damage.
    if (rc != ARCHIVE_OK) {
      status = lzma::DataError;
      break;
    }
    if (!WriteAll(fd, block, size, offset)) {
      status = lzma::WriteError;
      break;
    }
    end = std::max<int64_t>(end, offset + static_cast<int64_t>(size));
    g_bytesExtracted.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  }
  if (status == lzma::Ok && archive_entry_size_is_set(e) && archive_entry_size(e) > end) {
    if (::ftruncate(fd, archive_entry_size(e)) != 0) status = lzma::WriteError;  // sparse tail
  }
  if (status == lzma::Ok && archive_entry_mtime_is_set(e)) {
    timespec times[2] = {{0, UTIME_OMIT}, {archive_entry_mtime(e), archive_entry_mtime_nsec(e)}};
    ::futimens(fd, times);
  }
  if (::close(fd) != 0 && status == lzma::Ok) status = lzma::WriteError;
  if (status != lzma::Ok) ::unlinkat(dirFd, name, 0);
  return status;
}

}  // namespace

int64_t lzma::get7zInfo(const std::string& filePath, std::span<const uint8_t> FileBuffer) {
  if (filePath.empty() && FileBuffer.empty()) return BadArgument;
  Utf8NamesOnThisThread utf8;
  Listing listing = List(filePath, FileBuffer, {});
  if (listing.status != Ok) return listing.status;
  trueTotalFiles.store(listing.files);
  return listing.totalSize;
}

int64_t lzma::get7zSize(const std::string& filePath, const std::string& entry, std::span<const uint8_t> FileBuffer) {
  if (filePath.empty() && FileBuffer.empty()) return g_bytesExtracted.load(std::memory_order_relaxed);
  Utf8NamesOnThisThread utf8;
  Listing listing = List(filePath, FileBuffer, entry);
  if (listing.status != Ok) return listing.status;
  if (entry.empty()) return listing.totalSize;
  return listing.entryFound ? listing.entrySize : int64_t{EntryNotFound};
}

int lzma::doDecompress7zip(const std::string& filePath, const std::string& extractionPath, std::atomic<int>* progress,
                           bool /*largeFiles*/, bool fullPaths, const std::string& entry,
                           std::span<const uint8_t> FileBuffer) {
  if ((filePath.empty() && FileBuffer.empty()) || extractionPath.empty()) return BadArgument;
  Utf8NamesOnThisThread utf8;
  g_bytesExtracted.store(0);
  if (progress) progress->store(0);

  // Check every name before the first byte is written, so a refused archive leaves no trace.
  Listing listing = List(filePath, FileBuffer, entry);
  if (listing.status != Ok) return listing.status;
  if (listing.anyUnsafe) return UnsafeEntry;
  if (!entry.empty() && !listing.entryFound) return EntryNotFound;

  std::error_code ec;
  std::filesystem::create_directories(extractionPath, ec);
  int rootFd = ::open(extractionPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return WriteError;
  struct RootCloser {
    int fd;
    ~RootCloser() { ::close(fd); }
  } rootCloser{rootFd};

  ArchivePtr a = Open(filePath, FileBuffer);
  if (!a) return CannotOpen;
  auto wanted = entry.empty() ? std::nullopt : SafeParts(entry);
  FolderWalker folders(rootFd);
  int done = 0;
  archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) return DataError;
    EntryInfo info = Inspect(e);
    // The listing saw the same headers; a difference means the source changed underneath.
    if (info.kind == Kind::Unsafe) return UnsafeEntry;
    if (wanted && !SameParts(info.parts, wanted)) continue;

    if (info.kind == Kind::Folder) {
      if (fullPaths && folders.Open(info.parts, info.parts.size()) < 0) return WriteError;
      continue;
    }
    size_t depth = fullPaths ? info.parts.size() - 1 : 0;
    int dirFd = folders.Open(info.parts, depth);
    if (dirFd < 0) return WriteError;
    if (int status = ExtractFile(a.get(), e, dirFd, info.parts.back().c_str()); status != Ok) return status;
    ++done;
    if (progress) progress->store(done);
  }
  return Ok;
}

}  // namespace halvorn

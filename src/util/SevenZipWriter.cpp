/*
 * Packs the regular files below a folder into one 7z archive and returns how many it stored. The
 * relative names are gathered and sorted first, then each file is streamed through libarchive into
 * a ".part" file beside the destination. Only after the archive closes successfully is that file
 * renamed to the requested path, so a failure before then leaves an existing archive there
 * untouched.
 */
#include "util/SevenZipWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace halvorn {
namespace fs = std::filesystem;

engine::Result<int64_t> Write7zPack(const std::string& folder, const std::string& archivePath) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return engine::Error::notFound(folder + " is not a folder");
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Does not follow links, so a symbolic link, even to a folder, fails the whole pack below.
    auto st = it->symlink_status();
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) return engine::Error::io("not a regular file: " + it->path().string());
    // Forward slashes and no leading root, the form SafeParts in SevenZip.cpp accepts when
    // unpacking.
    names.push_back(fs::relative(it->path(), folder).generic_string());
  }
  if (ec) return engine::Error::io("cannot read " + folder + ": " + ec.message());
  // Directory iteration order is unspecified; sorting fixes the entry order.
  std::sort(names.begin(), names.end());

  std::string tmp = archivePath + ".part";
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  if (archive_write_set_format_7zip(a.get()) != ARCHIVE_OK ||
      archive_write_open_filename(a.get(), tmp.c_str()) != ARCHIVE_OK)
    return engine::Error::io("cannot create " + tmp + ": " + archive_error_string(a.get()));
  std::vector<char> buf(1 << 20);
  for (const std::string& name : names) {
    fs::path p = fs::path(folder) / name;
    std::ifstream in(p, std::ios::binary);
    if (!in) {
      archive_write_close(a.get());
      std::remove(tmp.c_str());
      return engine::Error::io("cannot open " + p.string());
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(e.get(), name.c_str());
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), 0644);
    archive_entry_set_size(e.get(), int64_t(fs::file_size(p)));
    if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK) {
      // Copied before closing, because the text belongs to the archive object.
      std::string why = archive_error_string(a.get());
      archive_write_close(a.get());
      std::remove(tmp.c_str());
      return engine::Error::io("cannot add " + name + ": " + why);
    }
    // The last read comes up short and ends the loop, but its bytes still count: 1.5 MiB gives
    // 1048576, then 524288.
    while (in) {
      in.read(buf.data(), std::streamsize(buf.size()));
      auto n = in.gcount();
      if (n > 0 && archive_write_data(a.get(), buf.data(), size_t(n)) < 0) {
        std::string why = archive_error_string(a.get());
        archive_write_close(a.get());
        std::remove(tmp.c_str());
        return engine::Error::io("cannot write " + name + ": " + why);
      }
    }
  }
  // Closing writes the 7z header, so the pack is unreadable until this succeeds.
  if (archive_write_close(a.get()) != ARCHIVE_OK) {
    std::remove(tmp.c_str());
    return engine::Error::io(std::string("cannot finish the pack: ") + archive_error_string(a.get()));
  }
  if (std::rename(tmp.c_str(), archivePath.c_str()) != 0) {
    std::remove(tmp.c_str());
    return engine::Error::io("cannot rename the pack to " + archivePath);
  }
  return int64_t(names.size());
}

}  // namespace halvorn

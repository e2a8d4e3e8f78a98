/*
 * Moves file trees between memory and disk and builds 7z archives for tests. A Tree maps relative
 * paths to contents, and a path ending in a slash stands for a folder. Archives come either from
 * the 7zz program, which packs a real folder, or from libarchive, which writes entries exactly as
 * the caller lists them without needing them on disk.
 */
#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "SevenZipFixtures.h"
#include "util_support.h"

namespace halvorn::test {

void WriteTree(const std::filesystem::path& root, const Tree& tree) {
  for (const auto& [path, content] : tree) {
    if (!path.empty() && path.back() == '/') {
      std::filesystem::create_directories(root / path);
    } else {
      WriteBytes(root / path, content);
    }
  }
}

// Gives an empty tree when root does not exist. Folders are not recorded, so an empty one made by
// WriteTree does not come back. Keys use forward slashes on every platform.
Tree ReadTree(const std::filesystem::path& root) {
  Tree tree;
  if (!std::filesystem::exists(root)) return tree;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) tree[std::filesystem::relative(e.path(), root).generic_string()] = ReadBytes(e.path());
  }
  return tree;
}

// Returns false both when 7zz is absent and when it fails, so the caller cannot tell these apart.
// The source is "." with folder passed to Run, which keeps the folder's own path out of the entry
// names.
bool SevenZipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                    const std::vector<std::string>& extraArgs) {
  if (!HaveProgram("7zz")) return false;
  std::vector<std::string> args = {"7zz", "a", "-t7z", "-bd", "-y"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.push_back(archive.string());
  args.push_back(".");
  auto r = Run(args, {}, folder.string());
  return r.exitCode == 0;
}

// Paths go in unaltered and in the given order. The content field is file data for a File but the
// target path for a Symlink or Hardlink, and a Folder ignores it. Failure to open the archive or
// write a header throws.
void WriteRaw7z(const std::filesystem::path& archive, const std::vector<RawEntry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_set_format_7zip(a);
  if (archive_write_open_filename(a, archive.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // A fixed time keeps the entries independent of the clock.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.type) {
      case RawEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size has to be set before the header is written, because libarchive accepts no more
        // data for the entry than it declares.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case RawEntry::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case RawEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
      case RawEntry::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.content.c_str());
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (e.type == RawEntry::File && !e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive, where 7z keeps its entry table, so the file is not
  // usable before this.
  archive_write_close(a);
  archive_write_free(a);
}

// Spreads the files over up to 30 folders, as 10 and 3 share no factor: file 13 becomes
// d3/s1/f13.lua. The index in the name keeps paths unique, and adding it to the seed gives each
// file its own seed.
Tree SmallFiles(int count, size_t size, uint32_t seed) {
  Tree tree;
  for (int i = 0; i < count; ++i) {
    std::string path = "d" + std::to_string(i % 10) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".lua";
    tree[path] = TextBytes(size, seed + static_cast<uint32_t>(i));
  }
  return tree;
}

}  // namespace halvorn::test

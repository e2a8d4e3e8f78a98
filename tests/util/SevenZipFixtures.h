#pragma once
// 7z fixtures made at test time: with the system 7z tool (real packs) and with libarchive's
// writer (packs the tool would refuse to make, such as entries that climb out of the target).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace halvorn::test {

// Relative path -> content. A path ending in '/' is an empty folder.
using Tree = std::map<std::string, std::vector<uint8_t>>;

void WriteTree(const std::filesystem::path& root, const Tree& tree);
// Everything under root (regular files only, relative paths with '/').
Tree ReadTree(const std::filesystem::path& root);

// Packs the content of `folder` into `archive` with `7zz a`; false when the tool is missing or fails.
bool SevenZipFolder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                    const std::vector<std::string>& extraArgs = {});

struct RawEntry {
  enum Type { File, Folder, Symlink, Hardlink } type = File;
  std::string path;
  std::string content;  // file data, or the link target
};
// Writes a 7z archive with exactly these entries (names unchecked).
void WriteRaw7z(const std::filesystem::path& archive, const std::vector<RawEntry>& entries);

// A tree of `count` small files spread over a few folders.
Tree SmallFiles(int count, size_t size, uint32_t seed);

}  // namespace halvorn::test

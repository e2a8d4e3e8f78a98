// filelist: makes update file lists for content teams.
//
//   filelist build DIR [--version FOLDER] [--output FILE]
//       lists every file under DIR (names relative to DIR, "/" separated, sorted) with its MD5 and
//       size; FOLDER is the update folder on the server that will hold these files.
//   filelist diff OLD NEW [--output FILE]
//       the files to delete (in OLD only) and then the files to fetch (new or changed) going from
//       list OLD to list NEW.
//   filelist pack DIR ARCHIVE.7z
//       packs every file under DIR into a 7z update or install pack.
// Lists are written in the stored file-list format (docs/formats.md).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "update/UpdateFiles.h"
#include "util/MD5Hash.h"
#include "util/SevenZipWriter.h"

namespace fs = std::filesystem;
using namespace halvorn;

namespace {

int usage() {
  std::cerr << "usage: filelist build DIR [--version FOLDER] [--output FILE]\n"
               "       filelist diff OLD NEW [--output FILE]\n"
               "       filelist pack DIR ARCHIVE.7z\n";
  return 2;
}

bool emit(const UpdateFileList& list, const std::string& output) {
  std::string text = list.ToString() + "\n";
  if (output.empty()) {
    std::cout << text;
    return bool(std::cout);
  }
  if (!WriteFileAtomically(output, text)) {
    std::cerr << "filelist: cannot write " << output << "\n";
    return false;
  }
  return true;
}

int build(const std::string& dir, const std::string& version, const std::string& output) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    std::cerr << "filelist: " << dir << " is not a folder\n";
    return 2;
  }
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  if (ec) {
    std::cerr << "filelist: cannot read " << dir << ": " << ec.message() << "\n";
    return 1;
  }
  std::vector<std::string> names;
  for (auto& f : files) names.push_back(fs::relative(f, dir).generic_string());
  std::sort(names.begin(), names.end());
  UpdateFileList list;
  list.DateTime = UpdateFileList::Now();
  size_t done = 0;
  for (auto& name : names) {
    if (!UpdateFileUnit::IsSafeName(name)) {
      std::cerr << "filelist: refusing a file name clients could not place: " << name << "\n";
      return 1;
    }
    auto hash = MD5Hash::GetFileHash((fs::path(dir) / name).string());
    if (!hash) {
      std::cerr << "filelist: " << hash.message() << "\n";
      return 1;
    }
    list.Add(name, *hash, int64_t(fs::file_size(fs::path(dir) / name)), false);
    list.UpdateList.back().version = version;
    if (++done % 500 == 0) std::cerr << "filelist: " << done << "/" << names.size() << " files\n";
  }
  return emit(list, output) ? 0 : 1;
}

int diff(const std::string& oldPath, const std::string& newPath, const std::string& output) {
  auto oldList = ReadUpdateList(oldPath);
  auto newList = ReadUpdateList(newPath);
  if (!newList) {
    std::cerr << "filelist: cannot read the list " << newPath << "\n";
    return 1;
  }
  UpdateFileList src = oldList.value_or(UpdateFileList{});
  return emit(GetShouldUpdateFileList(src, *newList), output) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  std::string output, version;
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "--output" || args[i] == "-o") && i + 1 < args.size())
      output = args[++i];
    else if (args[i] == "--version" && i + 1 < args.size())
      version = args[++i];
    else if (args[i].rfind("--", 0) == 0)
      return usage();
    else
      positional.push_back(args[i]);
  }
  if (args[0] == "build" && positional.size() == 1) return build(positional[0], version, output);
  if (args[0] == "diff" && positional.size() == 2) return diff(positional[0], positional[1], output);
  if (args[0] == "pack" && positional.size() == 2) {
    auto n = Write7zPack(positional[0], positional[1]);
    if (!n) {
      std::cerr << "filelist: " << n.message() << "\n";
      return 1;
    }
    std::cerr << "filelist: packed " << *n << " files into " << positional[1] << "\n";
    return 0;
  }
  return usage();
}

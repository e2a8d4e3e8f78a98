#include "update/UpdateManager.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/EngineGlobal.h"
#include "engine/core/Log.h"
#include "engine/core/Prefs.h"
#include "io/DFileUtil.h"

namespace halvorn {
namespace fs = std::filesystem;

namespace {

std::string rootFolder() {
  std::string data = DFileUtil::GetPersistentDataPath();
  while (!data.empty() && data.back() == '/') data.pop_back();
  return data + "/D/";
}

void storeCode(const char* key, const std::string& version, std::string& codeText, int32_t* codes[6]) {
  engine::Prefs::setString(key, version);
  if (!engine::Prefs::save()) engine::Log::error(std::string("Saving ") + key + " failed");
  codeText = version;
  VerCode v = ParseVerCode(version);  // unparsable parts read 0
  *codes[0] = v.code1;
  *codes[1] = v.code2;
  *codes[2] = v.code3;
  *codes[3] = v.code4;
  *codes[5] = v.code6;
  *codes[4] = EngineGlobal::PublishCode5;
}

std::optional<UpdateFileList> readList(const fs::path& path) { return ReadUpdateList(path); }

}  // namespace

void UpdateManager::InitVersion() {
  RootPath = rootFolder();
  LuaPath = RootPath + "Script/";
  BundlePath = RootPath + "Bundle/";
  UpdateResFilePath = RootPath + "Check_Bundle.txt";
  UpdateScripFilePath = RootPath + "Check_Script.txt";
  LogDirPath = RootPath + "DLOG";
  for (const std::string& dir : {RootPath, LuaPath, BundlePath, LogDirPath}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) engine::Log::error("Cannot create folder " + dir + ": " + ec.message());
  }

  ResVersionCode = engine::Prefs::getString(ResCodeKey, "");
  engine::Log::info(engine::formatIndexed("ResVersionCode {0}", {ResVersionCode}));
  if (!ResVersionCode.empty()) SetResVersion(ResVersionCode);
  ScriptVersionCode = engine::Prefs::getString(ScriptCodeKey, "");
  if (!ScriptVersionCode.empty()) SetScripVersion(ScriptVersionCode);
  std::string extra = engine::Prefs::getString(extraVersionKey, "0");
  int value = 0;
  auto [ptr, ec] = std::from_chars(extra.data(), extra.data() + extra.size(), value);
  extraCode = (ec == std::errc() && ptr == extra.data() + extra.size()) ? value : 0;
  ErrorCount = 0;
}

void UpdateManager::SetResVersion(const std::string& version) {
  int32_t* codes[6] = {&Code1, &Code2, &Code3, &Code4, &Code5, &Code6};
  storeCode(ResCodeKey, version, ResVersionCode, codes);
}

void UpdateManager::SetScripVersion(const std::string& version) {
  int32_t* codes[6] = {&ScriptCode1, &ScriptCode2, &ScriptCode3, &ScriptCode4, &ScriptCode5, &ScriptCode6};
  storeCode(ScriptCodeKey, version, ScriptVersionCode, codes);
}

void UpdateManager::SetExtraVersion(int32_t extraVersion) {
  engine::Prefs::setString(extraVersionKey, std::to_string(extraVersion));
  if (!engine::Prefs::save()) engine::Log::error("Saving the extra version failed");
  extraCode = extraVersion;
}

std::optional<UpdateFileList> UpdateManager::loadDownedList() {
  // What is read may be the backup, or lists changed behind this manager's back: the next save
  // writes whole files again instead of trusting what it wrote last.
  saved_.reset();
  if (RootPath.empty()) RootPath = rootFolder();
  if (auto list = readList(fs::path(RootPath) / downloadFileName)) return list;
  return readList(fs::path(RootPath) / downloadBakFileName);
}

bool UpdateManager::SaveDownedList(const UpdateFileList& list) {
  auto sameUnit = [](const UpdateFileUnit& a, const UpdateFileUnit& b) {
    return a.version == b.version && a.name == b.name && a.hash == b.hash && a.size == b.size && a.delete_ == b.delete_;
  };
  bool grown = saved_ && saved_->dateTime == list.DateTime && saved_->units.size() <= list.UpdateList.size() &&
               std::equal(saved_->units.begin(), saved_->units.end(), list.UpdateList.begin(), sameUnit);
  return saveList(list, grown);
}

bool UpdateManager::SaveGrownDownedList(const UpdateFileList& list) {
  bool grown = saved_ && saved_->dateTime == list.DateTime && saved_->units.size() <= list.UpdateList.size();
  return saveList(list, grown);
}

namespace {

// Appends `tail` to a list file that holds `file.size` bytes ending in `closing`: the closing is
// overwritten in place by one write of the new units and a new closing. False, with the file as
// it was or cut inside the tail, when the file is not the expected one or the write fails.
bool appendInPlace(const fs::path& path, int64_t size, size_t closing, std::string_view tail) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_size == size && size >= int64_t(closing);
  off_t at = off_t(size - int64_t(closing));
  size_t done = 0;
  while (ok && done < tail.size()) {
    ssize_t n = ::pwrite(fd, tail.data() + done, tail.size() - done, at + off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  return (::close(fd) == 0) && ok;
}

}  // namespace

bool UpdateManager::saveList(const UpdateFileList& list, bool grown) {
  if (RootPath.empty()) RootPath = rootFolder();
  fs::path root(RootPath);
  std::error_code ec;
  fs::create_directories(root, ec);
  const fs::path tmp = root / tmpDownloadFileName, cur = root / downloadFileName, bak = root / downloadBakFileName;
  const size_t n = list.UpdateList.size();

  // The three files in the order of the three copies: the temporary one gets the new list, the
  // backup the list the current one held, the current one the new list. A list that only grew
  // since the last save (the pipeline saves after every verified file) reaches each file as one
  // write of the new units over its closing: the bytes are exactly those of a whole copy, but the
  // cost does not grow with the list. While the backup is written the current list is complete,
  // and the other way round, so a crash at any moment leaves one of them whole.
  // The lists are not flushed to the disk (a list lost to a power cut only means downloading again
  // what it named, and every file is checked against its hash before it is copied into place).
  auto textOf = [&](size_t units) {
    UpdateFileList head{list.DateTime, {}};
    head.UpdateList.assign(list.UpdateList.begin(), list.UpdateList.begin() + units);
    return head.ToString() + "\n";
  };
  // A saved file ends with the list's closing and a line end.
  auto closingOf = [](size_t units) { return UpdateFileList::CloseTextOf(units).size() + 1; };
  auto tailOf = [&](size_t from, size_t to) {
    return list.UnitsText(from, to) + UpdateFileList::CloseTextOf(to) + "\n";
  };
  // Brings `path` from holding `file.units` of the list to holding `units`.
  auto bring = [&](const fs::path& path, SavedList::File& file, size_t units) {
    if (grown && file.units != SavedList::File::none && file.units <= units) {
      if (file.units == units) return true;
      std::string tail = tailOf(file.units, units);
      if (appendInPlace(path, file.size, closingOf(file.units), tail)) {
        file.size += int64_t(tail.size()) - int64_t(closingOf(file.units));
        file.units = units;
        return true;
      }
    }
    file.units = SavedList::File::none;
    std::string text = textOf(units);
    if (!WriteFileAtomically(path, text, false)) return false;
    file = {units, int64_t(text.size())};
    return true;
  };

  if (!grown) {
    // A new list: the backup becomes the current file as it is (whatever list it holds).
    saved_ = SavedList{list.DateTime, {}, {}, {}, {}};
    std::string text = textOf(n);
    if (!WriteFileAtomically(tmp, text, false)) {
      saved_.reset();
      return false;
    }
    saved_->tmp = {n, int64_t(text.size())};
    if (fs::exists(cur, ec)) {
      fs::rename(cur, bak, ec);
      if (ec) {
        saved_.reset();
        return false;
      }
    }
    if (!WriteFileAtomically(cur, text, false)) {
      saved_.reset();
      return false;
    }
    saved_->cur = {n, int64_t(text.size())};
    saved_->units = list.UpdateList;
    return true;
  }

  const size_t previous = saved_->cur.units;
  bool ok = bring(tmp, saved_->tmp, n);
  if (ok && previous != SavedList::File::none) ok = bring(bak, saved_->bak, previous);
  if (ok) ok = bring(cur, saved_->cur, n);
  if (!ok) {
    saved_.reset();
    return false;
  }
  saved_->units.insert(saved_->units.end(), list.UpdateList.begin() + std::ptrdiff_t(saved_->units.size()),
                       list.UpdateList.end());
  return true;
}

bool UpdateManager::deleteDownedList() {
  saved_.reset();
  if (RootPath.empty()) RootPath = rootFolder();
  fs::path root(RootPath);
  for (const char* name : {tmpDownloadFileName, downloadFileName, downloadBakFileName}) {
    std::error_code ec;
    fs::path p = root / name;
    if (!fs::exists(p, ec)) continue;
    if (!fs::remove(p, ec) || ec) return false;
  }
  return true;
}

}  // namespace halvorn

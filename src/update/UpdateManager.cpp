#include "update/UpdateManager.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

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
  if (RootPath.empty()) RootPath = rootFolder();
  if (auto list = readList(fs::path(RootPath) / downloadFileName)) return list;
  return readList(fs::path(RootPath) / downloadBakFileName);
}

bool UpdateManager::SaveDownedList(const UpdateFileList& list) {
  if (RootPath.empty()) RootPath = rootFolder();
  fs::path root(RootPath);
  std::error_code ec;
  fs::create_directories(root, ec);
  fs::path tmp = root / tmpDownloadFileName, cur = root / downloadFileName, bak = root / downloadBakFileName;
  // Every replacement is a rename, so each of the files is always whole: a crash between two of
  // them leaves the current list or, with the current one gone, the previous one in the backup.
  // The list is saved after every verified file, so it is neither flushed to the disk each time
  // (a list lost to a power cut only means downloading again what it named, and every file is
  // checked against its hash before it is copied into place) nor read back to make the copies.
  std::string text = downedListText(list) + "\n";
  if (!WriteFileAtomically(tmp, text, false)) return false;
  if (fs::exists(cur, ec)) {
    fs::rename(cur, bak, ec);
    if (ec) return false;
  }
  return WriteFileAtomically(cur, text, false);
}

std::string UpdateManager::downedListText(const UpdateFileList& list) {
  auto sameUnit = [](const UpdateFileUnit& a, const UpdateFileUnit& b) {
    return a.version == b.version && a.name == b.name && a.hash == b.hash && a.size == b.size && a.delete_ == b.delete_;
  };
  bool grows = saved_ && saved_->dateTime == list.DateTime && saved_->units.size() <= list.UpdateList.size() &&
               std::equal(saved_->units.begin(), saved_->units.end(), list.UpdateList.begin(), sameUnit);
  if (!grows) {
    saved_ = SavedList{list.DateTime, {}, list.HeadText()};
  }
  size_t from = saved_->units.size();
  saved_->open += list.UnitsText(from, list.UpdateList.size());
  saved_->units.insert(saved_->units.end(), list.UpdateList.begin() + from, list.UpdateList.end());
  return saved_->open + list.CloseText();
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

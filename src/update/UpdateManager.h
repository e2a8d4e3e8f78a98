#pragma once
// The memory of the hot-update system: where installed content lives, which content version is
// installed (two version codes in the persistent store), the installed file lists, the crash-safe
// download list, and what the update server said last. No network work. Main thread.
#include <cstdint>
#include <optional>
#include <string>

#include "assets/InstalledBundles.h"
#include "base/Singletons.h"
#include "update/UpdateFiles.h"

namespace halvorn {

class UpdateManager : public MonoNewSingleton<UpdateManager> {
  ENGINE_OBJECT(UpdateManager, HalvornBehaviour)

 public:
  UpdateManager() = default;

  static constexpr const char* ResCodeKey = "__ResCode__";
  static constexpr const char* ScriptCodeKey = "__ScriptCode__";
  static constexpr const char* extraVersionKey = "__ExtraVersion__";
  static constexpr const char* downloadFileName = "downedlist";
  static constexpr const char* downloadBakFileName = "downedBaklist";
  static constexpr const char* tmpDownloadFileName = "tmpdownedlist";

  // Set by InitVersion. Folder paths end with "/".
  static inline std::string RootPath, LuaPath, UpdateResFilePath, UpdateScripFilePath, LogDirPath, CurrentFilePath;
  // The loading facade reads the installed bundles from the same string.
  static inline std::string& BundlePath = InstalledBundleFolder;
  static inline int32_t ErrorCount = 0;

  std::string ResVersionCode;
  int32_t Code1 = -1, Code2 = -1, Code3 = -1, Code4 = -1, Code5 = -1, Code6 = -1;
  std::string ScriptVersionCode;
  int32_t ScriptCode1 = -1, ScriptCode2 = -1, ScriptCode3 = -1, ScriptCode4 = -1, ScriptCode5 = -1, ScriptCode6 = -1;
  int32_t extraCode = -1;
  std::string ServerData, VersionData, Notify, ServerList, GameNotify;
  bool WriteLog = true;
  bool UploadLog = false;

  void InitVersion();
  void SetResVersion(const std::string& version);
  void SetScripVersion(const std::string& version);
  void SetExtraVersion(int32_t extraVersion);
  void SetServerData(std::string serverData) { ServerData = std::move(serverData); }
  void SetVersionData(std::string versionData) { VersionData = std::move(versionData); }

  // The current download list, or the previous one when the current one is missing, empty or
  // unreadable; null when neither can be read.
  std::optional<UpdateFileList> loadDownedList();
  // Writes the list so that a crash at any moment leaves a complete current or previous list.
  bool SaveDownedList(const UpdateFileList& list);
  // The same for a list that is the one saved (or loaded) last with units added at its end (the
  // pipeline after every verified file): its earlier units are not compared again.
  bool SaveGrownDownedList(const UpdateFileList& list);
  bool deleteDownedList();

 private:
  // What the three list files hold of the list saved last: a list that only grows reaches them
  // as its new units, written over their closing.
  struct SavedList {
    struct File {
      static constexpr size_t none = size_t(-1);
      size_t units = none;  // the file holds the first `units` units of the list (none: unknown)
      int64_t size = -1;    // and is this long
    };
    std::string dateTime;
    std::vector<UpdateFileUnit> units;
    File tmp, cur, bak;
  };
  std::optional<SavedList> saved_;
  bool saveList(const UpdateFileList& list, bool grown);

 public:
  static std::string MakeVerCode(int code1, int code2, int code3, int code4, int code6) {
    return halvorn::MakeVerCode(code1, code2, code3, code4, code6);
  }
  static VerCode ParseVerCode(std::string_view verCode) { return halvorn::ParseVerCode(verCode); }
};

}  // namespace halvorn

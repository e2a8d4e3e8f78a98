#pragma once
// The file stage's plain calculations: which files to download and which to copy (the diff of
// the new lists against the installed and the already downloaded files), the size text of the
// mobile-data question, server object paths formatted with checked placeholders, where a file of
// a list lands, and the body of a log upload. No network, no engine state; any thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Result.h"
#include "update/UpdateFiles.h"

namespace halvorn {

struct UpdatePlan {
  UpdateFileList needDownFiles;            // still to download, in list order
  std::vector<std::string> needCopyFiles;  // names to copy into place, the two lists last
  int64_t totalDownSize = 0;               // bytes of needDownFiles
};

// The new bundle list's live units, then the new script list's; minus those already downloaded
// (`downedList`) or installed (`originList`) with the same name and hash. Every live name is
// copied unless the installed lists hold it with the same hash; "Check_Bundle.txt" and
// "Check_Script.txt" are always copied, last.
UpdatePlan PlanUpdate(const UpdateFileList& newResList, const UpdateFileList& newScriptList,
                      const UpdateFileList& downedList, const UpdateFileList& originList);

// A script file (".lua" or ".pb") lives under the script folders; any other file is a bundle.
bool IsScriptFile(std::string_view name);

// "1.5KB" style: GB, MB and KB with one decimal from 1024 on, else "<n>B".
std::string FormatSizeText(int64_t bytes);

// Fills "{0}", "{1}", ... of a server-given format. An error when the format has a brace that is
// not part of a placeholder ("{{" and "}}" stand for braces), a placeholder with an index of no
// argument or with a format of its own, or lacks a placeholder whose index is in `required`.
engine::Result<std::string> FormatServerPath(std::string_view format, std::initializer_list<std::string_view> args,
                                             std::initializer_list<int> required = {});

// The JSON body of one log upload: {"file_name":"<name>","client_battle_log":"<base64>"}, the
// values escaped as JSON strings.
std::string LogUploadBody(std::string_view fileName, std::string_view base64Log);

// A progress fraction that is 0 for a total of 0 or less.
float Fraction(int64_t part, int64_t total);

}  // namespace halvorn

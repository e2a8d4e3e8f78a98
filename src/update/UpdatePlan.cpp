/*
 * Works out what an update still has to fetch and copy, and builds the size texts, server paths
 * and upload bodies that go with it. The plan starts from the live units of both new lists and is
 * then narrowed by what was already downloaded or installed, compared by name and hash. The other
 * functions stand alone, and nothing here keeps state between calls. A malformed path format comes
 * back as an error, not as a partly filled path.
 */
#include "update/UpdatePlan.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Text.h"

namespace halvorn {

UpdatePlan PlanUpdate(const UpdateFileList& newResList, const UpdateFileList& newScriptList,
                      const UpdateFileList& downedList, const UpdateFileList& originList) {
  UpdatePlan plan;
  for (const UpdateFileList* list : {&newResList, &newScriptList})
    for (const UpdateFileUnit& unit : list->UpdateList)
      if (!unit.delete_) plan.needDownFiles.UpdateList.push_back(unit);

  // The index keeps the last unit of each name; removal drops that unit (and its earlier
  // namesakes, which the index no longer tells apart) from the download list.
  std::unordered_map<std::string, std::string> hashByName;
  for (const UpdateFileUnit& unit : plan.needDownFiles.UpdateList) hashByName[unit.name] = unit.hash;
  // The names are taken before the download list is narrowed: a file that was downloaded but not
  // yet installed drops out of the download and must still be copied.
  for (const UpdateFileUnit& unit : plan.needDownFiles.UpdateList) plan.needCopyFiles.push_back(unit.name);
  plan.needCopyFiles.emplace_back("Check_Bundle.txt");
  plan.needCopyFiles.emplace_back("Check_Script.txt");

  // A name the new lists no longer hold, or hold with another hash, does not match, so an old
  // download of a changed file does not stand in for the new one.
  auto sameFile = [&](const UpdateFileUnit& unit) {
    auto it = hashByName.find(unit.name);
    return it != hashByName.end() && it->second == unit.hash;
  };
  // Removals are collected first and made in one pass each, so a plan costs time in proportion
  // to its lists, not to their product.
  auto key = [](const std::string& name, const std::string& hash) { return name + '\0' + hash; };
  std::unordered_set<std::string> downloaded, installed;
  for (const UpdateFileUnit& unit : downedList.UpdateList)
    if (!unit.delete_ && sameFile(unit)) downloaded.insert(key(unit.name, unit.hash));
  // An installed file with the right hash needs no download either, so it joins the same set; only
  // `installed` below spares a file the copy.
  for (const UpdateFileUnit& unit : originList.UpdateList)
    if (!unit.delete_ && sameFile(unit)) downloaded.insert(key(unit.name, unit.hash));
  std::erase_if(plan.needDownFiles.UpdateList,
                [&](const UpdateFileUnit& u) { return downloaded.count(key(u.name, u.hash)) != 0; });
  for (const UpdateFileUnit& unit : originList.UpdateList)
    if (sameFile(unit)) installed.insert(unit.name);
  // Erasing keeps the order of the names that remain, so the list files stay behind the files they
  // name.
  std::erase_if(plan.needCopyFiles, [&](const std::string& name) { return installed.count(name) != 0; });

  // Summed after the erasure, so it counts only the bytes still to fetch.
  for (const UpdateFileUnit& unit : plan.needDownFiles.UpdateList) plan.totalDownSize += unit.size;
  return plan;
}

// Case-sensitive, and only the ending counts: "a.lua" is a script, "a.LUA" and "a.lua.txt" are
// not.
bool IsScriptFile(std::string_view name) { return name.ends_with(".lua") || name.ends_with(".pb"); }

// The unit is chosen before rounding: 1536 gives "1.5KB" and 1023 gives "1023B", while 1048575,
// one byte short of a megabyte, gives "1024.0KB".
std::string FormatSizeText(int64_t bytes) {
  constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
  char text[64];
  if (bytes >= GB)
    std::snprintf(text, sizeof text, "%.1fGB", double(bytes) / double(GB));
  else if (bytes >= MB)
    std::snprintf(text, sizeof text, "%.1fMB", double(bytes) / double(MB));
  else if (bytes >= KB)
    std::snprintf(text, sizeof text, "%.1fKB", double(bytes) / double(KB));
  else
    std::snprintf(text, sizeof text, "%lldB", static_cast<long long>(bytes));
  return text;
}

engine::Result<std::string> FormatServerPath(std::string_view format, std::initializer_list<std::string_view> args,
                                             std::initializer_list<int> required) {
  std::string out;
  std::vector<bool> used(args.size(), false);
  // One pass from left to right, doubled braces being tested before placeholders: "{{{0}}}" with
  // the argument "x" gives "{x}", and "{{0}}" gives the plain text "{0}".
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      return engine::Error::invalidData("a lone \"}\" in the path format \"" + std::string(format) + "\"");
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    size_t close = format.find('}', i + 1);
    if (close == std::string_view::npos)
      return engine::Error::invalidData("an unclosed \"{\" in the path format \"" + std::string(format) + "\"");
    std::string_view index = format.substr(i + 1, close - i - 1);
    size_t n = 0;
    bool digits = !index.empty() && index.size() <= 3;
    // With at most three digits `n` cannot overflow. A longer or non-digit index may leave a
    // meaningless `n`, but then `digits` is false and the format is refused.
    for (char d : index) {
      if (d < '0' || d > '9') digits = false;
      n = n * 10 + size_t(d - '0');
    }
    if (!digits || n >= args.size())
      return engine::Error::invalidData("the placeholder {" + std::string(index) + "} of the path format \"" +
                                        std::string(format) + "\" has no value");
    // The value goes in as it is and is not scanned again, so braces inside an argument stay plain
    // text.
    out += args.begin()[n];
    used[n] = true;
    i = close;
  }
  for (int r : required)
    if (r < 0 || size_t(r) >= used.size() || !used[size_t(r)])
      return engine::Error::invalidData("the path format \"" + std::string(format) + "\" lacks {" + std::to_string(r) +
                                        "}");
  return out;
}

namespace {
void appendJsonString(std::string& out, std::string_view value) {
  out += '"';
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: without it the bytes of UTF-8 text from 0x80 up
        // would be negative and be escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
          out += esc;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}
}  // namespace

std::string LogUploadBody(std::string_view fileName, std::string_view base64Log) {
  std::string body = "{\"file_name\":";
  appendJsonString(body, fileName);
  body += ",\"client_battle_log\":";
  appendJsonString(body, base64Log);
  body += '}';
  return body;
}

// Not clamped: 3 of 4 gives 0.75, and a part above the total gives more than 1.
float Fraction(int64_t part, int64_t total) {
  if (total <= 0) return 0.0f;
  return static_cast<float>(static_cast<double>(part) / static_cast<double>(total));
}

}  // namespace halvorn

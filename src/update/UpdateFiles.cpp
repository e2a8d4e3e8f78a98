/*
 * Turns the JSON records of an update into plain structs and back, compares file lists, and
 * replaces files on disk in one step. Text is parsed and type-checked before it becomes a list,
 * map or record. A file list goes from ReadUpdateList through UpdateFileList::Create to
 * GetShouldUpdateFileList, which matches old and new units by name, size and hash. Names are
 * checked by IsSafeName, once when Create reads an entry and again when PlaceUnder joins a name to
 * a folder. The functions share no state, so they need no fixed order of calls.
 */
#include "update/UpdateFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/Log.h"

namespace halvorn {
namespace {

using ojson = nlohmann::ordered_json;

}  // namespace

ENGINE_JSON_FIELDS(ConfigSrcData, resHost, secretId, secretKey)
ENGINE_JSON_FIELDS(UpdateVersion, version, resVer2, DateTime, update, down, resPath, scriptPath, resListPathZip,
                   resListPath, scriptListPathZip, scriptListPath, resHash, scriptHash)

// ---- file lists ------------------------------------------------------------------------------

bool UpdateFileUnit::IsSafeName(std::string_view name) {
  // The checks work on the raw text, so the result does not depend on the path rules of the
  // running system. "/a", "a\b", "C:x" and "a/../b" are refused, while "a/b.lua" and "a..b" pass,
  // because ".." counts only as a whole segment.
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // drive letters
  size_t start = 0;
  // The bound is inclusive because a name ending in '/' leaves start equal to size(). That is
  // still a valid position for find and substr, and it gives one empty last segment.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    std::string_view seg = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (seg == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

std::optional<std::filesystem::path> PlaceUnder(const std::filesystem::path& folder, std::string_view name) {
  if (!UpdateFileUnit::IsSafeName(name)) return std::nullopt;
  // Both paths are normalised as text, without touching the disk, so the target need not exist and
  // symbolic links are not resolved.
  std::filesystem::path base = folder.lexically_normal();
  std::filesystem::path full = (folder / std::filesystem::path(std::string(name))).lexically_normal();
  auto rel = full.lexically_relative(base);
  // The relative path shows where the name landed: folder "/d/up" with "a/b.lua" gives "a/b.lua"
  // and is accepted. The name "." passes IsSafeName but yields "." here, the folder itself, and is
  // refused.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return full;
}

// Builds the list entry by entry and returns at the first bad one, so a caller gets either the
// whole list or an error, not a part of it. A missing or null "UpdateList" gives a list without
// units.
engine::Result<UpdateFileList> UpdateFileList::Create(std::string_view content) {
  if (content.empty()) return engine::Error::invalidData("the file list is empty");
  auto parsed = engine::parseJson(content);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return engine::Error::invalidData("a file list is a JSON object");
  const auto& j = *parsed;
  UpdateFileList list;
  auto fail = [](std::string why) { return engine::Error::invalidData(std::move(why)); };
  if (j.contains("DateTime")) {
    if (j["DateTime"].is_string())
      list.DateTime = j["DateTime"].get<std::string>();
    else if (!j["DateTime"].is_null())
      return fail("\"DateTime\" is not a string");
  }
  if (j.contains("UpdateList") && !j["UpdateList"].is_null()) {
    if (!j["UpdateList"].is_array()) return fail("\"UpdateList\" is not a list");
    for (const auto& ju : j["UpdateList"]) {
      if (!ju.is_object()) return fail("an entry of \"UpdateList\" is not an object");
      UpdateFileUnit u;
      // True means the field may be used as it stands: a missing or null key leaves the default
      // empty string in place. False is kept for a value of another type.
      auto str = [&](const char* key, std::string& out) {
        if (!ju.contains(key) || ju[key].is_null()) return true;
        if (!ju[key].is_string()) return false;
        out = ju[key].get<std::string>();
        return true;
      };
      if (!str("version", u.version) || !str("name", u.name) || !str("hash", u.hash))
        return fail("an entry of \"UpdateList\" has a field of the wrong type");
      if (ju.contains("size")) {
        // A float is accepted when it holds a whole number: 12.0 is stored as 12, 12.5 is an
        // error. Unlike the text fields, a null "size" or "delete" is an error too; only a missing
        // one keeps its default.
        const auto& s = ju["size"];
        if (s.is_number_integer())
          u.size = s.get<int64_t>();
        else if (s.is_number_float() && s.get<double>() == double(int64_t(s.get<double>())))
          u.size = int64_t(s.get<double>());
        else
          return fail("\"size\" of '" + u.name + "' is not a whole number");
        if (u.size < 0) return fail("\"size\" of '" + u.name + "' is negative");
      }
      if (ju.contains("delete")) {
        if (!ju["delete"].is_boolean()) return fail("\"delete\" of '" + u.name + "' is not a boolean");
        u.delete_ = ju["delete"].get<bool>();
      }
      // This also catches an entry without a name, since str leaves u.name empty and IsSafeName
      // refuses the empty string.
      if (!UpdateFileUnit::IsSafeName(u.name)) return fail("file list entry with an unsafe name: '" + u.name + "'");
      list.UpdateList.push_back(std::move(u));
    }
  }
  return list;
}

// The stored form written directly, in the shape and bytes the engine's indented JSON writer gives
// for these fields: the download list is written again after every verified file, so building a
// JSON value of thousands of units each time would make an update's cost grow with the square of
// its file count.
std::string UpdateFileList::HeadText() const {
  // The text stops right after the opening bracket, without a line break. UnitsText and
  // CloseTextOf supply the break, so a list without units closes as "[]" on the same line.
  std::string out = "{\n    \"DateTime\": ";
  engine::appendJsonString(DateTime, out);
  out += ",\n    \"UpdateList\": [";
  return out;
}

std::string UpdateFileList::UnitsText(size_t from, size_t to) const {
  std::string out;
  // Only a capacity estimate to save reallocations; longer units still fit.
  if (to > from) out.reserve((to - from) * 224);
  for (size_t i = from; i < to && i < UpdateList.size(); ++i) {
    const UpdateFileUnit& u = UpdateList[i];
    // The comma depends on the unit's index in the whole list, not on its place in this call.
    // UnitsText(2, 5) therefore starts with a comma and can be appended directly to UnitsText(0,
    // 2).
    out += i ? ",\n        {\n            \"version\": " : "\n        {\n            \"version\": ";
    engine::appendJsonString(u.version, out);
    out += ",\n            \"name\": ";
    engine::appendJsonString(u.name, out);
    out += ",\n            \"hash\": ";
    engine::appendJsonString(u.hash, out);
    out += ",\n            \"size\": ";
    out += std::to_string(u.size);
    out += ",\n            \"delete\": ";
    out += u.delete_ ? "true" : "false";
    out += "\n        }";
  }
  return out;
}

std::string UpdateFileList::ToString() const { return HeadText() + UnitsText(0, UpdateList.size()) + CloseText(); }

void UpdateFileList::Add(std::string name, std::string hash, int64_t size, bool deleteFile) {
  UpdateFileUnit u;
  u.name = std::move(name);
  u.hash = std::move(hash);
  u.size = size;
  u.delete_ = deleteFile;
  UpdateList.push_back(std::move(u));
}

std::string UpdateFileList::Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Microseconds divided by 100 are ten-thousandths of a second: a fraction of 0.123456 s gives
  // 1234, and 0.0006 s is padded to "0006".
  auto tenThousandths = (duration_cast<microseconds>(now.time_since_epoch()).count() / 100) % 10000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d-%02d-%02d %04lld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(tenThousandths));
  return buf;
}

// ---- keys/values maps ------------------------------------------------------------------------

engine::Result<KeyValues> ParseKeyValues(std::string_view content) {
  auto parsed = engine::parseJson(content);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return engine::Error::invalidData("a keys/values map is a JSON object");
  const auto& j = *parsed;
  // Treats a null array like a missing one. The pointer refers into the parsed document, so it
  // must not outlive it.
  auto list = [&](const char* key) -> const nlohmann::json* {
    if (!j.contains(key) || j[key].is_null()) return nullptr;
    return &j[key];
  };
  const auto* keys = list("keys");
  const auto* values = list("values");
  KeyValues out;
  // A map lacking either array reads as empty rather than as an error.
  if (!keys || !values) return out;
  if (!keys->is_array() || !values->is_array())
    return engine::Error::invalidData("\"keys\" and \"values\" must be lists");
  size_t n = std::min(keys->size(), values->size());
  for (size_t i = 0; i < n; ++i) {
    const auto& k = (*keys)[i];
    const auto& v = (*values)[i];
    if (!k.is_string() || !(v.is_string() || v.is_null()))
      return engine::Error::invalidData("keys/values entries must be strings");
    std::string key = k.get<std::string>();
    // Each key is looked up among the pairs read so far, so the cost grows with the square of the
    // map's size.
    if (FindKey(out, key)) return engine::Error::invalidData("repeated key '" + key + "' in a keys/values map");
    out.emplace_back(std::move(key), v.is_null() ? std::string() : v.get<std::string>());
  }
  return out;
}

std::string WriteKeyValues(const KeyValues& map) {
  // The ordered JSON type keeps insertion order, so "keys" is written before "values".
  ojson j;
  ojson keys = ojson::array(), values = ojson::array();
  for (auto& [k, v] : map) {
    keys.push_back(k);
    values.push_back(v);
  }
  j["keys"] = std::move(keys);
  j["values"] = std::move(values);
  return engine::dumpJson(j, false);
}

const std::string* FindKey(const KeyValues& map, std::string_view key) {
  // The result points into the map and becomes invalid once the map grows or is destroyed.
  for (auto& [k, v] : map)
    if (k == key) return &v;
  return nullptr;
}

engine::Result<std::vector<std::string>> ParseTargetList(std::string_view content) {
  auto parsed = engine::parseJson(content);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return engine::Error::invalidData("a target list is a JSON object");
  std::vector<std::string> out;
  // No "target", or a null one, reads as an empty list.
  if (!parsed->contains("target") || (*parsed)["target"].is_null()) return out;
  const auto& t = (*parsed)["target"];
  if (!t.is_array()) return engine::Error::invalidData("\"target\" must be a list");
  for (auto& v : t) {
    if (!v.is_string()) return engine::Error::invalidData("\"target\" entries must be strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::string WriteTargetList(const std::vector<std::string>& list) {
  ojson j;
  j["target"] = list;
  return engine::dumpJson(j, false);
}

// ---- configuration records -------------------------------------------------------------------

std::optional<ConfigSrcData> ConfigSrcData::Create(std::string_view content) {
  if (content.empty()) return std::nullopt;
  ConfigSrcData d;
  if (!engine::fromJson(content, d)) return std::nullopt;
  return d;
}

std::string ConfigSrcData::ToString() const { return engine::toJson(*this, false); }

engine::Result<ConfigSrc> ConfigSrcUtil::Create(std::string_view content) {
  auto map = ParseKeyValues(content);
  if (!map) return map.error();
  ConfigSrc src;
  // Records are nested as text: each value of the outer map is itself a JSON string that is parsed
  // again. A "commonCfg" that does not parse just stays empty, whereas a malformed "specialCfg"
  // map fails the whole call.
  if (const std::string* common = FindKey(*map, "commonCfg")) src.commonCfg = ConfigSrcData::Create(*common);
  if (const std::string* special = FindKey(*map, "specialCfg")) {
    auto inner = ParseKeyValues(*special);
    if (!inner) return inner.error();
    // Engaged before the loop so that a present but empty map differs from a missing "specialCfg".
    src.specialCfg.emplace();
    for (auto& [version, text] : *inner) src.specialCfg->emplace_back(version, ConfigSrcData::Create(text));
  }
  return src;
}

std::string ConfigSrcUtil::ToString(const std::optional<ConfigSrcData>& commonCfg,
                                    const std::vector<std::pair<std::string, ConfigSrcData>>* specialCfg) {
  std::string common = commonCfg ? commonCfg->ToString() : std::string();
  std::string special;
  if (specialCfg) {
    KeyValues inner;
    for (auto& [version, data] : *specialCfg) inner.emplace_back(version, data.ToString());
    special = WriteKeyValues(inner);
  }
  // An empty text leaves its key out. A non-null specialCfg without entries still gets its key,
  // because WriteKeyValues returns the JSON of an empty map, not an empty string.
  KeyValues outer;
  if (!common.empty()) outer.emplace_back("commonCfg", common);
  if (!special.empty()) outer.emplace_back("specialCfg", special);
  return WriteKeyValues(outer);
}

// ---- version file ----------------------------------------------------------------------------

namespace {
// Keeps empty parts: "1.2" gives two, "1." gives "1" and "", and an empty string gives one empty
// part.
std::vector<std::string> splitDots(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    parts.emplace_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}
}  // namespace

std::optional<UpdateVersion> UpdateVersion::Create(std::string_view content) {
  if (content.empty()) return std::nullopt;
  UpdateVersion v;
  if (!engine::fromJson(content, v)) return std::nullopt;
  return v;
}

std::string UpdateVersion::ToString() const { return engine::toJson(*this, true); }

void UpdateVersion::SetVerion(int v1, int v2, int v3, int v4, int v5, int res2) {
  version = std::to_string(v1) + "." + std::to_string(v2) + "." + std::to_string(v3) + "." + std::to_string(v4) + "." +
            std::to_string(v5);
  resVer2 = std::to_string(res2);
}

std::string UpdateVersion::getMainVersion() const {
  auto p = splitDots(version);
  // "1.2.3.45.6" gives "1.2.3"; a version with fewer than three parts is returned unchanged.
  if (p.size() < 3) return version;
  return p[0] + "." + p[1] + "." + p[2];
}

std::pair<std::string, std::string> UpdateVersion::getResVersion() const {
  auto p = splitDots(version);
  // For "1.2.3.45.6" the first value is "45"; it is empty when there is no fourth part.
  return {p.size() > 3 ? p[3] : std::string(), resVer2};
}

std::string UpdateVersion::getChannelVersion() const {
  auto p = splitDots(version);
  return p.size() > 4 ? p[4] : std::string();
}

// ---- version codes ---------------------------------------------------------------------------

std::string MakeVerCode(int code1, int code2, int code3, int code4, int code6) {
  return std::to_string(code1) + "." + std::to_string(code2) + "." + std::to_string(code3) + "." +
         std::to_string(code4) + "." + std::to_string(code6);
}

VerCode ParseVerCode(std::string_view verCode) {
  VerCode r;
  auto parts = splitDots(verCode);
  // A wrong number of parts returns before anything is stored, so all codes stay 0 and ok stays
  // false.
  if (parts.size() < 4 || parts.size() > 5) return r;
  int* out[5] = {&r.code1, &r.code2, &r.code3, &r.code4, &r.code6};
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    // Decimal 32-bit integers, with an optional sign and surrounding blanks.
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.remove_suffix(1);
    // std::from_chars accepts a minus sign but no plus sign.
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    int v = 0;
    auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // The end pointer must reach the end of the part, or "3x" would pass as 3. An overflowing
    // number sets ec. For "1.2.x.4" codes 1 and 2 are kept and ok is false.
    if (p.empty() || ec != std::errc() || ptr != p.data() + p.size()) return r;
    *out[i] = v;
  }
  r.ok = true;
  return r;
}

// ---- diff ------------------------------------------------------------------------------------

UpdateFileList GetShouldUpdateFileList(UpdateFileList& src, const UpdateFileList& next) {
  // The maps hold pointers into both lists. The loops below change a flag in src but do not resize
  // either list, so the pointers stay valid. If a name is repeated, its last unit is the one
  // compared.
  std::map<std::string, const UpdateFileUnit*> srcIndex, newIndex;
  for (auto& u : src.UpdateList) srcIndex[u.name] = &u;
  for (auto& u : next.UpdateList) newIndex[u.name] = &u;
  UpdateFileList result;
  result.DateTime = UpdateFileList::Now();
  for (auto& u : src.UpdateList) {
    if (!newIndex.count(u.name)) {
      u.delete_ = true;
      result.UpdateList.push_back(u);
    }
  }
  for (auto& u : next.UpdateList) {
    auto it = srcIndex.find(u.name);
    // The version folder is not compared: a unit that differs only in version is not fetched
    // again.
    if (it == srcIndex.end() || it->second->size != u.size || it->second->hash != u.hash)
      result.UpdateList.push_back(u);
  }
  return result;
}

std::optional<UpdateFileList> ReadUpdateList(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  if (text.empty()) return std::nullopt;
  auto list = UpdateFileList::Create(text);
  // Only a malformed list is logged; a missing or empty file returns quietly.
  if (!list) {
    engine::Log::warning("File list " + path.string() + " not read: " + list.message());
    return std::nullopt;
  }
  return std::move(list).value();
}

UpdateFileList GetShouldUpdateFileList(const std::filesystem::path& srcUpdateFile,
                                       const std::filesystem::path& newUpdateFile) {
  // An unreadable list counts as empty. Without a source list each new unit is returned; without a
  // new list each source unit comes back marked delete.
  UpdateFileList src = ReadUpdateList(srcUpdateFile).value_or(UpdateFileList{});
  UpdateFileList next = ReadUpdateList(newUpdateFile).value_or(UpdateFileList{});
  return GetShouldUpdateFileList(src, next);
}

// ---- atomic writes ---------------------------------------------------------------------------

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, bool durable) {
  // One temporary name per target, so a write cut short leaves at most one stray file, which the
  // next write replaces.
  std::filesystem::path tmp = path;
  tmp += ".part";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so the loop continues from what was written, and a
    // call interrupted by a signal is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += size_t(n);
  }
  bool ok = !durable || ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even when fsync failed;
  // its own error also counts as a failed write.
  ok = (::close(fd) == 0) && ok;
  // The rename is the moment the new content appears. Until then the target is untouched, and a
  // failure removes only the temporary file.
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace halvorn

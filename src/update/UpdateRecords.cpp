/*
 * Turns the update server's text answers into typed values and decides from them what kind of
 * update is due. A version record supplies the texts that ParseAnnouncedVersion splits into
 * numbers, CompareVersion sets those numbers against the installed codes, and ChooseNewPackage
 * picks a package entry by channel. Bad input shows as an error result, an empty optional or the
 * record's `formatError`, depending on how much of the answer is still usable. The functions share
 * no changing state.
 */
#include "update/UpdateRecords.h"

#include <charconv>
#include <limits>
#include <vector>

#include "engine/core/Json.h"

namespace halvorn {

namespace {

// Empty pieces are kept, so the number of parts is one more than the number of separators: "1..2"
// gives "1", "" and "2", and an empty text gives one empty part. The parts are views into `s`,
// whose characters must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Valid JSON of another kind, such as an array or a number, is refused here, so callers can look
// up keys at once.
engine::Result<nlohmann::json> parseObject(std::string_view text) {
  auto parsed = engine::parseJson(text);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return engine::Error::invalidData("not a JSON object");
  return std::move(*parsed);
}

}  // namespace

// Blanks around the number and one leading sign are accepted, so " +7 " gives 7; a sign alone,
// inner blanks or any other character give nothing.
std::optional<int32_t> ParseDecimalInt(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit so that a long text cannot overflow the 64-bit value. The limit is one
    // above the largest int32 because the sign is applied later: "-2147483648" must pass here,
    // while "2147483648" is refused by the range check below.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(value);
}

engine::Result<std::set<int32_t>> ReadDefaultChannel(std::string_view text) {
  auto object = parseObject(text);
  if (!object) return object.error();
  std::set<int32_t> channels;
  auto it = object->find("UseSelfChannel");
  // A missing key is a valid answer meaning no channels, unlike a value of the wrong type.
  if (it == object->end()) return channels;
  if (!it->is_string()) return engine::Error::invalidData("\"UseSelfChannel\" is not a string");
  // A named copy, since the parts made from it below are views into it.
  const std::string value = it->get<std::string>();
  // Parts that are not numbers are skipped without an error: "1,x, 3" gives the set 1 and 3.
  for (std::string_view part : split(value, ','))
    if (auto channel = ParseDecimalInt(part)) channels.insert(*channel);
  return channels;
}

engine::Result<std::optional<ConfigSrcData>> ChooseHostConfig(std::string_view text, std::string_view mainVersion) {
  auto src = ConfigSrcUtil::Create(text);
  if (!src) return src.error();
  if (src->specialCfg) {
    for (const auto& [version, data] : *src->specialCfg) {
      // Tested before the entry's data, so an unreadable entry of another version does no harm. An
      // unreadable entry for this version is an error and does not fall back to the common
      // configuration.
      if (version != mainVersion) continue;
      if (!data) return engine::Error::invalidData("the \"specialCfg\" entry of " + version + " cannot be read");
      return std::optional<ConfigSrcData>(*data);
    }
  }
  if (src->commonCfg) return std::optional<ConfigSrcData>(*src->commonCfg);
  // Success without a value: the text was readable but holds nothing for this version, which the
  // caller can tell apart from an error.
  return std::optional<ConfigSrcData>();
}

engine::Result<VersionRecord> ReadVersionRecord(std::string_view text, std::string_view platform) {
  auto object = parseObject(text);
  if (!object) return object.error();
  VersionRecord record;
  // A bad field does not end the reading. Every failing key is collected, so a record without
  // "down" and "resPath" yields "down, resPath" in `missing`.
  auto fail = [&](std::string_view key) {
    record.formatError = true;
    if (!record.missing.empty()) record.missing += ", ";
    record.missing += key;
  };
  // Only presence and type are checked; an empty string passes as a value.
  auto required = [&](const char* key, std::string& field) {
    auto it = object->find(key);
    if (it == object->end() || !it->is_string()) {
      fail(key);
      return;
    }
    field = it->get<std::string>();
  };
  // A keys/values map given as JSON text; the field is its entry for the platform.
  auto hashMap = [&](const char* key, std::string& field) {
    auto it = object->find(key);
    if (it == object->end() || !it->is_string()) {
      fail(key);
      return;
    }
    auto map = ParseKeyValues(it->get<std::string>());
    // `entry` points into `map`, so the text is copied out before the lambda returns. An
    // unreadable map and a map without the platform count alike as a missing key.
    const std::string* entry = map ? FindKey(*map, platform) : nullptr;
    if (!entry) {
      fail(key);
      return;
    }
    field = *entry;
  };
  // An absent key or a value that is not a string leaves the field unset and does not mark the
  // record as malformed.
  auto optional = [&](const char* key, std::optional<std::string>& field) {
    auto it = object->find(key);
    if (it != object->end() && it->is_string()) field = it->get<std::string>();
  };
  required("version", record.version);
  required("resVer2", record.resVer2);
  required("update", record.update);
  required("down", record.down);
  hashMap("scriptHash", record.scriptHash);
  hashMap("resHash", record.resHash);
  required("resPath", record.resPath);
  required("scriptPath", record.scriptPath);
  required("resListPath", record.resListPath);
  required("resListPathZip", record.resListPathZip);
  required("scriptListPath", record.scriptListPath);
  required("scriptListPathZip", record.scriptListPathZip);
  optional("writeLog", record.writeLog);
  optional("uploadLog", record.uploadLog);
  optional("uploadUrl", record.uploadUrl);
  optional("notify", record.notify);
  optional("server", record.server);
  optional("gameNotify", record.gameNotify);
  return record;
}

// "1.2.3.4.5" with "7" gives the six numbers 1, 2, 3, 4, 5 and 7. A version of four or six parts,
// or one with an unreadable part, gives nothing.
std::optional<AnnouncedVersion> ParseAnnouncedVersion(std::string_view version, std::string_view resVer2) {
  auto parts = split(version, '.');
  if (parts.size() != 5) return std::nullopt;
  int32_t numbers[5];
  for (size_t i = 0; i < 5; ++i) {
    auto n = ParseDecimalInt(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  auto res2 = ParseDecimalInt(resVer2);
  if (!res2) return std::nullopt;
  return AnnouncedVersion{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], *res2};
}

// The order of the tests decides: a difference in the first three numbers asks for a new package
// even when the channel is wrong too. The codes are compared for inequality only, so a lower
// announced number leads to an update just as a higher one does.
VersionVerdict CompareVersion(const InstalledCodes& installed, const AnnouncedVersion& announced, int32_t downChannel) {
  if (installed.code1 != announced.version1 || installed.code2 != announced.version2 ||
      installed.code3 != announced.version3)
    return VersionVerdict::NewPackage;
  if (downChannel != announced.version5) return VersionVerdict::ChannelError;
  if (installed.code4 != announced.version4 || installed.code6 != announced.version6)
    return VersionVerdict::UpdateContent;
  return VersionVerdict::Current;
}

// Entries are separated by "|", their fields by ",". The channel is compared as text, so "01" does
// not match channel 1, and an entry that names no channel belongs to channel 1.
NewPackageEntry ChooseNewPackage(std::string_view down, int32_t channel) {
  NewPackageEntry chosen;
  const std::string wanted = std::to_string(channel);
  for (std::string_view entry : split(down, '|')) {
    std::string entryChannel = "1", type, url, package;
    for (std::string_view field : split(entry, ',')) {
      auto parts = split(field, '=');
      // A field with a second "=" is dropped whole, so Base64 padding in an address has to arrive
      // as "%3D".
      if (parts.size() != 2) continue;
      std::string value(parts[1]);
      if (parts[0] == "channel")
        entryChannel = value;
      else if (parts[0] == "type")
        type = value;
      else if (parts[0] == "url")
        url = value;
      else if (parts[0] == "package")
        package = value;
    }
    if (entryChannel != wanted) continue;
    std::string address;
    // The URL escapes come off first, then the Base64: "YWI%3D" becomes "YWI=" and then "ab". If
    // either step fails the entry is still chosen, with an empty address.
    if (auto unescaped = UrlDecode(url))
      if (auto decoded = Base64Decode(*unescaped)) address = *decoded;
    // The loop goes on after a match, so the last entry for the channel wins.
    chosen = NewPackageEntry{type, address, package};
  }
  return chosen;
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended over their neighbours'
    // bits.
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One or two bytes are left over and the group is filled with "=": "a" gives "YQ==" and "ab"
  // gives "YWI=".
  if (size_t rest = bytes.size() - i) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // Unpadded text is refused, while an empty text decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding counts only in the last two places of the final group; a "=" anywhere else has no
      // Base64 value and fails below.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return std::nullopt;  // data after padding
      v[k] = base64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out += char(n >> 16);
    // Each padding sign takes one byte off the group: "YQ==" yields one byte, "YWI=" two.
    if (pad < 2) out += char((n >> 8) & 0xFF);
    if (pad < 1) out += char(n & 0xFF);
  }
  return out;
}

std::optional<std::string> UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // As in form encoding, a plus sign stands for a blank; a real plus must come as "%2B".
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both hex digits must be present: "%4" is refused, "%41" gives "A".
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += char(hi << 4 | lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace halvorn

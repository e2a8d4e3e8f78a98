#pragma once
// The records the update pipeline reads from the update server, as plain functions: the
// default-channel record, the choice among the host configurations, the version record, the
// announced version against the installed one, and the new-package list. No network, no files,
// no engine state; any thread.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/Result.h"
#include "update/UpdateFiles.h"

namespace halvorn {

// A decimal 32-bit integer as a lenient number reader takes it: optional blanks around, an
// optional sign, at least one digit. Nothing for anything else (also for values out of range).
std::optional<int32_t> ParseDecimalInt(std::string_view text);

// The default-channel record: a JSON object, optionally with "UseSelfChannel", a string of
// channel numbers separated by ","; parts that are not decimal integers are skipped. An error for
// text that does not parse or is not an object.
engine::Result<std::set<int32_t>> ReadDefaultChannel(std::string_view text);

// The credentials that a host configuration file gives this package: the "specialCfg" entry of
// `mainVersion` ("a.b.c") when it has one, else "commonCfg", else nothing. An error when the file
// is malformed or the chosen entry cannot be read.
engine::Result<std::optional<ConfigSrcData>> ChooseHostConfig(std::string_view text, std::string_view mainVersion);

// The version record as the pipeline reads it.
struct VersionRecord {
  std::string version, resVer2, update, down, scriptHash, resHash, resPath, scriptPath, resListPath, resListPathZip,
      scriptListPath, scriptListPathZip;
  // A required key is missing or not a string, or a hash map has no entry for the platform.
  bool formatError = false;
  std::string missing;  // the keys behind formatError, for the log
  std::optional<std::string> writeLog, uploadLog, uploadUrl, notify, server, gameNotify;
};
// An error when the text does not parse as a JSON object; otherwise every key that can be read
// is read, and formatError says whether the record is usable.
engine::Result<VersionRecord> ReadVersionRecord(std::string_view text, std::string_view platform);

// The announced version: the five numbers of "version" and the number of "resVer2".
struct AnnouncedVersion {
  int32_t version1 = 0, version2 = 0, version3 = 0, version4 = 0, version5 = 0, version6 = 0;
};
// Nothing unless "version" has exactly five decimal parts and "resVer2" is decimal.
std::optional<AnnouncedVersion> ParseAnnouncedVersion(std::string_view version, std::string_view resVer2);

enum class VersionVerdict { NewPackage, ChannelError, UpdateContent, Current };
// The installed codes against the announced version, for the given download channel.
struct InstalledCodes {
  int32_t code1 = 0, code2 = 0, code3 = 0, code4 = 0, code6 = 0;
};
VersionVerdict CompareVersion(const InstalledCodes& installed, const AnnouncedVersion& announced, int32_t downChannel);

// The new-package entry for one channel (all empty when none applies).
struct NewPackageEntry {
  std::string type, url, package;
};
// Entries separated by "|", fields by ",", each field "key=value" (others skipped). An entry
// without "channel" is for "1"; the last entry for `channel` wins. "url" is URL-encoded Base64 of
// UTF-8 text; a value that does not decode gives an empty address.
NewPackageEntry ChooseNewPackage(std::string_view down, int32_t channel);

// Standard Base64 with padding.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);
// %XX escapes and "+" as a blank; nothing for a broken escape.
std::optional<std::string> UrlDecode(std::string_view text);

}  // namespace halvorn

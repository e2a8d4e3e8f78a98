// Fault files and flags of the program, and the printed form of a request record.
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "DevServer.h"

namespace devserver {
namespace {

// from_chars has to consume the whole text, so "", "12x", "+5" and values beyond int64_t are
// refused, while "-1" passes. The key serves only the message.
engine::Result<int64_t> number(std::string_view key, std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    return engine::Error::invalidArgument(std::string(key) + " wants a whole number, not \"" + std::string(text) +
                                          "\"");
  return v;
}

// Both parsers call this once a rule is complete, so it sees defaults too: an empty method (any)
// and status 0 (no status answer) pass. Status 99 is refused, 100 and 599 are accepted. cutAfter
// and times go unchecked because negative values have a meaning there.
engine::Status checkRule(const FaultRule& rule) {
  if (rule.path.empty() || rule.path[0] != '/')
    return engine::Error::invalidArgument("a fault's path starts with \"/\": \"" + rule.path + "\"");
  if (rule.method != "" && rule.method != "GET" && rule.method != "HEAD" && rule.method != "PUT" &&
      rule.method != "POST")
    return engine::Error::invalidArgument("a fault's method is GET, HEAD, PUT or POST: \"" + rule.method + "\"");
  if (rule.status != 0 && (rule.status < 100 || rule.status > 599))
    return engine::Error::invalidArgument("a fault's status lies in 100..599");
  if (rule.delayMs < 0) return engine::Error::invalidArgument("a fault's delay is not negative");
  return {};
}

}  // namespace

engine::Result<std::vector<FaultRule>> parseFaultFile(std::string_view json) {
  // The false argument turns exceptions off, so bad JSON comes back as a discarded value that has
  // to be tested before use.
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return engine::Error::invalidData("a fault file is a JSON array");
  std::vector<FaultRule> rules;
  for (const auto& item : doc) {
    if (!item.is_object()) return engine::Error::invalidData("each fault is a JSON object");
    FaultRule rule;
    for (const auto& [key, value] : item.items()) {
      // True for whole numbers only. Each branch below tests key and type together, so a known key
      // with the wrong type, such as 1.5 or "500" for status, ends in the same error as an unknown
      // key.
      const bool isInt = value.is_number_integer();
      if (key == "path" && value.is_string()) {
        rule.path = value.get<std::string>();
      } else if (key == "method" && value.is_string()) {
        rule.method = value.get<std::string>();
      } else if (key == "status" && isInt) {
        rule.status = value.get<int>();
      } else if (key == "delayMs" && isInt) {
        rule.delayMs = value.get<int>();
      } else if (key == "cutAfter" && isInt) {
        rule.cutAfter = value.get<int64_t>();
      } else if (key == "corrupt" && value.is_boolean()) {
        rule.corrupt = value.get<bool>();
      } else if (key == "times" && isInt) {
        rule.times = value.get<int>();
      } else {
        return engine::Error::invalidData("unknown fault field or wrong type: \"" + key + "\"");
      }
    }
    // An object without "path" fails here, since its path is still empty. One bad rule rejects the
    // whole file.
    if (auto ok = checkRule(rule); !ok) return ok.error();
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The path runs to the first comma, so it cannot hold one itself. When a key is repeated, the last
// value wins.
engine::Result<FaultRule> parseFaultFlag(std::string_view flag) {
  FaultRule rule;
  size_t comma = flag.find(',');
  rule.path = std::string(flag.substr(0, comma));
  while (comma != std::string_view::npos) {
    const size_t next = flag.find(',', comma + 1);
    // For "/a.bin,status=500,times=2" the commas sit at 6 and 17, so the first item is the 17 - 6
    // - 1 = 10 characters "status=500". A trailing comma gives an empty item, which is refused for
    // lacking "=".
    std::string_view item = flag.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
    comma = next;
    const size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    // Only the bare word counts: "corrupt=1" passes on to the number keys and is refused there as
    // unknown.
    if (key == "corrupt" && eq == std::string_view::npos) {
      rule.corrupt = true;
      continue;
    }
    if (eq == std::string_view::npos)
      return engine::Error::invalidArgument("\"" + std::string(item) + "\" wants =value");
    if (key == "method") {
      rule.method = std::string(value);
      continue;
    }
    auto n = number(key, value);
    if (!n) return n.error();
    if (key == "status") {
      rule.status = static_cast<int>(*n);
    } else if (key == "delay") {
      rule.delayMs = static_cast<int>(*n);
    } else if (key == "cut") {
      rule.cutAfter = *n;
    } else if (key == "times") {
      rule.times = static_cast<int>(*n);
    } else {
      return engine::Error::invalidArgument("unknown fault key \"" + std::string(key) + "\"");
    }
  }
  if (auto ok = checkRule(rule); !ok) return ok.error();
  return rule;
}

std::string formatRecord(const RequestRecord& r) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(r.at.time_since_epoch()).count();
  // Whole seconds go through gmtime_r (UTC) and the rest is printed apart: 1678 ms gives second 1
  // and ".678Z".
  const time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char when[40];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
  char line[128];
  std::snprintf(line, sizeof line, ".%03dZ ", static_cast<int>(ms % 1000));
  // Method and path are joined as strings, not printed into `line`, so a long path is not cut at
  // its 128 bytes.
  std::string out = std::string(when) + line + r.method + " " + r.path + (r.signatureValid ? " signed " : " unsigned ");
  std::snprintf(line, sizeof line, "%d %.1fms %lldB", r.status, r.ms, static_cast<long long>(r.bytes));
  out += line;
  if (!r.fault.empty()) out += " [" + r.fault + "]";
  return out;
}

}  // namespace devserver

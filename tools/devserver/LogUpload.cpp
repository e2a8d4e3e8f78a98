// The log POST of the update pipeline: a JSON object whose two values the client writes without
// escaping, so the exact form is read first and a JSON reader only for bodies that differ from it.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <vector>

#include "DevServer.h"
#include "engine/core/Text.h"
#include "util/QuickLZ.h"

namespace devserver {
namespace {

// Strict Base64 (standard alphabet, padded to a multiple of 4).
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // a letter after padding
      v[k] = table[static_cast<unsigned char>(c)];
      if (v[k] < 0) return std::nullopt;
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(static_cast<uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<uint8_t>(n));
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The two values of the body: the exact form the client writes, else any JSON object holding both
// as strings.
std::optional<std::pair<std::string, std::string>> splitBody(std::string_view body) {
  constexpr std::string_view open = "{\"file_name\":\"";
  constexpr std::string_view middle = "\",\"client_battle_log\":\"";
  constexpr std::string_view close = "\"}";
  if (body.size() >= open.size() + middle.size() + close.size() && body.starts_with(open) && body.ends_with(close)) {
    // Base64 holds no quote, so the last separator ends the name, whatever the name holds.
    const size_t sep = body.rfind(middle);
    if (sep != std::string_view::npos && sep >= open.size()) {
      std::string_view log = body.substr(sep + middle.size(), body.size() - close.size() - sep - middle.size());
      if (log.find('"') == std::string_view::npos)
        return std::make_pair(std::string(body.substr(open.size(), sep - open.size())), std::string(log));
    }
  }
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto name = doc.find("file_name");
  auto log = doc.find("client_battle_log");
  if (name == doc.end() || log == doc.end() || !name->is_string() || !log->is_string()) return std::nullopt;
  return std::make_pair(name->get<std::string>(), log->get<std::string>());
}

}  // namespace

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

engine::Result<LogUpload> decodeLogUpload(std::string_view body, std::string_view contentType) {
  const std::string_view media = trim(contentType.substr(0, contentType.find(';')));
  if (!engine::text::equalsIgnoreCase(media, "application/json"))
    return engine::Error::notSupported("a log upload is application/json, not \"" + std::string(contentType) + "\"");
  auto parts = splitBody(body);
  if (!parts) return engine::Error::invalidData("the body is not {\"file_name\":..,\"client_battle_log\":..}");
  if (!isPlainFileName(parts->first)) return engine::Error::invalidArgument("the log name is not a plain file name");
  auto bytes = decodeBase64(parts->second);
  if (!bytes) return engine::Error::invalidData("client_battle_log is not Base64");
  auto text = halvorn::QuickLZ::Decompress(*bytes);
  if (!text) return text.error().in("client_battle_log");
  return LogUpload{std::move(parts->first), std::string(text->begin(), text->end())};
}

}  // namespace devserver

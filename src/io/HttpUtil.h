#pragma once
// The host's small HTTP client for answers that are short texts or byte arrays (channel,
// configuration and version records, the error-log upload, script requests).
//
// Every request but Commit is sent through the engine's per-frame web requests: the call returns
// at once, and OnFinished runs exactly once, on the main thread, in a later frame (also when the
// request was refused before anything was sent). Commit blocks its caller.
//
// Status handed to OnFinished / Commit:
//   HTTP status and the body     a response arrived (2xx, 3xx)
//   HTTP status and no body      a response with status 400 or above
//   404 and no body              no response at all (refused, unreachable, time-out)
//   -1                           anything else (bad URL, refused header, unreadable body); the
//                                message for text requests, no body for byte requests
//
// Texts are decoded with the charset of the response's Content-Type (UTF-8 when none is given)
// and handed on as UTF-8. Time-outs are in milliseconds for the whole request; 0 or less waits as
// long as the peer keeps answering.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Result.h"

namespace halvorn {

// A header dictionary in insertion order; a later entry with the same name (case-insensitive)
// replaces an earlier one when the request is built.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
// A script's flat header table {name1, value1, name2, value2, ...}; an element that is not a
// string is null.
using ScriptTable = std::vector<std::optional<std::string>>;

class HttpUtil {
 public:
  using TextCallback = std::function<void(int32_t status, std::optional<std::string> text)>;
  using BytesCallback = std::function<void(int32_t status, std::optional<std::vector<uint8_t>> bytes)>;

  // GET / PUT with `headData` checked as a validated collection: besides names or values with CR
  // or LF, the headers that the request sets itself (Host, Content-Type, Content-Length, ...,
  // see IsRestrictedHeader) are refused with -1.
  static void HttpGet(const std::string& Url, int32_t timOut, const HttpHeaders& headData, TextCallback OnFinished);
  static void HttpGetBytes(const std::string& Url, int32_t timOut, const HttpHeaders& headData,
                           BytesCallback OnFinished);
  // `data` is sent as a form body (UTF-8, application/x-www-form-urlencoded) unless it is empty.
  static void HttpPut(const std::string& Url, const std::string& data, int32_t timOut, const HttpHeaders& headData,
                      TextCallback OnFinished);
  // `bytes` are sent as they are, without a content type.
  static void HttpPutBytes(const std::string& Url, const std::vector<uint8_t>& bytes, int32_t timOut,
                           const HttpHeaders& headData, TextCallback OnFinished);
  // POST of a form body; the script's headers are not checked against the restricted list (CR and
  // LF are still refused).
  static void HttpRequest(const std::string& Url, const std::string& postDataStr, int32_t timOut,
                          const ScriptTable& headValue, TextCallback OnFinished);

  // The same with the script's header table.
  static void HttpGetInLua(const std::string& Url, int32_t timOut, const ScriptTable& headData,
                           TextCallback OnFinished);
  static void HttpGetByteInLua(const std::string& Url, int32_t timOut, const ScriptTable& headData,
                               BytesCallback OnFinished);
  static void HttpPutInLua(const std::string& Url, const std::string& data, int32_t timOut, const ScriptTable& headData,
                           TextCallback OnFinished);
  static void HttpPutBytesInLua(const std::string& Url, const std::vector<uint8_t>& bytes, int32_t timOut,
                                const ScriptTable& headData, TextCallback OnFinished);

  // Blocking POST of a form body on the calling thread. rtCode / rtString follow the status
  // convention (404 and "" until a response arrives; "" for HTTP errors); an answer, an HTTP error
  // and no answer at all are successes. Other failures (bad URL, refused header, unreadable body)
  // are errors; rtCode then stays 404.
  static engine::Status Commit(const std::string& Url, const std::string& postDataStr, int32_t timOut,
                               const ScriptTable& headValue, int32_t& rtCode, std::string& rtString);

  // Pairs positions 1-2, 3-4, ... (an odd last element is ignored). A pair whose name is null is
  // dropped; a null value becomes an empty one; a later pair replaces an earlier one of that name.
  static HttpHeaders ToHeaders(const ScriptTable& table);
  // Headers that a validated collection refuses because the request manages them.
  static bool IsRestrictedHeader(std::string_view name);
  // The body as UTF-8, decoded with the charset named in `contentType` (UTF-8 when none; invalid
  // sequences become U+FFFD). Nothing when the charset is unknown.
  static std::optional<std::string> DecodeText(std::string_view body, std::string_view contentType);
};

}  // namespace halvorn

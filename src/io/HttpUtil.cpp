/*
 * Sends GET, PUT and form POST requests for native code and scripts, and turns each outcome into a
 * status code with a text or bytes. The public methods fill a RequestPlan, build checks it and
 * makes the request, and startText or startBytes sends it and calls back on completion; Commit
 * does the same work but blocks. Script tables pass through ToHeaders first. A response gives the
 * server's code, a failed connection gives 404, and the callback methods report everything else as
 * -1. Successful text bodies go through DecodeText, which returns UTF-8.
 */
#include "io/HttpUtil.h"

#include <curl/curl.h>
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/Text.h"
#include "engine/web/WebRequest.h"

namespace halvorn {
namespace {

using engine::WebMethod;
using engine::WebRequest;
using engine::WebResult;

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast keeps bytes from 128 up out of the negative range, for which tolower is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr const char* kForm = "application/x-www-form-urlencoded";

// Fine when the URL is an http or https address with a host; else an invalid argument.
engine::Status checkUrl(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return engine::Error::invalidArgument("Cannot parse the URL");
  std::optional<std::string> error;
  // With no flags, curl wants an explicit scheme, so "example.com/a" fails here instead of being
  // completed by a guess.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    error = "Invalid URI: the format of the URI could not be determined";
  } else {
    // curl allocates both strings and they must be released with curl_free, which accepts null.
    // The error is kept in a variable so that each path reaches the cleanup below.
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    bool web =
        scheme && (engine::text::equalsIgnoreCase(scheme, "http") || engine::text::equalsIgnoreCase(scheme, "https"));
    if (!web)
      error = "The URI prefix is not recognized";
    else if (!host || !*host)
      error = "Invalid URI: the hostname could not be parsed";
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  if (error) return engine::Error::invalidArgument(std::move(*error));
  return {};
}

// Checks one header; an invalid argument when it may not be sent.
engine::Status checkHeader(const std::string& name, const std::string& value, bool validated) {
  // Comes first, so the messages below can include the name as it is.
  if (!engine::isValidHeader(name, value))
    return engine::Error::invalidArgument("Header \"" + engine::printableHeaderName(name) +
                                          "\" refused: invalid name, or CR or LF in its name or value");
  // These two are refused even for script headers, as they describe the framing of the body. The
  // wider list applies only to validated plans: "User-Agent" passes in HttpRequest but is refused
  // in HttpGet.
  if (engine::text::equalsIgnoreCase(name, "Content-Length") ||
      engine::text::equalsIgnoreCase(name, "Transfer-Encoding") || (validated && HttpUtil::IsRestrictedHeader(name)))
    return engine::Error::invalidArgument("The '" + name +
                                          "' header must be modified using the appropriate property or method.");
  return {};
}

// What to send, filled by a public method and read by build. The url and headers are pointers to
// the caller's objects, which must outlive the build call; both must be set, because build
// dereferences them unchecked.
struct RequestPlan {
  WebMethod method = WebMethod::Get;
  const std::string* url = nullptr;
  int32_t timeout = 0;
  const HttpHeaders* headers = nullptr;
  bool validated = true;
  std::optional<std::string> body;  // sent as it is
  bool form = false;                // body is a form text
  bool formTypeFirst = false;       // the script's headers may replace the form content type
};

// The request ready to send, or why it is refused before sending.
engine::Result<std::shared_ptr<WebRequest>> build(const RequestPlan& s) {
  if (auto url = checkUrl(*s.url); !url) return url.error();
  // All headers are checked before the request is created, so one bad header refuses the whole
  // request.
  for (const auto& [name, value] : *s.headers)
    if (auto header = checkHeader(name, value, s.validated); !header) {
      engine::Log::error("HttpUtil: " + header.message());
      return header.error();
    }
  auto r = WebRequest::create(s.method, *s.url);
  r->setTimeoutMs(s.timeout > 0 ? s.timeout : 0);
  // An empty form body is still uploaded below, but gets no form content type.
  bool formType = s.form && s.body && !s.body->empty();
  // Position decides who wins: set before the loop, the type can be replaced by a caller's
  // Content-Type; set after it, the form type replaces the caller's.
  if (formType && s.formTypeFirst) r->setRequestHeader("Content-Type", kForm);
  for (const auto& [name, value] : *s.headers) r->setRequestHeader(name, value);
  if (formType && !s.formTypeFirst) r->setRequestHeader("Content-Type", kForm);
  if (s.body) r->setUploadData(*s.body);
  return r;
}

// Runs `fn` on the main thread in the next frame's poll phase.
void nextFrame(std::function<void()> fn) {
  engine::Runtime* rt = engine::Runtime::current();
  // Without a runtime there is no next frame, so fn runs at once, inside the caller.
  if (!rt) {
    fn();
    return;
  }
  // Shared because the poller must know its own number, which exists only once addPoller has
  // returned.
  auto id = std::make_shared<int>(0);
  *id = rt->loop().addPoller([id, fn = std::move(fn)] {
    // Removed before the call, so fn runs once.
    if (engine::Runtime* now = engine::Runtime::current()) now->loop().remove(*id);
    fn();
  });
}

// Maps a finished request to the pair handed to the callback. With -1 the text is the reason for
// the failure, not a body. An HTTP error such as 500 gives {500, nothing}: the body the server
// sent with it is not passed on.
std::pair<int32_t, std::optional<std::string>> textOutcome(const WebRequest& r) {
  switch (r.result()) {
    case WebResult::Success: {
      auto text = HttpUtil::DecodeText(r.data(), r.responseHeader("Content-Type").value_or(""));
      if (!text) return {-1, "The response's charset is not supported"};
      return {static_cast<int32_t>(r.responseCode()), std::move(text)};
    }
    case WebResult::ProtocolError: return {static_cast<int32_t>(r.responseCode()), std::nullopt};
    // No response arrived; callers see the same code as for a missing page.
    case WebResult::ConnectionError: return {404, std::nullopt};
    default: return {-1, engine::webFailureReason(r)};
  }
}

// The same mapping as textOutcome for raw bodies, without decoding, so no charset can fail it.
// Here -1 comes without a reason.
std::pair<int32_t, std::optional<std::vector<uint8_t>>> bytesOutcome(const WebRequest& r) {
  switch (r.result()) {
    case WebResult::Success:
      return {static_cast<int32_t>(r.responseCode()), std::vector<uint8_t>(r.data().begin(), r.data().end())};
    case WebResult::ProtocolError: return {static_cast<int32_t>(r.responseCode()), std::nullopt};
    case WebResult::ConnectionError: return {404, std::nullopt};
    default: return {-1, std::nullopt};
  }
}

// A POST of a form body with a script's headers (not checked against the restricted list).
RequestPlan scriptFormPost(const std::string& url, const std::string& body, int32_t timeout,
                           const HttpHeaders& headers) {
  RequestPlan s;
  s.method = WebMethod::Post;
  // Only the addresses of url and headers are stored, so neither may be a temporary that ends
  // before the plan is used; the body is copied.
  s.url = &url;
  s.timeout = timeout;
  s.headers = &headers;
  s.validated = false;
  s.body = body;
  s.form = true;
  return s;
}

// Builds and sends, then reports through done. The plan is needed only during this call, since the
// callbacks capture the request or the error text and not the plan.
void startText(const RequestPlan& s, HttpUtil::TextCallback done) {
  auto built = build(s);
  if (!built) {
    // A refused request is reported a frame later, like a sent one, so the caller's code after the
    // call runs before done does.
    nextFrame([done = std::move(done), error = built.message()] { done(-1, error); });
    return;
  }
  auto r = *built;
  // Capturing r keeps the request alive until its result has been read.
  r->send()->onCompleted([r, done = std::move(done)](engine::AsyncOperation&) {
    auto [status, text] = textOutcome(*r);
    done(status, std::move(text));
  });
}

// The counterpart of startText for raw bytes; a refused request gives -1 and no bytes, also a
// frame later.
void startBytes(const RequestPlan& s, HttpUtil::BytesCallback done) {
  auto built = build(s);
  if (!built) {
    nextFrame([done = std::move(done)] { done(-1, std::nullopt); });
    return;
  }
  auto r = *built;
  r->send()->onCompleted([r, done = std::move(done)](engine::AsyncOperation&) {
    auto [status, bytes] = bytesOutcome(*r);
    done(status, std::move(bytes));
  });
}

using engine::text::appendUtf8;

// Valid UTF-8 as it is; every invalid or cut sequence becomes U+FFFD.
std::string sanitizeUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte gives the length. Zero marks bytes that cannot start a character: the
    // continuation bytes 0x80 to 0xBF, and 0xC0 and 0xC1, which could only begin overlong forms.
    // Bytes from 0xF5 up land in the 3-byte case and are reset on the next line.
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5) len = 0;
    // Keeps the value bits of the lead byte: 5, 4 or 3 of them for 2, 3 or 4 bytes.
    uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    bool ok = len > 0 && i + static_cast<size_t>(len) <= in.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(in[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) ok = false;
      // Each continuation byte adds 6 bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Well-formed bytes can still be invalid: values that fit a shorter form (E0 80 80),
    // surrogates (ED A0 80 is 0xD800) and values above 0x10FFFF.
    if (ok &&
        ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      appendUtf8(out, 0xFFFD);
      // Only one byte is skipped, so a good character after a cut sequence survives: E2 82 41
      // becomes two U+FFFD and then "A".
      ++i;
      continue;
    }
    out.append(in.substr(i, static_cast<size_t>(len)));
    i += static_cast<size_t>(len);
  }
  return out;
}

// Reads the charset parameter of a Content-Type value, empty when there is none. The search starts
// at the first semicolon, which skips the media type; text/html; Charset="GBK" gives GBK. The
// first charset found wins.
std::string charsetOf(std::string_view contentType) {
  size_t pos = 0;
  while ((pos = contentType.find(';', pos)) != std::string_view::npos) {
    ++pos;
    size_t end = contentType.find(';', pos);
    std::string_view param =
        contentType.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = lower(param.substr(0, eq));
    // A key of blanks only is erased completely here, and the next line then erases from position
    // 0 of an empty string, which is allowed.
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
    if (key != "charset") continue;
    std::string value(param.substr(eq + 1));
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace

// Compares whole names without regard to case. checkHeader applies the list to validated plans
// only.
bool HttpUtil::IsRestrictedHeader(std::string_view name) {
  static const char* kRestricted[] = {"Accept",  "Connection", "Content-Length",    "Content-Type", "Date",
                                      "Expect",  "Host",       "If-Modified-Since", "Keep-Alive",   "Proxy-Connection",
                                      "Range",   "Referer",    "Transfer-Encoding", "TE",           "Trailer",
                                      "Upgrade", "User-Agent"};
  for (const char* r : kRestricted)
    if (engine::text::equalsIgnoreCase(name, r)) return true;
  return false;
}

// Converts a body to UTF-8 by the charset of its content type, taking a missing charset as UTF-8.
// Bad bytes become U+FFFD and do not fail the call; only a charset that iconv does not know
// returns nothing.
std::optional<std::string> HttpUtil::DecodeText(std::string_view body, std::string_view contentType) {
  std::string charset = lower(charsetOf(contentType));
  std::string text;
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    text = sanitizeUtf8(body);
  } else {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in(body);
    char* inp = in.data();
    size_t inLeft = in.size();
    std::vector<char> buf(4096);
    while (inLeft > 0) {
      char* outp = buf.data();
      size_t outLeft = buf.size();
      size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
      // Appended before the error check, because iconv may have converted good text ahead of the
      // point where it stopped.
      text.append(buf.data(), buf.size() - outLeft);
      if (rc == static_cast<size_t>(-1)) {
        // The 4096-byte buffer is full; iconv has already moved inp and inLeft, so the next round
        // goes on from there.
        if (errno == E2BIG) continue;
        appendUtf8(text, 0xFFFD);  // an invalid sequence, or one cut off at the end
        // The input ends inside a character, so no further progress is possible.
        if (errno == EINVAL) break;
        // Steps over one invalid byte and tries again from the next.
        ++inp;
        --inLeft;
      }
    }
    iconv_close(cd);
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark is no text
  return text;
}

// The table is a flat list of name, value, name, value. A last name without a partner is dropped
// and a null value becomes an empty text. Names are unique without regard to case: "A", "1", "a",
// "2" gives one header, "A" with the value "2", in its first place and spelling.
HttpHeaders HttpUtil::ToHeaders(const ScriptTable& table) {
  HttpHeaders out;
  for (size_t i = 0; i + 1 < table.size(); i += 2) {
    const auto& name = table[i];
    if (!name) {
      engine::Log::warning("HttpUtil: a header without a name is ignored");
      continue;
    }
    std::string value = table[i + 1].value_or("");
    bool replaced = false;
    for (auto& [n, v] : out)
      if (engine::text::equalsIgnoreCase(n, *name)) {
        v = value;
        replaced = true;
      }
    if (!replaced) out.emplace_back(*name, std::move(value));
  }
  return out;
}

// The plan's defaults supply the GET method and the validated headers, so a name on the restricted
// list refuses the request.
void HttpUtil::HttpGet(const std::string& Url, int32_t timOut, const HttpHeaders& headData, TextCallback OnFinished) {
  RequestPlan s;
  s.url = &Url;
  s.timeout = timOut;
  s.headers = &headData;
  startText(s, std::move(OnFinished));
}

void HttpUtil::HttpGetBytes(const std::string& Url, int32_t timOut, const HttpHeaders& headData,
                            BytesCallback OnFinished) {
  RequestPlan s;
  s.url = &Url;
  s.timeout = timOut;
  s.headers = &headData;
  startBytes(s, std::move(OnFinished));
}

void HttpUtil::HttpPut(const std::string& Url, const std::string& data, int32_t timOut, const HttpHeaders& headData,
                       TextCallback OnFinished) {
  RequestPlan s;
  s.method = WebMethod::Put;
  s.url = &Url;
  s.timeout = timOut;
  s.headers = &headData;
  s.body = data;
  // Marks the body as form text, so a non-empty one gets the form content type.
  s.form = true;
  startText(s, std::move(OnFinished));
}

// Sends the bytes unchanged and sets no content type. The headers are validated, so a Content-Type
// from the caller refuses the request.
void HttpUtil::HttpPutBytes(const std::string& Url, const std::vector<uint8_t>& bytes, int32_t timOut,
                            const HttpHeaders& headData, TextCallback OnFinished) {
  RequestPlan s;
  s.method = WebMethod::Put;
  s.url = &Url;
  s.timeout = timOut;
  s.headers = &headData;
  s.body = std::string(bytes.begin(), bytes.end());
  startText(s, std::move(OnFinished));
}

void HttpUtil::HttpRequest(const std::string& Url, const std::string& postDataStr, int32_t timOut,
                           const ScriptTable& headValue, TextCallback OnFinished) {
  // A named local, because the plan keeps only its address until startText has built the request.
  HttpHeaders headers = ToHeaders(headValue);
  startText(scriptFormPost(Url, postDataStr, timOut, headers), std::move(OnFinished));
}

// Goes through HttpGet, so script headers are held to the restricted list here, unlike in
// HttpRequest.
void HttpUtil::HttpGetInLua(const std::string& Url, int32_t timOut, const ScriptTable& headData,
                            TextCallback OnFinished) {
  HttpGet(Url, timOut, ToHeaders(headData), std::move(OnFinished));
}

void HttpUtil::HttpGetByteInLua(const std::string& Url, int32_t timOut, const ScriptTable& headData,
                                BytesCallback OnFinished) {
  HttpGetBytes(Url, timOut, ToHeaders(headData), std::move(OnFinished));
}

void HttpUtil::HttpPutInLua(const std::string& Url, const std::string& data, int32_t timOut,
                            const ScriptTable& headData, TextCallback OnFinished) {
  HttpPut(Url, data, timOut, ToHeaders(headData), std::move(OnFinished));
}

// Restricted names are refused here too, as the call passes through HttpPutBytes.
void HttpUtil::HttpPutBytesInLua(const std::string& Url, const std::vector<uint8_t>& bytes, int32_t timOut,
                                 const ScriptTable& headData, TextCallback OnFinished) {
  HttpPutBytes(Url, bytes, timOut, ToHeaders(headData), std::move(OnFinished));
}

// The blocking form POST: the calling thread waits for the response. An HTTP error or a failed
// connection still returns success, with the code in rtCode and an empty rtString. An error is
// returned for a refused request, an unknown charset or another transfer failure.
engine::Status HttpUtil::Commit(const std::string& Url, const std::string& postDataStr, int32_t timOut,
                                const ScriptTable& headValue, int32_t& rtCode, std::string& rtString) {
  // Set first, so each path that does not assign a code leaves 404 and an empty text.
  rtCode = 404;
  rtString.clear();
  HttpHeaders headers = ToHeaders(headValue);
  RequestPlan s = scriptFormPost(Url, postDataStr, timOut, headers);
  // Unlike in HttpRequest, a Content-Type in the script's table replaces the form type.
  s.formTypeFirst = true;
  auto built = build(s);
  if (!built) return built.error();
  (*built)->sendBlocking();
  const WebRequest& r = **built;
  switch (r.result()) {
    case WebResult::Success: {
      // Decoded before the outputs are written, so an unknown charset leaves them at their
      // starting values.
      auto text = DecodeText(r.data(), r.responseHeader("Content-Type").value_or(""));
      if (!text) return engine::Error::invalidData("The response's charset is not supported");
      rtCode = static_cast<int32_t>(r.responseCode());
      rtString = std::move(*text);
      return {};
    }
    case WebResult::ProtocolError: rtCode = static_cast<int32_t>(r.responseCode()); return {};
    case WebResult::ConnectionError: return {};  // no response: 404
    default: return engine::Error::io(engine::webFailureReason(r));
  }
}

}  // namespace halvorn

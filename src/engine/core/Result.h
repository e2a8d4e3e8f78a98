#pragma once
// The host's one convention for an operation that can fail: it returns Result<T>, a value or an
// Error (a kind to branch on and a message to show). Exceptions are kept for script errors and
// programming faults; nothing else crosses a module boundary by throwing.
//
//   engine::Result<Bytes> r = readBundle(path);
//   if (!r) return r.error();                // an Error converts to any Result
//   use(*r);
//
// What the scripts see (step numbers, status codes, nil results, error texts) is decided at the
// binding, from the kind and the message; this type never reaches a script.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace engine {

enum class ErrorKind {
  InvalidArgument,   // the caller passed something unusable (a bad name, a negative size)
  NotFound,          // the file, asset, key or entry does not exist
  Io,                // reading or writing a file or folder failed
  InvalidData,       // the input exists but is malformed, truncated or fails its check
  Network,           // no connection, a name that does not resolve, a reset
  Http,              // the server answered with an error status
  Timeout,           // the operation did not finish in its time
  InvalidOperation,  // the call does not fit the current state
  NotSupported,      // not available on this platform or in this build
  Cancelled,         // stopped by its owner before it finished
};

// "InvalidArgument", "NotFound", ...
const char* kindName(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::InvalidOperation;
  std::string message;

  static Error invalidArgument(std::string m) { return {ErrorKind::InvalidArgument, std::move(m)}; }
  static Error notFound(std::string m) { return {ErrorKind::NotFound, std::move(m)}; }
  static Error io(std::string m) { return {ErrorKind::Io, std::move(m)}; }
  static Error invalidData(std::string m) { return {ErrorKind::InvalidData, std::move(m)}; }
  static Error network(std::string m) { return {ErrorKind::Network, std::move(m)}; }
  static Error http(std::string m) { return {ErrorKind::Http, std::move(m)}; }
  static Error timeout(std::string m) { return {ErrorKind::Timeout, std::move(m)}; }
  static Error invalidOperation(std::string m) { return {ErrorKind::InvalidOperation, std::move(m)}; }
  static Error notSupported(std::string m) { return {ErrorKind::NotSupported, std::move(m)}; }
  static Error cancelled(std::string m) { return {ErrorKind::Cancelled, std::move(m)}; }

  bool is(ErrorKind k) const { return kind == k; }
  // The same kind with "<context>: " before the message.
  Error in(std::string_view context) const& { return {kind, std::string(context) + ": " + message}; }
};

// E is Error for the host's own operations; a layer whose failures carry more (the asset loader's
// stream errors with their script-visible type names) names its error type instead.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // Only when !ok().
  const E& error() const { return std::get<1>(v_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, E> v_;
};

// An operation that succeeds with nothing to give back.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }
  const std::string& message() const { return error_->message; }

 private:
  std::optional<E> error_;
};

template <class E = Error>
using StatusOf = Result<void, E>;
using Status = Result<void>;

inline const char* kindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidArgument: return "InvalidArgument";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Io: return "Io";
    case ErrorKind::InvalidData: return "InvalidData";
    case ErrorKind::Network: return "Network";
    case ErrorKind::Http: return "Http";
    case ErrorKind::Timeout: return "Timeout";
    case ErrorKind::InvalidOperation: return "InvalidOperation";
    case ErrorKind::NotSupported: return "NotSupported";
    case ErrorKind::Cancelled: return "Cancelled";
  }
  return "Unknown";
}

}  // namespace engine

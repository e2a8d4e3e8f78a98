#pragma once
// A value or an error, for operations that report failure to their caller instead of throwing.

#include <optional>
#include <string>
#include <utility>

namespace halvorn {

template <class T, class E = std::string>
class Result {
 public:
  static Result Ok(T value) { return Result(std::move(value)); }
  static Result Fail(E error) {
    Result r;
    r.error_ = std::move(error);
    return r;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only valid when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T& operator*() const& { return *value_; }
  T& operator*() & { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

  // Meaningful only when !ok().
  const E& error() const { return error_; }

 private:
  Result() = default;
  explicit Result(T value) : value_(std::move(value)) {}

  std::optional<T> value_;
  E error_{};
};

}  // namespace halvorn

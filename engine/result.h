#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvane::engine {

// The outcome of an operation that can fail in an expected way (a missing file, a corrupt
// archive): a value, or an error text naming what failed and where. Callers test ok() instead of
// catching; value() on a failure throws, which is a programming error, not an expected one.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit success
  static Result failure(std::string error) {
    Result result;
    result.error_ = std::move(error);
    return result;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }

 private:
  Result() = default;
  T& checked() {
    if (!value_) throw std::logic_error("value of a failed result used: " + error_);
    return *value_;
  }
  std::optional<T> value_;
  std::string error_;
};

// Success or an error text, for operations that produce nothing.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string error) {
    Status status;
    status.failed_ = true;
    status.error_ = std::move(error);
    return status;
  }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace morvane::engine

#pragma once
// A value, or why there is none: the one shape every layer uses for an
// operation that can fail with a reason for the user.
//
//   Result<Book> opened = openBook(path);
//   if (!opened) return Failure{opened.error()};
//   use(opened.value());
//
// The reason is a UTF-8 text meant to be shown as it stands. Result<void>
// serves operations that give nothing back but can still fail.
#include <optional>
#include <string>
#include <utility>

namespace velmora {

struct Failure {
  std::string text;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                 // NOLINT: implicit on purpose
  Result(Failure failure) : error_(std::move(failure.text)) {}  // NOLINT: implicit on purpose

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }

  // Empty when ok().
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.text)), ok_(false) {}  // NOLINT: implicit on purpose

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }

 private:
  std::string error_;
  bool ok_ = true;
};

}  // namespace velmora

#pragma once
// What a platform call gives back: its value, or the Error that stopped it.
// The surface is std::expected's (has_value, operator bool, value, error),
// which the standard library here does not offer in C++20:
//
//   Result<File> file = OpenFile(path, ...);
//   if (!file) return file.error();           // an Error converts to any Result
//   Use(*file);
//
//   Result<void> Sync(const File& file);      // success is `return {};`
//
// value() and error() on the wrong side throw std::bad_variant_access /
// std::bad_optional_access: that is a programming error, not a failure.

#include <optional>
#include <utility>
#include <variant>

#include "platform/base/error.h"

namespace plat {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, error) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(error) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  const Error& error() const { return error_.value(); }

 private:
  std::optional<Error> error_;
};

}  // namespace plat

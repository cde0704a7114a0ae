/*
 * Result<T> keeps the value in an optional and the failure text beside it, so ok() only asks
 * whether a value is present. Both constructors are implicit, so a function returning Result<T>
 * can return either a T or fail("...").
 */
#pragma once
// Expected failures travel as values: a Result holds either a value or the
// failure's text. Result<void> carries only success or the text.
#include <optional>
#include <string>
#include <utility>

namespace support {

struct Error {
    std::string message;
};

inline Error fail(std::string message) {
    return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    // value(), operator* and operator-> do not check ok(); call them only once ok() is true.
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const std::string& error() const { return error_; }
    // Gives a copy of the value when one is present, else `fallback`.
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

private:
    std::optional<T> value_;
    std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error.message)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    // A default-built Result<void> is a success; only one built from an Error is a failure.
    bool failed_ = false;
    std::string error_;
};

}  // namespace support

using support::Error;
using support::fail;
using support::Result;

// result.h -- a value or an error message, for the pure cores.
//
// Cores never throw and never touch an interpreter: a fallible call returns
// Result<T>, and the Tcl glue turns the message into the interpreter result.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace bootnest {

// The error half of a Result: a message exactly as a script should see it.
struct Error {
    std::string message;
};

inline Error MakeError(std::string message) { return Error{std::move(message)}; }

template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Error error) : error_(std::move(error.message)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() { return *value_; }
    const T &value() const { return *value_; }
    T &operator*() { return *value_; }
    T *operator->() { return &*value_; }
    const std::string &message() const { return error_; }
    Error error() const { return Error{error_}; }

private:
    std::optional<T> value_;
    std::string error_;
};

// Result of an operation that gives nothing back but may fail.
class Status {
public:
    Status() = default;
    Status(Error error) : failed_(true), error_(std::move(error.message)) {}
    static Status Ok() { return Status(); }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string &message() const { return error_; }
    Error error() const { return Error{error_}; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace bootnest

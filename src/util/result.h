#pragma once
// Errors are values: a result carries either the value or a lower-case message with its
// context in front ("cannot open: " + cause).
#include <expected>
#include <string>
#include <utility>

namespace util {

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// The error text of a status, or empty when it succeeded.
inline std::string errorOf(const Status& s) { return s ? std::string() : s.error(); }

}  // namespace util

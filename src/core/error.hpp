/*
 * Error carries one message. Result<T> and Status are std::expected over it, and the fail helpers
 * build the std::unexpected a function returns from a text, an Error, an errno value or a
 * std::error_code.
 */
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace ks {

// An error value carries the text that the user, the log or the page sees.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const noexcept { return message_; }

  // The generic category gives the portable description of the errno value.
  static Error from_errno(int err) { return Error(std::generic_category().message(err)); }
  static Error from_code(const std::error_code& ec) { return Error(ec.message()); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(std::in_place, std::move(message));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}
// The default reads errno at the call, so nothing may change errno between the failing call and
// this one.
inline std::unexpected<Error> fail_errno(int err = errno) {
  return std::unexpected<Error>(Error::from_errno(err));
}
inline std::unexpected<Error> fail_code(const std::error_code& ec) {
  return std::unexpected<Error>(Error::from_code(ec));
}

}  // namespace ks

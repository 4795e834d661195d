// Errors as values: engine calls that can fail return std::expected<T, qv::Error>.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace qv {

struct Error {
  std::string message;  // one line a developer can act on; never holds a token or a password

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace qv

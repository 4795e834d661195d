// Errors as values: engine calls that can fail return Result<T>, a T or the Error why there is none.
//
// A Result may not be dropped (the compiler warns): a caller handles it, passes it on, or, where a failure
// truly changes nothing for it, says so with a `(void)` cast and a comment why.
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
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(Base other) : Base(std::move(other)) {}
};

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace qv

// Reading server replies for Session: each field by its expected type, so that a reply of the wrong shape
// reads as absent instead of throwing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"

namespace qavrin {

// A session result of this kind and no further fields.
inline qv::Json session_result(std::string_view kind) {
  return qv::Json{{"kind", kind}};
}

// "ok" counts only when it is the JSON value true.
inline bool reply_ok(const qv::Json& reply) {
  auto it = reply.find("ok");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

inline bool reply_flag(const qv::Json& reply, std::string_view key) {
  auto it = reply.find(key);
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// The field when it is a text.
inline std::optional<std::string> reply_text(const qv::Json& reply, std::string_view key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A whole number (numbers arrive as floating point); `fallback` when absent or not a number.
inline int reply_int(const qv::Json& reply, std::string_view key, int fallback) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_number()) return fallback;
  const double value = it->get<double>();
  if (!(value > -2e9 && value < 2e9)) return fallback;
  return static_cast<int>(value);
}

inline std::string reply_error(const qv::Json& reply, std::string_view fallback) {
  return reply_text(reply, "error").value_or(std::string(fallback));
}

// The words with which the server refuses an account's id or token.
inline bool is_token_refusal(std::string_view error) {
  return error == "bad" || error == "auth" || error == "not_found";
}

}  // namespace qavrin

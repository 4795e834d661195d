/*
 * Takes a raw request target apart without changing it: split_target gives views of the path and
 * query, and query_value decodes a value only after cutting it out. The views point into the
 * caller's text, which must outlive them. The other functions check or clean one piece each.
 */
#include "server/request_target.h"

#include <charconv>

namespace qavrin::server {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Target split_target(std::string_view target) {
  // The fragment goes first, so a '?' inside it starts no query: "/a#b?c" gives path "/a" and an
  // empty query.
  if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {target, {}};
  return {target.substr(0, q), target.substr(q + 1)};
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%2" has size 2, and 0 + 2 >= 2 refuses it before
    // text[2] is read.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Moves on before the `continue` below, or a pair with another key would loop forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    if (eq == std::string_view::npos) return std::string();
    return percent_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // An unsigned from_chars takes no sign or leading space, and reports overflow in `ec`; the `end`
  // test refuses leftovers as in "2x".
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n > max) return std::nullopt;
  return n;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string loggable_path(std::string_view target) {
  constexpr std::size_t MAX = 200;
  std::string_view path = split_target(target).path;
  std::string out;
  for (unsigned char c : path.substr(0, MAX))
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  if (path.size() > MAX) out += "...";
  return out;
}

}  // namespace qavrin::server

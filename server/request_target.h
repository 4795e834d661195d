// Reading a request target: path and query, percent-decoding, and the file names the server will serve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qavrin::server {

struct Target {
  std::string_view path;   // still percent-encoded
  std::string_view query;  // after '?', without it; the fragment is dropped
};

Target split_target(std::string_view target);

// nullopt for a '%' not followed by two hex digits. '+' stays '+' (it is only a space in forms).
std::optional<std::string> percent_decode(std::string_view text);

// The decoded value of the first `key=` in the query; "" for a bare "key"; nullopt when absent or broken.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

// A whole decimal number in 0..max, or nullopt.
std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max);

// A name that stays inside the folder it is looked up in: not empty, no "/", "\", "..", NUL or control
// character.
bool is_plain_file_name(std::string_view name);

// The path as it may appear in a log line: no query, control characters replaced, at most 200 characters.
std::string loggable_path(std::string_view target);

}  // namespace qavrin::server

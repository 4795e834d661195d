// The content host's formats, shared by the live client (kit/live.h), which reads them, and qavrin-publish,
// which writes them, so that what one writes the other accepts.
//
// The tree under the content host's origin:
//   m/head.json                 {"n": manifest number, "file": manifest name, "parts": {name: part name}}
//   m/<n>.<hash8>.json          the live manifest
//   m/<n>.<part>.<hash8>.json   a named part of it
//   f/<sha256>.<ext>            a file, named by the SHA-256 of its bytes
// where <hash8> is the first eight hex digits of the SHA-256 of that file's raw bytes, <n> the manifest
// number in decimal without leading zeros, and every hex digit is lower case.
//
// Header only: tools use it without linking the kit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qavrin::live_format {

// The contracts a release may name; a client never picks a release of another.
inline constexpr std::array<std::string_view, 9> KNOWN_CONTRACTS = {
    "v1", "skel-0", "skel-1", "qtrn-1", "mat-1", "sfx-1", "surf-1", "sea-1", "look-1",
};

// Body caps: a longer head, manifest or part, or a longer file, is refused.
inline constexpr std::size_t MAX_MANIFEST_BYTES = std::size_t(4) << 20;
inline constexpr std::size_t MAX_FILE_BYTES = std::size_t(64) << 20;
// The head's "n" lies in 0..MAX_MANIFEST_NUMBER, so it always fits the nine digits of a manifest name.
inline constexpr std::int64_t MAX_MANIFEST_NUMBER = 999'999'999;

inline constexpr std::string_view HEAD_FILE = "m/head.json";

inline bool is_known_contract(std::string_view c) {
  for (std::string_view k : KNOWN_CONTRACTS) {
    if (k == c) return true;
  }
  return false;
}

inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}
inline bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}

// [0-9a-f]{count}
inline bool is_lower_hex_of(std::string_view s, std::size_t count) {
  if (s.size() != count) return false;
  for (char c : s) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

// [0-9a-f]{64}
inline bool is_sha256_hex(std::string_view s) {
  return is_lower_hex_of(s, 64);
}

// [a-z0-9]{2,5}
inline bool is_extension(std::string_view s) {
  if (s.size() < 2 || s.size() > 5) return false;
  for (char c : s) {
    if (!is_digit(c) && !is_lower_letter(c)) return false;
  }
  return true;
}

// [a-z]{2,12}
inline bool is_part_name(std::string_view s) {
  if (s.size() < 2 || s.size() > 12) return false;
  for (char c : s) {
    if (!is_lower_letter(c)) return false;
  }
  return true;
}

// [0-9]{1,9}
inline bool is_manifest_number_text(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// m/[0-9]{1,9}\.[0-9a-f]{8}\.json
inline bool is_manifest_name(std::string_view s) {
  if (!s.starts_with("m/") || !s.ends_with(".json")) return false;
  s.remove_prefix(2);
  s.remove_suffix(5);
  const auto dot = s.find('.');
  if (dot == std::string_view::npos) return false;
  return is_manifest_number_text(s.substr(0, dot)) && is_lower_hex_of(s.substr(dot + 1), 8);
}

// m/<n>.<part>.[0-9a-f]{8}\.json for exactly this number (in decimal) and part name ([a-z]{2,12})
inline bool is_part_file_of(std::string_view s, std::int64_t n, std::string_view part) {
  if (!is_part_name(part)) return false;
  const std::string prefix = "m/" + std::to_string(n) + "." + std::string(part) + ".";
  if (!s.starts_with(prefix) || !s.ends_with(".json")) return false;
  s.remove_prefix(prefix.size());
  s.remove_suffix(5);
  return is_lower_hex_of(s, 8);
}

// The eight hex digits that a manifest or part name carries (the piece before ".json"), or "".
inline std::string_view name_hash8(std::string_view name) {
  if (!name.ends_with(".json")) return {};
  name.remove_suffix(5);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

inline std::string manifest_name(std::int64_t n, std::string_view hash8) {
  return "m/" + std::to_string(n) + "." + std::string(hash8) + ".json";
}

inline std::string part_name(std::int64_t n, std::string_view part, std::string_view hash8) {
  return "m/" + std::to_string(n) + "." + std::string(part) + "." + std::string(hash8) + ".json";
}

// "f/<sha256>.<ext>"
inline std::string file_path(std::string_view sha256, std::string_view ext) {
  return "f/" + std::string(sha256) + "." + std::string(ext);
}

}  // namespace qavrin::live_format

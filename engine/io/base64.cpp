/*
 * Converts bytes to Base64 text and back for two alphabets. One encoder and one decoder do the
 * work, and the public functions choose the alphabet and the padding rule. Decoding looks
 * characters up in reverse tables built at compile time, and refuses malformed text with an error
 * instead of skipping over it.
 */
#include "engine/io/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace qv::io {
namespace {

constexpr std::string_view STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view URL_SAFE = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cannot clash with a real entry, as those run from 0 to 63.
constexpr std::uint8_t NOT_IN_ALPHABET = 0xFF;

constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(NOT_IN_ALPHABET);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = std::uint8_t(i);
  return table;
}

constexpr auto STANDARD_REVERSE = reverse_table(STANDARD);
constexpr auto URL_SAFE_REVERSE = reverse_table(URL_SAFE);

std::string encode(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string text;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // bits.
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: "foo" is 0x666F6F, giving 25, 38, 61,
    // 47, or "Zm9v".
    std::uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    text += alphabet[v >> 18];
    text += alphabet[(v >> 12) & 63];
    text += alphabet[(v >> 6) & 63];
    text += alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return text;
  // Missing bytes count as zero. "f" gives 0x660000, so indexes 25 and 32, "Zg", and then 3 - 1 =
  // 2 padding signs.
  std::uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  text += alphabet[v >> 18];
  text += alphabet[(v >> 12) & 63];
  if (rest == 2) text += alphabet[(v >> 6) & 63];
  if (pad) text.append(3 - rest, '=');
  return text;
}

Result<std::string> decode(std::string_view text, const std::array<std::uint8_t, 256>& reverse,
                           bool padding_required) {
  if (padding_required && text.size() % 4 != 0) {
    return fail(fmt::format("base64 text of {} characters is not a multiple of 4", text.size()));
  }
  std::size_t padding = 0;
  // Takes off two signs at most; a further '=' stays in the body and is refused there.
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
    ++padding;
  if (padding > 0 && text.size() % 4 != 0) return fail("base64 padding is incomplete");
  std::string_view body = text.substr(0, text.size() - padding);
  // A single leftover character carries 6 bits, too few for a byte.
  if (body.size() % 4 == 1) return fail("base64 text has a dangling character");

  std::string bytes;
  bytes.reserve(body.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::uint8_t v = reverse[static_cast<unsigned char>(body[i])];
    if (v == NOT_IN_ALPHABET) {
      if (body[i] == '=') return fail(fmt::format("base64 padding in the middle, at {}", i));
      return fail(fmt::format("base64 text holds a character outside its alphabet at {}", i));
    }
    bits = ((bits << 6) | v) & 0xFFFFFF;
    bit_count += 6;
    // Between characters at most 6 bits wait here, so one character completes at most one byte.
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes += static_cast<char>((bits >> bit_count) & 0xFF);
    }
  }
  // "Zh==" leaves the four bits 0001 over and is refused, while "Zg==" leaves 0000.
  if ((bits & ((1u << bit_count) - 1)) != 0) return fail("base64 text has stray bits in its last character");
  return bytes;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  return encode(bytes, STANDARD, true);
}

Result<std::string> base64_decode(std::string_view text) {
  return decode(text, STANDARD_REVERSE, true);
}

std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, URL_SAFE, false);
}

Result<std::string> base64url_decode(std::string_view text) {
  return decode(text, URL_SAFE_REVERSE, false);
}

}  // namespace qv::io

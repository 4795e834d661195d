/*
 * Makes and checks scrypt hashes that carry their own cost and salt. Hashing draws a new salt,
 * derives the key and writes all the fields as text; checking takes the fields off in the same
 * order, bounds them, derives again with the same cost and salt, and compares.
 */
#include "server/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "engine/io/random.h"

namespace qavrin::server {

namespace {

constexpr std::size_t SALT_BYTES = 16;
constexpr std::size_t HASH_BYTES = 32;
constexpr int MAX_LOG2_N = 20;
constexpr int MAX_R = 32;
constexpr int MAX_P = 16;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(DIGITS[b >> 4]);
    out.push_back(DIGITS[b & 15]);
  }
  return out;
}

// On failure out may already hold the bytes read so far. The end check refuses a pair such as
// "4g", where from_chars stops after the 4 without an error.
bool unhex(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return false;
    out.push_back(b);
  }
  return true;
}

bool scrypt(std::string_view password, const std::vector<std::uint8_t>& salt, ScryptCost cost,
            std::vector<std::uint8_t>& out) {
  // The default log2_n of 14 gives N = 16384; with r = 8 that needs 128 * 8 * 16384 bytes, 16 MiB.
  // OpenSSL fails the call when the need exceeds max_mem.
  const std::uint64_t n = std::uint64_t(1) << cost.log2_n;
  // scrypt needs 128 * r * N bytes (and a little more for p); allow that and a margin.
  const std::uint64_t max_mem = 128 * std::uint64_t(cost.r) * (n + std::uint64_t(cost.p) + 2) + (1u << 20);
  return EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, std::uint64_t(cost.r),
                        std::uint64_t(cost.p), max_mem, out.data(), out.size()) == 1;
}

// The next "$"-separated field of `text`, removed from it.
std::string_view next_field(std::string_view& text) {
  const auto cut = text.find('$');
  // With no "$" left the field is the whole rest, and later calls give empty fields.
  std::string_view field = text.substr(0, cut);
  text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  return field;
}

bool small_number(std::string_view text, int max, int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 1 && out <= max;
}

}  // namespace

std::string hash_password(std::string_view password, ScryptCost cost) {
  const std::string salt_text = qv::io::random_bytes(SALT_BYTES);
  const std::vector<std::uint8_t> salt(salt_text.begin(), salt_text.end());
  std::vector<std::uint8_t> out(HASH_BYTES);
  if (!scrypt(password, salt, cost, out)) return "";
  return fmt::format("scrypt${}${}${}${}${}", cost.log2_n, cost.r, cost.p, hex(salt), hex(out));
}

bool verify_password(std::string_view password, std::string_view stored) {
  std::string_view rest = stored;
  if (next_field(rest) != "scrypt") return false;
  ScryptCost cost;
  // The calls run left to right, so each takes its own field. The bounds are checked before any
  // costly work.
  if (!small_number(next_field(rest), MAX_LOG2_N, cost.log2_n) ||
      !small_number(next_field(rest), MAX_R, cost.r) || !small_number(next_field(rest), MAX_P, cost.p))
    return false;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> want;
  // unhex() accepts an empty text, so missing fields are caught by the empty() checks.
  if (!unhex(next_field(rest), salt) || salt.empty() || !unhex(next_field(rest), want) || want.empty() ||
      want.size() > 64 || !rest.empty())
    return false;
  // Derives as many bytes as the stored hash has, whatever HASH_BYTES is now.
  std::vector<std::uint8_t> got(want.size());
  if (!scrypt(password, salt, cost, got)) return false;
  // Takes the same time wherever the bytes differ.
  return CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

}  // namespace qavrin::server

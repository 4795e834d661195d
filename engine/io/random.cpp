/*
 * Turns random bytes into strings and identifiers. The public functions draw through fill_random,
 * which asks OpenSSL first, turns to the kernel for a slice OpenSSL could not fill, and aborts
 * when both fail. Callers therefore have no lack of randomness to check for; the one soft failure
 * is random_id's empty string for an unusable alphabet.
 */
#include "engine/io/random.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <openssl/rand.h>

#include "engine/core/log.h"

namespace qv::io {
namespace {

bool kernel_random(std::span<std::byte> out) {
  while (!out.empty()) {
    // The kernel may return fewer bytes than asked, so the loop goes on with the rest.
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void fill_random(std::span<std::byte> out) {
  while (!out.empty()) {
    // RAND_bytes takes its length as an int, so a longer buffer goes in slices.
    std::size_t slice = std::min<std::size_t>(out.size(), INT_MAX);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(slice)) != 1 &&
        !kernel_random(out.first(slice))) {
      log_error("random", "no random source works; stopping rather than making guessable values");
      std::abort();
    }
    out = out.subspan(slice);
  }
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  fill_random(std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  return bytes;
}

std::string random_id(std::size_t length, std::string_view alphabet) {
  // One byte picks each character, so 256 is the most it can reach; an empty alphabet would divide
  // by zero below.
  if (alphabet.empty() || alphabet.size() > 256) {
    log_error("random", "random_id needs an alphabet of 1 to 256 characters, got {}", alphabet.size());
    return {};
  }
  // Bytes at or above the largest multiple of the alphabet's size would favour its first characters.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  std::string id;
  id.reserve(length);
  std::byte pool[256];
  while (id.size() < length) {
    // Draw a little more than is left to need, since some bytes are rejected.
    std::span<std::byte> draw(pool, std::min<std::size_t>(sizeof pool, (length - id.size()) * 2 + 8));
    fill_random(draw);
    for (std::byte b : draw) {
      auto v = static_cast<unsigned>(b);
      // For 62 characters limit is 256 - 8 = 248: bytes 248 to 255 are dropped and each character
      // keeps exactly 4 byte values.
      if (v >= limit) continue;
      id += alphabet[v % alphabet.size()];
      if (id.size() == length) break;
    }
  }
  return id;
}

std::string random_hex(std::size_t length) {
  return random_id(length, "0123456789abcdef");
}

}  // namespace qv::io

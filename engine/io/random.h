// Cryptographically strong random bytes and identifiers (OpenSSL's generator, the kernel's as a fallback).
//
// NOTE: these never fail: a process with no working random source stops with a logged error instead of
// handing out guessable tokens.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qv::io {

inline constexpr std::string_view ALPHANUMERIC =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void fill_random(std::span<std::byte> out);
std::string random_bytes(std::size_t count);

// length characters drawn uniformly from alphabet (1 to 256 distinct bytes). Each character is unbiased:
// random bytes that would favour the start of the alphabet are rejected rather than folded.
std::string random_id(std::size_t length, std::string_view alphabet = ALPHANUMERIC);

// length lower-case hex digits (length 32 carries 128 random bits).
std::string random_hex(std::size_t length);

}  // namespace qv::io

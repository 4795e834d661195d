// Slow salted hashes of passwords: scrypt (OpenSSL) with a random 16-byte salt, kept as one text
// "scrypt$<log2 N>$<r>$<p>$<salt hex>$<hash hex>" so that the cost can rise later without losing old hashes.
//
// Cost: N = 2^14, r = 8, p = 1 (16 MB and some tens of milliseconds a hash). A kid's password has four
// digits, only 10,000 values, so no cost keeps a stolen hash safe for long; the cost makes trying them all
// take minutes per account instead of milliseconds, and the lock after wrong tries guards the sign-in itself.
// Each call takes that long: run it off the I/O thread (server/off_thread.h).
#pragma once

#include <string>
#include <string_view>

namespace qavrin::server {

struct ScryptCost {
  int log2_n = 14;
  int r = 8;
  int p = 1;
};

// A new hash of `password` with a fresh salt; empty only when the hash could not be computed.
std::string hash_password(std::string_view password, ScryptCost cost = {});
// True when `password` is the one `stored` was made from. A `stored` text that is not such a hash, or asks
// for more than a sane cost (log2 N above 20, r above 32, p above 16), never matches.
bool verify_password(std::string_view password, std::string_view stored);

}  // namespace qavrin::server

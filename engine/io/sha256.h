// SHA-256 of bytes and of files, through OpenSSL. Hex output is lower-case, as manifests and servers write
// it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/error.h"

struct evp_md_ctx_st;

namespace qv::io {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental hash, for data that arrives in pieces (a download, a file read in blocks).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // Adds the whole file, read in blocks through a buffer the hasher keeps for its next file.
  Result<void> update_file(const std::filesystem::path& path);
  // The digest of everything given so far; the hash starts over afterwards.
  Sha256Digest finish();

 private:
  evp_md_ctx_st* _ctx;
  std::unique_ptr<char[]> _block;  // made by the first update_file
};

Sha256Digest sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Streams the file in blocks; its size is not limited by memory.
Result<Sha256Digest> sha256_file(const std::filesystem::path& path);
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// Lower-case hex, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace qv::io

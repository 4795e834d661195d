#include "engine/io/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "engine/core/log.h"

namespace qv::io {
namespace {

// Small enough to stay in the core's own cache between the read that fills it and the hash that reads it,
// and below malloc's threshold for a fresh mapping (whose first touches are page faults); large enough that
// the cost of a read() call vanishes next to hashing. Bigger blocks measured slower, not faster.
constexpr std::size_t FILE_BLOCK_BYTES = 64u << 10;

// Fetched once: an explicit fetch skips the provider lookup that EVP_sha256() would repeat on every init.
const EVP_MD* sha256_md() {
  static EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched;
  }();
  return md ? md : EVP_sha256();
}

// OpenSSL fails here only when its own setup is broken (no default provider, no memory); a wrong digest would
// be worse than stopping, since callers compare digests to decide what to trust.
void check(int ok, const char* what) {
  if (ok == 1) return;
  log_error("sha256", "OpenSSL {} failed", what);
  std::abort();
}

}  // namespace

Sha256::Sha256() : _ctx(EVP_MD_CTX_new()) {
  if (!_ctx) check(0, "EVP_MD_CTX_new");
  check(EVP_DigestInit_ex(_ctx, sha256_md(), nullptr), "EVP_DigestInit_ex");
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(_ctx);
}

void Sha256::update(std::string_view bytes) {
  check(EVP_DigestUpdate(_ctx, bytes.data(), bytes.size()), "EVP_DigestUpdate");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  check(EVP_DigestFinal_ex(_ctx, digest.data(), &length), "EVP_DigestFinal_ex");
  check(EVP_DigestInit_ex(_ctx, sha256_md(), nullptr), "EVP_DigestInit_ex");
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

std::string sha256_hex(std::string_view bytes) {
  return to_hex(sha256(bytes));
}

Result<void> Sha256::update_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (!_block) _block = std::make_unique_for_overwrite<char[]>(FILE_BLOCK_BYTES);
  for (;;) {
    ssize_t n = ::read(fd, _block.get(), FILE_BLOCK_BYTES);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(fmt::format("cannot read {}: {}", path.string(), std::strerror(err)));
    }
    if (n == 0) break;
    update(std::string_view(_block.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return {};
}

Result<Sha256Digest> sha256_file(const std::filesystem::path& path) {
  Sha256 hash;
  if (auto read = hash.update_file(path); !read) return std::unexpected(read.error());
  return hash.finish();
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  auto digest = sha256_file(path);
  if (!digest) return std::unexpected(digest.error());
  return to_hex(*digest);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = DIGITS[bytes[i] >> 4];
    text[2 * i + 1] = DIGITS[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace qv::io

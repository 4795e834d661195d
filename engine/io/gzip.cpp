#include "engine/io/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include <fmt/format.h>

namespace qv::io {
namespace {

// zlib counts in uInt; feed and drain it in slices that fit.
constexpr std::size_t MAX_SLICE = UINT_MAX;
constexpr std::size_t MIN_CHUNK = 1u << 16;

// Grows out to new_size without the string's own growth policy, which may round a request up to twice the old
// capacity and so past our cap. A fresh string reserves exactly what it is asked for.
void grow_exactly(std::string& out, std::size_t new_size) {
  std::string bigger;
  bigger.reserve(new_size);
  bigger.append(out);
  bigger.resize(new_size);
  out.swap(bigger);
}

// Deflate cannot expand data by more than about 1032 to 1, which bounds what an honest trailer can claim.
constexpr std::size_t MAX_DEFLATE_RATIO = 1032;

// The gzip trailer's length field (the input size modulo 2^32): an untrusted hint for the first allocation.
std::size_t trailer_size_hint(std::string_view data) {
  if (data.size() < 18 || static_cast<unsigned char>(data[0]) != 0x1f ||
      static_cast<unsigned char>(data[1]) != 0x8b) {
    return 0;
  }
  const auto* tail = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
  std::size_t claimed = std::uint32_t(tail[0]) | std::uint32_t(tail[1]) << 8 | std::uint32_t(tail[2]) << 16 |
                        std::uint32_t(tail[3]) << 24;
  return std::min(claimed, data.size() * MAX_DEFLATE_RATIO);
}

class Inflater {
 public:
  Inflater() { _ok = inflateInit2(&_z, 32 + MAX_WBITS) == Z_OK; }  // 32: detect the gzip or zlib header
  ~Inflater() {
    if (_ok) inflateEnd(&_z);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ok() const { return _ok; }
  z_stream& z() { return _z; }

 private:
  z_stream _z{};
  bool _ok = false;
};

}  // namespace

Result<std::string> gzip_decompress(std::string_view data, std::size_t max_bytes) {
  Inflater inflater;
  if (!inflater.ok()) return fail("cannot start gzip decompression: out of memory");
  z_stream& z = inflater.z();

  std::string out;
  std::size_t hint = trailer_size_hint(data);
  grow_exactly(out, std::min(max_bytes,
                             std::max<std::size_t>(hint, std::min<std::size_t>(data.size() * 4, MIN_CHUNK))));
  std::size_t produced = 0;
  std::size_t consumed = 0;
  bool ended = false;

  for (;;) {
    std::size_t in_slice = std::min(data.size() - consumed, MAX_SLICE);
    if (produced == out.size()) {
      if (out.size() == max_bytes) {
        // Full to the cap: ask for one more byte to tell "exactly the cap" from "too much".
        unsigned char probe;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
        z.avail_in = static_cast<uInt>(in_slice);
        z.next_out = &probe;
        z.avail_out = 1;
        int rc = inflate(&z, Z_NO_FLUSH);
        consumed += in_slice - z.avail_in;
        if (z.avail_out == 0)
          return fail(fmt::format("gzip data expands past the {} bytes allowed", max_bytes));
        if (rc == Z_STREAM_END) {
          ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
          return fail(fmt::format("broken gzip data: {}", z.msg ? z.msg : "inflate failed"));
        } else if (consumed == data.size()) {
          return fail("gzip data ends early");
        }
      } else {
        std::size_t doubled = std::max<std::size_t>(out.size() * 2, MIN_CHUNK);
        grow_exactly(out, out.size() > max_bytes / 2 ? max_bytes : std::min(doubled, max_bytes));
        continue;
      }
    } else {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      z.avail_in = static_cast<uInt>(in_slice);
      std::size_t out_slice = std::min(out.size() - produced, MAX_SLICE);
      z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      z.avail_out = static_cast<uInt>(out_slice);
      int rc = inflate(&z, Z_NO_FLUSH);
      consumed += in_slice - z.avail_in;
      produced += out_slice - z.avail_out;
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc == Z_NEED_DICT) {
        return fail("broken gzip data: a preset dictionary is needed");
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return fail(fmt::format("broken gzip data: {}", z.msg ? z.msg : "inflate failed"));
      } else if (consumed == data.size() && z.avail_out > 0) {
        return fail("gzip data ends early");
      }
    }

    if (ended) {
      ended = false;
      if (consumed == data.size()) break;
      // Another member follows (gzip a b > ab.gz); anything else after the end is not ours to ignore.
      if (data.size() - consumed < 2 || static_cast<unsigned char>(data[consumed]) != 0x1f ||
          static_cast<unsigned char>(data[consumed + 1]) != 0x8b) {
        return fail("broken gzip data: bytes after the end of the stream");
      }
      if (inflateReset(&z) != Z_OK) return fail("broken gzip data: cannot read the next member");
    }
  }
  out.resize(produced);
  return out;
}

Result<std::string> gzip_compress(std::string_view data, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(fmt::format("cannot start gzip compression at level {}", level));
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  std::size_t consumed = 0;
  std::size_t produced = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (produced == out.size()) out.resize(out.size() * 2 + 64);
    std::size_t in_slice = std::min(data.size() - consumed, MAX_SLICE);
    std::size_t out_slice = std::min(out.size() - produced, MAX_SLICE);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
    z.avail_in = static_cast<uInt>(in_slice);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(out_slice);
    bool last = consumed + in_slice == data.size();
    rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    consumed += in_slice - z.avail_in;
    produced += out_slice - z.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      return fail("gzip compression failed");
    }
  }
  deflateEnd(&z);
  out.resize(produced);
  return out;
}

}  // namespace qv::io

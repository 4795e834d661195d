// gzip compression and capped decompression (zlib).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/error.h"

namespace qv::io {

// Inflates gzip data (several concatenated members are read as one stream, as gunzip does; a zlib-wrapped
// stream is accepted too). Output that would grow past max_bytes is refused with an error, and no buffer
// larger than max_bytes is ever allocated, so a small hostile input cannot make us reserve gigabytes. Broken,
// truncated or trailing-garbage input gives an error.
Result<std::string> gzip_decompress(std::string_view data, std::size_t max_bytes);

// level 0 (store) to 9 (smallest); -1 is zlib's default (6).
Result<std::string> gzip_compress(std::string_view data, int level = -1);

}  // namespace qv::io

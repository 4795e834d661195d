// Base64 (RFC 4648): the standard alphabet with '=' padding, and the URL-safe alphabet ('-' and '_').
#pragma once

#include <string>
#include <string_view>

#include "engine/core/error.h"

namespace qv::io {

std::string base64_encode(std::string_view bytes);
// Strict: the length is a multiple of 4, padding only at the end, no spaces or line breaks, and the unused
// bits of the last character are zero (so every text decodes from exactly one encoding).
Result<std::string> base64_decode(std::string_view text);

// URL-safe form, written without padding (as in URLs and tokens); decoding accepts it with or without.
std::string base64url_encode(std::string_view bytes);
Result<std::string> base64url_decode(std::string_view text);

}  // namespace qv::io

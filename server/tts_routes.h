// The server's text-to-speech: Hebrew speech from espeak-ng, encoded as MP3, kept on disk by the SHA-256 of
// the voice revision, the voice and the text, so each text is synthesised once per revision.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "server/routes.h"

namespace qavrin::server {

inline constexpr std::string_view TTS_REVISION = "d1";
inline constexpr std::size_t TTS_MAX_CODE_POINTS = 500;

// GET /api/tts?t=<text>&v=<voice>&r=<revision>: status 200 with the MP3 ("audio/mpeg"). Every request is
// recorded in "tts" of the test-server record as {"r", "v"} (as received, "" when absent). Refused with 400:
// a missing, empty or blank text, one over TTS_MAX_CODE_POINTS, text that is not UTF-8 or holds a NUL
// ("text"), a voice the server does not offer ("voice"), another revision ("revision"). 503 "tts" when the
// synthesis fails.
asio::awaitable<Response> tts_speech(Exchange& ex);

// The number of code points of well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
// nullopt for anything else.
std::optional<std::size_t> utf8_code_points(std::string_view text);

}  // namespace qavrin::server

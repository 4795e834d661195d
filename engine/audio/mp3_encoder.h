// MP3 encoding of mono 16-bit samples with LAME, shared by the server's speech and the content studio's
// sounds. Links only LAME: neither SDL nor the decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core/error.h"

namespace qv::audio {

// The whole stream at a constant bitrate, its first frame the encoder's info frame (length and gapless
// padding), so that decoders know the duration without a scan and decode exactly `samples.size()` samples.
// No ID3 tag. The same samples and settings always give the same bytes.
Result<std::string> encode_mp3(std::span<const std::int16_t> samples, int rate_hz, int kbps);

}  // namespace qv::audio

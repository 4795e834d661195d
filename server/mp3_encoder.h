// Mp3 encoding of the server's speech with LAME.
#pragma once

#include <string>

#include "engine/core/error.h"
#include "server/speech.h"

namespace qavrin::server {

// A constant bitrate. At espeak-ng's 22050 Hz, 64 kbit/s is the lowest whose frames are large enough to carry
// the info frame; speech is clear at it, and a short word still makes a reply of several kilobytes.
inline constexpr int SPEECH_KBPS = 64;

// The whole stream, its first frame the encoder's info frame (length and gapless padding), so that decoders
// know the duration without a scan. No ID3 tag.
qv::Result<std::string> encode_mp3(const Pcm& pcm, int kbps = SPEECH_KBPS);

}  // namespace qavrin::server

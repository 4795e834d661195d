/*
 * Hands the samples, their rate and the bitrate to the audio engine's encoder and returns its
 * result unchanged.
 */
#include "server/mp3_encoder.h"

#include "engine/audio/mp3_encoder.h"

namespace qavrin::server {

qv::Result<std::string> encode_mp3(const Pcm& pcm, int kbps) {
  return qv::audio::encode_mp3(pcm.samples, pcm.rate_hz, kbps);
}

}  // namespace qavrin::server

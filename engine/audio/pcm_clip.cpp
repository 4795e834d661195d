/*
 * Writes a clip as a 44-byte WAV header followed by its samples, byte by byte, so the result
 * doesn't depend on the machine's byte order.
 */
#include "engine/audio/pcm_clip.h"

namespace qv::audio {
namespace {

// Lowest byte first: 22050 (0x5622) becomes 22 56 00 00.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

std::string encode_wav(const PcmClip& clip) {
  // Two bytes a sample: 5 samples give 10 bytes of data and a file of 54.
  const uint32_t data_bytes = static_cast<uint32_t>(clip.samples.size() * 2);
  std::string out;
  out.reserve(44 + data_bytes);
  out += "RIFF";
  put_u32(out, 36 + data_bytes);
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, static_cast<uint32_t>(clip.rate_hz));
  put_u32(out, static_cast<uint32_t>(clip.rate_hz) * 2);  // bytes per second
  put_u16(out, 2);                                        // bytes per frame
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_bytes);
  for (int16_t s : clip.samples)
    put_u16(out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace qv::audio

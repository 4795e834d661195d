#include "engine/audio/mp3_encoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qv::audio {
namespace {

struct LameClose {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

constexpr int BLOCK_SAMPLES = 8192;

}  // namespace

Result<std::string> encode_mp3(std::span<const std::int16_t> samples, int rate_hz, int kbps) {
  if (rate_hz <= 0 || samples.empty()) return fail("nothing to encode");
  std::unique_ptr<lame_global_flags, LameClose> gf(lame_init());
  if (!gf) return fail("lame_init failed");
  lame_set_in_samplerate(gf.get(), rate_hz);
  lame_set_out_samplerate(gf.get(), rate_hz);
  lame_set_num_channels(gf.get(), 1);
  lame_set_mode(gf.get(), MONO);
  lame_set_brate(gf.get(), kbps);
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_quality(gf.get(), 5);
  lame_set_bWriteVbrTag(gf.get(), 1);
  if (lame_init_params(gf.get()) < 0) return fail("LAME refused its settings");

  std::string out;
  // LAME's own bound for one call: 1.25 times the samples plus 7200 bytes.
  std::vector<unsigned char> buf(BLOCK_SAMPLES * 5 / 4 + 7200);
  const std::size_t total = samples.size();
  for (std::size_t at = 0; at < total; at += BLOCK_SAMPLES) {
    const int n = static_cast<int>(std::min<std::size_t>(BLOCK_SAMPLES, total - at));
    // NOTE: LAME reads the left channel only in mono mode and takes a non-const pointer it never writes.
    auto* data = const_cast<short*>(samples.data() + at);
    const int got = lame_encode_buffer(gf.get(), data, data, n, buf.data(), static_cast<int>(buf.size()));
    if (got < 0) return fail("LAME failed to encode (" + std::to_string(got) + ")");
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
  }
  const int tail = lame_encode_flush(gf.get(), buf.data(), static_cast<int>(buf.size()));
  if (tail < 0) return fail("LAME failed to flush (" + std::to_string(tail) + ")");
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(tail));

  // The stream began with a placeholder of the info frame; now that the length is known, put the real one in.
  const std::size_t tag = lame_get_lametag_frame(gf.get(), buf.data(), buf.size());
  if (tag > 0 && tag <= out.size()) out.replace(0, tag, reinterpret_cast<const char*>(buf.data()), tag);
  return out;
}

}  // namespace qv::audio

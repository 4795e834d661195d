#include "server/mp3_encoder.h"

#include <lame/lame.h>

#include <memory>
#include <vector>

namespace qavrin::server {
namespace {

struct LameClose {
  void operator()(lame_global_flags* gf) const { lame_close(gf); }
};

constexpr int BLOCK_SAMPLES = 8192;

}  // namespace

qv::Result<std::string> encode_mp3(const Pcm& pcm, int kbps) {
  if (pcm.rate_hz <= 0 || pcm.samples.empty()) return qv::fail("nothing to encode");
  std::unique_ptr<lame_global_flags, LameClose> gf(lame_init());
  if (!gf) return qv::fail("lame_init failed");
  lame_set_in_samplerate(gf.get(), pcm.rate_hz);
  lame_set_out_samplerate(gf.get(), pcm.rate_hz);
  lame_set_num_channels(gf.get(), 1);
  lame_set_mode(gf.get(), MONO);
  lame_set_brate(gf.get(), kbps);
  lame_set_VBR(gf.get(), vbr_off);
  lame_set_quality(gf.get(), 5);
  lame_set_bWriteVbrTag(gf.get(), 1);
  if (lame_init_params(gf.get()) < 0) return qv::fail("LAME refused its settings");

  std::string out;
  // LAME's own bound for one call: 1.25 times the samples plus 7200 bytes.
  std::vector<unsigned char> buf(BLOCK_SAMPLES * 5 / 4 + 7200);
  const std::size_t total = pcm.samples.size();
  for (std::size_t at = 0; at < total; at += BLOCK_SAMPLES) {
    const int n = static_cast<int>(std::min<std::size_t>(BLOCK_SAMPLES, total - at));
    // NOTE: LAME reads the left channel only in mono mode and takes a non-const pointer it never writes.
    auto* samples = const_cast<short*>(pcm.samples.data() + at);
    const int got =
        lame_encode_buffer(gf.get(), samples, samples, n, buf.data(), static_cast<int>(buf.size()));
    if (got < 0) return qv::fail("LAME failed to encode (" + std::to_string(got) + ")");
    out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
  }
  const int tail = lame_encode_flush(gf.get(), buf.data(), static_cast<int>(buf.size()));
  if (tail < 0) return qv::fail("LAME failed to flush (" + std::to_string(tail) + ")");
  out.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(tail));

  // The stream began with a placeholder of the info frame; now that the length is known, put the real one in.
  const std::size_t tag = lame_get_lametag_frame(gf.get(), buf.data(), buf.size());
  if (tag > 0 && tag <= out.size()) out.replace(0, tag, reinterpret_cast<const char*>(buf.data()), tag);
  return out;
}

}  // namespace qavrin::server

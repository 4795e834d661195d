/*
 * Keeps a mixer stream voice filled from an MP3 decoder: each piece is decoded, resampled to the
 * mix rate and pushed. play() rewinds the decoder, resets the buffers and opens the voice;
 * decode_ahead() then does the filling, first from play() and later from each feed(). What the
 * voice has no room for stays in _resampled until the next call.
 */
#include "engine/audio/mp3_player.h"

#include <cmath>

#include "engine/audio/audio_server.h"
#include "engine/core/log.h"

namespace qv::audio {
namespace {

constexpr int READ_FRAMES = 1152;  // one MPEG-1 layer III frame

}  // namespace

Mp3Player::Mp3Player(std::string name) : Mp3Player(std::move(name), AudioServer::current()) {}

Mp3Player::Mp3Player(std::string name, AudioServer* server)
    : AudioPlayer(std::move(name), server), _decoded(static_cast<size_t>(READ_FRAMES) * 2) {}

Mp3Player::~Mp3Player() = default;

Result<void> Mp3Player::open_bytes(std::string bytes) {
  close();
  auto decoder = Mp3Decoder::open_bytes(std::move(bytes));
  if (!decoder) return std::unexpected(decoder.error());
  _decoder = std::move(*decoder);
  return {};
}

Result<void> Mp3Player::open_file(const std::filesystem::path& path) {
  close();
  auto decoder = Mp3Decoder::open_file(path);
  if (!decoder) return std::unexpected(decoder.error());
  _decoder = std::move(*decoder);
  return {};
}

// Stops first, because decode_ahead() does nothing without a decoder and a voice left behind would
// never be ended.
void Mp3Player::close() {
  stop();
  _decoder.reset();
}

void Mp3Player::play() {
  Mixer* m = mixer();
  if (!m || !_decoder) {
    begin(0);
    return;
  }
  if (auto ok = _decoder->rewind(); !ok) {
    log_warning("audio", "{}: {}", name(), ok.error().message);
    begin(0);
    return;
  }
  _resampler = LinearResampler(_decoder->rate_hz(), m->mix_rate_hz());
  _decoded_all = false;
  _resampled.clear();
  _pending = 0;
  _pass_frames = 0;
  const int lead = static_cast<int>(std::ceil(LEAD_S * m->mix_rate_hz()));
  // The voice holds twice the lead, so a block decoded just below the lead normally still fits: at
  // 48000 Hz the lead is 24000 frames and the capacity 48000.
  begin(m->add_stream_voice(2 * lead, gain(), bus_index()));
  // The first mix finds the stream's start already waiting.
  decode_ahead();
}

double Mp3Player::buffered_s() const {
  Mixer* m = mixer();
  if (!m || !voice()) return 0.0;
  // Samples are interleaved stereo, hence the division by 2 to get frames.
  const size_t waiting = m->stream_buffered_frames(voice()) + (_resampled.size() - _pending) / 2;
  return static_cast<double>(waiting) / m->mix_rate_hz();
}

void Mp3Player::feed() {
  decode_ahead();
}

void Mp3Player::decode_ahead() {
  Mixer* m = mixer();
  if (!m || !voice() || !_decoder) return;
  const int lead = static_cast<int>(std::ceil(LEAD_S * m->mix_rate_hz()));
  for (;;) {
    if (_pending < _resampled.size()) {
      const int frames = static_cast<int>((_resampled.size() - _pending) / 2);
      const int took = m->push_stream(voice(), _resampled.data() + _pending, frames);
      _pending += static_cast<size_t>(took) * 2;
      if (took < frames) return;  // the voice is full; the rest waits for the next frame
      _resampled.clear();
      _pending = 0;
    }
    // Reached only with _resampled empty, so ending the voice here cuts nothing off.
    if (_decoded_all) {
      m->end_stream(voice());
      return;
    }
    if (m->stream_buffered_frames(voice()) >= lead) return;
    auto got = _decoder->read(_decoded.data(), READ_FRAMES);
    if (!got) {
      // A stream broken part-way plays what came before the break.
      log_warning("audio", "{}: {}", name(), got.error().message);
      // A looping player ends here too, since only a read of 0 frames leads to a rewind.
      _decoded_all = true;
      continue;
    }
    if (*got == 0) {
      // A stream that gave no frame in a whole pass would loop for ever without sound; it ends instead.
      if (is_looping() && _pass_frames > 0) {
        if (auto ok = _decoder->rewind(); ok) {
          _pass_frames = 0;
          continue;
        } else {
          log_warning("audio", "{}: {}", name(), ok.error().message);
        }
      }
      _decoded_all = true;
      continue;
    }
    _pass_frames += *got;
    // The resampler is replaced only when the rate changes; otherwise it carries on across reads
    // and loop passes.
    if (_decoder->rate_hz() != _resampler.from_rate_hz())
      _resampler = LinearResampler(_decoder->rate_hz(), m->mix_rate_hz());
    _resampler.process(_decoded.data(), *got, _decoder->channels(), _resampled);
  }
}

}  // namespace qv::audio

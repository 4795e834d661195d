// Mp3Player: plays an MP3 stream, from bytes in memory or from a file, decoding it a little ahead of what
// plays rather than all at once. A looping player decodes the stream again from its first frame as soon as
// it reaches the end, into the same resampler, so the loop joins without a gap (the decoder drops the
// encoder's padding at both ends when the stream says how much there is).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/audio_player.h"
#include "engine/audio/linear_resampler.h"
#include "engine/audio/mp3_decoder.h"
#include "engine/core/error.h"

namespace qv::audio {

class Mp3Player : public AudioPlayer {
 public:
  // How far ahead of the playing point the decoder keeps the stream.
  static constexpr double LEAD_S = 0.5;

  // Plays through AudioServer::current() as it is now.
  explicit Mp3Player(std::string name = "Mp3Player");
  Mp3Player(std::string name, AudioServer* server);
  ~Mp3Player() override;

  // Replaces the stream (stopping what plays) with `bytes` or the file at `path`. On failure the player has
  // no stream.
  Result<void> open_bytes(std::string bytes);
  Result<void> open_file(const std::filesystem::path& path);
  void close();
  bool is_open() const { return _decoder != nullptr; }
  // The stream's length; 0 without a stream.
  double duration_s() const { return _decoder ? _decoder->duration_s() : 0.0; }

  // Nothing starts without a stream or a server; what played before stops either way.
  void play() override;

  // Seconds decoded and waiting to be played.
  double buffered_s() const;

 private:
  void feed() override;
  void decode_ahead();

  std::unique_ptr<Mp3Decoder> _decoder;
  LinearResampler _resampler{1, 1};
  bool _decoded_all = false;
  std::vector<float> _decoded;    // one read's frames, at the stream's rate
  std::vector<float> _resampled;  // the same at the mix rate, stereo
  size_t _pending = 0;            // where in _resampled the frames not yet handed to the voice start
  int64_t _pass_frames = 0;       // frames decoded since the stream last started from its first frame
};

}  // namespace qv::audio

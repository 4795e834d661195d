// Mp3Decoder: decodes an MP3 stream a piece at a time, from bytes held in memory or from a file.
//
// Only the main thread uses a decoder. Output is float frames of 1 or 2 channels at the stream's own rate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/error.h"

struct mpg123_handle_struct;

namespace qv::audio {

struct Mp3MemorySource;

class Mp3Decoder {
 public:
  // Fails when the bytes or the file hold no MP3 frame that can be decoded.
  static Result<std::unique_ptr<Mp3Decoder>> open_bytes(std::string bytes);
  static Result<std::unique_ptr<Mp3Decoder>> open_file(const std::filesystem::path& path);
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  // Of the frames read() gives; a stream may change them mid-way, so read them again after each read().
  int rate_hz() const { return _rate_hz; }
  int channels() const { return _channels; }
  // The whole stream's length, from its frame index when it has one, else from a scan of its frames; 0 when
  // it cannot be told.
  double duration_s() const { return _duration_s; }

  // Decodes up to `max_frames` frames into `out` (room for max_frames × 2 floats); 0 at the end.
  Result<int> read(float* out, int max_frames);
  // Back to the first frame.
  Result<void> rewind();

 private:
  Mp3Decoder();
  Result<void> start();

  mpg123_handle_struct* _handle = nullptr;
  std::unique_ptr<Mp3MemorySource> _memory;  // the bytes decoded from, when not a file
  std::unique_ptr<int16_t[]> _pcm;           // one read's worth of 16-bit output
  int _rate_hz = 0;
  int _channels = 0;
  double _duration_s = 0;
};

}  // namespace qv::audio

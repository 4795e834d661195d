/*
 * Decodes MP3 data through one mpg123 handle that gives 16-bit samples, turned into floats on the
 * way out. Both open functions create the handle, attach a source and rewind, so the decoder a
 * caller receives already has its rate and channels. Bytes in memory reach mpg123 through two
 * callbacks that share one position.
 */
#include "engine/audio/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qv::audio {

struct Mp3MemorySource {
  std::string bytes;
  int64_t pos = 0;
};

namespace {

constexpr int PCM_FRAMES = 4096;  // the most one read() decodes

// Gives what is left when fewer bytes remain than asked for: with 100 left, a request for 4096
// gives 100. A return of 0 tells mpg123 the data has ended.
mpg123_ssize_t memory_read(void* handle, void* buffer, size_t bytes) {
  auto* m = static_cast<Mp3MemorySource*>(handle);
  const auto left = static_cast<int64_t>(m->bytes.size()) - m->pos;
  const auto n = std::min<int64_t>(static_cast<int64_t>(bytes), std::max<int64_t>(left, 0));
  std::memcpy(buffer, m->bytes.data() + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

// SEEK_SET keeps the base at 0. Going exactly to the end is allowed; a refused seek leaves the
// position as it was.
off_t memory_seek(void* handle, off_t offset, int whence) {
  auto* m = static_cast<Mp3MemorySource*>(handle);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = m->pos;
  if (whence == SEEK_END) base = static_cast<int64_t>(m->bytes.size());
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(m->bytes.size())) return -1;
  m->pos = to;
  return static_cast<off_t>(to);
}

// MPG123_ERR only says that the handle holds the details; other codes have a text of their own.
std::string describe(mpg123_handle* h, int code) {
  return h && code == MPG123_ERR ? mpg123_strerror(h) : mpg123_plain_strerror(code);
}

}  // namespace

Mp3Decoder::Mp3Decoder() : _pcm(std::make_unique<int16_t[]>(PCM_FRAMES * 2)) {}

// The handle must be closed while _memory still exists, as it reads through a pointer to it;
// members are destroyed after this body.
Mp3Decoder::~Mp3Decoder() {
  if (_handle) {
    mpg123_close(_handle);
    mpg123_delete(_handle);
  }
}

Result<std::unique_ptr<Mp3Decoder>> Mp3Decoder::open_bytes(std::string bytes) {
  std::unique_ptr<Mp3Decoder> d(new Mp3Decoder());
  if (auto ok = d->start(); !ok) return std::unexpected(ok.error());
  // On the heap, so the pointer given to mpg123 stays good when the decoder is handed to the
  // caller. No cleanup callback is passed, since _memory owns the source.
  d->_memory = std::make_unique<Mp3MemorySource>();
  d->_memory->bytes = std::move(bytes);
  int rc = mpg123_replace_reader_handle(d->_handle, memory_read, memory_seek, nullptr);
  if (rc == MPG123_OK) rc = mpg123_open_handle(d->_handle, d->_memory.get());
  if (rc != MPG123_OK) return fail("mp3: cannot open the bytes: " + describe(d->_handle, rc));
  if (auto ok = d->rewind(); !ok) return std::unexpected(ok.error());
  return d;
}

Result<std::unique_ptr<Mp3Decoder>> Mp3Decoder::open_file(const std::filesystem::path& path) {
  std::unique_ptr<Mp3Decoder> d(new Mp3Decoder());
  if (auto ok = d->start(); !ok) return std::unexpected(ok.error());
  if (int rc = mpg123_open(d->_handle, path.c_str()); rc != MPG123_OK)
    return fail("mp3: cannot open " + path.string() + ": " + describe(d->_handle, rc));
  if (auto ok = d->rewind(); !ok) return std::unexpected(ok.error());
  return d;
}

Result<void> Mp3Decoder::start() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int rc = MPG123_OK;
  _handle = mpg123_new(nullptr, &rc);
  if (!_handle) return fail(std::string("mp3: no decoder: ") + mpg123_plain_strerror(rc));
  // Bad input is reported through our errors, not printed by the library.
  mpg123_param(_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // All output formats are cleared, then only 16-bit ones allowed, at each rate the library
  // supports: read() counts on int16_t samples.
  mpg123_format_none(_handle);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    mpg123_format(_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return {};
}

Result<void> Mp3Decoder::rewind() {
  if (off_t at = mpg123_seek(_handle, 0, SEEK_SET); at < 0)
    return fail("mp3: cannot go to the start: " + describe(_handle, static_cast<int>(at)));
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (int rc = mpg123_getformat(_handle, &rate, &channels, &encoding); rc != MPG123_OK)
    return fail("mp3: no audio frame: " + describe(_handle, rc));
  if (rate <= 0 || channels < 1 || channels > 2) return fail("mp3: unusable format");
  _rate_hz = static_cast<int>(rate);
  _channels = channels;
  // A known length is kept, so later rewinds don't scan again. 22050 samples at 44100 Hz give 0.5
  // s.
  if (_duration_s <= 0) {
    off_t samples = mpg123_length(_handle);
    if (samples <= 0 && mpg123_scan(_handle) == MPG123_OK) samples = mpg123_length(_handle);
    _duration_s = samples > 0 ? static_cast<double>(samples) / _rate_hz : 0.0;
  }
  return {};
}

Result<int> Mp3Decoder::read(float* out, int max_frames) {
  max_frames = std::clamp(max_frames, 0, PCM_FRAMES);
  for (int tries = 0; tries < 4; ++tries) {
    size_t done = 0;
    const size_t want = static_cast<size_t>(max_frames) * static_cast<size_t>(_channels) * sizeof(int16_t);
    const int rc = mpg123_read(_handle, _pcm.get(), want, &done);
    // The new rate and channel count must be stored before the frames are counted below. When the
    // change comes without samples the read is tried again, since 0 would look like the end.
    if (rc == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(_handle, &rate, &channels, &encoding);
      if (rate > 0 && channels >= 1 && channels <= 2) {
        _rate_hz = static_cast<int>(rate);
        _channels = channels;
      }
      if (done == 0) continue;
    } else if (rc != MPG123_OK && rc != MPG123_DONE) {
      return fail("mp3: decoding failed: " + describe(_handle, rc));
    }
    // 4608 bytes of stereo make 1152 frames. Samples that come together with MPG123_DONE are still
    // returned.
    const int frames = static_cast<int>(done / (sizeof(int16_t) * static_cast<size_t>(_channels)));
    for (int i = 0; i < frames * _channels; ++i)
      out[i] = _pcm[static_cast<size_t>(i)] / 32768.0f;
    return frames;
  }
  return 0;
}

}  // namespace qv::audio

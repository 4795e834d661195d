// Speech: Hebrew text to samples with the espeak-ng program, and the voices the server offers.
//
// Each text is spoken by a fresh `espeak-ng` process, started with an argument list (never through a shell)
// and read through a pipe on the server's own executor, so a synthesis never blocks the other connections.
// A process of its own per text, rather than the library in-process: the library keeps process-wide state
// and is not reentrant, so it would need a thread of its own and a queue, and a synthesis that hangs could
// not be cut short; a process can be killed at its time limit and dies alone.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/error.h"

namespace qavrin::server {

namespace asio = boost::asio;

// Mono 16-bit samples.
struct Pcm {
  int rate_hz = 0;
  std::vector<std::int16_t> samples;

  double duration_s() const { return rate_hz > 0 ? static_cast<double>(samples.size()) / rate_hz : 0.0; }
};

// A voice name of the app's wire ("v") and how espeak-ng speaks it.
struct SpeechVoice {
  std::string_view name;
  std::string_view espeak_voice;
  int words_per_minute;
  int pitch;  // 0..99, espeak-ng's default is 50
};

// Null for a name the server does not offer.
const SpeechVoice* find_voice(std::string_view name);

// A WAV stream as espeak-ng writes it to a pipe: RIFF, a PCM "fmt " chunk of one channel at 16 bits, then
// a "data" chunk whose declared length is a placeholder (the stream's end is the data's end).
qv::Result<Pcm> parse_wav(std::string_view bytes);

struct SpeechLimits {
  std::chrono::milliseconds time{10'000};
  std::size_t wav_bytes = std::size_t(16) << 20;
};

// Speaks `text` (UTF-8, no NUL) with `voice`; the process is killed when it runs past the limits.
asio::awaitable<qv::Result<Pcm>> synthesize(asio::any_io_executor executor, std::string text,
                                            const SpeechVoice& voice, SpeechLimits limits = {});

}  // namespace qavrin::server

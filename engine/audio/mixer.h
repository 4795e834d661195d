// Mixer: the voices that sound now and the buses they go through, shared by the main thread and the thread
// that mixes (the audio device's callback, or the frame clock when there is no device).
//
// A voice reads either a PcmClip (resampled to the mix rate on the fly, linear interpolation) or a stream of
// stereo frames at the mix rate that the main thread keeps filled. Either one plays at a pitch: a rate factor
// by which the voice reads its sound faster or slower (and so higher or lower), resampled the same way; a
// stream voice applies it to the frames it was handed, so a pitch change is heard at once, not after what
// was buffered. A clip voice may loop. Every voice goes through one bus; every
// bus but "Master" goes through "Master". The output is interleaved stereo float in -1..1.
//
// NOTE: one lock guards everything. The mixing thread only reads and advances voices under it; it never
// allocates or frees, and never runs app code: voices are added and removed, and finished voices collected,
// by the main thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/pcm_clip.h"

namespace qv::audio {

inline constexpr std::string_view MASTER_BUS = "Master";

inline float db_to_gain(double gain_db) {
  return static_cast<float>(std::pow(10.0, gain_db / 20.0));
}

using VoiceId = uint64_t;  // 0 is no voice

struct VoiceProgress {
  bool done = false;      // the voice has played its sound to the end
  int64_t frames = 0;     // clip samples played (clip voice), or stream frames played (stream voice)
  double position_s = 0;  // seconds of the sound played, every pass of a loop counted
};

class Mixer {
 public:
  static constexpr int CHANNELS = 2;
  static constexpr double MIN_PITCH = 0.25;
  static constexpr double MAX_PITCH = 4.0;

  explicit Mixer(int mix_rate_hz);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int mix_rate_hz() const { return _mix_rate_hz; }

  // Buses, by index; index 0 is "Master", made with the mixer. add_bus of an existing name returns its index.
  int add_bus(std::string_view name);
  int bus_index(std::string_view name) const;  // -1 when there is none
  void set_bus_volume_db(int bus, double gain_db);
  double bus_volume_db(int bus) const;
  void set_bus_muted(int bus, bool muted);
  bool is_bus_muted(int bus) const;

  // A voice starts sounding with the next mix. `gain` is linear; an unknown bus counts as "Master".
  VoiceId add_clip_voice(std::shared_ptr<const PcmClip> clip, float gain, int bus);
  // A stream voice holds up to `capacity_frames` frames that push_stream() has handed it and the mix has not
  // played yet. It ends once end_stream() was called and everything pushed has played; until then running dry
  // just plays silence.
  VoiceId add_stream_voice(int capacity_frames, float gain, int bus);
  void remove_voice(VoiceId id);
  void set_voice_gain(VoiceId id, float gain);
  void set_voice_bus(VoiceId id, int bus);
  // How fast the voice reads its sound: 1 as recorded, 1.04 a little faster and higher. Clamped to
  // MIN_PITCH..MAX_PITCH.
  void set_voice_pitch(VoiceId id, double pitch);
  // A looping clip voice starts over at its end, with no gap, until it is removed; it never ends by itself.
  void set_voice_looping(VoiceId id, bool looping);
  bool has_voice(VoiceId id) const;
  VoiceProgress progress(VoiceId id) const;

  int stream_free_frames(VoiceId id) const;
  int stream_buffered_frames(VoiceId id) const;
  // Takes as many of `count` interleaved stereo frames as there is room for; returns how many.
  int push_stream(VoiceId id, const float* frames, int count);
  void end_stream(VoiceId id);

  // Appends the voices that have ended since the last call (they stay until removed).
  void collect_finished(std::vector<VoiceId>& out);

  // Overwrites `out` with `frames` interleaved stereo frames of everything that sounds, and advances it.
  void mix(float* out, int frames);

 private:
  struct Bus {
    std::string name;
    double volume_db = 0;
    float gain = 1;
    bool muted = false;
  };
  struct Voice;

  Voice* find(VoiceId id) const;  // call with the lock held
  float bus_gain(int bus) const;  // call with the lock held
  static void mix_clip(Voice& v, float gain, float* out, int frames, double step);
  static void mix_stream(Voice& v, float gain, float* out, int frames);
  static void mix_stream_pitched(Voice& v, float gain, float* out, int frames);

  const int _mix_rate_hz;
  mutable std::mutex _lock;
  std::vector<Bus> _buses;
  std::vector<std::unique_ptr<Voice>> _voices;
  VoiceId _next_id = 1;
};

}  // namespace qv::audio

/*
 * Sums clip and stream voices into interleaved stereo, with gain per voice and per bus. Control
 * calls and mix() may come from different threads, so the voices and buses are touched under one
 * lock. A voice is added, advanced by mix() until it is marked done, handed out once by
 * collect_finished(), and kept until remove_voice(), so its final progress can still be read.
 * Streams also need push_stream() calls to stay ahead of the mixing, and end_stream() before they
 * can finish.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::audio {

// One struct serves both kinds of voice, and is_stream decides which group of fields counts.
// `done` is set by mixing and stops further mixing; `collected` records that the end was already
// handed out.
struct Mixer::Voice {
  VoiceId id = 0;
  float gain = 1;
  int bus = 0;
  double pitch = 1;
  bool done = false;
  bool collected = false;

  // A clip voice: where it reads, in clip samples.
  std::shared_ptr<const PcmClip> clip;
  // May stand at or past the clip's end between two mixes, until the next one wraps it or ends the
  // voice.
  double pos = 0;
  bool looping = false;
  int64_t passes = 0;  // whole passes a looping clip has played

  // A stream voice: a ring of interleaved stereo frames.
  bool is_stream = false;
  std::vector<float> ring;
  int capacity = 0;
  int read = 0;
  // Frames waiting in the ring. The write place is not stored but follows from `read` and `count`,
  // which also tells a full ring from an empty one.
  int count = 0;
  bool ended = false;
  int64_t played = 0;
  double frac = 0;  // how far a pitched stream has read past the frame at `read`, 0..1
};

// Master is bus 0. The fallback for bad bus numbers and bus_gain() both rely on that place.
Mixer::Mixer(int mix_rate_hz) : _mix_rate_hz(mix_rate_hz > 0 ? mix_rate_hz : 48000) {
  _buses.push_back(Bus{std::string(MASTER_BUS)});
}

Mixer::~Mixer() = default;

// Adding a name twice gives back the first index and keeps that bus's volume and mute. New buses
// go at the end, so indices already held by voices keep their meaning.
int Mixer::add_bus(std::string_view name) {
  std::lock_guard hold(_lock);
  for (size_t i = 0; i < _buses.size(); ++i) {
    if (_buses[i].name == name) return static_cast<int>(i);
  }
  _buses.push_back(Bus{std::string(name)});
  return static_cast<int>(_buses.size() - 1);
}

int Mixer::bus_index(std::string_view name) const {
  std::lock_guard hold(_lock);
  for (size_t i = 0; i < _buses.size(); ++i) {
    if (_buses[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void Mixer::set_bus_volume_db(int bus, double gain_db) {
  std::lock_guard hold(_lock);
  if (bus < 0 || bus >= static_cast<int>(_buses.size())) return;
  _buses[bus].volume_db = gain_db;
  _buses[bus].gain = db_to_gain(gain_db);
}

double Mixer::bus_volume_db(int bus) const {
  std::lock_guard hold(_lock);
  return bus >= 0 && bus < static_cast<int>(_buses.size()) ? _buses[bus].volume_db : 0.0;
}

void Mixer::set_bus_muted(int bus, bool muted) {
  std::lock_guard hold(_lock);
  if (bus >= 0 && bus < static_cast<int>(_buses.size())) _buses[bus].muted = muted;
}

bool Mixer::is_bus_muted(int bus) const {
  std::lock_guard hold(_lock);
  return bus >= 0 && bus < static_cast<int>(_buses.size()) && _buses[bus].muted;
}

VoiceId Mixer::add_clip_voice(std::shared_ptr<const PcmClip> clip, float gain, int bus) {
  auto v = std::make_unique<Voice>();
  v->clip = std::move(clip);
  v->gain = gain;
  // The voice is built before the lock is taken, so the allocation does not hold up the mixing
  // thread.
  std::lock_guard hold(_lock);
  v->bus = bus >= 0 && bus < static_cast<int>(_buses.size()) ? bus : 0;
  v->id = _next_id++;
  VoiceId id = v->id;
  _voices.push_back(std::move(v));
  return id;
}

VoiceId Mixer::add_stream_voice(int capacity_frames, float gain, int bus) {
  auto v = std::make_unique<Voice>();
  v->is_stream = true;
  v->capacity = std::max(capacity_frames, 1);
  v->ring.assign(static_cast<size_t>(v->capacity) * CHANNELS, 0.0f);
  v->gain = gain;
  std::lock_guard hold(_lock);
  v->bus = bus >= 0 && bus < static_cast<int>(_buses.size()) ? bus : 0;
  v->id = _next_id++;
  VoiceId id = v->id;
  _voices.push_back(std::move(v));
  return id;
}

void Mixer::remove_voice(VoiceId id) {
  std::unique_ptr<Voice> gone;  // freed after the lock is released, so the mixing thread never waits on it
  {
    std::lock_guard hold(_lock);
    auto it = std::find_if(_voices.begin(), _voices.end(), [&](const auto& v) { return v->id == id; });
    if (it == _voices.end()) return;
    gone = std::move(*it);
    _voices.erase(it);
  }
}

// Takes no lock itself: the caller must hold _lock, and may use the pointer only while holding it,
// since remove_voice() can free the voice afterwards.
Mixer::Voice* Mixer::find(VoiceId id) const {
  for (const auto& v : _voices) {
    if (v->id == id) return v.get();
  }
  return nullptr;
}

void Mixer::set_voice_gain(VoiceId id, float gain) {
  std::lock_guard hold(_lock);
  if (Voice* v = find(id)) v->gain = gain;
}

void Mixer::set_voice_bus(VoiceId id, int bus) {
  std::lock_guard hold(_lock);
  if (Voice* v = find(id)) v->bus = bus >= 0 && bus < static_cast<int>(_buses.size()) ? bus : 0;
}

void Mixer::set_voice_pitch(VoiceId id, double pitch) {
  std::lock_guard hold(_lock);
  // The finite check comes first because clamp would let a NaN through, and a NaN would then spoil
  // the read position for good.
  if (Voice* v = find(id)) v->pitch = std::isfinite(pitch) ? std::clamp(pitch, MIN_PITCH, MAX_PITCH) : 1.0;
}

void Mixer::set_voice_looping(VoiceId id, bool looping) {
  std::lock_guard hold(_lock);
  if (Voice* v = find(id)) v->looping = looping;
}

bool Mixer::has_voice(VoiceId id) const {
  std::lock_guard hold(_lock);
  return find(id) != nullptr;
}

// Clip frames are counted in clip samples, stream frames in frames at the mix rate. A looping clip
// of 2205 samples at 22050 Hz that has done two passes and stands at 1102.5 reports 5512 frames
// and 0.25 s. An unknown id gives an empty progress.
VoiceProgress Mixer::progress(VoiceId id) const {
  std::lock_guard hold(_lock);
  const Voice* v = find(id);
  if (!v) return {};
  VoiceProgress p;
  p.done = v->done;
  if (v->is_stream) {
    p.frames = v->played;
    p.position_s = static_cast<double>(v->played) / _mix_rate_hz;
  } else if (v->clip && v->clip->rate_hz > 0) {
    const auto n = static_cast<int64_t>(v->clip->samples.size());
    const int64_t before = v->passes * n;
    p.frames = before + (v->done ? n : std::min(n, static_cast<int64_t>(v->pos)));
    p.position_s =
        (static_cast<double>(before) + std::min(v->pos, static_cast<double>(n))) / v->clip->rate_hz;
  }
  return p;
}

int Mixer::stream_free_frames(VoiceId id) const {
  std::lock_guard hold(_lock);
  const Voice* v = find(id);
  return v && v->is_stream ? v->capacity - v->count : 0;
}

int Mixer::stream_buffered_frames(VoiceId id) const {
  std::lock_guard hold(_lock);
  const Voice* v = find(id);
  return v && v->is_stream ? v->count : 0;
}

// Takes what fits and returns that number; the caller has to offer the rest again. With capacity
// 8, `read` 6 and `count` 1, writing starts at 7 and goes on at 0. An ended stream accepts nothing
// more.
int Mixer::push_stream(VoiceId id, const float* frames, int count) {
  std::lock_guard hold(_lock);
  Voice* v = find(id);
  if (!v || !v->is_stream || v->ended) return 0;
  const int n = std::min(count, v->capacity - v->count);
  int write = (v->read + v->count) % v->capacity;
  for (int i = 0; i < n; ++i) {
    v->ring[static_cast<size_t>(write) * CHANNELS] = frames[i * CHANNELS];
    v->ring[static_cast<size_t>(write) * CHANNELS + 1] = frames[i * CHANNELS + 1];
    write = write + 1 == v->capacity ? 0 : write + 1;
  }
  v->count += n;
  return n;
}

void Mixer::end_stream(VoiceId id) {
  std::lock_guard hold(_lock);
  // Marks the end of the input, not of the sound: what is buffered still plays, and mixing sets
  // `done` once the ring is empty.
  if (Voice* v = find(id); v && v->is_stream) v->ended = true;
}

void Mixer::collect_finished(std::vector<VoiceId>& out) {
  std::lock_guard hold(_lock);
  for (auto& v : _voices) {
    if (v->done && !v->collected) {
      v->collected = true;
      out.push_back(v->id);
    }
  }
}

// Called with _lock held and a valid index. Bus 0 returns its gain alone, as multiplying by master
// again would apply it twice.
float Mixer::bus_gain(int bus) const {
  const Bus& own = _buses[bus];
  const Bus& master = _buses[0];
  if (own.muted || master.muted) return 0.0f;
  return bus == 0 ? master.gain : own.gain * master.gain;
}

// Adds the clip to `out`, moving `step` clip samples per output frame. An empty clip ends at once,
// looping or not, which also keeps the wrapping loop below from running forever on a length of
// zero.
void Mixer::mix_clip(Voice& v, float gain, float* out, int frames, double step) {
  const int16_t* s = v.clip->samples.data();
  const auto n = v.clip->samples.size();
  if (n == 0) {
    v.done = true;
    return;
  }
  for (int f = 0; f < frames; ++f) {
    if (v.pos >= static_cast<double>(n)) {
      if (!v.looping) {
        v.done = true;
        return;
      }
      // Wraps by whole passes, so the fraction between samples carries over and the loop has no seam.
      while (v.pos >= static_cast<double>(n)) {
        v.pos -= static_cast<double>(n);
        v.passes++;
      }
    }
    const auto i = static_cast<size_t>(v.pos);
    const double frac = v.pos - static_cast<double>(i);
    const float a = s[i];
    // At the last sample a looping clip blends towards its first one, so the join is as smooth as
    // any other step.
    const float b = i + 1 < n ? s[i + 1] : (v.looping ? s[0] : a);
    const float value = (a + (b - a) * static_cast<float>(frac)) * (gain / 32768.0f);
    out[f * CHANNELS] += value;
    out[f * CHANNELS + 1] += value;
    v.pos += step;
  }
  // Ends the voice in the same mix that used up the clip, without waiting for another. A looping
  // clip is left past its end here, so if looping is turned off before the next mix, it stops
  // there instead of starting another pass.
  if (v.pos >= static_cast<double>(n) && !v.looping) v.done = true;
}

// Copies frames one for one. When the ring runs dry before end_stream(), the rest of the block
// stays silent and the voice lives on, picking up again with the next push.
void Mixer::mix_stream(Voice& v, float gain, float* out, int frames) {
  for (int f = 0; f < frames; ++f) {
    if (v.count == 0) {
      // Dry: either the end, or the main thread has fallen behind and this plays silence.
      if (v.ended) v.done = true;
      return;
    }
    out[f * CHANNELS] += v.ring[static_cast<size_t>(v.read) * CHANNELS] * gain;
    out[f * CHANNELS + 1] += v.ring[static_cast<size_t>(v.read) * CHANNELS + 1] * gain;
    v.read = v.read + 1 == v.capacity ? 0 : v.read + 1;
    v.count--;
    v.played++;
  }
  if (v.count == 0 && v.ended) v.done = true;
}

void Mixer::mix_stream_pitched(Voice& v, float gain, float* out, int frames) {
  for (int f = 0; f < frames; ++f) {
    if (v.count == 0) {
      if (v.ended) v.done = true;
      return;
    }
    // Between the frame at `read` and the next; the last frame pushed so far stands in for a next one that
    // has not arrived.
    const size_t a = static_cast<size_t>(v.read) * CHANNELS;
    const size_t b =
        v.count > 1 ? static_cast<size_t>(v.read + 1 == v.capacity ? 0 : v.read + 1) * CHANNELS : a;
    const auto t = static_cast<float>(v.frac);
    out[f * CHANNELS] += (v.ring[a] + (v.ring[b] - v.ring[a]) * t) * gain;
    out[f * CHANNELS + 1] += (v.ring[a + 1] + (v.ring[b + 1] - v.ring[a + 1]) * t) * gain;
    // At pitch 1.04 the fraction goes from 0 to 1.04, so one frame is used up and 0.04 carries
    // over; at 0.96 the first output uses up none. The count check stops reading at the last frame
    // pushed.
    v.frac += v.pitch;
    while (v.frac >= 1.0 && v.count > 0) {
      v.frac -= 1.0;
      v.read = v.read + 1 == v.capacity ? 0 : v.read + 1;
      v.count--;
      v.played++;
    }
  }
  if (v.count == 0 && v.ended) v.done = true;
}

void Mixer::mix(float* out, int frames) {
  // Voices add to the buffer, so it has to start at zero; this is also what makes gaps and ended
  // voices silent.
  std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * CHANNELS);
  std::lock_guard hold(_lock);
  for (auto& vp : _voices) {
    Voice& v = *vp;
    if (v.done) continue;
    // A muted bus gives a gain of zero, but its voices are still mixed, so they advance and end on
    // time.
    const float gain = v.gain * bus_gain(v.bus);
    // Pitch 1 alone is not enough for the plain path: a stream set back to 1 while between two
    // frames keeps interpolating, as dropping the fraction would make it jump.
    if (v.is_stream && v.pitch == 1.0 && v.frac == 0.0) {
      mix_stream(v, gain, out, frames);
    } else if (v.is_stream) {
      mix_stream_pitched(v, gain, out, frames);
    } else if (!v.clip || v.clip->rate_hz <= 0) {
      v.done = true;
    } else {
      // A 22050 Hz clip at pitch 1.04 on a 48000 Hz mixer moves 0.47775 samples per frame.
      mix_clip(v, gain, out, frames, v.pitch * v.clip->rate_hz / _mix_rate_hz);
    }
  }
  // Clamped after all voices are summed: two at 0.7 reach 1.4 and come out as 1.0, while 0.7 and
  // -0.7 cancel untouched.
  for (int i = 0; i < frames * CHANNELS; ++i)
    out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace qv::audio

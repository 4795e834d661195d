// AudioServer: the app's one audio device, its mixer and buses, and the clock of its players.
//
// The app makes one server for its life, after the scene tree and before any player. Sound is mixed on the
// device's own thread (see mixer.h); everything a player reports (its position, `finished`) is taken over on
// the main thread once per frame, at the tree's frame_started, which runs also while the tree is paused, so
// audio never pauses with the tree.
//
// With no device (none could be opened, or AudioOutput::None was asked for, as the tests do), the frame clock
// mixes instead: each frame mixes as many frames as its time covers and drops them, so players advance, end
// and report just as they would with a device.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/core/object.h"

namespace qv {
class SceneTree;
}

namespace qv::audio {

class AudioPlayer;

enum class AudioOutput { Device, None };

class AudioServer : public Object {
 public:
  static constexpr int WANTED_RATE_HZ = 48000;
  static constexpr int DEVICE_BUFFER_FRAMES = 1024;

  // Opens the device (unless `output` is None) and becomes the current server. A device that fails to open
  // is logged, and the server runs without one.
  explicit AudioServer(SceneTree& tree, AudioOutput output = AudioOutput::Device);
  ~AudioServer() override;
  AudioServer(const AudioServer&) = delete;
  AudioServer& operator=(const AudioServer&) = delete;
  std::string log_tag() const override { return "audio"; }

  // The server made most recently and still alive, or null: players made without a server use it.
  static AudioServer* current();

  bool has_device() const { return _device != 0; }
  int mix_rate_hz() const { return _mixer->mix_rate_hz(); }

  // Buses. "Master" always exists; every other bus goes through it. Volumes are in dB (0 leaves samples as
  // they are, -6 about halves them); a muted bus is silent but its voices go on in time. Unknown names are
  // ignored by the setters and read as 0 dB, not muted.
  void add_bus(std::string_view name);
  bool has_bus(std::string_view name) const;
  void set_bus_volume_db(std::string_view name, double gain_db);
  double bus_volume_db(std::string_view name) const;
  void set_bus_muted(std::string_view name, bool muted);
  bool is_bus_muted(std::string_view name) const;

  // Without a device: mixes `frames` frames now and returns them, interleaved stereo, as the frame clock
  // would have. With a device the device mixes, and this returns nothing.
  std::vector<float> render(int frames);

 private:
  friend class AudioPlayer;

  Mixer& mixer() { return *_mixer; }

  // What a player calls; `bus` is a bus name, unknown ones fall back to "Master".
  int bus_for(std::string_view bus) const;
  void attach(VoiceId id, AudioPlayer* player);
  void detach(VoiceId id);

  void on_frame(double dt_s);
  void advance_without_device(double dt_s);
  static void device_callback(void* self, unsigned char* stream, int bytes);

  struct Attached {
    VoiceId id;
    Weak<AudioPlayer> player;
  };

  uint32_t _device = 0;
  std::unique_ptr<Mixer> _mixer;
  std::vector<Attached> _attached;
  std::vector<Attached> _feeding;    // reused each frame
  std::vector<VoiceId> _finished;    // reused each frame
  std::vector<Attached> _reporting;  // reused each frame
  std::vector<VoiceProgress> _reported;
  std::vector<float> _scratch;  // what the frame clock mixes into without a device
  double _owed_frames = 0;
};

}  // namespace qv::audio

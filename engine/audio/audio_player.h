// AudioPlayer: what the players of PCM clips and MP3 streams share: a volume, a bus, play and stop, and the
// `finished` signal.
//
// A player is a node so that it can live among a screen's children and be found by name, but it does not
// follow the tree: it plays on while the tree is paused, and out of any tree too. It plays through the audio
// server it was made with; one made while no server exists stays silent and never starts.
#pragma once

#include <string>

#include "engine/audio/mixer.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"

namespace qv::audio {

class AudioServer;

class AudioPlayer : public Node {
 public:
  ~AudioPlayer() override;

  // Loudness in dB over the sound's own level (0 by default); takes effect at once, also while playing.
  void set_volume_db(double gain_db);
  double volume_db() const { return _volume_db; }
  // How fast the sound plays, and so how high: 1 as recorded (the default), 0.96 a little slower and lower.
  // Clamped to 0.25..4; takes effect at once, also while playing. Durations and positions stay in seconds of
  // the sound itself.
  void set_pitch_scale(double pitch);
  double pitch_scale() const { return _pitch; }
  // A looping player starts over at the sound's end with no gap and never finishes by itself; stop() ends it.
  // Takes effect at once: turned off while playing, the sound ends at the end of the pass it plays.
  void set_looping(bool looping);
  bool is_looping() const { return _looping; }
  // The bus it plays through, "Master" by default; an unknown name plays through "Master".
  void set_bus(std::string name);
  const std::string& bus() const { return _bus; }

  // Plays from the start, cutting whatever this player was playing (without `finished` for that).
  virtual void play() = 0;
  // Silences it at once; `finished` is not emitted.
  void stop();
  // True from play() until the sound has ended or been stopped. The end is taken over on the next frame.
  bool is_playing() const;
  // Seconds of the sound played since the last play() (every pass of a loop counted); where it stopped, or
  // the whole length once finished.
  double position_s() const;

  AudioServer* server() const { return _server.get(); }

  // Emitted on the main thread in the first frame after the sound played to its end.
  Signal<> finished;

 protected:
  AudioPlayer(std::string name, AudioServer* server);

  // The server's mixer, or null without a server; what a subclass starts its voice on, with gain() and
  // bus_index().
  Mixer* mixer() const;
  float gain() const { return db_to_gain(_volume_db); }
  int bus_index() const;
  // Subclasses start a voice of their own and hand it here (0 when none could start); what played before is
  // cut.
  void begin(VoiceId voice);
  // Tells a subclass that looping was turned on or off.
  virtual void looping_changed() {}
  VoiceId voice() const { return _voice; }
  // Once a frame while playing, before the mix: a stream tops up its voice here.
  virtual void feed() {}
  // The frames the voice played, as last seen (clip samples, or mix-rate frames for a stream).
  int64_t played_frames() const;

 private:
  friend class AudioServer;
  void end(const VoiceProgress& last);
  void release_voice();

  Weak<AudioServer> _server;
  VoiceId _voice = 0;
  double _volume_db = 0;
  double _pitch = 1;
  bool _looping = false;
  std::string _bus;
  VoiceProgress _last;  // what the voice had played when it ended or was stopped
};

}  // namespace qv::audio

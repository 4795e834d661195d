// Sfx: the app's interface sounds, synthesised from recipes of tones instead of shipped as files.
//
// Each of eight sounds is named by its sound id ("tap", "pop", "back", "chime", "unlock", "tada", "oops",
// "coin"); any other id plays nothing, on purpose: there is no error or buzz sound. A clip is rendered the
// first time its id is needed and kept for the node's life, and plays through a pool of POOL players, so at
// most that many sound at once and the next one cuts the oldest.
//
// The shell makes one Sfx as its own child; screens reach it only through the static calls tap() and say(),
// which do nothing while there is none. The mute switch lives in "audio.cfg" in the user-data folder.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/pcm_clip.h"
#include "engine/core/node.h"

namespace qv::audio {
class PcmPlayer;
}

namespace qavrin {

class Sfx : public qv::Node {
 public:
  static constexpr int RATE = 22050;  // of every clip, in samples per second
  static constexpr int POOL = 6;      // players, so sounds at once
  static constexpr std::size_t EVENTS_KEPT = 40;
  static constexpr double PLAYER_VOLUME_DB = -4.0;
  static constexpr std::string_view AUDIO_FILE = "audio.cfg";

  // The note table, in hertz.
  struct Note {
    std::string_view name;
    double hz;
  };
  static constexpr std::array<Note, 8> N = {{
      {"C5", 523.25},
      {"D5", 587.33},
      {"E5", 659.25},
      {"G5", 783.99},
      {"A5", 880.0},
      {"C6", 1046.5},
      {"E6", 1318.5},
      {"G6", 1568.0},
  }};

  Sfx();
  ~Sfx() override;

  // The Sfx that most recently joined the scene tree and is still in it, or null.
  static Sfx* inst();
  // play("tap") on inst(), if there is one.
  static void tap();
  // play(sfx_name) on inst(), if there is one.
  static void say(std::string_view sfx_name);

  // Starts the sound on the next player of the pool, cutting what that player played. Nothing while muted or
  // for an id without a recipe; every sound that starts is added to events().
  void play(std::string_view sfx_name);
  // Whether the id has a clip (rendering and caching it if needed); muting does not change the answer.
  bool has(std::string_view sfx_name);
  // The id's clip: cached, or rendered now and cached; null for an id without a recipe.
  std::shared_ptr<const qv::audio::PcmClip> stream(std::string_view sfx_name);

  bool muted() const { return _muted; }
  // Writes "audio.cfg" at once. Sounds already playing go on to their end.
  void set_muted(bool m);

  // The ids played, oldest first; the last EVENTS_KEPT of them.
  const std::deque<std::string>& events() const { return _events; }

 protected:
  void enter_tree() override;
  void exit_tree() override;

 private:
  void read_muted();

  bool _muted = false;
  std::deque<std::string> _events;
  std::map<std::string, std::shared_ptr<const qv::audio::PcmClip>, std::less<>> _clips;
  std::vector<qv::audio::PcmPlayer*> _players;  // own children
  int _next_player = 0;
};

}  // namespace qavrin

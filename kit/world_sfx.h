// WorldSfx: an island world's sound bank. For each sound id it loads up to MAX_VARIANTS MP3 variants (the
// release's roles "v1" to "v8") through the live client, one file at a time after setup() returns, and plays
// a random one of them, never the same one twice in a row, at a slightly random pitch. It turns the hero's
// steps and landings and a camera under water into sounds.
//
// A sound asked for before its id has loaded is silent: the bank fills while the world runs. Every sound
// plays on one of POOL players, taken in turn, and the underwater loop on one more; no player is made or
// freed after setup.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/task.h"
#include "kit/live.h"

namespace qv::audio {
class Mp3Player;
}

namespace qavrin {

class WorldSfx : public qv::Node {
 public:
  static constexpr int POOL = 6;
  static constexpr int MAX_VARIANTS = 8;
  static constexpr double UNDERWATER_DB = -8.0;
  static constexpr double PITCH_MIN = 0.96;
  static constexpr double PITCH_MAX = 1.04;
  // Landings softer than this (m/s) make no sound.
  static constexpr float LAND_MIN_IMPACT = 1.5f;
  static constexpr std::string_view UNDERWATER = "sfx/underwater";
  static constexpr std::size_t PLAYED_KEPT = 32;

  // What one play started, for the world's harness and tests.
  struct Played {
    std::string id;
    int variant = 0;  // index into the id's variants
    double gain_db = 0.0;
    double pitch = 1.0;
  };

  // Named "Sfx".
  WorldSfx();
  ~WorldSfx() override;

  // Makes the players and starts loading `ids` in order; returns at once. A second call is ignored.
  void setup(Live* live, std::vector<std::string> ids);
  // Whether at least one variant of `id` has loaded.
  bool has(std::string_view id) const;
  // A random variant of `id` at gain_db with a random pitch; nothing for an id not in the bank.
  void play(std::string_view id, double gain_db = 0.0);

  // A step on `surface` ("sand", "wetsand" or a wading surface) of strength speed_k (0 to 1.4).
  void step(std::string_view surface, float speed_k);
  // A landing at `impact` m/s, in water or on `surface`.
  void land(std::string_view surface, float impact, bool in_water);
  void splash(int size);
  // Starts or stops the underwater loop; nothing without the id in the bank.
  void set_underwater(bool on);

  // Amplitude ratio to decibels.
  static double to_db(double ratio);

  int loaded_count() const { return _loaded_count; }
  const std::vector<std::string>& wanted() const { return _wanted; }
  int variant_count(std::string_view id) const;
  // The MP3 bytes of an id's loaded variants, in role order; empty for an id not in the bank.
  std::span<const std::string> variants(std::string_view id) const;
  // Whether the load of every wanted id has ended.
  bool is_loaded() const { return _load_done; }
  bool is_underwater() const;
  const std::deque<Played>& played() const { return _played; }
  qv::audio::Mp3Player* pool_player(int i) const { return _players[static_cast<std::size_t>(i)]; }
  qv::audio::Mp3Player* underwater_player() const { return _underwater; }
  void set_seed(std::uint32_t seed) { _rng.seed(seed); }

  std::string log_tag() const override { return "sfx"; }

 private:
  qv::Task<void> load();

  qv::Weak<Live> _live;
  std::vector<std::string> _wanted;
  std::map<std::string, std::vector<std::string>, std::less<>> _bank;  // id -> MP3 bytes of each variant
  std::map<std::string, int, std::less<>> _last;                       // id -> variant played last
  int _loaded_count = 0;
  bool _set_up = false;
  bool _load_done = false;
  // The loop was started and not stopped since (it never ends by itself).
  bool _underwater_on = false;
  std::vector<qv::audio::Mp3Player*> _players;  // own children
  qv::audio::Mp3Player* _underwater = nullptr;  // own child
  int _next = 0;
  std::deque<Played> _played;
  std::mt19937 _rng{0x51d};
};

}  // namespace qavrin

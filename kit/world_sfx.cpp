/*
 * Fills a bank of MP3 variants for each sound id and plays from it. setup() makes the players and
 * starts load(), which puts an id in the bank only when its last variant has been tried, so
 * playback finds either nothing or a finished list. step(), land() and splash() turn their input
 * into an id and a gain for play(), which picks a variant, takes the next pool player and records
 * the play. The underwater loop goes past that path, with a player and a flag of its own.
 */
#include "kit/world_sfx.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/audio/mp3_decoder.h"
#include "engine/audio/mp3_player.h"

namespace qavrin {

namespace {

bool is_sand(std::string_view surface) {
  return surface == "sand" || surface == "wetsand";
}

bool is_wading(std::string_view surface) {
  return surface == "wadeankle" || surface == "wadeknee" || surface == "wadewaist";
}

}  // namespace

WorldSfx::WorldSfx() : Node("Sfx") {}

WorldSfx::~WorldSfx() = default;

// A ratio of 1 is 0 dB and 0.5 about -6 dB. The ratio must be above 0: log10 gives minus infinity
// at 0 and NaN below it.
double WorldSfx::to_db(double ratio) {
  return 20.0 * std::log10(ratio);
}

void WorldSfx::setup(Live* live, std::vector<std::string> ids) {
  if (_set_up) return;
  _set_up = true;
  _live = qv::Weak<Live>(live);
  _wanted = std::move(ids);
  for (int i = 0; i < POOL; ++i)
    _players.push_back(add_child(std::make_unique<qv::audio::Mp3Player>("Player" + std::to_string(i))));
  _underwater = add_child(std::make_unique<qv::audio::Mp3Player>("Underwater"));
  _underwater->set_volume_db(UNDERWATER_DB);
  _underwater->set_looping(true);
  // Not awaited: the bank fills while the world runs.
  load();
}

qv::Task<void> WorldSfx::load() {
  for (const std::string& id : _wanted) {
    std::vector<std::string> variants;
    for (int n = 1; n <= MAX_VARIANTS; ++n) {
      // The client may be freed while a download is awaited, so the weak handle is tested before
      // each use. Once it is gone the remaining ids end at once and the load still finishes.
      if (!_live) break;
      const std::vector<std::string> roles = {fmt::format("v{}", n)};
      std::string url = _live->url(id, roles);
      // A release offers its variants from "v1" up without gaps; the first missing role ends the id.
      if (url.empty()) break;
      qv::Task<std::string> fetch = _live->fetch_file(std::move(url));
      std::string bytes = co_await std::move(fetch);
      // A failed download is passed over, so an index need not match its role: with v2 failed,
      // index 1 holds v3.
      if (bytes.empty()) continue;
      // Bytes that hold no playable MP3 frame are skipped like a failed download.
      if (!qv::audio::Mp3Decoder::open_bytes(bytes)) continue;
      variants.push_back(std::move(bytes));
    }
    // A bank entry has at least one variant; the random pick in play() and front() in
    // set_underwater() rely on it.
    if (variants.empty()) continue;
    _bank[id] = std::move(variants);
    ++_loaded_count;
  }
  _load_done = true;
}

bool WorldSfx::has(std::string_view id) const {
  return _bank.find(id) != _bank.end();
}

int WorldSfx::variant_count(std::string_view id) const {
  auto it = _bank.find(id);
  return it == _bank.end() ? 0 : static_cast<int>(it->second.size());
}

std::span<const std::string> WorldSfx::variants(std::string_view id) const {
  auto it = _bank.find(id);
  if (it == _bank.end()) return {};
  return it->second;
}

void WorldSfx::play(std::string_view id, double gain_db) {
  auto it = _bank.find(id);
  if (it == _bank.end() || _players.empty()) return;
  const int count = static_cast<int>(it->second.size());
  int pick = std::uniform_int_distribution<int>(0, count - 1)(_rng);
  auto last = _last.find(id);
  // A repeat moves on to the next variant: of three, 2 drawn after 2 becomes 0. Two variants
  // therefore alternate.
  if (count > 1 && last != _last.end() && last->second == pick) pick = (pick + 1) % count;
  if (last == _last.end()) {
    _last.emplace(std::string(id), pick);
  } else {
    last->second = pick;
  }
  const double pitch = std::uniform_real_distribution<double>(PITCH_MIN, PITCH_MAX)(_rng);

  qv::audio::Mp3Player* player = _players[static_cast<std::size_t>(_next)];
  _next = (_next + 1) % POOL;
  // The player may still be sounding its play from POOL turns ago; that sound is cut off.
  player->stop();
  if (player->open_bytes(it->second[static_cast<std::size_t>(pick)])) {
    player->set_volume_db(gain_db);
    player->set_pitch_scale(pitch);
    player->play();
  }
  _played.push_back({std::string(id), pick, gain_db, pitch});
  if (_played.size() > PLAYED_KEPT) _played.pop_front();
}

void WorldSfx::step(std::string_view surface, float speed_k) {
  // A speed_k of 0 gives 0.35, about -9.1 dB; 1.4 gives 1.05, held at 1, so 0 dB.
  const double gain = to_db(std::clamp(0.35 + 0.5 * speed_k, 0.1, 1.0));
  if (is_sand(surface)) {
    play(fmt::format("sfx/step-{}", surface), gain);
  } else if (is_wading(surface)) {
    play("sfx/splash-1", gain - 6.0);
  }
}

void WorldSfx::land(std::string_view surface, float impact, bool in_water) {
  // Written as a negation so that a NaN impact is refused too.
  if (!(impact >= LAND_MIN_IMPACT)) return;
  if (in_water) {
    const int size = impact < 3.0f ? 1 : impact < 5.5f ? 2 : impact < 8.0f ? 3 : 4;
    play(fmt::format("sfx/splash-{}", size), to_db(std::clamp(0.4 + impact / 10.0, 0.2, 1.0)));
  } else if (is_sand(surface)) {
    play(fmt::format("sfx/land-{}", surface), to_db(std::clamp(0.3 + impact / 8.0, 0.2, 1.0)));
  }
}

void WorldSfx::splash(int size) {
  // A size below 0 would ask for a negative gain ratio: it plays as the smallest splash.
  const int s = std::max(size, 0);
  // The sound number stops at 4 but the gain does not: size 6 plays splash-4 at ratio 1.4, about
  // +2.9 dB.
  play(fmt::format("sfx/splash-{}", std::clamp(s + 1, 1, 4)), to_db(0.5 + 0.15 * s));
}

bool WorldSfx::is_underwater() const {
  return _underwater_on;
}

void WorldSfx::set_underwater(bool on) {
  auto it = _bank.find(UNDERWATER);
  // A call before the id has loaded leaves the flag off, so a later call can still start the loop.
  if (it == _bank.end() || !_underwater) return;
  if (on && !_underwater_on) {
    _underwater_on = true;
    if (_underwater->open_bytes(it->second.front())) _underwater->play();
  } else if (!on && _underwater_on) {
    _underwater_on = false;
    _underwater->stop();
  }
}

}  // namespace qavrin

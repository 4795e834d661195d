/*
 * Synthesises short sound effects from tables of tones and plays them through a rotating pool of
 * players. say() finds the one registered node and calls play(), which asks stream() for the clip;
 * stream() renders it on first use and keeps it for later. The players are made in enter_tree(),
 * so play() does nothing before the node has joined a tree. The mute switch is read from the
 * user's file on joining and written back whenever it is set.
 */
#include "kit/sfx.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "engine/audio/pcm_player.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/io/config_file.h"
#include "engine/io/user_data.h"

namespace qavrin {

// Never defined: a recipe that names a note missing from N calls it while compiling, which fails the build.
double note_missing_from_N();

namespace {

using qv::audio::PcmClip;

// Both set_muted() and read_muted() use this pair; changing it would orphan a saved choice.
constexpr std::string_view SECTION = "a";
constexpr std::string_view KEY = "muted";

constexpr double TAIL_S = 0.02;   // of silence after the last tone
constexpr double RISE_S = 0.012;  // of each tone's attack
// Must stay above zero: the envelope moves by powers of FLOOR / peak, which cannot start from or
// climb out of 0.
constexpr double FLOOR = 0.0001;  // the envelope's level at a tone's start and end
constexpr double MIN_FALL_S = 0.001;
// Scales the mix to 16 bits: a peak of 0.2 becomes about 10485, and a sum beyond 0.625 is clipped.
constexpr double GAIN = 32767 * 1.6;

qv::Weak<Sfx> g_inst;

enum class Wave { Sine, Triangle };

// The pitch glides from f0_hz to f1_hz and is steady when they are equal. Both frequencies and the
// peak must be above zero, since f0_hz and the peak are divisors and the glide is a power of their
// ratio.
struct Tone {
  double start_s;
  double f0_hz;
  double f1_hz;
  double duration_s;
  Wave wave;
  double peak;
};

consteval double hz(std::string_view note) {
  for (const Sfx::Note& n : Sfx::N) {
    if (n.name == note) return n.hz;
  }
  return note_missing_from_N();
}

consteval Tone sine(double start_s, double f0_hz, double f1_hz, double duration_s, double peak) {
  return {start_s, f0_hz, f1_hz, duration_s, Wave::Sine, peak};
}

consteval Tone triangle(double start_s, std::string_view note, double duration_s, double peak) {
  return {start_s, hz(note), hz(note), duration_s, Wave::Triangle, peak};
}

constexpr Tone TAP[] = {sine(0, 660, 660, 0.06, 0.12)};
constexpr Tone POP[] = {sine(0, 420, 840, 0.1, 0.2)};
constexpr Tone BACK[] = {sine(0, 520, 380, 0.12, 0.14)};
constexpr Tone CHIME[] = {
    triangle(0, "C5", 0.18, 0.15),
    triangle(0.08, "E5", 0.18, 0.15),
    triangle(0.16, "G5", 0.26, 0.15),
};
constexpr Tone UNLOCK[] = {
    triangle(0, "C5", 0.22, 0.16),    triangle(0.09, "E5", 0.22, 0.16), triangle(0.18, "G5", 0.22, 0.16),
    triangle(0.27, "C6", 0.22, 0.16), triangle(0.36, "E6", 0.22, 0.16),
};
constexpr Tone TADA[] = {
    triangle(0, "C5", 0.5, 0.12),    triangle(0, "E5", 0.5, 0.12),    triangle(0, "G5", 0.5, 0.12),
    triangle(0.28, "G5", 0.7, 0.13), triangle(0.28, "C6", 0.7, 0.13), triangle(0.28, "E6", 0.7, 0.13),
};
constexpr Tone OOPS[] = {sine(0, 300, 260, 0.14, 0.1)};
constexpr Tone COIN[] = {triangle(0, "E6", 0.07, 0.12), triangle(0.06, "G6", 0.16, 0.12)};

// The span owns nothing; it points into the constexpr arrays above, which live as long as the
// program.
struct Recipe {
  std::string_view id;
  std::span<const Tone> tones;
};

constexpr Recipe RECIPES[] = {
    {"tap", TAP},       {"pop", POP},   {"back", BACK}, {"chime", CHIME},
    {"unlock", UNLOCK}, {"tada", TADA}, {"oops", OOPS}, {"coin", COIN},
};

std::span<const Tone> recipe(std::string_view id) {
  for (const Recipe& r : RECIPES) {
    if (r.id == id) return r.tones;
  }
  return {};
}

// NOTE: every time is turned into whole samples once, by rounding, and all lengths are sums of those counts.
// Truncating "seconds × RATE" instead would lose a sample wherever the decimal seconds are not exact in
// binary (0.12 + 0.02 gives 3086.99... samples), so clips would come out a sample short of what their recipes
// mean.
int64_t to_samples(double seconds) {
  return std::lround(seconds * Sfx::RATE);
}

// The triangle runs from -1 at cycle 0 through 0 at 0.25 to 1 at 0.5 and back; the sine starts at
// 0.
double wave_at(Wave wave, double cycles) {
  if (wave == Wave::Sine) return std::sin(2 * std::numbers::pi * cycles);
  return 4 * std::abs(cycles - std::floor(cycles + 0.5)) - 1;
}

// Rises from FLOOR to peak over RISE_S, then falls back to FLOOR at the tone's end, both
// exponentially. With a peak of 0.2, halfway up the attack gives sqrt(0.0001 * 0.2), about 0.0045.
// MIN_FALL_S keeps the divisor positive for a tone no longer than its attack.
double envelope(double s, double duration_s, double peak) {
  if (s < RISE_S) return peak * std::pow(FLOOR / peak, 1 - s / RISE_S);
  return peak * std::pow(FLOOR / peak, (s - RISE_S) / std::max(duration_s - RISE_S, MIN_FALL_S));
}

// Finds the length first, then adds the tones into one buffer, so overlapping ones sum. The latest
// end counts, not the last tone in the table.
std::shared_ptr<const PcmClip> render(std::span<const Tone> tones) {
  int64_t end = 0;
  for (const Tone& t : tones)
    end = std::max(end, to_samples(t.start_s) + to_samples(t.duration_s));
  std::vector<double> mix(static_cast<size_t>(end + to_samples(TAIL_S)), 0.0);

  for (const Tone& t : tones) {
    const int64_t first = to_samples(t.start_s);
    const int64_t count = to_samples(t.duration_s);
    // Taken from the rounded count, so the envelope's fall ends where the samples do.
    const double duration_s = static_cast<double>(count) / Sfx::RATE;
    double cycles = 0;
    for (int64_t i = 0; i < count; ++i) {
      // The glide is even in pitch, not in hertz: halfway from 420 to 840 it is at about 594.
      const double f = t.f0_hz * std::pow(t.f1_hz / t.f0_hz, static_cast<double>(i) / count);
      // The phase is summed sample by sample, which keeps the wave unbroken while f changes; f
      // times the elapsed time would bend the pitch.
      cycles += f / Sfx::RATE;
      const double s = static_cast<double>(i) / Sfx::RATE;
      const auto at = static_cast<size_t>(first + i);
      if (at < mix.size()) mix[at] += wave_at(t.wave, cycles) * envelope(s, duration_s, t.peak);
    }
  }

  auto clip = std::make_shared<PcmClip>();
  clip->rate_hz = Sfx::RATE;
  clip->samples.reserve(mix.size());
  // The clamp has to come before the cast, because converting a double outside the range of
  // int16_t is undefined.
  for (double v : mix)
    clip->samples.push_back(static_cast<int16_t>(std::clamp(std::trunc(v * GAIN), -32768.0, 32767.0)));
  return clip;
}

}  // namespace

Sfx::Sfx() : Node("Sfx") {}

Sfx::~Sfx() = default;

Sfx* Sfx::inst() {
  return g_inst.get();
}

void Sfx::tap() {
  say("tap");
}

void Sfx::say(std::string_view sfx_name) {
  if (Sfx* sfx = inst()) sfx->play(sfx_name);
}

void Sfx::play(std::string_view sfx_name) {
  if (_muted || _players.empty()) return;
  std::shared_ptr<const PcmClip> clip = stream(sfx_name);
  if (!clip) return;
  // Players are taken in turn, even one still sounding, so the oldest use gives way. An unknown
  // name has returned by now and uses up no turn.
  qv::audio::PcmPlayer* player = _players[static_cast<size_t>(_next_player)];
  _next_player = (_next_player + 1) % POOL;
  player->set_clip(std::move(clip));
  player->play();
  if (!player->is_playing()) return;  // no audio server
  // Only sounds that really started are recorded, and the oldest drop out beyond EVENTS_KEPT.
  _events.emplace_back(sfx_name);
  while (_events.size() > EVENTS_KEPT)
    _events.pop_front();
}

// Asking renders and caches the clip, so a later play() of that name finds it ready.
bool Sfx::has(std::string_view sfx_name) {
  return stream(sfx_name) != nullptr;
}

// The cache and the players share one clip. An unknown name gives null and is not cached.
std::shared_ptr<const PcmClip> Sfx::stream(std::string_view sfx_name) {
  if (auto it = _clips.find(sfx_name); it != _clips.end()) return it->second;
  std::span<const Tone> tones = recipe(sfx_name);
  if (tones.empty()) return nullptr;
  auto clip = render(tones);
  _clips.emplace(std::string(sfx_name), clip);
  return clip;
}

void Sfx::set_muted(bool m) {
  _muted = m;
  // Starts empty rather than loaded, so what is saved holds this one value alone.
  qv::io::ConfigFile file;
  file.set_value(SECTION, KEY, m);
  // The switch holds for this run even when it cannot be kept.
  if (auto saved = file.save(qv::io::user_path(AUDIO_FILE)); !saved)
    qv::log_warning("sfx", "מצב ההשתקה לא נשמר: {}", saved.error().message);
}

void Sfx::read_muted() {
  _muted = false;
  qv::io::ConfigFile file;
  if (!file.load(qv::io::user_path(AUDIO_FILE))) return;  // missing or unreadable: sounds on
  const qv::Json value = file.get_value(SECTION, KEY, false);
  // Only a true boolean mutes; a value of another type, such as the text "true", leaves the sounds
  // on.
  _muted = value.is_boolean() && value.get<bool>();
}

void Sfx::enter_tree() {
  // The latest node to join takes over as the instance.
  g_inst = this;
  set_name("Sfx");
  read_muted();
  if (!_players.empty()) return;  // made once; a node that rejoins keeps its pool
  for (int i = 0; i < POOL; ++i) {
    auto* player = add_child(std::make_unique<qv::audio::PcmPlayer>("Player" + std::to_string(i)));
    player->set_volume_db(PLAYER_VOLUME_DB);
    _players.push_back(player);
  }
}

void Sfx::exit_tree() {
  // A node that has already been replaced as the instance must not clear its successor.
  if (g_inst == this) g_inst.reset();
}

}  // namespace qavrin

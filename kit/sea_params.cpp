/*
 * Validates a JSON description of the sea's look and waves and turns it into a normalised JSON
 * result. Small helpers each read one kind of value and return nothing when it is unfit, and
 * parse() turns that into a refusal with a message. Sections are checked in a fixed order and the
 * first failure ends the parse, so a caller gets either the whole result or one error. Absent
 * sections are accepted; present ones must be valid.
 */
#include "kit/sea_params.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qavrin::SeaParams {

namespace {

// Slack for rounding in the sums: in doubles 0.05 + 0.1 comes out slightly above 0.15, and a set
// exactly at a limit should still pass.
constexpr double TOLERANCE = 1e-9;
constexpr double TWO_PI = 6.283185307179586;
// A direction shorter than this has no heading worth keeping; normalising it would magnify noise.
constexpr double MIN_DIR_LENGTH = 1e-6;

// Answers for a bad field of a wave, p included, though p's range is not listed. The ranges repeat
// the literals in parse(), so change both together.
const char* const WAVE_RANGE = "גל מחוץ לטווח (dir -1..1, lambda 3..30, a 0..0.1, q 0..4)";

// A JSON number (integer, unsigned or real, never a bool), finite and within [low, high], as a real.
// Reading every kind through double means a huge unsigned never wraps into a small or negative integer.
std::optional<double> number_in(const qv::Json& value, double low, double high) {
  if (!value.is_number()) return std::nullopt;
  double v = value.get<double>();
  if (!std::isfinite(v) || v < low || v > high) return std::nullopt;
  return v;
}

// The pointer refers into the object and lasts only as long as it does. A key present with a JSON
// null gives a non-null pointer, so it is checked as a value and not treated as absent.
const qv::Json* member(const qv::Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Accepts exactly '#' and six hex digits of either case: "#1a2B3c" becomes 0x1a2b3c, or 1715004.
// Six digits fit in an int without overflow.
std::optional<int> hex_color(const qv::Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  int rgb = 0;
  for (std::size_t k = 1; k < 7; ++k) {
    char c = s[k];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return std::nullopt;
    rgb = rgb * 16 + digit;
  }
  return rgb;
}

qv::Json refuse(std::string message) {
  return {{"ok", false}, {"error", std::move(message)}};
}

}  // namespace

qv::Json parse(const qv::Json& d) {
  if (!d.is_object()) return refuse("לא אובייקט");
  const qv::Json* v = member(d, "v");
  // The range 1 to 1 accepts 1 and 1.0, but neither the string "1" nor true.
  if (!v || !number_in(*v, 1, 1)) return refuse("גרסת קובץ לא מוכרת");

  // Receives only the keys that the input gave, so a caller can tell a missing setting from a set
  // one.
  qv::Json look = qv::Json::object();
  if (const qv::Json* colors = member(d, "colors")) {
    if (!colors->is_object()) return refuse("colors לא אובייקט");
    qv::Json out = qv::Json::object();
    // Keys outside this list are ignored without an error.
    for (const char* key : {"shallow", "turq", "blue", "deep", "sky"}) {
      const qv::Json* c = member(*colors, key);
      if (!c) continue;
      auto rgb = hex_color(*c);
      if (!rgb) return refuse(fmt::format("colors.{} לא #rrggbb", key));
      out[key] = *rgb;
    }
    look["colors"] = std::move(out);
  }
  if (const qv::Json* depth = member(d, "depth")) {
    if (!depth->is_object()) return refuse("depth לא אובייקט");
    qv::Json out = qv::Json::object();
    for (const char* key : {"turq", "blue", "deep"}) {
      const qv::Json* band = member(*depth, key);
      if (!band) continue;
      // Both stay empty for a value that is not an array or is too short, so the one check below
      // covers shape, range and order. Equal ends such as [5, 5] are refused, and elements after
      // the second are ignored.
      std::optional<double> low, high;
      if (band->is_array() && band->size() >= 2) {
        low = number_in((*band)[0], 0, 40);
        high = number_in((*band)[1], 0, 40);
      }
      if (!low || !high || !(*low < *high))
        return refuse(fmt::format("depth.{} חייב [קטן, גדול] בין 0 ל-40", key));
      out[key] = qv::Json::array({*low, *high});
    }
    look["depth"] = std::move(out);
  }
  struct Strength {
    const char* key;
    double high;
    const char* message;
  };
  for (const Strength& s :
       {Strength{"foam", 3, "foam מחוץ ל-0..3"}, Strength{"ripple", 3, "ripple מחוץ ל-0..3"},
        Strength{"caustics", 2, "caustics מחוץ ל-0..2"}}) {
    const qv::Json* value = member(d, s.key);
    if (!value) continue;
    auto number = number_in(*value, 0, s.high);
    if (!number) return refuse(s.message);
    look[s.key] = *number;
  }
  if (const qv::Json* swash = member(d, "swash")) {
    if (!swash->is_object()) return refuse("swash לא אובייקט");
    // The input nests these under swash, while the result holds them flat in look under look_key.
    struct Field {
      const char* key;
      const char* look_key;
      double low, high;
      const char* message;
    };
    for (const Field& f : {Field{"spread", "swash_spread", 0.5, 16, "swash.spread מחוץ ל-0.5..16"},
                           Field{"periodS", "swash_period_s", 3, 20, "swash.periodS מחוץ ל-3..20"},
                           Field{"m", "swash_m", 0.02, 0.3, "swash.m מחוץ ל-0.02..0.3"}}) {
      const qv::Json* value = member(*swash, f.key);
      if (!value) continue;
      auto number = number_in(*value, f.low, f.high);
      if (!number) return refuse(f.message);
      look[f.look_key] = *number;
    }
  }

  // Null means that no waves were given; an empty list is refused, so an array in the result has 1
  // to 6 entries.
  qv::Json waves = nullptr;
  if (const qv::Json* list = member(d, "waves")) {
    if (!list->is_array() || list->empty() || list->size() > 6) return refuse("waves חייב 1 עד 6 גלים");
    waves = qv::Json::array();
    double amp_sum = 0, steep_sum = 0;
    for (const qv::Json& wave : *list) {
      const qv::Json* dir = wave.is_object() ? member(wave, "dir") : nullptr;
      if (!dir || !dir->is_array() || dir->size() < 2) return refuse("גל בלי dir");
      auto dx = number_in((*dir)[0], -1, 1);
      auto dz = number_in((*dir)[1], -1, 1);
      // Gives nothing for a missing key as well as for a bad value, which makes lambda, a and q
      // required.
      auto field = [&](const char* key, double low, double high) -> std::optional<double> {
        const qv::Json* value = member(wave, key);
        return value ? number_in(*value, low, high) : std::nullopt;
      };
      auto lambda = field("lambda", 3, 30);
      auto a = field("a", 0, 0.1);
      auto q = field("q", 0, 4);
      std::optional<double> p = 0.0;
      // p may be left out and is then 0, but a p that is present and unfit empties the optional
      // and refuses the wave.
      if (member(wave, "p")) p = field("p", -100, 100);
      // The direction is only checked for length; dx and dz are passed on as given, not
      // normalised.
      if (!dx || !dz || std::hypot(*dx, *dz) < MIN_DIR_LENGTH || !lambda || !a || !q || !p)
        return refuse(WAVE_RANGE);
      amp_sum += *a;
      // Steepness is q times the wave number 2π/lambda times the amplitude: q 2, a 0.05 and lambda
      // 10 add about 0.063.
      steep_sum += *q * TWO_PI * *a / *lambda;
      waves.push_back({{"dx", *dx}, {"dz", *dz}, {"lambda", *lambda}, {"a", *a}, {"q", *q}, {"p", *p}});
    }
    // Waves that pass one by one can still be too much together: two amplitudes of 0.1 sum to 0.2.
    // The limits in the two messages are separate literals, to be kept in step with the constants.
    if (amp_sum > SEA_MAX_AMP_SUM + TOLERANCE)
      return refuse(fmt::format("סכום המשרעות {:.3f} מעל {}", amp_sum, "0.15"));
    if (steep_sum > SEA_MAX_STEEP_SUM + TOLERANCE)
      return refuse(fmt::format("סכום התלילות {:.3f} מעל {}", steep_sum, "0.7"));
  }
  return {{"ok", true}, {"look", std::move(look)}, {"waves", std::move(waves)}};
}

}  // namespace qavrin::SeaParams

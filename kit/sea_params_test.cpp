/*
 * Sends sea descriptions as JSON text through the engine's reader and then the validator, and
 * checks the object that comes back. Going by way of text matters: 1.0, true and
 * 18446744073709551615 reach the validator typed as the reader types them. A table of refused
 * descriptions pins each message in full; the tests after it take accepted descriptions and check
 * the look, the wave list and the limits on the wave sums. The tests share no state, so they can
 * run in any order.
 */
#include "kit/sea_params.h"

#include <gtest/gtest.h>

#include "engine/io/json_util.h"

namespace qavrin {
namespace {

// A literal that is not JSON marks the test failed and prints itself, then a default Json goes to
// the validator, so an empty result is never dereferenced and the table loop carries on with its
// next row.
qv::Json parse_text(const char* text) {
  auto json = qv::io::parse_json(text);
  EXPECT_TRUE(json.has_value()) << text;
  return SeaParams::parse(json ? *json : qv::Json());
}

// One text serves for many faults inside a wave whose dir has two entries: a zero or near-zero
// direction, a missing a, a value past its limit, a p that is null or 101.
const char* const WAVE_RANGE = "גל מחוץ לטווח (dir -1..1, lambda 3..30, a 0..0.1, q 0..4)";

// The rows also pin which fault counts as first. With sky and shallow both bad, shallow is named
// though sky is written before it, so the order is not that of the text. Amplitudes come before
// steepness: two waves of a 0.05 sum to 0.10 and pass, then fail on 2 * 4 * 2*pi * 0.05 / 3 =
// 0.838.
TEST(SeaParams, RefusesWithTheFirstFaultsMessage) {
  struct Case {
    const char* description;
    const char* message;
  } cases[] = {
      {"[]", "לא אובייקט"},
      {"\"sea\"", "לא אובייקט"},
      {"{}", "גרסת קובץ לא מוכרת"},
      {R"({"v": "1"})", "גרסת קובץ לא מוכרת"},
      {R"({"v": 1.5})", "גרסת קובץ לא מוכרת"},
      {R"({"v": true})", "גרסת קובץ לא מוכרת"},
      {R"({"v": 1, "colors": []})", "colors לא אובייקט"},
      {R"({"v": 1, "colors": {"turq": "#19c3c"}})", "colors.turq לא #rrggbb"},
      {R"({"v": 1, "colors": {"sky": "19c3c4"}})", "colors.sky לא #rrggbb"},
      {R"({"v": 1, "colors": {"deep": 1671620}})", "colors.deep לא #rrggbb"},
      {R"({"v": 1, "colors": {"blue": "#12345g"}})", "colors.blue לא #rrggbb"},
      {R"({"v": 1, "colors": {"sky": "#zzzzzz", "shallow": "#abc"}})", "colors.shallow לא #rrggbb"},
      {R"({"v": 1, "depth": 3})", "depth לא אובייקט"},
      {R"({"v": 1, "depth": {"turq": [5, 5]}})", "depth.turq חייב [קטן, גדול] בין 0 ל-40"},
      {R"({"v": 1, "depth": {"turq": [2, 1]}})", "depth.turq חייב [קטן, גדול] בין 0 ל-40"},
      {R"({"v": 1, "depth": {"turq": [3]}})", "depth.turq חייב [קטן, גדול] בין 0 ל-40"},
      {R"({"v": 1, "depth": {"turq": [-1, 2]}})", "depth.turq חייב [קטן, גדול] בין 0 ל-40"},
      {R"({"v": 1, "depth": {"deep": [4, 41]}})", "depth.deep חייב [קטן, גדול] בין 0 ל-40"},
      {R"({"v": 1, "depth": {"blue": [false, 2]}})", "depth.blue חייב [קטן, גדול] בין 0 ל-40"},
      {R"({"v": 1, "foam": 3.5})", "foam מחוץ ל-0..3"},
      {R"({"v": 1, "foam": true})", "foam מחוץ ל-0..3"},
      {R"({"v": 1, "ripple": -0.1})", "ripple מחוץ ל-0..3"},
      {R"({"v": 1, "caustics": 2.01})", "caustics מחוץ ל-0..2"},
      {R"({"v": 1, "caustics": "1"})", "caustics מחוץ ל-0..2"},
      {R"({"v": 1, "swash": 1})", "swash לא אובייקט"},
      {R"({"v": 1, "swash": {"spread": 0.4}})", "swash.spread מחוץ ל-0.5..16"},
      {R"({"v": 1, "swash": {"periodS": 21}})", "swash.periodS מחוץ ל-3..20"},
      {R"({"v": 1, "swash": {"m": 0.01}})", "swash.m מחוץ ל-0.02..0.3"},
      {R"({"v": 1, "waves": []})", "waves חייב 1 עד 6 גלים"},
      {R"({"v": 1, "waves": {}})", "waves חייב 1 עד 6 גלים"},
      {R"({"v": 1, "waves": [{},{},{},{},{},{},{}]})", "waves חייב 1 עד 6 גלים"},
      {R"({"v": 1, "waves": [3]})", "גל בלי dir"},
      {R"({"v": 1, "waves": [{"lambda": 5, "a": 0.01, "q": 1}]})", "גל בלי dir"},
      {R"({"v": 1, "waves": [{"dir": [1], "lambda": 5, "a": 0.01, "q": 1}]})", "גל בלי dir"},
      {R"({"v": 1, "waves": [{"dir": [0, 0], "lambda": 5, "a": 0.01, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1e-7, 0], "lambda": 5, "a": 0.01, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [true, 0], "lambda": 5, "a": 0.01, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1.5, 0], "lambda": 5, "a": 0.01, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 2.9, "a": 0.01, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "a": 0.2, "q": 1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "a": 0.01, "q": 4.1}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "a": 0.01, "q": 1, "p": null}]})", WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "a": 0.01, "q": 1, "p": 101}]})", WAVE_RANGE},
      // 2^64 - 1 must not wrap into -1 on its way to a range check.
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "a": 0.01, "q": 18446744073709551615}]})",
       WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 5, "a": 0.01, "q": 1, "p": -9223372036854775808}]})",
       WAVE_RANGE},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 30, "a": 0.1, "q": 0},
                             {"dir": [0, 1], "lambda": 30, "a": 0.06, "q": 0}]})",
       "סכום המשרעות 0.160 מעל 0.15"},
      // Both budgets broken: only the amplitudes are named.
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 3, "a": 0.1, "q": 4},
                             {"dir": [0, 1], "lambda": 3, "a": 0.1, "q": 4}]})",
       "סכום המשרעות 0.200 מעל 0.15"},
      {R"({"v": 1, "waves": [{"dir": [1, 0], "lambda": 3, "a": 0.05, "q": 4},
                             {"dir": [0, 1], "lambda": 3, "a": 0.05, "q": 4}]})",
       "סכום התלילות 0.838 מעל 0.7"},
  };
  for (const Case& c : cases) {
    qv::Json result = parse_text(c.description);
    EXPECT_EQ(result["ok"], false) << c.description;
    EXPECT_EQ(result["error"], c.message) << c.description;
    // The two members are ok and error; a look or wave list left in a refusal would raise the
    // count.
    EXPECT_EQ(result.size(), 2u) << "nothing partial comes back: " << c.description;
  }
}

// 1.0 passes as version 1 where 1.5 and true are refused, and an unknown member such as other is
// ignored.
TEST(SeaParams, AcceptsTheBareVersionWithAnEmptyLook) {
  for (const char* text : {R"({"v": 1})", R"({"v": 1.0, "other": [1, 2]})"}) {
    qv::Json result = parse_text(text);
    EXPECT_EQ(result["ok"], true) << text;
    // A look with nothing given is an empty object, but waves not given are null: an empty wave
    // list is itself a fault.
    EXPECT_EQ(result["look"], qv::Json::object()) << text;
    EXPECT_TRUE(result["waves"].is_null()) << text;
  }
}

// Several values sit right on a limit (depth 0 and 40, foam 0, caustics 2, spread 16, m 0.02),
// which shows that the limits themselves are accepted. The nested swash members come out flat,
// periodS as swash_period_s.
TEST(SeaParams, LookKeepsOnlyWhatWasGivenUnderItsOwnNames) {
  qv::Json result = parse_text(R"({"v": 1,
      "colors": {"shallow": "#A6E6D6", "turq": "#a6e6d6"},
      "depth": {"turq": [0, 40], "blue": [1.2, 5.5, "ignored"]},
      "foam": 0, "caustics": 2,
      "swash": {"spread": 16, "periodS": 6, "m": 0.02}})");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const qv::Json& look = result["look"];
  EXPECT_EQ(look["colors"]["shallow"], 0xa6e6d6);
  EXPECT_EQ(look["colors"]["turq"], 0xa6e6d6) << "either case";
  EXPECT_FALSE(look["colors"].contains("deep"));
  EXPECT_EQ(look["depth"]["turq"], qv::Json::array({0.0, 40.0}));
  EXPECT_EQ(look["depth"]["blue"], qv::Json::array({1.2, 5.5}));
  EXPECT_EQ(look["foam"], 0.0);
  EXPECT_EQ(look["caustics"], 2.0);
  EXPECT_FALSE(look.contains("ripple"));
  EXPECT_EQ(look["swash_spread"], 16.0);
  EXPECT_EQ(look["swash_period_s"], 6.0);
  EXPECT_EQ(look["swash_m"], 0.02);
  // A group given empty stays in the look as an empty object, unlike ripple above, which was not
  // given and has no key.
  EXPECT_EQ(parse_text(R"({"v": 1, "colors": {}, "depth": {}})")["look"],
            (qv::Json{{"colors", qv::Json::object()}, {"depth", qv::Json::object()}}));
}

// The direction [1, 1] has length 1.414 and must come back unscaled. The third entry of the second
// dir, 9, is no fault, and lambda 3, q 0 and p -100 are accepted limits.
TEST(SeaParams, WaveListKeepsTheDirectionAsGivenAndDefaultsThePhase) {
  qv::Json result = parse_text(R"({"v": 1, "waves": [
      {"dir": [1, 1], "lambda": 10, "a": 0.02, "q": 1},
      {"dir": [-0.5, 0, 9], "lambda": 3, "a": 0.01, "q": 0, "p": -100}]})");
  ASSERT_EQ(result["ok"], true) << result.dump();
  const qv::Json& waves = result["waves"];
  ASSERT_EQ(waves.size(), 2u);
  EXPECT_EQ(waves[0],
            (qv::Json{{"dx", 1.0}, {"dz", 1.0}, {"lambda", 10.0}, {"a", 0.02}, {"q", 1.0}, {"p", 0.0}}));
  EXPECT_EQ(waves[1]["dx"], -0.5);
  EXPECT_EQ(waves[1]["p"], -100.0);
}

// The amplitudes 0.06 + 0.045 + 0.03 + 0.015 come to 0.15, right on the limit, so the check must
// let the limit through and not trip on rounding. The steepness comes to about 0.256 of the
// allowed 0.7.
TEST(SeaParams, TheDefaultWavesFitTheBudgets) {
  qv::Json result = parse_text(R"({"v": 1, "waves": [
      {"dir": [0.8, 0.6], "lambda": 13.5, "a": 0.06, "q": 2.5, "p": 0.0},
      {"dir": [-0.28, 0.96], "lambda": 9.2, "a": 0.045, "q": 2.5, "p": 1.7},
      {"dir": [0.6, -0.8], "lambda": 7.0, "a": 0.03, "q": 2.5, "p": 3.1},
      {"dir": [-0.96, 0.28], "lambda": 5.6, "a": 0.015, "q": 2.5, "p": 4.4}]})");
  EXPECT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["waves"].size(), 4u);
}

}  // namespace
}  // namespace qavrin

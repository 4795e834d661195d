/*
 * Pins the promises of the JSON helpers: what parsing refuses and why, which tree it builds, how
 * merging and dumping treat keys and bad bytes, and what each coercion gives for each kind of
 * value. Most tests walk a table of inputs beside expected results, with a default picked so that
 * falling back shows. Parsed trees are compared with the library's own parse, and key order is
 * checked through dump_json, so those tests lean on both. The tests share only the constants and
 * one text builder, and can run in any order.
 */
#include "engine/io/json_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qv::io {
namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();
// The trailing underscores keep these names apart from the INT_MAX and INT_MIN macros, which the
// preprocessor would replace before the compiler saw a declaration.
constexpr int INT_MAX_ = std::numeric_limits<int>::max();
constexpr int INT_MIN_ = std::numeric_limits<int>::min();
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// The table mixes texts that end too early, stray tokens, a second value after the first, a raw
// byte that is not UTF-8 and a bad escape. Each must come back as an error whose message does not
// start with the library's own exception prefix.
TEST(ParseJson, BrokenTextGivesAReason) {
  const char* broken[] = {"",    "   ",     "{",         "{\"a\":}",  "[1,]", "nul",
                          "1 2", "{'a':1}", "\"a\xff\"", "[\"\\x\"]", "01",   "{\"a\" 1}"};
  for (const char* text : broken) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_FALSE(parsed.error().message.empty());
    EXPECT_FALSE(parsed.error().message.starts_with("[json.exception")) << parsed.error().message;
  }
  EXPECT_NE(parse_json("[1,\n 2,,]").error().message.find("line 2"), std::string::npos);
}

TEST(ParseJson, ParsesGoodTextKeepingKeyOrder) {
  auto parsed = parse_json(R"({"z":1,"a":[true,null,"שלום",1.5]})");
  // GoogleTest evaluates the streamed part only when the check fails, so error() is not called on
  // a result that holds a value.
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->begin().key(), "z");
  EXPECT_EQ((*parsed)["a"][2], "שלום");
}

TEST(ParseJson, CapsNestingAndSize) {
  JsonLimits limits;
  limits.max_depth = 8;
  // Eight brackets with a cap of 8 pass and nine fail, so the cap itself is still allowed.
  EXPECT_TRUE(parse_json("[[[[[[[[1]]]]]]]]", limits));
  auto deep = parse_json("[[[[[[[[[1]]]]]]]]]", limits);
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("deeper than 8"), std::string::npos);
  EXPECT_TRUE(parse_json(R"(["[[[[[[[[[[\"{{{{{{{{{{"])", limits)) << "brackets inside strings do not nest";
  EXPECT_FALSE(parse_json(std::string(100000, '['))) << "the default cap holds too";

  // "[10]" is exactly 4 bytes and "[100]" is 5, so the byte cap is inclusive too.
  limits.max_bytes = 4;
  EXPECT_TRUE(parse_json("[10]", limits));
  EXPECT_FALSE(parse_json("[100]", limits));
}

// `{"k0":0,"k1":1,...}` with `count` keys, every `repeat`-th of them given once more at the end.
std::string object_of_keys(int count, int repeat = 0) {
  // Needs count of at least 1, because the last character is overwritten at the end.
  // object_of_keys(3, 2) gives k0, k1, k2 with values 0, 1, 2, then k0 and k2 again with -1.
  std::string text = "{";
  for (int i = 0; i < count; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The test on repeat comes first because a step of 0 would never end the loop.
  for (int i = 0; repeat > 0 && i < count; i += repeat)
    text += "\"k" + std::to_string(i) + "\":-1,";
  // Every entry is written with a comma after it, so the last comma becomes the closing brace.
  text.back() = '}';
  return text;
}

TEST(ParseJson, CapsKeysPerObjectAndValues) {
  struct Case {
    std::string text;
    JsonLimits limits;
    const char* refusal;  // nullptr when the text is taken
  };
  // Each cap is tried at its edge and one past it. The 8-key object with repeats has 12 entries
  // but 8 distinct keys, so it passes. In the array of two objects the 9-key one is refused on its
  // own count, not on the sum of 17. The nested text holds 4 values: two objects, an array and a
  // number.
  const Case cases[] = {
      {object_of_keys(8), {.max_keys = 8}, nullptr},
      {object_of_keys(9), {.max_keys = 8}, "more than 8 keys"},
      {object_of_keys(8, 2), {.max_keys = 8}, nullptr},  // a repeated key is not one more
      {"[" + object_of_keys(8) + "," + object_of_keys(9) + "]", {.max_keys = 8}, "more than 8 keys"},
      {"[1,2,3,4]", {.max_values = 5}, nullptr},  // the array is a value too
      {"[1,2,3,4,5]", {.max_values = 5}, "more than 5 values"},
      {R"({"a":{"b":[1]}})", {.max_values = 3}, "more than 3 values"},
      {object_of_keys(5000), {}, "more than 4096 keys"},
      {object_of_keys(5000), MANIFEST_JSON_LIMITS, nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.text, c.limits);
    if (!c.refusal) {
      EXPECT_TRUE(parsed) << c.text.substr(0, 60) << ": " << parsed.error().message;
    } else {
      ASSERT_FALSE(parsed) << c.text.substr(0, 60);
      EXPECT_NE(parsed.error().message.find(c.refusal), std::string::npos) << parsed.error().message;
    }
  }
}

TEST(ParseJson, BuildsTheSameTreeAsTheLibrary) {
  // Small objects are scanned and big ones indexed: both must keep a repeated key in its first place with its
  // last value, as the library's own parse does.
  const std::string texts[] = {
      R"({"b":1,"a":2,"b":3})",
      object_of_keys(40, 3),
      "[" + object_of_keys(3000, 7) + R"(,{"x":[{"y":1,"y":{"z":null}}]},"t",-1.5,18446744073709551615])",
  };
  for (const auto& text : texts) {
    auto parsed = parse_json(text, MANIFEST_JSON_LIMITS);
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The library's parse is the reference. For the first text both must give b as 3 and then a as
    // 2: the later value in the earlier place.
    const Json expected = Json::parse(text);
    EXPECT_EQ(*parsed, expected) << text.substr(0, 60);
    EXPECT_EQ(dump_json(*parsed), dump_json(expected)) << "key order differs";
  }
}

TEST(MergeObject, OverwritesInPlaceAndAppendsNewKeysInOrder) {
  Json into = Json::parse(R"({"b":1,"a":2})");
  merge_object(into, Json::parse(R"({"c":3,"a":20,"d":4})"));
  EXPECT_EQ(dump_json(into), R"({"b":1,"a":20,"c":3,"d":4})");
  EXPECT_EQ(into["d"], 4) << "lookups still find an appended key";

  // A default-constructed value is null, so this merge must first turn it into an object.
  Json none;
  merge_object(none, Json::parse(R"({"x":1})"));
  EXPECT_EQ(dump_json(none), R"({"x":1})");
  merge_object(none, Json::array({1, 2}));
  EXPECT_EQ(dump_json(none), R"({"x":1})") << "a non-object adds nothing";

  // Many keys: a key by key merge into an ordered object would scan it for each one.
  std::string text = "{";
  for (int i = 0; i < 20000; ++i)
    text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  // 20000 keys are over the default of 4096, so that cap is raised. The 20001 values still fit the
  // default value cap.
  const Json part = parse_json(text, {.max_keys = 1u << 20}).value();
  Json big = Json::object();
  merge_object(big, part);
  // The second merge finds every key present and must overwrite, so the size stays at 20000
  // instead of doubling.
  merge_object(big, part);
  ASSERT_EQ(big.size(), 20000u);
  EXPECT_EQ(big["19999"], 19999);
}

TEST(DumpJson, NeverThrowsOnBadText) {
  // The text is built in two parts because a hex escape takes every hex digit after it: "\xffb"
  // would be read as one escape. The expected text below is split before its "b" for the same
  // reason.
  Json value = {{"name", std::string("a\xff") + "b"}, {"he", "שלום"}, {"nan", NaN}};
  EXPECT_EQ(dump_json(value),
            "{\"name\":\"a\xEF\xBF\xBD"
            "b\",\"he\":\"שלום\",\"nan\":null}");
  EXPECT_EQ(dump_json(Json::array({1}), 2), "[\n  1\n]");
}

TEST(Coercion, ToInt64ClampsAndFallsBack) {
  // The default is -1, so a fallback cannot pass for the 0 that false gives. Number texts past the
  // range clamp as numbers do, "1e999" included, while a leading plus sign makes the text
  // unreadable and gives the default.
  const std::pair<Json, std::int64_t> cases[] = {
      {42, 42},
      {-42, -42},
      {std::uint64_t(18446744073709551615ULL), I64_MAX},
      {2.9, 2},
      {-2.9, -2},
      {1e30, I64_MAX},
      {-1e30, I64_MIN},
      {9223372036854775807.0, I64_MAX},  // 2^63 as a double: one past the range
      {-9223372036854775808.0, I64_MIN},
      {INF, I64_MAX},
      {-INF, I64_MIN},
      {NaN, -1},
      {true, 1},
      {false, 0},
      {"42", 42},
      {" -7 ", -7},
      {"9223372036854775807", I64_MAX},
      {"99999999999999999999", I64_MAX},
      {"-99999999999999999999", I64_MIN},
      {"2.5", 2},
      {"1e3", 1000},
      {"1e999", I64_MAX},
      {"", -1},
      {"42abc", -1},
      {"0x10", -1},
      {"+5", -1},
      {"nan", -1},
      {"inf", -1},
      {nullptr, -1},
      {Json::array({1}), -1},
      {Json::object(), -1},
  };
  for (const auto& [json, expected] : cases)
    EXPECT_EQ(to_int64(json, -1), expected) << json.dump();
}

TEST(Coercion, ToIntClampsToInt) {
  // The first three rows stand on the edge of int and one step past it at each end. Wrapping
  // instead of clamping would turn 2147483648 into a negative number.
  const std::pair<Json, int> cases[] = {
      {2147483647, INT_MAX_},
      {2147483648LL, INT_MAX_},
      {-2147483649LL, INT_MIN_},
      {1e30, INT_MAX_},
      {-1e30, INT_MIN_},
      {"3000000000", INT_MAX_},
      {NaN, 5},
      {"x", 5},
  };
  for (const auto& [json, expected] : cases)
    EXPECT_EQ(to_int(json, 5), expected) << json.dump();
}

TEST(Coercion, ToDoubleToBoolToText) {
  EXPECT_EQ(to_double(3), 3.0);
  EXPECT_EQ(to_double(std::uint64_t(1) << 63), 9223372036854775808.0);
  EXPECT_EQ(to_double(" 2.5 "), 2.5);
  EXPECT_EQ(to_double("1e999"), INF);
  // The value is too small for a double and becomes zero. Negative zero equals 0.0, so this does
  // not check the sign.
  EXPECT_EQ(to_double("-1e-999"), 0.0);
  EXPECT_EQ(to_double(true), 1.0);
  EXPECT_EQ(to_double("nan", 7.0), 7.0);
  EXPECT_EQ(to_double("1,5", 7.0), 7.0);
  EXPECT_TRUE(std::isnan(to_double(NaN, 7.0))) << "numbers pass through as they are";
  EXPECT_EQ(to_double(nullptr, 7.0), 7.0);

  // The default here is true, so the rows that expect false prove the value was read. "1", "yes",
  // null, NaN and the array get true from the default alone, which the "1" check with a false
  // default below confirms.
  const std::pair<Json, bool> bools[] = {{true, true},  {0, false},      {-3, true},           {0.0, false},
                                         {NaN, true},   {"true", true},  {"false", false},     {"1", true},
                                         {"yes", true}, {nullptr, true}, {Json::array(), true}};
  for (const auto& [json, expected] : bools)
    EXPECT_EQ(to_bool(json, true), expected) << json.dump();
  EXPECT_FALSE(to_bool("false", true));
  EXPECT_FALSE(to_bool("1", false)) << "only \"true\" reads as true";

  // Shortest form decides between digits and exponent: 1e16 takes 5 characters as "1e+16" against
  // 17 digits, while 9007199254740992 is shorter written out. Negative zero loses its sign.
  const std::pair<Json, std::string> texts[] = {
      {"דנה", "דנה"},
      {42, "42"},
      {-42, "-42"},
      {std::uint64_t(18446744073709551615ULL), "18446744073709551615"},
      {3.0, "3"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e30, "1e+30"},
      {9007199254740992.0, "9007199254740992"},
      {1e16, "1e+16"},
      {true, "true"},
      {NaN, "?"},
      {INF, "?"},
      {nullptr, "?"},
      {Json::array({1}), "?"},
      {Json::object(), "?"},
  };
  for (const auto& [json, expected] : texts)
    EXPECT_EQ(to_text(json, "?"), expected) << json.dump();
}

TEST(GetPath, FindsValuesAndNeverThrows) {
  // In these braces a list whose items are all pairs starting with a string becomes an object.
  // {"cat", "dog"} holds plain strings, so it becomes an array, which the index steps below need.
  const Json reply = {{"user", {{"name", "דנה"}, {"age", 9}, {"pets", {"cat", "dog"}}}}, {"n", 1}};
  EXPECT_EQ(get_path(reply, "user", "name"), "דנה");
  EXPECT_EQ(get_path(reply, "user", "pets", 1), "dog");
  EXPECT_EQ(get_path(reply, "user", "pets", std::size_t(0)), "cat");
  EXPECT_EQ(to_int(get_path(reply, "user", "age")), 9);
  // Comparing addresses shows that an empty path returns the caller's own value, not a copy.
  EXPECT_EQ(&get_path(reply), &reply);

  EXPECT_TRUE(get_path(reply, "user", "missing").is_null());
  EXPECT_TRUE(get_path(reply, "user", "pets", 2).is_null());
  // A negative index is turned into NOT_AN_INDEX by the JsonKey constructor. It does not count
  // from the end.
  EXPECT_TRUE(get_path(reply, "user", "pets", -1).is_null());
  EXPECT_TRUE(get_path(reply, "user", "pets", "0").is_null()) << "a key is not an index";
  // The 0 arrives through a const int reference, so it is no null pointer constant and picks the
  // index constructor, not the one for const char*.
  EXPECT_TRUE(get_path(reply, "user", 0).is_null()) << "an index is not a key";
  EXPECT_TRUE(get_path(reply, "n", "deeper").is_null());
  // The temporary Json lives until the end of the full expression, long enough for to_int to read
  // the borrowed result.
  EXPECT_EQ(to_int(get_path(Json(), "a", "b"), 5), 5);
}

}  // namespace
}  // namespace qv::io

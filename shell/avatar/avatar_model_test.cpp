/*
 * Feeds the model me records, device copies and hub answers, and compares the choices, looks,
 * outfit records and messages that come out. Two of the tests run tables of named cases, each on a
 * fresh model, so one case cannot colour the next. The device copy is real state on disk: a
 * flush() that carries an outfit writes it, and load_me() reads it when the record brings no
 * outfit.
 */
#include "shell/avatar/avatar_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/io/files.h"
#include "engine/io/json_util.h"
#include "engine/io/user_data.h"

namespace qavrin {
namespace {

using qv::Json;

// An empty `of` stands for a hub without a stored outfit and sends load_me() to the device copy.
// `hs` sits at the top of the record, apart from any "hs" inside `human`, so a case can make the
// two disagree.
Json me_with(Json human, Json of, std::string hs = "bob") {
  return {{"t", "me"}, {"id", "k1"}, {"hs", hs}, {"prof", {{"human", human}}}, {"of", of}};
}

// A file that cannot be read comes back as empty text, so it is the caller's comparison that
// fails.
std::string device_copy() {
  return qv::io::read_file(qv::io::user_path(AvatarModel::FILE_NAME)).value_or("");
}

// The result of making the folder is dropped because the asserted write after it would fail
// without one. ASSERT_TRUE leaves only this helper on failure; the calling test runs on with the
// failure recorded.
void write_device_copy(const std::string& text) {
  (void)qv::io::make_folders(qv::io::user_path(""));
  ASSERT_TRUE(qv::io::write_file_atomic(qv::io::user_path(AvatarModel::FILE_NAME), text));
}

// Neither the human record nor the outfit names a skin or a hair colour, so both 2s are defaults.
TEST(AvatarModel, LoadsTheMeRecordsChoiceAndItsOutfitRevision) {
  AvatarModel m;
  m.load_me(me_with(Json::object(), {{"rev", 1}, {"o", {{"v", 1}, {"wd", {{"worn", {{"top", "tee"}}}}}}}}));
  EXPECT_EQ(m.hs(), "bob");
  EXPECT_EQ(m.hair_c(), 2);
  EXPECT_EQ(m.skin(), 2);
  EXPECT_EQ(m.worn_on("top"), "tee");
  EXPECT_EQ(m.worn_on("bottom"), "") << "a stored outfit replaces the default one";
  EXPECT_EQ(m.rev(), 1);
  // An outfit that came from the hub is not pending, so loading alone sends nothing back.
  EXPECT_FALSE(m.has_pending());
  EXPECT_TRUE(m.flush().empty());
}

// Whatever arrives outside the tables leaves that one field at its default, and nothing else.
TEST(AvatarModel, EveryLoadedValueOutsideTheTablesFallsBackToItsDefault) {
  // The outfit around a bad field is valid, so a refusal can only come from that field.
  const Json good_wd = {{"worn", {{"top", "vest"}}}};
  struct Case {
    const char* name;
    Json me;
    std::function<void(const AvatarModel&)> check;
  };
  // Numbers are cut to whole ones (11.7 reads as 11, the last hair colour), while a number written
  // as text is refused. The revisions cover a value far beyond 64 bits, 1e300, and one that fits
  // 64 bits but lies past MAX_REV, 4294967296; both read as 0.
  const Case cases[] = {
      {"unknown hair style", me_with({{"hs", "mohawk"}}, Json::object(), "afro"),
       [](const AvatarModel& m) { EXPECT_EQ(m.hs(), "bob"); }},
      {"human hair style wins", me_with({{"hs", ""}}, Json::object(), "ponytail"),
       [](const AvatarModel& m) { EXPECT_EQ(m.hs(), ""); }},
      {"hair colour past the dyes", me_with({{"hairC", 12}}, Json::object()),
       [](const AvatarModel& m) { EXPECT_EQ(m.hair_c(), 2); }},
      {"hair colour as text", me_with({{"hairC", "5"}}, Json::object()),
       [](const AvatarModel& m) { EXPECT_EQ(m.hair_c(), 2); }},
      {"hair colour in range", me_with({{"hairC", 11.7}}, Json::object()),
       [](const AvatarModel& m) { EXPECT_EQ(m.hair_c(), 11); }},
      {"negative skin", me_with({{"skin", -1}}, Json::object()),
       [](const AvatarModel& m) { EXPECT_EQ(m.skin(), 2); }},
      {"outfit skin out of range keeps the human one",
       me_with({{"skin", 4}}, {{"rev", 3}, {"o", {{"skin", 10}, {"wd", good_wd}}}}),
       [](const AvatarModel& m) { EXPECT_EQ(m.skin(), 4); }},
      {"outfit skin wins", me_with({{"skin", 4}}, {{"rev", 3}, {"o", {{"skin", 7}}}}),
       [](const AvatarModel& m) { EXPECT_EQ(m.skin(), 7); }},
      {"huge revision", me_with(Json::object(), {{"rev", 1e300}, {"o", {{"wd", good_wd}}}}),
       [](const AvatarModel& m) { EXPECT_EQ(m.rev(), 0); }},
      {"revision past 32 bits", me_with(Json::object(), {{"rev", 4294967296LL}, {"o", {{"wd", good_wd}}}}),
       [](const AvatarModel& m) { EXPECT_EQ(m.rev(), 0); }},
      {"negative revision", me_with(Json::object(), {{"rev", -4}, {"o", {{"wd", good_wd}}}}),
       [](const AvatarModel& m) { EXPECT_EQ(m.rev(), 0); }},
      {"unknown items and layers are dropped",
       me_with(Json::object(),
               {{"rev", 1},
                {"o", {{"wd", {{"worn", {{"top", "pants"}, {"hat", "cap"}, {"swim", "hero"}, {"shoes", 3}}}}}}}}),
       [](const AvatarModel& m) {
         // Pants belong on the bottom layer, hat is no layer and 3 is no item, which leaves only
         // the swim item. The default tee, pants and shoes are gone too: a readable "worn"
         // replaces the default outfit and is not merged into it.
         EXPECT_EQ(m.worn(), (std::map<std::string, std::string>{{"swim", "hero"}}));
       }},
      {"worn as a list keeps the default outfit",
       me_with(Json::object(),
               {{"rev", 1}, {"o", {{"wd", {{"worn", {"tee", "", "", "pants", "", "", "", ""}}}}}}}),
       [](const AvatarModel& m) {
         // A "worn" of the wrong type counts as none at all, unlike an object whose entries are
         // all refused one by one.
         EXPECT_EQ(m.worn_on("top"), "tee");
         EXPECT_EQ(m.worn_on("shoes"), "shoes");
       }},
      {"colours: wrong length, out of range, unknown item, bad trim",
       me_with(Json::object(), {{"rev", 1},
                                {"o",
                                 {{"wd",
                                   {{"col",
                                     {{"tee", {0x112233, 255}},
                                      {"pants", {1, 2, 3}},
                                      {"shoes", {0x1000000}},
                                      {"cape", {0x445566}},
                                      {"socks", {0x10, "red"}},
                                      {"jacket", Json::array()},
                                      {"tank", {0x20}}}}}}}}}),
       [](const AvatarModel& m) {
         // The tee keeps its main colour and trim, and the tank's single entry is valid and means
         // no trim. The rest go: three entries for the pants, 0x1000000 (one past MAX_COLOR) for
         // the shoes, the unknown cape, an empty list for the jacket. The socks' bad trim drops
         // the whole pair, their valid 0x10 included.
         EXPECT_EQ(m.col(), (std::map<std::string, AvatarModel::Colors>{{"tee", {0x112233, 255u}},
                                                                        {"tank", {0x20, std::nullopt}}}));
       }},
      {"visibility of unknown layers is dropped",
       me_with(Json::object(), {{"rev", 1}, {"o", {{"wd", {{"vis", {{"shoes", 0}, {"hat", 0}, {"top", 7}}}}}}}}),
       [](const AvatarModel& m) {
         EXPECT_FALSE(m.is_visible("shoes"));
         EXPECT_TRUE(m.is_visible("top"));
         // The record lists the eight layers whatever was loaded, so the size shows that hat was
         // not added as a ninth.
         EXPECT_EQ(m.outfit()["wd"]["vis"].size(), 8u);
       }},
      {"not an object at all", Json::array({1, 2}),
       [](const AvatarModel& m) {
         // The array is read as an empty record, so the hair and the outfit are the defaults.
         EXPECT_EQ(m.hs(), "bob");
         EXPECT_EQ(m.worn_on("top"), "tee");
       }},
  };
  for (const Case& c : cases) {
    // Puts the case's name on failures raised inside its check function as well.
    SCOPED_TRACE(c.name);
    AvatarModel m;
    m.load_me(c.me);
    c.check(m);
  }
}

TEST(AvatarModel, SettersAcceptOnlyChangesWithinTheTables) {
  struct Case {
    const char* name;
    std::function<bool(AvatarModel&)> set;
    bool accepted;
  };
  // The cases start from the defaults: bob, hair colour 2, skin 2, a tee on top, bare gloves,
  // shown shoes. 0x4FA7E8 is already the tee's shown colour but has no stored entry, so storing it
  // is a change. 0x123456 passes because the palette is only what the editor offers; the limit is
  // the 24-bit range.
  const Case cases[] = {
      {"unknown hair", [](AvatarModel& m) { return m.set_hair("mohawk"); }, false},
      {"same hair", [](AvatarModel& m) { return m.set_hair("bob"); }, false},
      {"no hair", [](AvatarModel& m) { return m.set_hair(""); }, true},
      {"hair colour 99", [](AvatarModel& m) { return m.set_hair_color(99); }, false},
      {"hair colour -1", [](AvatarModel& m) { return m.set_hair_color(-1); }, false},
      {"same hair colour", [](AvatarModel& m) { return m.set_hair_color(2); }, false},
      {"hair colour 11", [](AvatarModel& m) { return m.set_hair_color(11); }, true},
      {"skin -1", [](AvatarModel& m) { return m.set_skin(-1); }, false},
      {"skin 10", [](AvatarModel& m) { return m.set_skin(10); }, false},
      {"same skin", [](AvatarModel& m) { return m.set_skin(2); }, false},
      {"skin 9", [](AvatarModel& m) { return m.set_skin(9); }, true},
      {"pants on top", [](AvatarModel& m) { return m.wear("top", "pants"); }, false},
      {"unknown layer", [](AvatarModel& m) { return m.wear("hat", "tee"); }, false},
      {"same item", [](AvatarModel& m) { return m.wear("top", "tee"); }, false},
      {"nothing on an empty layer", [](AvatarModel& m) { return m.wear("gloves", ""); }, false},
      {"take the top off", [](AvatarModel& m) { return m.wear("top", ""); }, true},
      {"a swimsuit", [](AvatarModel& m) { return m.wear("swim", "wetsuit"); }, true},
      {"show a shown layer", [](AvatarModel& m) { return m.set_visible("shoes", true); }, false},
      {"hide an unknown layer", [](AvatarModel& m) { return m.set_visible("hat", false); }, false},
      {"hide the shoes", [](AvatarModel& m) { return m.set_visible("shoes", false); }, true},
      {"colour past 24 bits", [](AvatarModel& m) { return m.set_color("tee", 0x1000000); }, false},
      {"negative colour", [](AvatarModel& m) { return m.set_color("tee", -1); }, false},
      {"the default colour, made explicit", [](AvatarModel& m) { return m.set_color("tee", 0x4FA7E8); },
       true},
      {"a colour off the palette", [](AvatarModel& m) { return m.set_color("tee", 0x123456); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvatarModel m;
    // A record without an outfit makes load_me() look for a device copy. A usable one would mark
    // the outfit pending before the setter runs, so the has_pending() check counts on there being
    // none.
    m.load_me(Json::object());
    // Both are kept because the look leaves hidden layers out; a wrongly changed hidden garment
    // would show only in the outfit.
    const Json look = m.look();
    const Json outfit = m.outfit();
    EXPECT_EQ(c.set(m), c.accepted);
    EXPECT_EQ(m.has_pending(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(m.look(), look);
      EXPECT_EQ(m.outfit(), outfit);
      EXPECT_TRUE(m.flush().empty());
    }
  }
}

// Runs without load_me(), so it pins what the constructor alone sets up.
TEST(AvatarModel, TheDefaultLookListsTheOutfitInLayerOrderWithColours) {
  AvatarModel m;
  EXPECT_EQ(m.look(), Json({{"body", "ng9ze"},
                            {"items", {"tee", "pants", "shoes"}},
                            {"colors", {{"tee", 0x4FA7E8}, {"pants", 0x3A63C8}, {"shoes", 0xF4F4F4}}},
                            {"hair", "bob"},
                            {"hair_c", 2},
                            {"skin", 2},
                            {"hair_base", true}}));
  ASSERT_TRUE(m.set_visible("bottom", false));
  ASSERT_TRUE(m.wear("socks", "socks"));
  // The socks were put on last but come before the shoes, because the order is that of LAYERS and
  // not of dressing.
  EXPECT_EQ(m.look()["items"], Json({"tee", "socks", "shoes"})) << "a hidden layer is left out";
}

// Touches hair, skin, garment, colour and visibility before one flush(), so the three kinds of
// message are pending together. "age", "extra" and "fab" are fields the model does not read and
// must find in the messages again.
TEST(AvatarModel, FlushSendsTheLookTheHumanRecordAndTheOutfitInThatOrder) {
  AvatarModel m;
  m.load_me(me_with({{"hs", "bob"}, {"age", 7}},
                    {{"rev", 4}, {"o", {{"v", 1}, {"extra", "kept"}, {"wd", {{"fab", {{"x", 1}}}}}}}}));
  ASSERT_TRUE(m.set_hair("ponytail"));
  ASSERT_TRUE(m.set_skin(5));
  ASSERT_TRUE(m.wear("top", "sweater"));
  ASSERT_TRUE(m.set_color("sweater", AvatarModel::PALETTE[0]));
  ASSERT_TRUE(m.set_visible("shoes", false));
  const std::vector<Json> sent = m.flush();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], Json({{"t", "look"}, {"hs", "ponytail"}}));
  // The loaded "hs" is gone from the human record, since the hair style travels in the message
  // before it. "hairC" was never set here: the current index is written along with the skin.
  EXPECT_EQ(sent[1], Json({{"t", "look"}, {"human", {{"age", 7}, {"hairC", 2}, {"skin", 5}}}}));
  const Json& ofs = sent[2];
  EXPECT_EQ(ofs["t"], "ofs");
  // The base is the revision that was loaded, 4, the one this outfit was changed from.
  EXPECT_EQ(ofs["base"], 4);
  const Json& o = ofs["o"];
  EXPECT_EQ(o["v"], 1);
  // The skin goes out twice, here and in the human record.
  EXPECT_EQ(o["skin"], 5);
  EXPECT_EQ(o["extra"], "kept");
  // Bare layers are written as empty text, whereas worn() leaves them out.
  EXPECT_EQ(o["wd"]["worn"], Json({{"top", "sweater"},
                                   {"under", ""},
                                   {"outer", ""},
                                   {"bottom", "pants"},
                                   {"socks", ""},
                                   {"shoes", "shoes"},
                                   {"gloves", ""},
                                   {"swim", ""}}));
  EXPECT_EQ(o["wd"]["vis"]["shoes"], 0);
  // Only the colour that was set is stored, as a pair whose null means no trim; the pants and
  // shoes keep their default colours without an entry.
  EXPECT_EQ(o["wd"]["col"], Json({{"sweater", {0xE0463C, nullptr}}}));
  EXPECT_EQ(o["wd"]["fab"], Json({{"x", 1}}));
  EXPECT_EQ(o["wd"]["th"], Json::object());
  EXPECT_EQ(qv::io::parse_json(device_copy()).value_or(Json()), o) << "the device copy holds the outfit";
  EXPECT_TRUE(m.flush().empty());
}

// The hair colour travels only inside the human record, and an empty one is not sent. The setter
// still returns true, because the state did change.
TEST(AvatarModel, AHairColourWithoutAHumanRecordIsNotSaved) {
  AvatarModel m;
  m.load_me(me_with(Json::object(), Json::object()));
  ASSERT_TRUE(m.set_hair_color(5));
  EXPECT_TRUE(m.flush().empty());
}

TEST(AvatarModel, SetColorKeepsTheTrim) {
  AvatarModel m;
  m.load_me(me_with(Json::object(), {{"rev", 1}, {"o", {{"wd", {{"col", {{"tee", {1, 255}}}}}}}}}));
  ASSERT_TRUE(m.set_color("tee", 0x00FF00));
  EXPECT_EQ(m.outfit()["wd"]["col"]["tee"], Json({0x00FF00, 255}));
}

TEST(AvatarModel, WithoutAStoredOutfitTheDeviceCopyLoadsAndIsSentAgain) {
  // "own" is a key the model does not know; it must survive the way from the file to the hub.
  write_device_copy(R"({"v":1,"skin":6,"wd":{"worn":{"swim":"hero"}},"own":true})");
  AvatarModel m;
  m.load_me(me_with(Json::object(), Json::object()));
  EXPECT_EQ(m.skin(), 6);
  EXPECT_EQ(m.worn_on("swim"), "hero");
  const std::vector<Json> sent = m.flush();
  // Reading the device copy marks only the outfit, so no "look" message goes with it.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["t"], "ofs");
  EXPECT_EQ(sent[0]["o"]["own"], true);

  // Broken, not an object, or too long: ignored.
  for (const std::string& text :
       {std::string("{\"v\":1,"), std::string("[1,2]"),
        "{\"pad\":\"" + std::string(AvatarModel::MAX_FILE_BYTES, 'x') + "\",\"skin\":6}"}) {
    write_device_copy(text);
    AvatarModel fresh;
    fresh.load_me(Json::object());
    // The last text is valid JSON with skin 6 and is only too long, so a 2 here shows that the
    // length check refused it. The failure message is cut to 20 characters to keep the padding
    // out.
    EXPECT_EQ(fresh.skin(), 2) << text.substr(0, 20);
    EXPECT_FALSE(fresh.has_pending());
  }
}

TEST(AvatarModel, UnsentMessagesStayPendingAndTheHubsAnswerMovesTheRevision) {
  AvatarModel m;
  // The human record must not be empty here, or the hair colour would have no message to travel in
  // and only two would come out.
  m.load_me(me_with({{"hs", "bob"}}, {{"rev", 2}, {"o", {{"v", 1}}}}));
  ASSERT_TRUE(m.set_hair("longwavy"));
  ASSERT_TRUE(m.set_hair_color(4));
  ASSERT_TRUE(m.wear("gloves", "gloves"));
  std::vector<Json> sent = m.flush();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(m.has_pending());
  // flush() has cleared the marks; handing its messages back sets them again, as the screen does
  // when the link refuses a message.
  m.keep_pending(sent);
  EXPECT_EQ(m.flush().size(), 3u) << "every kind is sent again";

  m.on_server({{"t", "ofs"}, {"rev", 3}, {"o", {{"v", 1}, {"hub", 1}}}});
  EXPECT_EQ(m.rev(), 3);
  m.on_server({{"t", "ofs"}, {"rev", 1e30}});
  // A bad revision in an answer leaves the last good one, unlike in a me record, where it reads as
  // 0.
  EXPECT_EQ(m.rev(), 3) << "a huge revision is refused";
  m.on_server({{"t", "ofs"}, {"rev", "7"}});
  EXPECT_EQ(m.rev(), 3);
  ASSERT_TRUE(m.set_skin(8));
  const std::vector<Json> next = m.flush();
  // One skin change makes two messages, the human record first and the outfit after it, so the
  // outfit is next[1].
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[1]["base"], 3);
  EXPECT_EQ(next[1]["o"]["hub"], 1) << "the next save builds on what the hub stored";
}

}  // namespace
}  // namespace qavrin

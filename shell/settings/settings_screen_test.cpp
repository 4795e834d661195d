// The settings page in the Shell, drawn offscreen in both orientations with and without the captions switch
// (PNGs named settings-*.png in the build folder), and what each switch does to its service.
#include "shell/settings/settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/io/config_file.h"
#include "engine/os/open_url.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "server/fixtures.h"
#include "server/testing/server_process.h"
#include "shell/captions.h"
#include "shell/pref_file.h"
#include "shell/session.h"
#include "shell/settings/prefs.h"
#include "shell/shell.h"
#include "shell/test_shell.h"
#include "shell/voice.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

// Path from the page down to its grid of tiles. It ends in a slash, so a lookup only appends the
// tile's name, such as "Parents" or "Toggle_" plus the switch's word.
constexpr const char* TOGGLES = "Margin/Column/Scroll/Body/Toggles/";

enum class Orientation { Portrait, Landscape };
constexpr Orientation BOTH[] = {Orientation::Portrait, Orientation::Landscape};
const char* word(Orientation o) {
  return o == Orientation::Portrait ? "portrait" : "landscape";
}

// One offscreen canvas serves the whole suite and is opened and closed around it, while the server
// process belongs to a single test and ends with it.
class SettingsScreen : public testing_shell::ShellTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }

  // The website-code account on a real server: it has the developer flag.
  void start_signed_in_developer() {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    // The order is fixed: the address is known only once the server runs, and the argument has to
    // be set before start(), which builds the services that use the base address.
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + server->base_url()}));
    start();
    auto signed_in = shell->session()->redeem_code(std::string(server::fixtures::WEBSITE_CODE_AS_TYPED));
    // The sign-in is a task that needs the tree to run, so frames are pumped in real time until it
    // is done or the limit of 15 is reached.
    ASSERT_TRUE(tree.run_until_realtime([&] { return signed_in.is_done(); }, 15));
    ASSERT_TRUE(shell->session()->gombi());
  }
  Settings* open() {
    shell->open_settings();
    step();
    return shell->settings_screen();
  }
  // Window and layout target get the same size, because the page reads its orientation from a turn
  // of the window while the drawing follows the target.
  void orient(Orientation o) {
    if (o == Orientation::Portrait) {
      window(720, 1280);
      ui.set_target({720, 1280});
    } else {
      window(1280, 720);
      ui.set_target({1280, 720});
    }
    // The steps come before the layouts: a turn makes the page rebuild its grid, and only the new
    // tiles should be measured for the picture.
    step(2);
    ui.layout();
    ui.layout();
  }
  void shoot(const std::string& file) {
    // A machine without a GL context fails here with a clear message instead of drawing into a
    // canvas that was not opened.
    ASSERT_TRUE(_oc.is_open()) << "no GL context";
    ui.layout();
    _oc.bind(ui.view().target_size, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(qv::render::write_png(*image, testing_canvas::output_path(file.c_str())));
  }
  // Looks the tile up anew on each call, because a press empties the body and builds new tiles, so
  // a pointer kept from before would dangle. Null when the page has no such tile.
  qv::ui::Button* toggle(std::string_view word) const {
    return dynamic_cast<qv::ui::Button*>(
        shell->settings_screen()->get_node(std::string(TOGGLES) + "Toggle_" + std::string(word)));
  }
  // Presses a tile of the page as it is painted now; the press paints the page anew.
  void press(std::string_view tile_name) {
    auto* tile = dynamic_cast<qv::ui::Button*>(
        shell->settings_screen()->get_node(std::string(TOGGLES) + std::string(tile_name)));
    ASSERT_NE(tile, nullptr) << tile_name;
    // The tile pointer is not used after this tap, since the press replaces the tile it points to.
    ASSERT_TRUE(tap(tile));
    step();
  }

  std::unique_ptr<server::testing::ServerProcess> server;
  static inline testing_canvas::OffscreenCanvas _oc;
};

TEST_F(SettingsScreen, WithoutTheDeveloperFlagInBothOrientations) {
  start();
  Settings* page = open();
  ASSERT_NE(page, nullptr);
  for (Orientation o : BOTH) {
    SCOPED_TRACE(word(o));
    orient(o);
    // Four tiles make two rows of two in portrait, and a row of three with one below it in
    // landscape.
    EXPECT_EQ(page->toggles()->columns(), o == Orientation::Portrait ? 2 : 3) << "a turn repaints the grid";
    const char* names[] = {"Toggle_צליל", "Toggle_מוזיקה", "Toggle_דיבור", "Parents"};
    ASSERT_EQ(page->toggles()->child_count(), 4);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(page->toggles()->child(i)->name(), names[i]);
    EXPECT_EQ(toggle(Settings::SOUND)->text(), "צליל\nדלוק");
    EXPECT_NE(page->get_node("Margin/Column/Scroll/Body/VersionInfo"), nullptr);
    EXPECT_TRUE(WordRule::unworded(*page).empty());
    shoot(std::string("settings-") + word(o) + ".png");
  }
}

TEST_F(SettingsScreen, WithTheDeveloperFlagTheCaptionsSwitchSitsBeforeTheParents) {
  start_signed_in_developer();
  Settings* page = open();
  for (Orientation o : BOTH) {
    SCOPED_TRACE(word(o));
    orient(o);
    ASSERT_EQ(page->toggles()->child_count(), 5);
    // The three plain switches hold indexes 0 to 2, so captions come at 3 and push the parents
    // tile from 3 to 4.
    EXPECT_EQ(page->toggles()->child(3)->name(), "Toggle_כתוביות");
    EXPECT_EQ(page->toggles()->child(4)->name(), "Parents");
    EXPECT_TRUE(WordRule::unworded(*page).empty());
    shoot(std::string("settings-captions-") + word(o) + ".png");
  }

  // Every spoken text reaches the captions while the switch is on.
  Captions* captions = shell->captions();
  // Emitting by hand takes the path of real speech: the Shell's handler for this signal refreshes
  // the place and then passes the text to the captions.
  shell->voice()->spoken.emit("שלום", "school", 1000);
  EXPECT_TRUE(captions->box()->is_visible());
  press("Toggle_כתוביות");
  EXPECT_FALSE(captions->enabled());
  EXPECT_FALSE(captions->box()->is_visible());
  EXPECT_EQ(toggle(Settings::CAPTIONS)->text(), "כתוביות\nכבוי");
  EXPECT_FLOAT_EQ(toggle(Settings::CAPTIONS)->opacity(), Settings::OFF_OPACITY);
  EXPECT_FALSE(PrefFile::flag(Captions::FILE_NAME, "c", "on", true)) << "stored";
  // The same text once more shows that the switch also stops later speech, and did not just hide
  // the box that was open.
  shell->voice()->spoken.emit("שלום", "school", 1000);
  EXPECT_FALSE(captions->box()->is_visible());
}

TEST_F(SettingsScreen, EachSwitchFlipsItsServiceAndShowsIt) {
  start();
  open();
  // The starting state is read rather than assumed, so the expected word follows from it: muted
  // before means on after one press, and the reverse.
  const bool muted = shell->sfx()->muted();
  press("Toggle_צליל");
  EXPECT_EQ(shell->sfx()->muted(), !muted);
  EXPECT_EQ(toggle(Settings::SOUND)->text(), muted ? "צליל\nדלוק" : "צליל\nכבוי");
  press("Toggle_צליל");
  EXPECT_EQ(shell->sfx()->muted(), muted) << "two presses return it";

  press("Toggle_דיבור");
  EXPECT_FALSE(shell->voice()->enabled());
  EXPECT_FALSE(Prefs::speech_on()) << "a restart starts silent";
  EXPECT_EQ(toggle(Settings::SPEECH)->text(), "דיבור\nכבוי");
  press("Toggle_דיבור");
  EXPECT_TRUE(shell->voice()->enabled());
  EXPECT_TRUE(Prefs::speech_on());
  EXPECT_EQ(shell->voice()->current_text(), "") << "nothing silenced comes back";

  // Taken before the music press and compared after it, because the music switch has to leave the
  // mute of the sound effects alone.
  const auto sounds = shell->sfx()->muted();
  press("Toggle_מוזיקה");
  EXPECT_FALSE(Prefs::music_on());
  EXPECT_EQ(toggle(Settings::MUSIC)->text(), "מוזיקה\nכבוי");
  EXPECT_EQ(shell->sfx()->muted(), sounds) << "no sound changes";
  press("Toggle_מוזיקה");
  EXPECT_TRUE(Prefs::music_on());

  // Every switch off, as it looks.
  for (const char* tile : {"Toggle_צליל", "Toggle_מוזיקה", "Toggle_דיבור"})
    press(tile);
  // One press each turned all three off, which works only because every earlier pair of presses
  // had put its switch back on. Turning the window then repaints the tiles, and they must still
  // read off from the services.
  for (Orientation o : BOTH) {
    orient(o);
    for (std::string_view w : {Settings::SOUND, Settings::MUSIC, Settings::SPEECH})
      EXPECT_EQ(toggle(w)->text(), std::string(w) + "\nכבוי");
    shoot(std::string("settings-off-") + word(o) + ".png");
  }

  // Has to exist before the press so that the opened address is recorded in it. Only the end of
  // the address is compared, which leaves the server base out of the check.
  qv::os::UrlOpenRecorder opened;
  press("Parents");
  ASSERT_EQ(opened.calls().size(), 1u);
  EXPECT_TRUE(opened.calls()[0].back().ends_with("/parent"));
  EXPECT_NE(shell->settings_screen(), nullptr) << "the page stays";
}

TEST_F(SettingsScreen, ASwitchWithoutItsServiceDoesNothing) {
  // A page with no shell: every service is missing.
  auto made = std::make_unique<Settings>();
  // Added straight to the tree's root with no set_shell(), so the page finds every service null.
  Settings* page = tree.root()->add_child(std::move(made));
  step();
  ui.layout();
  EXPECT_EQ(page->get_node("Margin/Column/Scroll/Body/VersionInfo"), nullptr);
  EXPECT_EQ(page->get_node(std::string(TOGGLES) + "Toggle_כתוביות"), nullptr);
  for (std::string_view word : {Settings::SOUND, Settings::SPEECH}) {
    auto* tile =
        dynamic_cast<qv::ui::Button*>(page->get_node(std::string(TOGGLES) + "Toggle_" + std::string(word)));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(tap(tile));
    step();
    // Fetched again because a press may have rebuilt the grid, which would leave the earlier
    // pointer dangling.
    tile =
        dynamic_cast<qv::ui::Button*>(page->get_node(std::string(TOGGLES) + "Toggle_" + std::string(word)));
    EXPECT_EQ(tile->text(), std::string(word) + "\nדלוק") << "shown on, and still on";
  }
  EXPECT_TRUE(Prefs::speech_on()) << "nothing stored for a voice that is not there";
}

}  // namespace
}  // namespace qavrin

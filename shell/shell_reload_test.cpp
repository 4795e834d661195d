// The resume refresh and the update reload, on the app's scene of test_reload.h.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "shell/avatar/avatar_screen.h"
#include "shell/config.h"
#include "shell/hub.h"
#include "shell/login.h"
#include "shell/new_user.h"
#include "shell/session.h"
#include "shell/test_http.h"
#include "shell/test_reload.h"
#include "shell/web_view.h"

namespace qavrin {
namespace {

using testing_shell::ReloadTest;

// Collects the Info lines tagged "update" for as long as it lives. The callback keeps `this`, so
// the object must not be moved, and `lines` comes first so that it is there before the first line
// arrives.
struct InfoLines {
  std::vector<std::string> lines;
  qv::LogCapture capture{[this](qv::LogLevel level, std::string_view tag, std::string_view text) {
    if (level == qv::LogLevel::Info && tag == "update") lines.emplace_back(text);
  }};
};

TEST_F(ReloadTest, ResumesRefreshAtMostOnceIn15SecondsAndNeverInTheFirst15) {
  boot();
  const struct {
    double after_s;
    int refreshes;
  } steps[] = {{5, 0}, {11, 1}, {10, 1}, {6, 2}, {1, 2}, {20, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(fmt::format("at {:.0f} s", tree.real_time() + s.after_s));
    resume(s.after_s);
    EXPECT_EQ(server.manifest_requests, s.refreshes);
  }
}

TEST_F(ReloadTest, NewPacksReloadOncePerSetAndTheSignatureOutlivesTheReload) {
  // Has to be set before boot(). With the packs unmounted the update stays pending after the
  // reload, so only the remembered signature stops an endless loop of reloads.
  mount_at_boot = false;  // as if the new packs did not mount after the reload either
  boot();
  publish_update(1);
  InfoLines log;
  resume();
  EXPECT_EQ(boots, 2);
  EXPECT_EQ(sig(), "kit,lava");
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "טוען מחדש את המעטפת: kit,lava"), log.lines.end());
  settle();

  resume();
  EXPECT_EQ(server.manifest_requests, 2) << "the new Shell refreshed";
  EXPECT_EQ(boots, 2) << "the same set reloads only once in a process";

  // The first two packs are still not mounted, so the new one joins them and the signature becomes
  // "kit,lava,start".
  server.publish("start", pack("worlds/start/pack.json", "{}"));
  resume();
  EXPECT_EQ(boots, 3) << "another set reloads again";
  EXPECT_EQ(sig(), "kit,lava,start");
}

TEST_F(ReloadTest, PacksThatMountAfterTheReloadLeaveNothingPending) {
  boot();
  publish_update(1);
  resume();
  ASSERT_EQ(boots, 2);
  settle();
  EXPECT_TRUE(packs->pending_update().empty());
  EXPECT_EQ(packs->loaded(), (std::vector<std::string>{"kit", "lava"}));
  resume();
  EXPECT_EQ(boots, 2);
  // New content under a known id counts as an update as well. The signature is "lava" alone, since
  // kit is mounted and unchanged.
  server.publish("lava", pack("games/lava/data/course.json", "v2"));
  resume();
  EXPECT_EQ(boots, 3);
  EXPECT_EQ(sig(), "lava");
}

// All rows run in one app, and each ends with a reload, so `boots` is compared with its value just
// before. A null `close` marks the row where nothing holds the reload.
TEST_F(ReloadTest, AReloadWaitsForWhatIsOpenAndGoesAsSoonAsItCloses) {
  const struct {
    const char* name;
    std::function<void(Shell&)> open;
    std::function<void(Shell&)> close;
  } cases[] = {
      {"nothing open", [](Shell&) {}, nullptr},
      {"a game", [](Shell& s) { s._open_game("upright"); }, [](Shell& s) { s.api()->exit(); }},
      {"the sign-in screen", [](Shell& s) { s._show_login(); },
       [](Shell&) { qv::os::window_state().back_requested.emit(); }},
      {"the new-user screen",
       [](Shell& s) {
         s._show_login();
         auto* here = dynamic_cast<qv::ui::Button*>(s.login()->find_child("OpenHere", qv::Recursive::Yes));
         // A failed ASSERT returns from the enclosing function, here only the lambda, which is why
         // these lambdas return nothing.
         ASSERT_NE(here, nullptr);
         here->pressed.emit();
         ASSERT_NE(s.login()->new_user(), nullptr);
       },
       [](Shell& s) { s.login()->new_user()->done.emit(true); }},
      {"the avatar editor with a change the offline hub could not take",
       [](Shell& s) {
         s.open_avatar();
         ASSERT_NE(s.avatar_screen(), nullptr);
         ASSERT_TRUE(s.avatar_screen()->model().set_hair("ponytail"));
       },
       [](Shell& s) { s.avatar_screen()->_close(); }},
  };
  boot();
  int version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open(*shell);
    step(2);
    const int before = boots;
    // A pack of its own for each case, so each is another set.
    const std::string id = fmt::format("extra{}", ++version);
    server.publish(id, pack("kit/" + id + ".json", "{}"));
    resume();
    if (c.close) {
      EXPECT_EQ(boots, before) << "nothing reloads under it";
      // Waiting longer must not help: the reload is held until the screen closes, not merely
      // delayed.
      step(30);
      EXPECT_EQ(boots, before);
      c.close(*shell);
      step(2);
    }
    EXPECT_EQ(boots, before + 1);
    settle();
  }
}

TEST_F(ReloadTest, AManifestAskingForANewerBuildShowsTheUpdateScreenAtStart) {
  const struct {
    qv::Json apk;
    std::string installer;
  } cases[] = {
      {nullptr, "qavrin.apk"},
      {"qavrin-0.10.apk", "qavrin-0.10.apk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installer);
    // The saved manifest asks for one build more than this one, so the app is too old from the
    // start, before any answer from the server. Without an "apk" entry the installer's name falls
    // back to "qavrin.apk".
    qv::Json saved = {
        {"packs", qv::Json::object()}, {"min_apk", Config::APK_VERSION + 1}, {"engine", "4.5.1"}};
    if (!c.apk.is_null()) saved["apk"] = c.apk;
    ASSERT_TRUE(qv::io::make_folders(Packs::folder()));
    ASSERT_TRUE(qv::io::write_file_atomic(Packs::folder() / "update.json", saved.dump()));
    InfoLines log;
    boot();
    auto* screen = home()->find_child("UpdateScreen", qv::Recursive::No);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        fmt::format("מסך עדכון: APK {} ישן מדי (min_apk {})", Config::APK_VERSION,
                                    Config::APK_VERSION + 1)),
              log.lines.end());
    shell->webview()->quiet = true;
    auto* now = dynamic_cast<qv::ui::Button*>(screen->find_child("UpdateNow", qv::Recursive::Yes));
    ASSERT_NE(now, nullptr);
    ASSERT_TRUE(tap(now));
    EXPECT_EQ(shell->webview()->opened_external, std::vector<std::string>{Config::app_url() + c.installer});
    EXPECT_TRUE(shell->webview()->opened.empty()) << "outside the app";
    auto* later = dynamic_cast<qv::ui::Button*>(screen->find_child("UpdateLater", qv::Recursive::Yes));
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(tap(later));
    step(1);
    EXPECT_EQ(home()->find_child("UpdateScreen", qv::Recursive::No), nullptr) << "the home is usable again";
  }
}

TEST_F(ReloadTest, AReloadEndsTheOldShellsCoroutinesAndStopsItsHub) {
  // Answers the update manifest at once (nothing new) and nothing else.
  testing_shell::ScriptedHttp silent([](const std::string& request) -> std::optional<std::string> {
    if (request.find("update.json") != std::string::npos) return testing_shell::ScriptedHttp::reply(404, "");
    // No answer at all, so whatever waits for one stays suspended for as long as the Shell lives.
    return std::nullopt;
  });
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + silent.base()}));
  // The session must be on disk before boot(), as the next check expects the new Shell to be
  // signed in already.
  testing_shell::write_signed_in_session("נועה");
  boot();
  ASSERT_TRUE(shell->session()->logged_in());
  // Weak handles turn empty when their nodes are freed, so the old Shell and hub can be asked
  // about after the reload; `shell` itself points to the new one by then.
  qv::Weak<Shell> old(shell);
  qv::Weak<Hub> old_hub(shell->hub());
  // The school page waits for its code from a server that never answers.
  qv::Task<bool> web = shell->open_web("school");
  step(2);
  ASSERT_FALSE(web.is_done());
  publish_update(1);
  resume();
  ASSERT_EQ(boots, 2);
  EXPECT_FALSE(old);
  EXPECT_FALSE(old_hub);
  EXPECT_TRUE(web.is_cancelled()) << "the old Shell's coroutine ends with it";
  step(60);
  EXPECT_FALSE(web.is_done()) << "and is never resumed";
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(shell->home(), nullptr);
}

}  // namespace
}  // namespace qavrin

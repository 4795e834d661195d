// The whole way of a sign-in on a second device, as a family goes it: the app opens an account from its guest
// identity on one device; on a second device (another user-data folder) the child signs in with the name and
// password and waits; a parent, in a real browser, opens the parents' page, makes a parents' account, links
// the child and approves the waiting sign-in; the second device is signed in. Then the server stops and
// starts again on the same data folder, and both devices still have their account, its friend and its
// outfit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/random.h"
#include "engine/os/args.h"
#include "engine/os/test_home.h"
#include "server/testing/app_client.h"
#include "server/testing/headless_browser.h"
#include "server/testing/server_process.h"
#include "server/testing/web_client.h"
#include "shell/hub.h"
#include "shell/net.h"
#include "shell/session.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using server::testing::HeadlessBrowser;
using server::testing::ServerProcess;

constexpr std::string_view CHILD_NAME = "גלי";
constexpr std::string_view CHILD_PASSWORD = "5829";
constexpr std::string_view PARENT_NAME = "אמא של גלי";
constexpr std::string_view PARENT_PASSWORD = "shell-and-sea";

std::string kind_of(const qv::Json& result) {
  return result.value("kind", "");
}

// A JavaScript text literal of `text`.
std::string js_text(std::string_view text) {
  return qv::Json(std::string(text)).dump();
}

::testing::AssertionResult done(const qv::Result<void>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << result.error().message;
}

// One device of the family: a user-data folder of its own, and the app's Net and Session in a tree of their
// own, against the server at `base`. The folder is the process's user-data folder only while the device acts
// (use()); the devices take turns.
class Device {
 public:
  Device(fs::path folder, const std::string& base) : _folder(std::move(folder)) {
    fs::create_directories(_folder);
    use();
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
    _net = _tree.root()->add_child(std::make_unique<Net>());
    auto made = std::make_unique<Session>();
    made->set_services({.net = _net});
    _net->set_services({.session = made.get()});
    _session = _tree.root()->add_child(std::move(made));
  }

  void use() const { ::setenv("XDG_DATA_HOME", _folder.c_str(), 1); }
  Session& session() { return *_session; }
  // The app's family hub on this device, started with the session's identity on first use.
  Hub& hub() {
    if (!_hub) {
      auto made = std::make_unique<Hub>();
      made->set_services({.session = _session});
      _hub = _tree.root()->add_child(std::move(made));
      _hub->start();
    }
    return *_hub;
  }
  bool hub_online(double limit_s = 10) {
    Hub& h = hub();
    return run_until([&] { return h.status() == HubStatus::Online; }, limit_s);
  }

  template <class T>
  T await(qv::Task<T> task, double limit_s = 20.0) {
    use();
    _tree.run_until_realtime([&] { return task.is_done(); }, limit_s);
    EXPECT_TRUE(task.is_done()) << "still running after " << limit_s << " s";
    return task.result();
  }
  bool run_until(const std::function<bool()>& done, double limit_s) {
    use();
    return _tree.run_until_realtime(done, limit_s);
  }

 private:
  fs::path _folder;
  qv::SceneTree _tree;
  Net* _net = nullptr;
  Session* _session = nullptr;
  Hub* _hub = nullptr;
};

// The roster entry of `id` in a hub's members, or null.
qv::Json member(const qv::Json& members, std::string_view id) {
  if (members.is_array()) {
    for (const qv::Json& m : members) {
      if (m.is_object() && m.value("id", "") == id) return m;
    }
  }
  return nullptr;
}

class SiteCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    _root = _home.path() / "family";
    fs::create_directories(_root / "server");
  }
  void TearDown() override {
    ::setenv("XDG_DATA_HOME", _home.path().c_str(), 1);
    qv::os::set_user_args({});
  }

  void start_server() {
    // The app's own server on a data folder of the family's; a guest may open an account at once.
    auto server = ServerProcess::start({}, {"--data=" + (_root / "server").string(), "--guest-min-age=0"},
                                       ServerProcess::Mode::App);
    ASSERT_TRUE(server) << server.error().message;
    _server = std::move(*server);
  }

  qv::os::TestHome _home;
  fs::path _root;
  std::unique_ptr<ServerProcess> _server;
};

TEST_F(SiteCheck, AParentApprovesASecondDeviceInABrowserAndBothDevicesKeepTheAccountOverARestart) {
  auto browser = HeadlessBrowser::start(720, 1280);
  if (!browser) GTEST_SKIP() << "no browser for the parents' page: " << browser.error().message;
  start_server();
  const std::string base = _server->base_url();

  // The first device: a guest identity from the hub, then an account of its own.
  auto first = std::make_unique<Device>(_root / "first", base);
  ASSERT_FALSE(first->session().ensure_guest());
  ASSERT_TRUE(first->run_until([&] { return first->session().has_guest(); }, 15)) << "no guest identity";
  const std::string pid = first->session().gpid();
  ASSERT_EQ(kind_of(first->await(
                first->session().open_account(std::string(CHILD_NAME), std::string(CHILD_PASSWORD)))),
            "ok");
  ASSERT_TRUE(first->session().logged_in());
  EXPECT_EQ(first->session().pid(), pid);

  // The second device asks; nobody can approve until a parent links the child.
  auto second = std::make_unique<Device>(_root / "second", base);
  const qv::Json asked = second->await(
      second->session().login(std::string(CHILD_NAME), std::string(CHILD_PASSWORD), Remember::Yes));
  ASSERT_EQ(kind_of(asked), "approve") << asked.dump();
  const std::string rid = asked.value("rid", "");
  const std::string ck = asked.value("ck", "");
  EXPECT_EQ(kind_of(second->await(second->session().poll(rid, ck, std::string(CHILD_NAME), Remember::Yes))),
            "pending");

  // The parent, in the browser.
  HeadlessBrowser& web = **browser;
  ASSERT_TRUE(done(web.open(base + "/parent")));
  ASSERT_TRUE(done(
      web.run_and_wait_for_page("document.querySelector('#up-name').value = " + js_text(PARENT_NAME) +
                                "; document.querySelector('#up-pw').value = " + js_text(PARENT_PASSWORD) +
                                "; document.querySelector('#signup').click()")));
  ASSERT_TRUE(done(
      web.run_and_wait_for_page("document.querySelector('#kid-name').value = " + js_text(CHILD_NAME) +
                                "; document.querySelector('#kid-pw').value = " + js_text(CHILD_PASSWORD) +
                                "; document.querySelector('#link').click()")));
  auto page = web.text();
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_NE(page->find("הילד חובר לחשבון"), std::string::npos) << *page;
  EXPECT_NE(page->find(std::string(CHILD_NAME) + " רוצה להיכנס"), std::string::npos) << *page;
  auto code = web.eval("document.querySelector('#waiting .code').innerText");
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(code->get<std::string>().size(), 6u) << "the parents' code of the waiting sign-in";

  auto png = web.screenshot_png();
  ASSERT_TRUE(png) << png.error().message;
  const fs::path shot = qv::os::test_output_path("site_parent_waiting.png");
  ASSERT_TRUE(qv::io::write_file_atomic(shot, *png)) << shot;

  ASSERT_TRUE(
      done(web.run_and_wait_for_page("document.querySelector('#waiting form[action=\"/parent/approve\"] "
                                     "button').click()")));
  page = web.text();
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("הכניסה אושרה"), std::string::npos) << *page;
  EXPECT_NE(page->find("אין בקשות שמחכות"), std::string::npos) << *page;

  EXPECT_EQ(kind_of(second->await(second->session().poll(rid, ck, std::string(CHILD_NAME), Remember::Yes))),
            "ok");
  ASSERT_TRUE(second->session().logged_in());
  EXPECT_EQ(second->session().pid(), pid);
  EXPECT_EQ(second->session().player_name(), CHILD_NAME);

  // A friend, made on the hub: the friend finds the child by name and asks, the first device accepts.
  constexpr std::string_view FRIEND_NAME = "נגה";
  auto pal = server::testing::open_kid_account(_server->port(), FRIEND_NAME, "9146");
  ASSERT_TRUE(pal) << pal.error().message;
  const server::testing::AppClient app(_server->port());
  auto pal_hub = app.open_hub();
  ASSERT_TRUE(pal_hub);
  ASSERT_TRUE(pal_hub->send({{"t", "join"},
                             {"id", pal->pid},
                             {"ch", "fox"},
                             {"nk", 0},
                             {"lk", qv::Json::array()},
                             {"keep", 1},
                             {"app", 1},
                             {"tok", pal->tok}}));
  ASSERT_TRUE(pal_hub->receive_type("me"));
  ASSERT_TRUE(first->hub_online());
  ASSERT_TRUE(pal_hub->send({{"t", "fnr"}, {"q", CHILD_NAME}}));
  const auto found = pal_hub->receive_type("fnf");
  ASSERT_TRUE(found && (*found)["res"].size() == 1u) << (found ? found->dump() : "no answer");
  ASSERT_TRUE(pal_hub->send({{"t", "fnq"}, {"r", (*found)["res"][0]["r"]}, {"s", 2}}));
  Hub& first_hub = first->hub();
  ASSERT_TRUE(first->run_until([&] { return member(first_hub.members(), pal->pid).is_object(); }, 10));
  ASSERT_TRUE(first_hub.send_msg({{"t", "fra"}, {"id", pal->pid}}));
  ASSERT_TRUE(
      first->run_until([&] { return member(first_hub.members(), pal->pid).value("friend", false); }, 10));
  // An outfit, stored by the hub; the hub answers one socket's messages in order, so the friends info asked
  // after it comes once the outfit is kept.
  const qv::Json outfit = {{"v", 1}, {"wd", {{"worn", {{"top", "tee"}}}}}, {"skin", 7}};
  bool synced = false;
  auto sync = first_hub.friends_info_changed.connect([&] { synced = true; });
  ASSERT_TRUE(first_hub.send_msg({{"t", "ofs"}, {"o", outfit}, {"base", 0}}));
  ASSERT_TRUE(first_hub.send_msg({{"t", "fns"}}));
  ASSERT_TRUE(first->run_until([&] { return synced; }, 10));
  sync.disconnect();
  pal_hub.reset();

  // The server stops and starts again on its data folder; each device starts afresh from its own files.
  first.reset();
  second.reset();
  EXPECT_EQ(_server->stop(), 0);
  start_server();
  const std::string again = _server->base_url();
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    Device device(_root / name, again);
    ASSERT_TRUE(device.session().logged_in()) << "the session file kept the account";
    EXPECT_EQ(kind_of(device.await(device.session().verify())), "ok")
        << "the restarted server knows its token";
    EXPECT_TRUE(device.session().logged_in());
    EXPECT_EQ(device.session().pid(), pid);
    ASSERT_TRUE(device.hub_online()) << "the restarted hub takes the device's token";
    EXPECT_EQ(member(device.hub().members(), pal->pid).value("friend", false), true) << "the friend stays";
    EXPECT_EQ(device.hub().me_data().value("of", qv::Json::object()).value("o", qv::Json()), outfit)
        << "the outfit stays";
  }
  ASSERT_TRUE(done(web.open(again + "/parent")));
  page = web.text();
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("שלום, " + std::string(PARENT_NAME)), std::string::npos)
      << "the browser stays signed in";
  EXPECT_NE(page->find("מכשיר "), std::string::npos) << "the approved device is listed: " << *page;
}

}  // namespace
}  // namespace qavrin

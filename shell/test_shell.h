// For the tests of the home and the game host: a Shell in a tree of its own, with a viewport, a silent audio
// server and its own app files (games defined in memory), talking to a port nothing listens on or to a real
// server, and the little game classes that play the game's side of the contract.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/io/app_files.h"
#include "engine/io/config_file.h"
#include "engine/io/file_source.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "engine/os/window_state.h"
#include "engine/ui/button.h"
#include "engine/ui/viewport.h"
#include "server/testing/server_process.h"
#include "shell/game_api.h"
#include "shell/game_node.h"
#include "shell/home.h"
#include "shell/packs.h"
#include "shell/shell.h"

namespace qavrin {

// The Shell's private steps that the tests drive directly, each under its own name.
class ShellPeer {
 public:
  explicit ShellPeer(Shell& shell) : _shell(shell) {}
  void _close_game() { _shell._close_game(); }
  std::string _game_name_of(const std::string& id) const { return _shell._game_name_of(id); }
  void _on_notice(const std::string& text, const std::string& url) { _shell._on_notice(text, url); }
  void _refresh_who() { _shell._refresh_who(); }
  void _show_update_screen(std::string url) { _shell._show_update_screen(std::move(url)); }

 private:
  Shell& _shell;
};

}  // namespace qavrin

namespace qavrin::testing_shell {

// A game: it notes the GameApi it had when it joined the tree, and can show an entry screen or a lobby.
class TestGame : public qv::Node, public GameNode {
 public:
  void set_api(GameApi* api) override { _api = qv::Weak<GameApi>(api); }
  qv::Node* entry() const override { return _entry.get(); }
  qv::Node* lobby() const override { return _lobby.get(); }

  GameApi* api() const { return _api.get(); }
  GameApi* api_at_enter = nullptr;
  int processed = 0;
  // Set: the game leaves from inside its own process(), as a game's leave button does.
  bool leave_in_process = false;

  void show_entry() { _entry = qv::Weak<qv::Node>(add_child(std::make_unique<qv::Node>("Entry"))); }
  void show_lobby() { _lobby = qv::Weak<qv::Node>(add_child(std::make_unique<qv::Node>("Lobby"))); }

 protected:
  void enter_tree() override { api_at_enter = _api.get(); }
  void process(double) override {
    processed++;
    if (leave_in_process) {
      leave_in_process = false;
      if (GameApi* a = _api.get()) a->exit();
    }
  }

 private:
  qv::Weak<GameApi> _api;
  qv::Weak<qv::Node> _entry;
  qv::Weak<qv::Node> _lobby;
};

class TestWorld;
qv::Task<qv::Node*> unbound_boot(qv::SceneTree* tree, qv::Weak<TestWorld> world);

// A world whose boot takes BOOT_S of real time. Its boot is not bound to the node, as a careless world's
// might be: it ends even after the world was freed, so the Shell has to notice by itself that its opening is
// over.
class TestWorld : public qv::Node, public GameNode, public WorldNode {
 public:
  static constexpr double BOOT_S = 1.0;
  void set_api(GameApi*) override {}
  qv::Task<qv::Node*> boot(Live*) override { return unbound_boot(tree(), qv::Weak<TestWorld>(this)); }
  bool booted = false;
};

inline qv::Task<qv::Node*> unbound_boot(qv::SceneTree* tree, qv::Weak<TestWorld> world) {
  co_await tree->timer(TestWorld::BOOT_S, qv::ProcessMode::Always);
  if (TestWorld* w = world.get()) w->booted = true;
  co_return world.get();
}

inline std::string pack_json(const std::string& entry, const std::string& orientation = "",
                             const std::string& kind = "game", const std::string& name = "") {
  qv::Json info = {{"entry", entry}, {"kind", kind}};
  if (!orientation.empty()) info["orientation"] = orientation;
  if (!name.empty()) info["name"] = name;
  return info.dump();
}

// Writes a session file of a signed-in account, read when the Shell's Session joins the tree.
inline void write_signed_in_session(const std::string& name) {
  qv::io::ConfigFile file;
  file.set_value("acct", "pid", "k7q2m9x0ab");
  file.set_value("acct", "tok", "t0k3n-for-tests-only-0123456789");
  file.set_value("acct", "name", name);
  file.set_value("acct", "ch", "fox");
  (void)qv::io::make_folders(qv::io::user_path(""));
  ASSERT_TRUE(file.save(qv::io::user_path("session.cfg"), 0600).has_value());
}

class ShellTest : public testing::Test {
 protected:
  static constexpr const char* GAME = "test/game";
  static constexpr const char* WORLD = "test/world";

  ShellTest() {
    qv::scripts().add<TestGame>(GAME);
    qv::scripts().add<TestWorld>(WORLD);
    games->add("games/lava/pack.json", pack_json(GAME, "landscape", "game", "הרצפה היא לבה"));
    games->add("games/upright/pack.json", pack_json(GAME, "", "game", "משחק"));
    games->add("worlds/start/pack.json", pack_json(WORLD, "", "world", "אי החיות"));
    games->add("games/broken/pack.json", pack_json("games/broken/nothing"));
    files.mount(games, "games");
    const std::string base = "http://127.0.0.1:" + std::to_string(server::testing::unused_port());
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
    window(720, 1280);
  }
  ~ShellTest() override {
    qv::scripts().remove(GAME);
    qv::scripts().remove(WORLD);
    qv::os::set_user_args({});
  }

  // Starts the Shell (after anything the test set up for it, such as a session file).
  void start() {
    packs = tree.root()->add_child(std::make_unique<Packs>(files));
    auto made = std::make_unique<Shell>();
    made->set_packs(packs);
    shell = tree.root()->add_child(std::move(made));
    step();
  }

  void step(int frames = 1) {
    for (int i = 0; i < frames; ++i)
      tree.step(1.0 / 60);
  }
  void window(int width, int height) { qv::os::window_state().set_window_size({width, height}); }

  // Starts a real server and points the app at it instead of the port nothing listens on; before start().
  void start_server() {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + server->base_url()}));
  }
  // Steps the tree on real time (the server is real) until `done`, at most `limit_s`.
  bool wait(const std::function<bool()>& done, double limit_s = 15.0) {
    return tree.run_until_realtime(done, limit_s);
  }

  Home* home() const { return shell->home(); }
  ShellPeer peer() const { return ShellPeer(*shell); }
  qv::ui::Button* tile(const char* name) const {
    return dynamic_cast<qv::ui::Button*>(home()->tiles()->find_child(name, qv::Recursive::No));
  }
  TestGame* test_game() const { return dynamic_cast<TestGame*>(shell->game()); }

  bool touch(qv::render::Vec2 design, bool pressed) {
    qv::InputEvent e;
    e.type = qv::InputEvent::Type::Touch;
    e.pressed = pressed;
    // Until a target is set, window pixels are design pixels.
    e.x = design.x;
    e.y = design.y;
    return ui.handle_input(e);
  }
  // Taps the middle of `control` as laid out now.
  bool tap(const qv::ui::Control* control) {
    ui.layout();
    const qv::render::Vec2 at = control->global_rect().center();
    const bool down = touch(at, true);
    const bool up = touch(at, false);
    return down && up;
  }

  qv::SceneTree tree;
  qv::ui::Viewport ui{tree};
  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  qv::io::AppFiles files{qv::io::find_app_dir()};
  std::shared_ptr<qv::io::MemorySource> games = std::make_shared<qv::io::MemorySource>();
  std::unique_ptr<server::testing::ServerProcess> server;
  Packs* packs = nullptr;
  Shell* shell = nullptr;
};

}  // namespace qavrin::testing_shell

// For the screen tests of the shell: a tree with a viewport in either orientation, taps on controls found by
// name, pictures of what is drawn (PNGs in the build folder, one shot or a contact sheet of many), checks
// that what is shown fits the window, and a Net and a Session that talk to a real server or to nothing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_server.h"
#include "engine/core/json.h"
#include "engine/io/config_file.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/os/args.h"
#include "engine/os/window_state.h"
#include "engine/render/image.h"
#include "engine/render/stretch.h"
#include "kit/sfx.h"
#include "kit/test_canvas.h"
#include "kit/test_screen.h"
#include "server/testing/server_process.h"
#include "shell/net.h"
#include "shell/session.h"
#include "shell/word_rule.h"

namespace qavrin::testing_screens {

enum class Orientation { Portrait, Landscape };

inline const char* word(Orientation o) {
  return o == Orientation::Portrait ? "portrait" : "landscape";
}
inline constexpr Orientation BOTH[] = {Orientation::Portrait, Orientation::Landscape};

inline void set_base(const std::string& base) {
  qv::os::set_user_args(qv::os::Args::parse(std::vector<std::string>{"--base=" + base}));
}

// A session file with these saved accounts (and no account signed in); a guest identity made `guest_age_s`
// ago when it is not negative.
inline void write_session(const std::vector<SavedAccount>& saved, long long guest_age_s = -1,
                          const std::string& gpid = "g123456789",
                          const std::string& gtok = "gtok-gtok-gtok") {
  qv::io::ConfigFile file;
  qv::Json list = qv::Json::array();
  for (const SavedAccount& a : saved)
    list.push_back({{"pid", a.pid}, {"tok", a.tok}, {"name", a.name}, {"ch", a.ch}});
  file.set_value("users", "list", std::move(list));
  if (guest_age_s >= 0) {
    file.set_value("guest", "pid", gpid);
    file.set_value("guest", "tok", gtok);
    file.set_value("guest", "at", static_cast<long long>(std::time(nullptr)) - guest_age_s);
  }
  (void)qv::io::make_folders(qv::io::user_path(""));
  ASSERT_TRUE(file.save(qv::io::user_path(Session::FILE_NAME), 0600).has_value());
}

// Writes `shots` (all of one size) at half size as one picture, `columns` to a row, to the build folder as
// `file`.
inline void write_sheet(const std::vector<qv::render::Image>& shots, const std::string& file, int columns) {
  ASSERT_FALSE(shots.empty());
  const int w = shots[0].width / 2;
  const int h = shots[0].height / 2;
  const int rows = (static_cast<int>(shots.size()) + columns - 1) / columns;
  qv::render::Image sheet(columns * w, rows * h, qv::render::PixelFormat::Rgba8);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const qv::render::Image& s = shots[i];
    const int ox = static_cast<int>(i) % columns * w;
    const int oy = static_cast<int>(i) / columns * h;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* out = sheet.row(oy + y) + 4 * (ox + x);
        for (int k = 0; k < 4; ++k) {
          int sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
              sum += s.row(2 * y + dy)[4 * (2 * x + dx) + k];
          out[k] = static_cast<std::uint8_t>(sum / 4);
        }
      }
    }
  }
  sheet.touch();
  const auto path = testing_canvas::output_path(file.c_str());
  EXPECT_TRUE(qv::render::write_png(sheet, path).has_value()) << path;
}

class ScreensTest : public ScreenTest {
 protected:
  static void SetUpTestSuite() { _oc.open(); }
  static void TearDownTestSuite() { _oc.close(); }
  void TearDown() override {
    qv::os::set_user_args({});
    qv::os::window_state().set_virtual_keyboard_height_override(std::nullopt);
  }

  // The design size, stretch, target and window size of a phone held this way.
  void orient(Orientation o) {
    const qv::render::Vec2i design =
        o == Orientation::Portrait ? qv::render::DESIGN_PORTRAIT : qv::render::DESIGN_LANDSCAPE;
    ui.set_design_size(design);
    ui.set_stretch_aspect(o == Orientation::Portrait ? qv::render::StretchAspect::KeepWidth
                                                     : qv::render::StretchAspect::KeepHeight);
    ui.set_target(design);
    qv::os::window_state().set_window_size({design.x, design.y});
    ui.layout();
    ui.layout();
  }

  void frames(int n = 1) {
    for (int i = 0; i < n; ++i)
      tree.step(1.0 / 60);
    ui.layout();
  }

  // Draws everything as laid out now; an empty image (and a test failure) without a GL context.
  qv::render::Image capture() {
    EXPECT_TRUE(_oc.is_open()) << "no GL context";
    if (!_oc.is_open()) return {};
    ui.layout();
    ui.layout();
    _oc.bind(ui.view().target_size, qv::render::colors::BLACK);
    ui.draw(_oc.canvas());
    auto image = _oc.target().read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : qv::render::Image();
  }

  // Draws everything and writes it to the build folder as `file`.
  std::filesystem::path shoot(const std::string& file) {
    const qv::render::Image image = capture();
    if (image.width == 0) return {};
    const auto path = testing_canvas::output_path(file.c_str());
    EXPECT_TRUE(qv::render::write_png(image, path).has_value()) << path;
    return path;
  }

  // Every visible control under `root` lies inside the window, give or take a pixel. The children of a node
  // named in `stop_at` are left out: a scrolling list may run on below the window.
  void expect_inside(const qv::Node& root, std::string_view what,
                     std::initializer_list<std::string_view> stop_at = {}) {
    const qv::render::Vec2i view = ui.design_size();
    for_each_shown(root, stop_at, [&](const qv::ui::Control& c) {
      const qv::render::Rect r = c.global_rect();
      EXPECT_TRUE(r.x >= -1 && r.y >= -1 && r.x + r.width <= view.x + 1 && r.y + r.height <= view.y + 1)
          << what << ": " << c.path() << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    });
  }
  // As expect_inside, and no control is squeezed below its minimum size (a button narrower than its word).
  void expect_laid_out(const qv::Node& root, std::string_view what,
                       std::initializer_list<std::string_view> stop_at = {}) {
    expect_inside(root, what, stop_at);
    for_each_shown(root, stop_at, [&](const qv::ui::Control& c) {
      const qv::render::Rect r = c.global_rect();
      const qv::render::Vec2 min = c.minimum_size();
      EXPECT_TRUE(r.width + 0.5f >= min.x && r.height + 0.5f >= min.y) << what << ": " << c.path();
    });
  }

  template <class T = qv::ui::Control>
  T* at(const qv::Node& root, std::string_view path) {
    auto* node = dynamic_cast<T*>(root.get_node(path));
    EXPECT_NE(node, nullptr) << "no " << path;
    return node;
  }

  // Taps the middle of `control` as laid out now; false when nothing took the touch.
  bool press(const qv::ui::Control* control) {
    if (!control) return false;
    ui.layout();
    return tap(control->global_rect().center());
  }
  bool press(const qv::Node& root, std::string_view path) { return press(at(root, path)); }

  // Every button under `root`, hidden pages included, carries a Hebrew word or is marked titled.
  static void expect_words(const qv::Node& root) {
    for (const qv::ui::Button* b : WordRule::unworded(root))
      ADD_FAILURE() << "no Hebrew word: " << b->path() << " \"" << b->text() << "\"";
  }

  // A Net and a Session (or a test's own kind of Session) in the tree, reading the session file now.
  template <class S = Session>
  S* add_session() {
    net = tree.root()->add_child(std::make_unique<Net>());
    auto made = std::make_unique<S>();
    made->set_services({.net = net});
    net->set_services({.session = made.get()});
    S* added = tree.root()->add_child(std::move(made));
    session = added;
    return added;
  }

  // A Session (after the server started) with a guest identity the server made for this device.
  void add_guest_session() {
    add_session();
    session->ensure_guest();
    ASSERT_TRUE(wait([&] { return session->has_guest(); }, 10));
  }

  // Starts a real server and points the app at it.
  void start_server() {
    auto started = server::testing::ServerProcess::start();
    ASSERT_TRUE(started) << started.error().message;
    server = std::move(*started);
    set_base(server->base_url());
  }

  // Steps on real time until `done` (the requests are real).
  bool wait(const std::function<bool()>& done, double limit_s = 20.0) {
    const bool ok = tree.run_until_realtime(done, limit_s);
    ui.layout();
    return ok;
  }
  template <class T>
  T await(qv::Task<T> task, double limit_s = 20.0) {
    EXPECT_TRUE(wait([&] { return task.is_done(); }, limit_s)) << "still running after " << limit_s << " s";
    return task.result();
  }
  qv::Json stats() { return await(net->call_json("/__stats", qv::Json::object(), "GET")); }

  // Calls `visit` on every visible control under `root` (itself included), not going below a hidden control
  // or below a node named in `stop_at`.
  static void for_each_shown(const qv::Node& root, std::initializer_list<std::string_view> stop_at,
                             const std::function<void(const qv::ui::Control&)>& visit) {
    const auto* c = dynamic_cast<const qv::ui::Control*>(&root);
    if (c && !c->is_visible()) return;
    if (c) visit(*c);
    if (std::ranges::find(stop_at, root.name()) != stop_at.end()) return;
    for (const auto& child : root.children())
      for_each_shown(*child, stop_at, visit);
  }

  qv::audio::AudioServer audio{tree, qv::audio::AudioOutput::None};
  Sfx* sfx = tree.root()->add_child(std::make_unique<Sfx>());
  std::unique_ptr<server::testing::ServerProcess> server;
  Net* net = nullptr;
  Session* session = nullptr;
  static inline testing_canvas::OffscreenCanvas _oc;
};

}  // namespace qavrin::testing_screens

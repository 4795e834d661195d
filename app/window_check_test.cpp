// The desktop app as a person uses it: in a real window on an X server of its own (Xvfb), against the local
// server, pressed with real pointer events (xdotool), turned and pictured from the outside (xwd). It opens
// the lava game from its home tile (under the rotate hint while the window stands upright, its entry screen
// once the window is turned wide) and comes back with the exit button, and says where it is on its "[place]"
// lines; the entry screen says when a build of it is on screen, which is when it is pictured. The pictures
// land in the build folder's "pictures/" as window_*.png. Where no X server can start the test is skipped
// with one line saying why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/xwd.h"
#include "engine/io/files.h"
#include "engine/render/image.h"
#include "server/testing/child_process.h"
#include "server/testing/server_process.h"
#include "shell/exit_btn.h"
#include "shell/test_shell.h"

namespace qavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server::testing::ChildProcess;
using server::testing::ServerProcess;

constexpr std::string_view HOME_PLACE = "[place] האפליקציה · מסך הבית";
constexpr std::string_view LAVA_PLACE = "[place] האפליקציה · הרצפה היא לבה";
constexpr std::string_view ENTRY_SHOWN = "[party] מסך הכניסה מוצג: ";
constexpr float DESIGN_SHORT = 720;
constexpr float DESIGN_LONG = 1280;

// The program's full path from PATH, or empty.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const fs::path candidate = fs::path(dirs.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return "";
}

// Polls `done` every 0.1 s for at most `limit`.
bool poll(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 100ms) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// An X server of the test's own on the first free display from :90.
struct XServer {
  std::unique_ptr<ChildProcess> process;
  std::string display;
  std::string skip;  // why none could start

  static XServer start() {
    XServer x;
    const std::string program = find_program("Xvfb");
    if (program.empty()) {
      x.skip = "no X server can start here: Xvfb is not installed (scripts/setup installs it)";
      return x;
    }
    for (int n = 90; n < 190; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (fs::exists(socket) || fs::exists(lock)) continue;
      auto started = ChildProcess::start(
          {program, ":" + std::to_string(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
      if (!started) {
        x.skip = "no X server can start here: " + started.error().message;
        return x;
      }
      x.process = std::move(*started);
      if (poll([&] { return fs::exists(socket) || x.process->wait_exit(0ms).has_value(); }, 10s) &&
          fs::exists(socket)) {
        x.display = ":" + std::to_string(n);
        return x;
      }
      x.process.reset();
    }
    x.skip = "no X server can start here: Xvfb found no display it could open";
    return x;
  }
};

// Runs an X tool to its end on the display; its output lines, or nullopt when it failed.
std::optional<std::vector<std::string>> run_tool(const std::string& display, std::vector<std::string> args) {
  args[0] = find_program(args[0]);
  if (args[0].empty()) return std::nullopt;
  auto tool = ChildProcess::start(std::move(args), {"DISPLAY=" + display});
  if (!tool) return std::nullopt;
  const std::optional<int> code = (*tool)->wait_exit(30s);
  if (code != 0) return std::nullopt;
  return (*tool)->output_lines();
}

int count_lines(const ChildProcess& app, std::string_view text) {
  int n = 0;
  for (const std::string& line : app.output_lines())
    n += line == text;
  return n;
}

// Whether the game's entry screen has said that a build of it is on screen at a wide size (its line reads
// "[party] מסך הכניסה מוצג: 1280×720, פריסה p").
bool entry_shown_wide(const ChildProcess& app) {
  for (const std::string& line : app.output_lines()) {
    if (!line.starts_with(ENTRY_SHOWN)) continue;
    int width = 0, height = 0;
    if (std::sscanf(line.c_str() + ENTRY_SHOWN.size(), "%d×%d", &width, &height) == 2 && width > height)
      return true;
  }
  return false;
}

// Distinct colours of a picture, up to `enough`: a window that has drawn nothing yet shows one.
int colours(const qv::render::Image& image, int enough = 64) {
  std::vector<uint32_t> seen;
  for (std::size_t at = 0; at + 3 < image.pixels.size() && int(seen.size()) < enough; at += 4 * 97) {
    const uint32_t c =
        uint32_t(image.pixels[at]) << 16 | uint32_t(image.pixels[at + 1]) << 8 | image.pixels[at + 2];
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return int(seen.size());
}

// The share of sampled pixels of the picture's most common colour: the rotate hint covers the window with
// one.
double top_colour_share(const qv::render::Image& image) {
  std::unordered_map<uint32_t, int> counts;
  int samples = 0, top = 0;
  for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4 * 7) {
    ++samples;
    const uint32_t c =
        uint32_t(image.pixels[at]) << 16 | uint32_t(image.pixels[at + 1]) << 8 | image.pixels[at + 2];
    top = std::max(top, ++counts[c]);
  }
  return samples ? double(top) / samples : 0.0;
}

// The share of sampled pixels in strong colours. The party screens are pale but for their main button, a
// strong purple and pink; a screen caught before its build was laid out shows little beyond its backdrop.
double vivid_share(const qv::render::Image& image) {
  int vivid = 0, samples = 0;
  for (std::size_t at = 0; at + 3 < image.pixels.size(); at += 4 * 7) {
    ++samples;
    const int r = image.pixels[at], g = image.pixels[at + 1], b = image.pixels[at + 2];
    const int high = std::max({r, g, b}), low = std::min({r, g, b});
    vivid += high > 150 && high - low > 90;
  }
  return samples ? double(vivid) / samples : 0.0;
}

// The share of sampled pixels that differ clearly between two pictures of one size.
double changed_share(const qv::render::Image& a, const qv::render::Image& b) {
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1.0;
  int changed = 0, samples = 0;
  for (std::size_t at = 0; at + 3 < a.pixels.size(); at += 4 * 31) {
    ++samples;
    int d = 0;
    for (int i = 0; i < 3; ++i)
      d += std::abs(int(a.pixels[at + i]) - int(b.pixels[at + i]));
    changed += d > 24;
  }
  return double(changed) / samples;
}

// Where a point of the design lands in the window: the design of the window's shape (upright or wide) is
// fitted whole and centred.
struct Fit {
  float scale = 1, x0 = 0, y0 = 0;
  Fit(int width, int height) {
    const float design_w = width >= height ? DESIGN_LONG : DESIGN_SHORT;
    const float design_h = width >= height ? DESIGN_SHORT : DESIGN_LONG;
    scale = std::min(width / design_w, height / design_h);
    x0 = (width - design_w * scale) / 2;
    y0 = (height - design_h * scale) / 2;
  }
  std::pair<int, int> at(qv::render::Vec2 design) const {
    return {int(x0 + design.x * scale), int(y0 + design.y * scale)};
  }
};

class WindowCheck : public testing_shell::ShellTest {
 protected:
  // The home tile's middle in design pixels, from a Shell laid out in the test's own tree: the same code
  // lays out the window's home.
  qv::render::Vec2 tile_middle(const char* name) {
    start();
    ui.layout();
    qv::ui::Button* button = tile(name);
    if (!button) return {-1, -1};
    return button->global_rect().center();
  }

  fs::path picture_path(const std::string& name) {
    const char* build = std::getenv("QV_BUILD_DIR");
    const fs::path folder = fs::path(build ? build : ".") / "pictures";
    fs::create_directories(folder);
    fs::remove(folder / name);
    return folder / name;
  }

  // A picture of the window from the X server, once it shows more than a blank fill; saved as PNG.
  std::optional<qv::render::Image> picture(const std::string& display, const std::string& window,
                                           const std::string& name,
                                           const std::function<bool(const qv::render::Image&)>& ready) {
    const fs::path dump = picture_path(name + ".xwd");
    std::optional<qv::render::Image> image;
    poll(
        [&] {
          if (!run_tool(display, {"xwd", "-silent", "-id", window, "-out", dump.string()})) return false;
          const std::string bytes = qv::io::read_file(dump).value_or("");
          auto read = read_xwd({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
          if (!read) return false;
          image = std::move(*read);
          return colours(*image) > 8 && ready(*image);
        },
        60s);
    fs::remove(dump);
    if (image) {
      const fs::path png = picture_path(name + ".png");
      EXPECT_TRUE(qv::render::write_png(*image, png).has_value()) << png;
    }
    return image;
  }
};

TEST_F(WindowCheck, OpensTheLavaGameFromItsTileTurnsWideAndComesHomeWithTheExitButton) {
  const qv::render::Vec2 lava = tile_middle("Tile_lava");
  ASSERT_GT(lava.x, 0) << "no lava tile on the home";
  // The exit button sits in the top right corner of a window without cut-outs, in the design of its shape.
  auto exit_button = [](float design_w) {
    return qv::render::Vec2{design_w - ExitBtn::RIGHT_GAP - ExitBtn::SIDE / 2,
                            ExitBtn::TOP_GAP + ExitBtn::SIDE / 2};
  };

  XServer x = XServer::start();
  if (!x.skip.empty()) GTEST_SKIP() << x.skip;
  for (const char* tool : {"xdotool", "xwd"}) {
    ASSERT_FALSE(find_program(tool).empty()) << tool << " is not installed (scripts/setup installs it)";
  }

  auto server = ServerProcess::start({}, {}, ServerProcess::Mode::App);
  ASSERT_TRUE(server) << server.error().message;
  auto started =
      ChildProcess::start({QAVRIN_APP_PATH, "--base=" + (*server)->base_url()},
                          {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
  ASSERT_TRUE(started) << started.error().message;
  ChildProcess& app = **started;
  ASSERT_TRUE(app.wait_for_line(HOME_PLACE, 60s)) << "the home never came";
  EXPECT_TRUE(app.wait_for_line("(x11 video)", 1s)) << "a window on the display, not the offscreen driver";

  std::optional<std::vector<std::string>> found;
  poll(
      [&] {
        found =
            run_tool(x.display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(app.pid())});
        return found && !found->empty();
      },
      30s);
  ASSERT_TRUE(found && !found->empty()) << "no window of the app on the display";
  const std::string window = found->back();
  auto size_of = [&]() -> std::pair<int, int> {
    auto geometry = run_tool(x.display, {"xdotool", "getwindowgeometry", "--shell", window});
    int width = 0, height = 0;
    for (const std::string& line : geometry.value_or(std::vector<std::string>{})) {
      if (line.starts_with("WIDTH=")) width = std::atoi(line.c_str() + 6);
      if (line.starts_with("HEIGHT=")) height = std::atoi(line.c_str() + 7);
    }
    return {width, height};
  };
  const auto [width, height] = size_of();
  ASSERT_GT(width, 0);
  ASSERT_LT(width, height) << "an upright window for the upright home";
  auto click = [&](qv::render::Vec2 design) {
    const auto [w, h] = size_of();
    const auto [px, py] = Fit(w, h).at(design);
    return run_tool(x.display, {"xdotool", "mousemove", "--window", window, std::to_string(px),
                                std::to_string(py), "click", "1"})
        .has_value();
  };
  // Into the screen's corner first, so that the turned window fits on it whole.
  auto turn = [&](int w, int h) {
    return run_tool(x.display, {"xdotool", "windowmove", window, "0", "0"}).has_value() &&
           run_tool(x.display, {"xdotool", "windowsize", window, std::to_string(w), std::to_string(h)})
               .has_value();
  };
  // Once the app has drawn at the new size, nothing of the window is left unpainted at its far side.
  auto drawn_whole = [](const qv::render::Image& shot) {
    const uint8_t* p = &shot.pixels[(std::size_t(shot.height / 2) * shot.width + shot.width - 4) * 4];
    return p[0] + p[1] + p[2] > 0;
  };
  auto any = [](const qv::render::Image&) { return true; };

  auto home = picture(x.display, window, "window_home", any);
  ASSERT_TRUE(home) << "no picture of the window";
  EXPECT_EQ(home->width, width);
  EXPECT_EQ(home->height, height);

  ASSERT_TRUE(click(lava));
  EXPECT_TRUE(poll(
      [&] {
        for (const std::string& line : app.output_lines()) {
          if (line.starts_with(LAVA_PLACE)) return true;
        }
        return false;
      },
      90s))
      << "the lava tile opened nothing";
  // Upright, the wide game waits under the rotate hint, which covers the whole window in one colour but for
  // its phone and its word; the home and the game's own screens show far more.
  auto covered = [](const qv::render::Image& shot) { return top_colour_share(shot) > 0.9; };
  auto hint = picture(x.display, window, "window_lava_upright", covered);
  ASSERT_TRUE(hint);
  EXPECT_TRUE(covered(*hint)) << "no rotate hint over the upright game: " << top_colour_share(*hint);
  EXPECT_GT(changed_share(*home, *hint), 0.15) << "the game's opening looks like the home";

  // Turned wide, the game goes on and its entry screen builds itself anew for the wide window; it says when
  // that build is on screen, and only then is it pictured.
  ASSERT_TRUE(turn(height, width));
  EXPECT_TRUE(poll([&] { return entry_shown_wide(app); }, 60s)) << "the entry screen never came wide";
  auto laid_out = [&](const qv::render::Image& shot) {
    return shot.width > shot.height && drawn_whole(shot) && vivid_share(shot) > 0.015;
  };
  auto wide = picture(x.display, window, "window_lava_wide", laid_out);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, height);
  EXPECT_EQ(wide->height, width);
  EXPECT_TRUE(laid_out(*wide)) << "the entry screen without its buttons: " << vivid_share(*wide);

  ASSERT_TRUE(click(exit_button(DESIGN_LONG)));
  EXPECT_TRUE(poll([&] { return count_lines(app, HOME_PLACE) == 2; }, 30s)) << "the exit button led nowhere";
  ASSERT_TRUE(turn(width, height));
  auto back = picture(x.display, window, "window_home_again", [&](const qv::render::Image& shot) {
    return shot.width == width && drawn_whole(shot) && changed_share(*home, shot) < 0.2;
  });
  ASSERT_TRUE(back);
  EXPECT_LT(changed_share(*home, *back), 0.2) << "the home looks different after the game";

  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace qavrin

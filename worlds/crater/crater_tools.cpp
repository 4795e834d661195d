/*
 * Turns the command line into an option map, picks the tool scene it asks for, and holds the
 * helpers those scenes share. make_tool parses the arguments and moves the map into the chosen
 * scene, where only_list, wanted and number can read it. A scene calls add_camera before set_view,
 * awaits shot for each picture, and calls finish to end the run.
 */
#include "worlds/crater/crater_tools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/render/image.h"
#include "engine/render/window_picture.h"
#include "engine/ui/viewport.h"
#include "worlds/crater/preview.h"
#include "worlds/crater/stones_preview.h"
#include "worlds/crater/thumbs.h"

namespace qavrin::crater_tools {

Options parse_options(std::span<const std::string> args) {
  Options out;
  for (const std::string& arg : args) {
    if (!arg.starts_with("--")) continue;
    const std::string_view rest = std::string_view(arg).substr(2);
    const std::size_t eq = rest.find('=');
    // NOTE: insert_or_assign of whole strings: GCC 12 warns falsely (-Wrestrict) on assigning a literal here.
    if (eq == std::string_view::npos) {
      out.insert_or_assign(std::string(rest), std::string("1"));
    } else {
      out.insert_or_assign(std::string(rest.substr(0, eq)), std::string(rest.substr(eq + 1)));
    }
  }
  return out;
}

// "a,,b" gives a and b. A missing option and "--only=" both give an empty list, which wanted takes
// as every view, but a bare "--only" holds "1" and so asks for a view of that name.
std::vector<std::string> only_list(const Options& options) {
  std::vector<std::string> names;
  auto it = options.find("only");
  if (it == options.end()) return names;
  std::string_view text = it->second;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    if (!item.empty()) names.emplace_back(item);
    // This must come before the removal: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

bool wanted(const std::vector<std::string>& only, std::string_view view) {
  return only.empty() || std::find(only.begin(), only.end(), view) != only.end();
}

std::vector<uint8_t> read_piece(std::string_view dir, std::string_view piece) {
  // An empty `dir` would otherwise make the path relative to the working folder.
  if (dir.empty() || piece.empty()) return {};
  // A piece file is a model of a few megabytes at most; anything past the cap is not one.
  constexpr std::size_t MAX_PIECE_BYTES = 64u << 20;
  auto bytes = qv::io::read_file(std::filesystem::path(dir) / (std::string(piece) + ".glb"), MAX_PIECE_BYTES);
  if (!bytes) return {};
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

float number(const Options& options, std::string_view name, float fallback) {
  auto it = options.find(name);
  if (it == options.end()) return fallback;
  float v = 0;
  const std::string& s = it->second;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be a finite number: "0.75" is taken, while "3m", "+3", "1e99" and "inf"
  // give the fallback. An option given without "=" holds "1" and so reads as 1.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return fallback;
  return v;
}

std::unique_ptr<qv::Node> make_tool(std::span<const std::string> args) {
  Options options = parse_options(args);
  // The first match wins when several tools are named. The map is moved only on a branch that
  // returns, so the later checks still see it whole.
  if (options.contains(CRATER_PREVIEW)) return std::make_unique<CraterPreview>(std::move(options));
  if (options.contains(STONES_PREVIEW)) return std::make_unique<StonesPreview>(std::move(options));
  if (options.contains(PIECE_THUMBS)) return std::make_unique<Thumbs>(std::move(options));
  return nullptr;
}

ToolScene::ToolScene(std::string name, Options options, std::string tag)
    : qv::scene3d::WorldView3D(std::move(name)), _options(std::move(options)), _tag(std::move(tag)) {}

void ToolScene::say(std::string line) {
  // Logging comes first, because the next line moves the text away.
  qv::log_info(_tag, "{}", line);
  _lines.push_back(std::move(line));
}

void ToolScene::fit_landscape() {
  if (qv::ui::Viewport* viewport = qv::ui::Viewport::of(this)) {
    viewport->set_design_size(qv::render::DESIGN_LANDSCAPE);
    viewport->set_stretch_aspect(qv::render::StretchAspect::KeepHeight);
  }
}

qv::scene3d::Camera3D* ToolScene::add_camera(float fov_deg, float far_m) {
  auto* cam = add_child(std::make_unique<qv::scene3d::Camera3D>());
  cam->set_fov_y(fov_deg * std::numbers::pi_v<float> / 180);
  cam->set_clip(cam->near(), far_m);
  set_camera(cam);
  // The tree owns the camera through add_child; the scene keeps only a weak reference, so set_view
  // checks it before use.
  _camera = cam;
  return cam;
}

void ToolScene::set_view(glm::vec3 from, glm::vec3 to, float fov_deg) {
  qv::scene3d::Camera3D* cam = _camera.get();
  if (!cam) return;
  cam->set_fov_y(fov_deg * std::numbers::pi_v<float> / 180);
  cam->set_position(from);
  (void)cam->look_at(to, {0, 1, 0});
}

// `path` is taken by value so that it lives on across the waits, and `size` must stay valid until
// the task ends. When the picture came but could not be written, the result is false although
// `size` holds its real size.
qv::Task<bool> ToolScene::shot(std::string path, glm::ivec2* size) {
  if (size) *size = {0, 0};
  for (int i = 0; i < 4; ++i)
    co_await tree()->next_frame();
  bool answered = false;
  std::optional<qv::render::Image> image;
  qv::render::request_window_picture(*this, [&answered, &image](qv::Result<qv::render::Image> got) {
    answered = true;
    if (got) image = std::move(*got);
  });
  // The app answers after the next frame it draws; without a window nothing answers, so give up after a few.
  for (int waited = 0; !answered && waited < 30; ++waited)
    co_await tree()->next_frame();
  if (!image) co_return false;
  if (size) *size = {image->width, image->height};
  auto written = qv::render::write_png(*image, path);
  if (!written) qv::log_error(_tag, "{}: {}", path, written.error().message);
  co_return written.has_value();
}

void ToolScene::finish() {
  _done = true;
  // The exit code is 0 whatever the shots returned, so a failed picture shows in the log, not in
  // the code.
  if (qv::SceneTree* t = tree()) t->quit(0);
}

}  // namespace qavrin::crater_tools

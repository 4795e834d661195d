/*
 * Boots the island entry with the command line's switches, then moves the hero and camera to
 * chosen spots and saves window pictures. run() is the spine: it mounts the pack, prepares the
 * entry and its live client, boots, reports, applies the tweaks and awaits one series. Before a
 * series starts it fills _spawn, _heading, _forward, _right and _water_d, and for pictures
 * _folder, which the series and their helpers read. The picture series mostly advance the world by
 * hand in fixed steps, pause it, let some frames be drawn and then call picture().
 */
#include "worlds/start/dev.h"

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/app_files.h"
#include "engine/io/files.h"
#include "engine/io/pack.h"
#include "engine/render/srgb.h"
#include "engine/render/window_picture.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/viewport.h"
#include "kit/cam.h"
#include "kit/display_pass.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_rig.h"
#include "kit/doll/doll_skin.h"
#include "kit/hero.h"
#include "kit/live.h"
#include "kit/world.h"
#include "kit/world_env.h"
#include "kit/world_sfx.h"
#include "worlds/start/start.h"

namespace qavrin {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

void say(std::string_view text) {
  qv::log_info("start", "{}", text);
}

float radians(float degrees) {
  return degrees * PI / 180.0f;
}

// A shader parameter as plain text: numbers as they are, vectors in brackets.
std::string param_text(const qv::render::ShaderParam* param) {
  // A null pointer prints as "null", so apply_tweaks() can pass on a lookup without testing it.
  if (!param) return "null";
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float>) {
          return fmt::format("{}", v);
        } else if constexpr (std::is_same_v<T, glm::vec2>) {
          return fmt::format("({}, {})", v.x, v.y);
        } else if constexpr (std::is_same_v<T, glm::vec3>) {
          return fmt::format("({}, {}, {})", v.x, v.y, v.z);
        } else if constexpr (std::is_same_v<T, glm::vec4>) {
          return fmt::format("({}, {}, {}, {})", v.x, v.y, v.z, v.w);
        } else {
          return "<object>";
        }
      },
      *param);
}

std::string list_text(const std::vector<std::string>& items) {
  return fmt::format("[{}]", fmt::join(items, ", "));
}

}  // namespace

Dev::Dev() : qv::Node("Dev") {}

Dev::~Dev() = default;

std::unique_ptr<qv::Node> make_dev_scene() {
  return std::make_unique<Dev>();
}

Dev::Options Dev::options_of(const qv::os::Args& args) {
  Options out;
  for (const qv::os::Args::Option& option : args.given())
    out[option.name] = option.value.value_or("1");
  return out;
}

const qv::Json& Dev::SCHOOL_REP_LOOK() {
  static const qv::Json look = [] {
    auto item = [](const char* id, const char* layer, int main, std::optional<int> trim) {
      qv::Json entry = {{"a", id}, {"l", layer}, {"c", main}};
      // The "t" key is left out altogether when there is no trim; of the items below only the
      // shoes carry one.
      if (trim) entry["t"] = *trim;
      return entry;
    };
    qv::Json items = qv::Json::array();
    items.push_back(item("avatar-part/wd2-ng9ze-blouse", "top", 0xF7F4EE, std::nullopt));
    items.push_back(item("avatar-part/wd2-ng9ze-pinafore", "outer", 0x6A8F6C, std::nullopt));
    items.push_back(item("avatar-part/wd2-ng9ze-kneesocks", "socks", 0xF3EAD4, std::nullopt));
    items.push_back(item("avatar-part/wd2-ng9ze-maryjane", "shoes", 0x8C5030, 0x4A2A18));
    items.push_back(item("avatar-part/school-ribbon-ng9ze", "neck", 0xC8962A, std::nullopt));
    items.push_back(item("avatar-part/school-hairbow-ng9ze", "hat", 0xC8962A, std::nullopt));
    qv::Json out = {
        {"body", "ng9ze"}, {"hair", "school"}, {"hair_c", 1}, {"hair_base", true}, {"talk", "explain"}};
    out["items"] = std::move(items);
    return out;
  }();
  return look;
}

std::string_view Dev::run_of(const Options& options) {
  // The order of this list decides when several are given: "--perf --sky=out" runs the sky series.
  // The names are literals, so the returned view stays valid after the options are gone.
  for (std::string_view name : {"sky", "faceshots", "dollshots", "shots", "perf"}) {
    if (options.contains(name)) return name;
  }
  return "";
}

float Dev::distance_to_water(const World& world, glm::vec2 spawn, glm::vec2 forward) {
  const Qtrn& field = *world.field();
  float d = 0.0f;
  // The result can overshoot the shoreline by up to one step: with the sea starting at 12.32 m it
  // is about 12.35. A spawn already at or below sea level gives 0, and with no sea in reach the
  // result is about 60, which the series then use as if the shore were there.
  while (d < 60.0f) {
    const glm::vec2 p = spawn + forward * d;
    if (field.height_at(p.x, p.y) <= field.sea()) break;
    d += 0.05f;
  }
  return d;
}

qv::render::Image Dev::to_srgb(qv::render::Image image) {
  // Images in another pixel format come back unchanged.
  if (image.format != qv::render::PixelFormat::Rgba8) return image;
  uint8_t table[256];
  // One table entry for each byte value saves a power function per channel. Linear 128 becomes
  // 188, while 0 and 255 stay as they are.
  for (int i = 0; i < 256; ++i)
    table[i] = static_cast<uint8_t>(std::lround(qv::render::linear_to_srgb(i / 255.0f) * 255.0f));
  for (std::size_t k = 0; k < image.pixels.size(); ++k) {
    // Bytes 3, 7, 11 and so on are alpha, which is not gamma-coded and is left alone.
    if (k % 4 != 3) image.pixels[k] = table[image.pixels[k]];
  }
  image.touch();
  return image;
}

std::optional<std::string> Dev::value(std::string_view name) const {
  auto found = _options.find(name);
  if (found == _options.end()) return std::nullopt;
  return found->second;
}

std::optional<double> Dev::number(std::string_view name) const {
  auto text = value(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // The whole text must be one finite number. "1.5x", "nan" and an empty value give nothing, so
  // the tweak is skipped and not applied as 0. A switch given without a value holds "1" and so
  // reads as 1.
  if (end == text->c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

void Dev::ready() {
  _options = options_of(qv::os::user_args());
  // The island is a landscape world; without the launcher nobody else fits the screen to it.
  if (qv::ui::Viewport* viewport = qv::ui::Viewport::of(this)) {
    viewport->set_design_size(qv::render::DESIGN_LANDSCAPE);
    viewport->set_stretch_aspect(qv::render::StretchAspect::KeepHeight);
  }
  // The member keeps the coroutine alive as long as the node. It starts last because run() reads
  // _options.
  _running.emplace(run());
}

// Returns the client even when the manifest couldn't be had, so the boot goes on with a client
// that had nothing injected. The URL is taken by value because it is used again after the await.
qv::Task<Live*> Dev::mock_url_live(std::string url) {
  Start* entry = _entry.get();
  auto* live = entry->add_child(std::make_unique<Live>());
  const std::string manifest_url = url + "/manifest.json";
  qv::Task<FetchResult> fetch = live->http_get(manifest_url, MOCK_URL_TIMEOUT_S);
  FetchResult got = co_await std::move(fetch);
  // Parsing without exceptions turns bad text into a value that is not an object. The failure line
  // below can therefore say ok=true: the download worked, but its body was no JSON object.
  qv::Json manifest = got.ok ? qv::Json::parse(got.body, nullptr, false) : qv::Json();
  if (got.ok && manifest.is_object()) {
    live->inject(std::move(manifest));
    // The override is static, not part of this client, and is set only once a usable manifest has
    // been injected.
    Live::set_cdn_override(url);
    say("מניפסט מדומה מ-" + url);
  } else {
    say(fmt::format("מניפסט מדומה לא נטען: ok={} code={} err={}", got.ok, got.code, got.err));
  }
  co_return live;
}

qv::Task<void> Dev::run() {
  // The island's data as the launcher would have it: a pack mounted over the app's own files.
  if (auto pack = value("pack")) {
    auto source = qv::io::PackSource::open(*pack);
    if (source) {
      qv::io::app_files().mount(std::move(*source), "dev-pack");
    } else {
      say("החבילה לא נפתחה: " + source.error().message);
    }
  }
  // 1. The entry, with its switches.
  Start* entry = add_child(std::make_unique<Start>());
  _entry = qv::weak(entry);
  entry->use_stub = has("stub");
  if (value("look") == "school") entry->doll_look = SCHOOL_REP_LOOK();
  // Stays null when none of the next three switches is given, and boot() gets that null. Each
  // block adds its own client and overwrites this pointer, so with both --nonet and --mock the
  // mock client is the one handed to boot().
  Live* live = nullptr;
  // 2. No network.
  if (has("nonet")) {
    live = entry->add_child(std::make_unique<Live>());
    live->set_offline(true);
  }
  // 3. A mock folder.
  if (auto folder = value("mock")) {
    live = entry->add_child(std::make_unique<Live>());
    const std::filesystem::path dir(*folder);
    auto manifest_text = qv::io::read_file(dir / "manifest.json", 16 * 1024 * 1024);
    qv::Json manifest = manifest_text ? qv::Json::parse(*manifest_text, nullptr, false) : qv::Json();
    // A missing or unreadable manifest is replaced by an empty object, so something is injected in
    // every case.
    live->inject(manifest.is_object() ? std::move(manifest) : qv::Json::object());
    auto files_text = qv::io::read_file(dir / "files.json", 16 * 1024 * 1024);
    qv::Json files = files_text ? qv::Json::parse(*files_text, nullptr, false) : qv::Json();
    if (!files.is_object()) files = qv::Json::object();
    // The map is captured by value because the callback outlives this block. A URL that isn't
    // listed, a path that isn't a string and a file that can't be read all answer with an empty
    // string.
    live->mock_fetch = [files](const std::string& url) -> std::string {
      auto path = files.find(url);
      if (path == files.end() || !path->is_string()) return "";
      auto bytes = qv::io::read_file(path->get<std::string>());
      return bytes ? std::move(*bytes) : std::string();
    };
  }
  // 4. A mock origin.
  if (auto url = value("mockurl"); url && !url->empty()) {
    qv::Task<Live*> made = mock_url_live(*url);
    live = co_await std::move(made);
  }
  // 5. Boot.
  qv::Task<qv::Node*> boot = entry->boot(live);
  co_await std::move(boot);
  // The boot can take many frames, and the entry is held only weakly, so it may be gone by now.
  if (!_entry) co_return;
  report_boot();
  apply_tweaks();
  const std::string_view run = run_of(_options);
  // With no series asked for, the coroutine ends without quitting and the island stays open,
  // tweaks included.
  if (run.empty()) {
    _done = true;
    co_return;
  }
  World* world = entry->world();
  // A series needs a world with a hero; without them the app ends with exit code 1.
  if (!world || !world->hero()) {
    say("אין עולם");
    _done = true;
    tree()->quit(1);
    co_return;
  }
  _spawn = {world->def().spawn.x, world->def().spawn.z};
  _heading = world->def().spawn.heading;
  // Both are (x, z) pairs at right angles to each other. Heading 0 gives _forward (0, 1) and
  // _right (1, 0); a quarter turn gives (1, 0) and (0, -1).
  _forward = {std::sin(_heading), std::cos(_heading)};
  _right = {std::cos(_heading), -std::sin(_heading)};
  _water_d = distance_to_water(*world, _spawn, _forward);
  // The performance run saves no pictures and leaves the world's time unpinned. For the others
  // run_of() has already found the option, so the dereference has a value; a bare "--shots" holds
  // "1" and so writes into a folder of that name.
  if (run != "perf") {
    _folder = *value(run);
    (void)qv::io::make_folders(_folder);
    world->fixed_time = 100.0;
  }
  if (run == "sky") {
    qv::Task<void> series = sky_series();
    co_await std::move(series);
  } else if (run == "faceshots") {
    qv::Task<void> series = face_series();
    co_await std::move(series);
  } else if (run == "dollshots") {
    qv::Task<void> series = doll_series();
    co_await std::move(series);
  } else if (run == "shots") {
    qv::Task<void> series = main_series();
    co_await std::move(series);
  } else {
    qv::Task<void> series = perf_run();
    co_await std::move(series);
  }
  _done = true;
  tree()->quit(0);
}

void Dev::report_boot() {
  Start* entry = _entry.get();
  say(fmt::format("טעינה: {} · תווית: {} · {}", entry->timings().dump(), entry->tag_text(),
                  entry->tag_detail()));
  World* world = entry->world();
  doll::DollRig* rig = world ? world->doll_rig() : nullptr;
  // Without a doll there is nothing more to report, and the boot line above has already been
  // printed.
  if (!rig || !rig->loader()) return;
  const doll::Doll& loader = *rig->loader();
  say(fmt::format("בובה: ok={} height={:.3f} build_ms={} mask_mismatch={} hidden_tris={} failed={}",
                  rig->ok(), rig->height(), rig->build_ms(), loader.mask_mismatch, loader.hidden_tris,
                  list_text(loader.failed)));
  for (const std::string& event : loader.events)
    say("  " + event);
}

// Each tweak needs both its option and its target; if either is missing it is passed over
// silently. Order counts where two touch the same setting: "--tm=linear --tmode=2" ends with mode
// 2, and --uni prints before --dbgval and --dbg change the material.
void Dev::apply_tweaks() {
  World* world = _entry ? _entry->world() : nullptr;
  if (!world) return;
  qv::render::Environment* env = world->env().environment();
  auto* material = world->ground().material().get();
  auto* post = dynamic_cast<DisplayRect*>(world->post_rect());
  if (value("tm") == "linear" && env) env->tone_mapping = qv::render::ToneMapping::Linear;
  if (has("uni") && material) {
    for (const char* name :
         {"u_tint_s", "u_tint_w", "u_tile_s", "u_tile_w", "u_has_tex", "u_same_tex", "u_rou_sel_s"})
      say(fmt::format("uniform {} = {}", name, param_text(material->param(name))));
  }
  if (auto v = number("dbgval"); v && material) material->set_param("u_dbg_val", static_cast<float>(*v));
  if (auto v = number("dbg"); v && material) material->set_param("u_dbg", static_cast<int>(*v));
  if (auto v = number("gain"); v && post) post->set_param("u_gain", static_cast<float>(*v));
  if (has("nopost") && post) {
    if (auto* layer = dynamic_cast<qv::ui::CanvasLayer*>(post->parent())) layer->set_visible(false);
    post->set_visible(false);
  }
  if (has("hdr")) say("hdr: החלון מצייר תמיד בטווח רגיל כאן");
  // The range is tested before the cast, which then drops the fraction: 1.7 selects mode 1, while
  // 2.5 is refused.
  if (auto v = number("tmode"); v && env && *v >= 0 && *v <= 2)
    env->tone_mapping = static_cast<qv::render::ToneMapping>(static_cast<int>(*v));
  if (auto v = number("white"); v && env) env->white = static_cast<float>(*v);
  if (auto v = number("sun"); v && world->env().sun()) world->env().sun()->set_energy(static_cast<float>(*v));
  if (auto v = number("fill"); v && world->env().fill())
    world->env().fill()->set_energy(static_cast<float>(*v));
  if (auto v = number("amb"); v && env) env->ambient_energy = static_cast<float>(*v);
  if (auto v = number("exp"); v && env) env->exposure = static_cast<float>(*v);
}

qv::Task<void> Dev::frames(int count) {
  for (int i = 0; i < count; ++i)
    co_await tree()->next_frame();
}

// Runs the steps in one go, with no frame drawn between them, and doesn't set the clock or
// fixed_time itself. At 1/30 s a step, 60 steps are two seconds.
void Dev::plain_steps(int count, glm::vec2 stick) {
  World* world = _entry->world();
  for (int i = 0; i < count; ++i)
    world->step(STEP_S, stick);
}

// Unlike plain_steps(), moves the clock on by one step each time and pins fixed_time to it, so
// whatever reads that time advances together with the movement.
void Dev::walking_steps(int count, glm::vec2 stick) {
  World* world = _entry->world();
  for (int i = 0; i < count; ++i) {
    world->set_clock(world->clock() + STEP_S);
    world->fixed_time = world->clock();
    world->step(STEP_S, stick);
  }
}

float Dev::ground_at(glm::vec2 p) const {
  return _entry->world()->field()->height_at(p.x, p.y);
}

// Leaves the camera locked. A caller that wants the world to steer it again must clear cam_locked,
// as main_series() does before the swim.
void Dev::place_camera(glm::vec3 at, glm::vec3 look, float fov_deg) {
  World* world = _entry->world();
  qv::scene3d::Camera3D* camera = world->camera();
  camera->set_fov_y(radians(fov_deg));
  camera->set_position(at);
  (void)camera->look_at(look, {0, 1, 0});
  world->cam_locked = true;
}

qv::Task<void> Dev::picture(std::string name) {
  const std::string path = (std::filesystem::path(_folder) / name).string();
  // Shared with the request: a request still waiting when this gives up must not write into its frame.
  struct Answer {
    bool answered = false;
    std::optional<qv::render::Image> image;
  };
  auto answer = std::make_shared<Answer>();
  qv::render::request_window_picture(*this, [answer](qv::Result<qv::render::Image> got) {
    answer->answered = true;
    if (got) answer->image = std::move(*got);
  });
  // The app answers after the next frame it draws; where nothing draws, give up after a few frames.
  for (int waited = 0; !answer->answered && waited < 30; ++waited)
    co_await tree()->next_frame();
  std::optional<qv::render::Image>& image = answer->image;
  int width = 0, height = 0;
  if (image) {
    if (has("srgb")) image = to_srgb(std::move(*image));
    width = image->width;
    height = image->height;
    // A picture that cannot be saved is still announced.
    (void)qv::render::write_png(*image, path);
  }
  // Without an image the size is logged as 0x0, which tells a missing picture from a taken one.
  say(fmt::format("צילום {} {}x{}", path, width, height));
}

qv::Task<void> Dev::main_series() {
  World* world = _entry->world();
  Hero* hero = world->hero();
  const float d = _water_d;
  say(fmt::format("מרחק הים מההופעה: {:.2f} מ'", d));
  // Places are measured back from the waterline. With d = 20 the hero starts 9 m from the spawn
  // and walks on to 15.2 m, leaving about 6.2 m of track behind for the second picture.
  const glm::vec2 start = _spawn + _forward * (d - 11.0f);
  hero->teleport(start.x, start.y, ground_at(start), _heading);
  if (world->cam()) world->cam()->set_yaw(_heading + PI);
  hero->drop(0.05f);
  plain_steps(20);
  // The limit of 400 steps, a little over 13 s of walking, ends the loop if the hero gets stuck.
  // The dot product measures progress along _forward only, so sideways drift doesn't count.
  for (int i = 0; i < 400; ++i) {
    if (glm::dot(glm::vec2(hero->x(), hero->z()) - _spawn, _forward) >= d - 4.8f) break;
    walking_steps(1, {0, 1});
  }
  plain_steps(60);
  // Paused so that the pose holds while the frames before the picture are drawn.
  world->paused = true;
  co_await frames(3);
  say(fmt::format("הדמות: ({}, {}) עומק {:.2f} משטח {}", hero->x(), hero->z(), hero->depth(),
                  hero->surface()));
  if (WorldSfx* sfx = world->sfx()) {
    say(fmt::format("צלילים שנטענו: {} מתוך {} · צעד בחול: {} · התזה 3: {}", sfx->loaded_count(),
                    sfx->wanted().size(), sfx->has("sfx/step-sand"), sfx->has("sfx/splash-3")));
    sfx->step("sand", 1.0f);
    sfx->land("sand", 4.0f, false);
  }
  co_await picture("main.png");
  say("ביצועים: " + world->perf().dump());
  if (value("only") == "main") co_return;

  const glm::vec2 at(hero->x(), hero->z());
  // The camera stands 1.2 m behind the hero, slightly to the side, and looks down at the ground
  // 3.2 m behind, which lies on the stretch just walked.
  const glm::vec2 b = at - 1.2f * _forward;
  const glm::vec2 cam_b = b + 0.3f * _right;
  const glm::vec2 behind = at - 3.2f * _forward;
  place_camera({cam_b.x, ground_at(b) + 1.25f, cam_b.y}, {behind.x, ground_at(behind), behind.y}, 55);
  co_await frames(3);
  co_await picture("prints.png");

  const glm::vec2 p = _spawn + (d - 1.5f) * _forward;
  const glm::vec2 l = _spawn + (d + 0.4f) * _forward;
  place_camera({p.x, ground_at(p) + 0.32f, p.y}, {l.x, 0.0f, l.y}, 50);
  co_await frames(3);
  co_await picture("close.png");

  // Out past the waterline, looking back at the beach; both heights here are absolute and not
  // taken from the ground.
  const glm::vec2 far = _spawn + (d + 28.0f) * _forward - 4.0f * _right;
  const glm::vec2 far_look = _spawn + (d - 8.0f) * _forward;
  place_camera({far.x, 4.2f, far.y}, {far_look.x, 0.4f, far_look.y}, 58);
  co_await frames(3);
  co_await picture("far.png");

  // Undoes the pause and the camera lock left by the still pictures, so that the swim can play out
  // with the world steering the camera.
  world->paused = false;
  world->cam_locked = false;
  world->camera()->set_fov_y(radians(58));
  const glm::vec2 sea = _spawn + (d + 12.0f) * _forward;
  hero->teleport(sea.x, sea.y, -2.0f, _heading);
  hero->set_swimming(true);
  // Three seconds of swimming at a partial stick before the picture.
  walking_steps(90, {0, 0.6f});
  world->paused = true;
  co_await frames(3);
  say(fmt::format("שחייה: עומק {:.2f} שוחה {}", hero->depth(), hero->swimming()));
  co_await picture("swim.png");
}

// Works from the hero's present position and heading, so it has to be called again after the hero
// moves. The camera ends up about 2.2 m from a point at 0.55 of the rig's height, behind and to
// one side.
void Dev::doll_camera() {
  World* world = _entry->world();
  Hero* hero = world->hero();
  const float h = world->rig_height();
  const glm::vec3 forward(std::sin(hero->heading()), 0, std::cos(hero->heading()));
  const glm::vec3 right(std::cos(hero->heading()), 0, -std::sin(hero->heading()));
  const glm::vec3 target(hero->x(), hero->y() + 0.55f * h, hero->z());
  place_camera(target - 1.7f * forward + 1.4f * right + glm::vec3(0, 0.15f, 0), target, 50);
}

qv::Task<void> Dev::doll_series() {
  World* world = _entry->world();
  Hero* hero = world->hero();
  const float d = _water_d;
  const glm::vec2 start = _spawn + (d - 9.0f) * _forward;
  hero->teleport(start.x, start.y, ground_at(start), _heading);
  hero->drop(0.05f);
  plain_steps(40);
  // The time logged at the end runs from here to the last picture, so it includes the steps and
  // the frames waited for as well as the saving.
  const auto noted = std::chrono::steady_clock::now();
  world->paused = true;
  doll_camera();
  co_await frames(4);
  co_await picture("doll-stand.png");

  const float h = world->rig_height();
  const glm::vec3 forward(std::sin(hero->heading()), 0, std::cos(hero->heading()));
  const glm::vec3 at(hero->x(), hero->y(), hero->z());
  // In front of the hero and looking back at it; the talking pictures below keep this camera.
  place_camera(at + 2.1f * forward + glm::vec3(0, 0.62f * h, 0), at + glm::vec3(0, 0.52f * h, 0), 40);
  co_await frames(4);
  co_await picture("doll-front.png");

  doll::DollRig* rig = world->doll_rig();
  // The talking and pointing pictures are taken only with the school look and a loaded doll. The
  // world is unpaused for them: 75 steps bring the speech to 2.5 s, and another 90 to 5.5 s before
  // the second picture.
  if (rig && rig->loader() && value("look") == "school") {
    world->paused = false;
    rig->speak(true);
    plain_steps(75);
    co_await frames(2);
    co_await picture("doll-talk1.png");
    plain_steps(90);
    co_await frames(2);
    co_await picture("doll-talk2.png");
    rig->speak(false);
    (void)rig->point("right");
    plain_steps(45);
    co_await frames(2);
    co_await picture("doll-point.png");
    world->paused = true;
  }

  doll_camera();
  world->paused = false;
  walking_steps(50, {0, 1});
  world->paused = true;
  // Framed again because the 50 steps have carried the hero away from where the camera was aimed.
  doll_camera();
  co_await frames(4);
  co_await picture("doll-walk.png");

  world->paused = false;
  const glm::vec2 sea = _spawn + (d + 12.0f) * _forward;
  hero->teleport(sea.x, sea.y, -2.0f, _heading);
  hero->set_swimming(true);
  walking_steps(90, {0, 0.6f});
  world->paused = true;
  doll_camera();
  co_await frames(4);
  co_await picture("doll-swim.png");
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - noted).count();
  say(fmt::format("{} · {:.0f} מ\"ש לצילומים", world->perf().dump(), ms));
}

qv::Task<void> Dev::face_series() {
  World* world = _entry->world();
  Hero* hero = world->hero();
  // About 0.76 rad or 43.5 degrees, which makes the hero face along x 0.55, z 0.58. The second
  // pass adds half a turn and faces exactly the other way.
  const float lit = std::atan2(0.55f, 0.58f);
  for (const auto& [mode, heading] : {std::pair<const char*, float>{"lit", lit}, {"shade", lit + PI}}) {
    hero->teleport(_spawn.x, _spawn.y, ground_at(_spawn), heading);
    hero->drop(0.05f);
    // The pass before leaves the world paused, so it has to be released for the settling steps.
    world->paused = false;
    plain_steps(40);
    world->paused = true;
    const float h = world->rig_height();
    const glm::vec3 forward(std::sin(heading), 0, std::cos(heading));
    const glm::vec3 at(hero->x(), hero->y(), hero->z());
    place_camera(at + 2.6f * forward + glm::vec3(0, 0.55f * h, 0), at + glm::vec3(0, 0.5f * h, 0), 38);
    co_await frames(4);
    co_await picture(fmt::format("face-{}.png", mode));
    place_camera(at + 0.9f * forward + glm::vec3(0, 0.84f * h, 0), at + glm::vec3(0, 0.84f * h, 0), 30);
    co_await frames(4);
    co_await picture(fmt::format("face-{}-head.png", mode));
  }
  doll::DollRig* rig = world->doll_rig();
  doll::Face* face = rig ? rig->face() : nullptr;
  // Without a usable face the series ends here with the four pictures already taken.
  if (!face || !face->ready()) co_return;
  // The hero still stands as the second pass left it, so the expressions are shot at the "shade"
  // heading.
  const float h = world->rig_height();
  const glm::vec3 forward(std::sin(hero->heading()), 0, std::cos(hero->heading()));
  const glm::vec3 at(hero->x(), hero->y(), hero->z());
  place_camera(at + 0.9f * forward + glm::vec3(0, 0.84f * h, 0), at + glm::vec3(0, 0.84f * h, 0), 30);
  // Otherwise a blink could fall into one of the pictures.
  face->auto_blink = false;
  const std::pair<const char*, const char*> pairs[] = {{"happy", ""},    {"surprised", ""}, {"sad", ""},
                                                       {"neutral", "A"}, {"neutral", "O"},  {"neutral", "E"},
                                                       {"sleep", ""}};
  for (const auto& [expression, viseme] : pairs) {
    face->set_expression(expression);
    // An empty viseme means the mouth at "rest" and adds nothing to the file name:
    // "expr-happy.png", but "expr-neutralA.png".
    face->set_viseme(*viseme ? viseme : "rest");
    // The world is still paused, so the face is moved on by hand, one second in two halves, to let
    // it reach the new expression.
    face->update(0.5f, false);
    face->update(0.5f, false);
    co_await frames(3);
    co_await picture(fmt::format("expr-{}{}.png", expression, viseme));
  }
}

qv::Task<void> Dev::sky_series() {
  World* world = _entry->world();
  Hero* hero = world->hero();
  world->paused = true;
  // Stops at 89 degrees because a view straight up would be parallel to the up vector given to
  // look_at(), which leaves the camera's roll undefined.
  for (int elevation : {0, 20, 45, 89}) {
    const glm::vec3 at(hero->x() + 4.0f, 2.6f, hero->z());
    const float e = radians(static_cast<float>(elevation));
    // A point 10 m away towards negative x, raised by the elevation: at 45 degrees it is about
    // 7.07 m across and 7.07 m up.
    const glm::vec3 look = at + glm::vec3(-10.0f * std::cos(e), 10.0f * std::sin(e), 0.0f);
    place_camera(at, look, 58);
    co_await frames(4);
    co_await picture(fmt::format("sky-{}.png", elevation));
  }
}

qv::Task<void> Dev::perf_run() {
  World* world = _entry->world();
  // The hero walks by itself here. No steps are made by hand, so the time measured is that of 180
  // frames of the ordinary loop.
  world->auto_stick = {0, 1};
  const auto start = std::chrono::steady_clock::now();
  co_await frames(PERF_FRAMES);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  say(fmt::format("{} פריימים ב-{:.0f} מ\"ש (רינדור תוכנה: לא אומר על טלפון) · {}", PERF_FRAMES, ms,
                  world->perf().dump()));
}

}  // namespace qavrin

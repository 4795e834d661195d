/*
 * Runs one doll check as a coroutine that ready() starts and process() watches. _run() awaits the
 * build, judges it with build_reason() and, when a picture path is set, stages the doll, lets the
 * clip play, compares the arm with its rest and awaits _save_picture(). Faults go through
 * _set_reason(), which keeps the first, so later steps still run after a failure without changing
 * the verdict. The finished run and the deadline both end in _end(), where _ended admits a single
 * verdict; _run() rechecks that flag after each of its waits, because the deadline may have struck
 * meanwhile.
 */
#include "shell/checks/dolltest.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/script_registry.h"
#include "engine/os/args.h"
#include "engine/render/image.h"
#include "engine/render/window_picture.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "engine/scene3d/world_environment.h"
#include "engine/scene3d/world_view3d.h"
#include "engine/ui/canvas_layer.h"
#include "kit/live.h"
#include "shell/shell.h"

namespace qavrin {
namespace {

constexpr std::string_view TAG = "dolltest";
constexpr float DEG = std::numbers::pi_v<float> / 180.0f;

// The portrait: a plain violet backdrop, soft white ambient light, one light from the upper right.
constexpr std::string_view BACKDROP_HEX = "6a5a8a";
constexpr float AMBIENT_ENERGY = 0.7f;
constexpr float LIGHT_PITCH_DEG = -40.0f;
constexpr float LIGHT_YAW_DEG = 30.0f;
// The framing depends on the angle and the two points below together: from 3.2 units away, 40
// degrees show about 2 * 3.2 * tan(20°) = 2.33 units of height, so roughly y = -0.5 to 1.8 around
// the target.
constexpr float FOV_Y_DEG = 40.0f;
constexpr glm::vec3 CAMERA_AT{0.0f, 0.75f, 3.2f};
constexpr glm::vec3 CAMERA_LOOKS_AT{0.0f, 0.65f, 0.0f};

// The fallback stands in for an absent option only. An option given with nothing after the prefix
// yields an empty string, which is how "--doll-hair=" asks for no hair.
std::string arg_or(std::string_view prefix, std::string_view fallback) {
  return qv::os::user_args().first_with_prefix(prefix).value_or(std::string(fallback));
}

// Depth first, a node before its children.
template <class T>
T* first_of(qv::Node* node) {
  if (!node) return nullptr;
  if (auto* found = dynamic_cast<T*>(node)) return found;
  for (const auto& child : node->children()) {
    if (T* found = first_of<T>(child.get())) return found;
  }
  return nullptr;
}

}  // namespace

Dolltest::Dolltest() : qv::Node("Dolltest") {
  // The check drives the shell, which keeps running while a game pauses the tree; so does the check.
  set_process_mode(qv::ProcessMode::Always);
}

void Dolltest::set_shell(Shell* shell) {
  _shell = qv::Weak<Shell>(shell);
}

qv::Json Dolltest::look_from_args() {
  qv::Json items = qv::Json::array();
  const std::string list = arg_or(ITEMS_ARG, DEFAULT_ITEMS);
  std::size_t from = 0;
  // The last piece has no comma, so min() turns npos into the list's end, and from then steps past
  // size() and ends the loop. "tee,,pants," (11 characters) gives pieces at 0-3, 4-4, 5-10 and
  // 11-11; the two empty ones are dropped.
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    if (comma > from) items.push_back(list.substr(from, comma - from));
    from = comma + 1;
  }
  return {{"body", BODY},
          {"items", std::move(items)},
          {"hair", arg_or(HAIR_ARG, DEFAULT_HAIR)},
          {"hair_base", true}};
}

float Dolltest::rotation_angle(const glm::quat& a, const glm::quat& b) {
  // q and -q are one rotation: the absolute dot product keeps the angle within [0, pi].
  const float dot = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
  // The dot product is the cosine of half the angle: a quarter turn gives 0.707, acos gives pi/4,
  // doubled pi/2. Rounding can lift the dot just above 1, where acos is NaN; a NaN compares false
  // with MIN_ARM_ANGLE and would let a still arm pass.
  return 2.0f * std::acos(std::clamp(dot, 0.0f, 1.0f));
}

std::string Dolltest::build_reason(const doll::Doll& doll, const qv::Node* node, bool items_asked) {
  // Comes before the asset list, so a build that gave no doll says so even when doll.failed names
  // an asset; _run() logs those entries separately.
  if (!node) return "הדמות לא נבנתה";
  if (doll.mask_mismatch > 0) return fmt::format("אי-התאמה בטביעת אצבע ({})", doll.mask_mismatch);
  if (!doll.failed.empty()) return "נכס נכשל: " + doll.failed.front();
  qv::scene3d::AnimationPlayer* player = doll::Doll::player(const_cast<qv::Node*>(node));
  if (!player || !player->has_animation("walk")) return "אין קליפים";
  if (items_asked && doll.hidden_tris <= 0) return "הגוף לא הוסתר בכלל";
  return "";
}

void Dolltest::ready() {
  // Fixed before the run starts, so the build counts against the limit. The steady clock ignores
  // changes of the system time, and a limit of 0 is already over at the first process().
  _deadline =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(_limit_s));
  _run();
}

void Dolltest::process(double) {
  if (_ended || std::chrono::steady_clock::now() < _deadline) return;
  // Passes through _set_reason(), so a run that hangs after a fault was found still reports that
  // fault and not the timeout.
  _set_reason(fmt::format("בדיקת הדמות לא הסתיימה בתוך {} שניות", _limit_s));
  _end();
}

qv::Task<std::unique_ptr<qv::scene3d::Node3D>> Dolltest::_build(doll::Doll& doll, qv::Json look) {
  Live* live = nullptr;
  if (Shell* shell = _shell.get()) live = shell->live();
  doll.live = live;
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = doll.build(std::move(look));
  co_return co_await std::move(build);
}

qv::Task<> Dolltest::_run() {
  qv::Json look = look_from_args();
  // Read before the look is moved into _build().
  const bool items_asked = !look["items"].empty();
  // Lives in this coroutine's frame, since _build() holds it by reference for as long as the build
  // is suspended.
  doll::Doll doll;
  const auto started = std::chrono::steady_clock::now();
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = _build(doll, std::move(look));
  std::unique_ptr<qv::scene3d::Node3D> node = co_await std::move(build);
  if (_ended) co_return;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  for (const std::string& event : doll.events)
    qv::log_info(TAG, "{}", event);
  for (const std::string& line : doll.failed)
    qv::log_info(TAG, "FAILED {}", line);
  _set_reason(build_reason(doll, node.get(), items_asked));
  qv::log_info(TAG, "בנייה {} מ\"ש, משולשי גוף מוסתרים {}", ms, doll.hidden_tris);

  // A doll that failed its judgement is staged and photographed all the same, as the picture helps
  // to see what went wrong.
  if (node && !_shot.empty()) {
    _stage(std::move(node));
    qv::scene3d::Node3D* staged = _doll.get();
    const std::string clip = arg_or(ANIM_ARG, DEFAULT_ANIM);
    qv::scene3d::AnimationPlayer* player = doll::Doll::player(staged);
    // A clip that does not start is only logged. The arm then stays at its rest, and the angle
    // measured below supplies the reason.
    if (!player || !doll::Doll::play(staged, clip)) qv::log_info(TAG, "הקליפ {} לא התנגן", clip);
    auto* skeleton = first_of<qv::scene3d::Skeleton3D>(staged);
    const int arm = skeleton ? skeleton->find_bone(ARM_BONE) : -1;
    // Taken now, while the index is known to fit this skeleton; it stays empty when the bone is
    // missing, which skips the measurement.
    const std::optional<glm::quat> rest =
        arm >= 0 ? std::optional<glm::quat>(skeleton->bone_rest(arm).rotation) : std::nullopt;
    if (!skeleton) {
      _set_reason("אין שלד לדמות");
    } else if (arm < 0) {
      _set_reason(fmt::format("אין עצם {} בשלד", ARM_BONE));
    }
    qv::SceneTree* t = tree();
    if (!t) co_return;
    co_await t->timer(CLIP_WAIT_S, qv::ProcessMode::Always);
    if (_ended) co_return;
    // The skeleton is the doll's: it lives as long as the staged doll does.
    skeleton = _doll.get() ? first_of<qv::scene3d::Skeleton3D>(_doll.get()) : nullptr;
    // A set rest implies that arm is not -1. The upper bound covers a skeleton that has fewer
    // bones now than when the index was looked up.
    if (skeleton && rest && arm < skeleton->bone_count()) {
      const float angle = rotation_angle(skeleton->bone_pose(arm).rotation, *rest);
      qv::log_info(TAG, "זווית הזרוע מהמנוחה אחרי הקליפ: {:.2f} רדיאן", angle);
      if (angle < MIN_ARM_ANGLE) _set_reason("הקליפ לא זז: נתיבי הקליפים לא תואמים לשלד");
    }
    co_await _save_picture();
    if (_ended) co_return;
  }
  _end();
}

void Dolltest::_stage(std::unique_ptr<qv::scene3d::Node3D> doll_node) {
  if (Shell* shell = _shell.get()) {
    if (qv::ui::CanvasLayer* layer = shell->home_layer()) layer->set_visible(false);
  }
  auto* view = add_child(std::make_unique<qv::scene3d::WorldView3D>("Stage"));
  auto* env = view->add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
  env->environment().background = qv::render::Background::Color;
  env->environment().sky_color = qv::render::Color::from_hex(BACKDROP_HEX);
  env->environment().ambient_color = qv::render::colors::WHITE;
  env->environment().ambient_energy = AMBIENT_ENERGY;
  auto* light = view->add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Light"));
  // The right factor applies first: pitch about X, then yaw about the vertical. Yaw thus turns the
  // tilted light sideways and keeps its 40 degree slope; swapping the factors would change the
  // slope too.
  light->set_rotation(glm::angleAxis(LIGHT_YAW_DEG * DEG, glm::vec3(0, 1, 0)) *
                      glm::angleAxis(LIGHT_PITCH_DEG * DEG, glm::vec3(1, 0, 0)));
  // The view takes the doll over; the weak handle lets _run() find it again after the wait, or
  // notice that it is gone.
  _doll = qv::Weak<qv::scene3d::Node3D>(view->add_child(std::move(doll_node)));
  auto* camera = view->add_child(std::make_unique<qv::scene3d::Camera3D>("Camera"));
  camera->set_fov_y(FOV_Y_DEG * DEG);
  camera->set_position(CAMERA_AT);
  (void)camera->look_at(CAMERA_LOOKS_AT);
  view->set_camera(camera);
}

qv::Task<> Dolltest::_save_picture() {
  // Shared with the request: a window that answers after the wait gave up writes into it, not into a frame
  // that is gone.
  auto saved = std::make_shared<std::optional<bool>>();
  // The callback holds its own copy of the path and a share of the result, and does not touch this
  // node, so it may run after the coroutine has ended.
  qv::render::request_window_picture(*this, [saved, path = _shot](qv::Result<qv::render::Image> picture) {
    qv::Result<void> written =
        picture ? qv::render::write_png(*picture, path) : qv::fail(picture.error().message);
    if (!written) qv::log_warning(TAG, "התמונה לא נשמרה: {}", written.error().message);
    *saved = written.has_value();
  });
  // The optional has three states: empty while the window has not answered, false when no file was
  // written, true when it was. The wait stops at the first answer, good or bad.
  for (int frame = 0; !saved->has_value() && frame < PICTURE_FRAMES; ++frame) {
    qv::SceneTree* t = tree();
    if (!t) co_return;
    co_await t->next_frame();
  }
  if (saved->value_or(false)) qv::log_info(TAG, "התמונה נשמרה: {}", _shot);
  if (!saved->has_value()) qv::log_warning(TAG, "החלון לא נתן תמונה");
}

void Dolltest::_set_reason(std::string reason) {
  if (_reason.empty()) _reason = std::move(reason);
}

void Dolltest::_end() {
  if (_ended) return;
  _ended = true;
  if (_reason.empty()) {
    // The empty tag leaves out the "[dolltest]" prefix, so the verdict line starts with DOLLTEST.
    qv::log_info("", "DOLLTEST PASS");
  } else {
    qv::log_info("", "DOLLTEST FAIL: {}", _reason);
  }
  if (qv::SceneTree* t = tree()) t->quit(_reason.empty() ? 0 : 1);
}

void register_dolltest() {
  qv::scripts().add<Dolltest>(std::string(RunModes::DOLL_TEST));
}

}  // namespace qavrin

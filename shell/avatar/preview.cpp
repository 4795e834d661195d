/*
 * Shows a doll built from a look in a small 3D world of its own, and turns it by drag or, when
 * left alone, by itself. ready() sets up the world, the camera and the message label; build_look()
 * then starts a coroutine that swaps the doll in when it is done. Builds may overlap, so each
 * carries a number and only the newest may touch the picture. Input merely gathers a turn, which
 * process() applies to the shared yaw once a frame.
 */
#include "shell/avatar/preview.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/world_environment.h"
#include "kit/doll/doll.h"
#include "kit/live.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

constexpr float DEG = std::numbers::pi_v<float> / 180.0f;
constexpr float FOV_Y_DEG = 32.0f;
constexpr glm::vec3 CAMERA_AT{0.0f, 0.74f, 2.95f};
constexpr glm::vec3 CAMERA_LOOKS_AT{0.0f, 0.64f, 0.0f};
constexpr float SUN_PITCH_DEG = -35.0f;
constexpr float SUN_YAW_DEG = 25.0f;
constexpr float SUN_ENERGY = 1.1f;
constexpr float AMBIENT_ENERGY = 0.75f;
constexpr int MESSAGE_FONT = 34;
constexpr float MESSAGE_WIDTH = 420;
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

}  // namespace

Preview::Preview() : qv::ui::Control("Preview") {}

Preview::~Preview() = default;

// Takes effect with the next build; one under way keeps the client it started with.
void Preview::set_live(Live* live) {
  _live = qv::Weak<Live>(live);
}

Live* Preview::live() const {
  return _live.get();
}

void Preview::ready() {
  set_mouse_filter(qv::ui::MouseFilter::Stop);
  auto view = std::make_unique<qv::ui::PreviewRect3D>("View");
  view->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  // The view covers the whole control, so it has to let input through for gui_input to receive the
  // drags.
  view->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  view->set_samples(2);
  view->set_transparent_background(true);
  _view = add_child(std::move(view));

  auto world = std::make_unique<qv::Node>("World");
  auto* env = world->add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
  env->environment().ambient_color = qv::render::colors::WHITE;
  env->environment().ambient_energy = AMBIENT_ENERGY;
  auto* sun = world->add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("Sun"));
  // The pitch applies first, then the yaw. Straight ahead (0, 0, -1) tips down and swings round to
  // about (-0.35, -0.57, -0.74).
  const glm::quat turn = glm::angleAxis(SUN_YAW_DEG * DEG, glm::vec3(0, 1, 0)) *
                         glm::angleAxis(SUN_PITCH_DEG * DEG, glm::vec3(1, 0, 0));
  (void)sun->set_direction(turn * glm::vec3(0, 0, -1));
  sun->set_energy(SUN_ENERGY);
  _pivot = world->add_child(std::make_unique<qv::scene3d::Node3D>("Pivot"));
  _camera = world->add_child(std::make_unique<qv::scene3d::Camera3D>("Camera"));
  _camera->set_fov_y(FOV_Y_DEG * DEG);
  _camera->set_position(CAMERA_AT);
  (void)_camera->look_at(CAMERA_LOOKS_AT);
  _world = add_child(std::move(world));
  _view->set_world(_world);
  _view->set_camera(_camera);

  auto message =
      Ui::wrapped_label(std::string(LOADING), MESSAGE_FONT, qv::render::colors::WHITE, MESSAGE_WIDTH);
  message->set_name("Message");
  message->set_anchors_and_offsets_preset(qv::ui::Preset::Center);
  message->hide();
  _message = add_child(std::move(message));
}

void Preview::exit_tree() {
  // A page that leaves the tree is closing: nothing under way may show a doll in it any more.
  abandon();
  qv::ui::Control::exit_tree();
}

void Preview::build_look(qv::Json look) {
  const std::uint64_t number = ++_build_no;
  // Null until ready() has run, so a build may be started before that.
  if (_message) {
    _message->set_text(std::string(LOADING));
    // With a doll already shown it stays in view during the build, without the loading text over
    // it.
    _message->set_visible(!_doll);
  }
  _build(std::move(look), number);
}

qv::Task<> Preview::_build(qv::Json look, std::uint64_t number) {
  ++_building;
  doll::Doll builder(_live.get());
  // NOTE: bound to the preview: when the page is freed mid-build this frame is destroyed, never resumed.
  std::unique_ptr<qv::scene3d::Node3D> made = co_await builder.build(std::move(look));
  // Counted down before the number check, so that overtaken builds leave the count too.
  --_building;
  if (number != _build_no) co_return;  // a newer build, or the page closed; `made` goes with the frame
  if (!made) {
    _failed_reason = builder.failed.empty() ? std::string(NOT_LOADED) : builder.failed.front();
    if (_message) {
      _message->set_text(std::string(FAILED));
      _message->show();
    }
    built.emit(false);
    co_return;
  }
  _failed_reason.clear();
  if (_message) _message->hide();
  // The old doll goes only now that its successor exists; a failed build returns above and leaves
  // it standing.
  if (qv::scene3d::Node3D* old = _doll.get()) old->queue_free();
  // The new doll takes over the current yaw, so a change of clothes does not make it jump back to
  // the front.
  made->set_rotation_y(_yaw);
  qv::scene3d::Node3D* shown = _pivot ? _pivot->add_child(std::move(made)) : nullptr;
  _doll = qv::Weak<qv::scene3d::Node3D>(shown);
  if (shown) doll::Doll::play(shown, "stand");
  built.emit(shown != nullptr);
}

void Preview::_turn_by(float radians) {
  // Caps the sum of all drags since the last frame, not each one alone.
  _drag_turn = std::clamp(_drag_turn + radians, -MAX_TURN_PER_FRAME, MAX_TURN_PER_FRAME);
}

void Preview::gui_input(qv::InputEvent& event) {
  using Type = qv::InputEvent::Type;
  switch (event.type) {
    case Type::TouchDrag:
      _turn_by(event.dx * DRAG_RAD_PER_PX);
      _idle_s = IDLE_AFTER_TOUCH_S;
      event.handled = true;
      break;
    case Type::Touch:
      _idle_s = IDLE_AFTER_TOUCH_S;
      event.handled = true;
      break;
    case Type::MouseMotion:
      if (_dragging) {
        _turn_by(event.dx * DRAG_RAD_PER_PX);
        event.handled = true;
      }
      break;
    case Type::MouseButton:
      // Any other button event, a release included, ends the drag.
      _dragging = event.pressed && event.button == 1;
      _idle_s = IDLE_AFTER_TOUCH_S;
      event.handled = true;
      break;
    default:
      break;
  }
}

void Preview::process(double dt_s) {
  const double dt = std::clamp(dt_s, 0.0, MAX_FRAME_S);
  // Takes the gathered turn and clears it, so a drag counts once.
  float turn = std::exchange(_drag_turn, 0.0f);
  if (_idle_s > 0) {
    // Idle time runs on the real frame length, while the spin uses the clamped one: a 5 s stall
    // ends the 3 s wait, yet never causes a big jump.
    _idle_s = std::max(0.0, _idle_s - dt_s);
  } else {
    turn += static_cast<float>(SPIN_RAD_PER_S * dt);
  }
  // Keeps the yaw within half a turn either way, so it cannot grow and lose precision: 3.1 + 0.1
  // becomes about -3.08.
  _yaw = std::remainder(_yaw + turn, TWO_PI);
  if (qv::scene3d::Node3D* shown = _doll.get()) shown->set_rotation_y(_yaw);
}

}  // namespace qavrin

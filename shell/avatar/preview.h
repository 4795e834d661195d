// Preview: the avatar editor's 3D view of the doll. A world of its own (environment, sun, a pivot for the
// doll, a camera) drawn into a transparent, two-samples-a-pixel picture that lies in the page, a message line
// over it while a doll loads or fails, and the doll turned by a drag or, left alone, slowly by itself.
//
// Every build_look() starts a new build and supersedes the older ones: a build that finishes after a newer
// one began frees its doll and says nothing, so only the newest look is ever shown and `built` fires once
// for it. A build still under way when the page closes (abandon(), or the preview leaving the tree) is
// thrown away the same way; its coroutine is bound to the preview and never resumes into a freed one.
//
//   auto* preview = split->add_child(std::make_unique<Preview>());
//   preview->set_live(live);
//   preview->built.connect(*this, [](bool ok) { ... });
//   preview->build_look(model.look());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/preview_rect3d.h"

namespace qavrin {

class Live;

class Preview : public qv::ui::Control {
 public:
  static constexpr std::string_view LOADING = "טוענים את הדמות...";
  static constexpr std::string_view FAILED = "לא הצלחנו לטעון את הדמות. נסו שוב";
  static constexpr std::string_view NOT_LOADED = "לא נטען";
  static constexpr float START_YAW = 0.4f;
  static constexpr float DRAG_RAD_PER_PX = 0.012f;
  static constexpr float SPIN_RAD_PER_S = 0.5f;
  static constexpr double IDLE_AFTER_TOUCH_S = 3.0;
  // The most the doll turns in one frame, however far a drag moved or however long the frame was: a stalled
  // frame followed by a burst of motion never sets it spinning.
  static constexpr float MAX_TURN_PER_FRAME = 0.6f;
  // The longest frame the self-turn takes into account.
  static constexpr double MAX_FRAME_S = 0.1;

  Preview();
  ~Preview() override;

  void set_live(Live* live);
  Live* live() const;

  // Builds a doll of `look` (a look dictionary) and shows it when no newer build began meanwhile.
  void build_look(qv::Json look);
  // Throws away every build under way (the page is closing).
  void abandon() { ++_build_no; }

  // The newest build's result: true when it gave a doll.
  qv::Signal<bool> built;

  // The doll shown now, or null.
  qv::scene3d::Node3D* doll() const { return _doll.get(); }
  // The first failure of the last failed build; empty after a good one.
  const std::string& failed_reason() const { return _failed_reason; }
  float yaw() const { return _yaw; }
  double idle_s() const { return _idle_s; }
  bool is_building() const { return _building > 0; }
  const qv::ui::Label* message() const { return _message; }
  qv::ui::PreviewRect3D* view() const { return _view; }
  qv::scene3d::Camera3D* camera() const { return _camera; }

 protected:
  void ready() override;
  void exit_tree() override;
  void process(double dt_s) override;
  void gui_input(qv::InputEvent& event) override;

 private:
  qv::Task<> _build(qv::Json look, std::uint64_t number);
  void _turn_by(float radians);

  qv::Weak<Live> _live;
  qv::ui::PreviewRect3D* _view = nullptr;
  qv::ui::Label* _message = nullptr;
  qv::Node* _world = nullptr;
  qv::scene3d::Node3D* _pivot = nullptr;
  qv::scene3d::Camera3D* _camera = nullptr;
  qv::Weak<qv::scene3d::Node3D> _doll;
  std::string _failed_reason;
  std::uint64_t _build_no = 0;
  int _building = 0;
  float _yaw = START_YAW;
  double _idle_s = 0;
  // Drag turns since the last frame, applied (capped) by the next one.
  float _drag_turn = 0;
  bool _dragging = false;
};

}  // namespace qavrin

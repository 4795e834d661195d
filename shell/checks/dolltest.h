// Dolltest: the doll run mode. It builds one doll through the shell's live asset client from a look given on
// the command line, judges the build (missing assets, fingerprint mismatches, clips, hidden body), and with a
// picture path also stages the doll in a lit portrait, plays a clip, checks that the clip turns the left arm
// away from its rest, and saves the window as PNG. It prints "[dolltest]" lines, one verdict line
// ("DOLLTEST PASS" or "DOLLTEST FAIL: " and the reason) and quits with 0 or 1.
//
// A build that never ends, or a window that never answers, ends at the wall-clock limit with its own FAIL
// verdict; the run and its timers go on while the tree is paused.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/task.h"
#include "engine/scene3d/node3d.h"
#include "kit/doll/doll.h"
#include "shell/run_mode.h"

namespace qavrin {

class Shell;

class Dolltest : public qv::Node, public RunModeNode {
 public:
  static constexpr std::string_view ITEMS_ARG = "--doll-items=";
  static constexpr std::string_view HAIR_ARG = "--doll-hair=";
  static constexpr std::string_view ANIM_ARG = "--doll-anim=";
  static constexpr std::string_view DEFAULT_ITEMS = "tee,pants,shoes";
  static constexpr std::string_view DEFAULT_HAIR = "bob";
  static constexpr std::string_view DEFAULT_ANIM = "stand";
  static constexpr std::string_view BODY = "ng9ze";
  static constexpr std::string_view ARM_BONE = "LeftArm";
  // How long the clip plays before the arm is measured and the picture taken.
  static constexpr double CLIP_WAIT_S = 1.8;
  // Radians the arm must turn from its rest; exactly this much passes.
  static constexpr float MIN_ARM_ANGLE = 0.05f;
  // Frames the window has to answer the picture request; a window that draws nothing gives no picture.
  static constexpr int PICTURE_FRAMES = 120;
  // Wall-clock seconds the whole run may take.
  static constexpr double LIMIT_S = 180.0;

  Dolltest();

  void set_shell(Shell* shell) override;
  void set_shot(std::string path) override { _shot = std::move(path); }
  const std::string& shot() const { return _shot; }
  // Wall-clock seconds from ready() to the FAIL verdict of a run that has not ended; LIMIT_S by default.
  void set_limit_s(double seconds) { _limit_s = seconds; }

  // The reason of the verdict, empty while none; and whether the verdict line was printed.
  const std::string& reason() const { return _reason; }
  bool is_ended() const { return _ended; }

  // The look built from the options: "body", "items" (the comma-separated names, empty pieces dropped),
  // "hair" (empty for none) and "hair_base" true.
  static qv::Json look_from_args();
  // The angle in radians between two rotations, whichever sign each quaternion carries.
  static float rotation_angle(const glm::quat& a, const glm::quat& b);
  // The first reason a finished build fails, or empty: no doll, fingerprint mismatch, a failed asset, no
  // clips, or (with garments asked for) a body that nothing hid.
  static std::string build_reason(const doll::Doll& doll, const qv::Node* node, bool items_asked);

 protected:
  void ready() override;
  void process(double dt_s) override;
  // Builds the doll; a seam for a build that ends in a given way.
  virtual qv::Task<std::unique_ptr<qv::scene3d::Node3D>> _build(doll::Doll& doll, qv::Json look);

 private:
  qv::Task<> _run();
  void _stage(std::unique_ptr<qv::scene3d::Node3D> doll_node);
  qv::Task<> _save_picture();
  void _end();
  void _set_reason(std::string reason);

  qv::Weak<Shell> _shell;
  std::string _shot;
  std::string _reason;
  bool _ended = false;
  double _limit_s = LIMIT_S;
  std::chrono::steady_clock::time_point _deadline{};
  qv::Weak<qv::scene3d::Node3D> _doll;
};

// Registers Dolltest under its run mode's script name.
void register_dolltest();

}  // namespace qavrin

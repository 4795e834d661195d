// DisplayPass: the display gain pass of the compatibility renderer.
//
// On that renderer a world's environment renders with a linear tone mapping at EXPOSURE (0.5), and this
// pass then brightens the whole finished picture by GAIN (1.35): a full-screen rectangle on canvas layer 1
// that scales what lies beneath it. Layers above it (the world controls at 10, the frame meter at 50) draw
// after it and are not brightened. On any other renderer it does nothing. Never instantiated.
#pragma once

#include <optional>
#include <string>

#include "engine/core/node.h"
#include "engine/render/environment.h"
#include "engine/ui/control.h"

namespace qavrin {

// The pass's full-screen rectangle: ignores the pointer, multiplies the picture beneath by "u_gain".
class DisplayRect : public qv::ui::Control {
 public:
  DisplayRect() : qv::ui::Control("DisplayRect") {}

  // The shader parameter "u_gain": any other name is refused (false).
  bool set_param(const std::string& name, float value);
  std::optional<float> param(const std::string& name) const;
  float gain() const { return _gain; }
  void set_gain(float gain) { _gain = gain; }

 protected:
  void draw(qv::render::Canvas& canvas) override;

 private:
  float _gain = 1.0f;
};

class DisplayPass {
 public:
  static constexpr float GAIN = 1.35f;
  static constexpr float EXPOSURE = 0.5f;
  static constexpr int LAYER = 1;

  DisplayPass() = delete;

  // Whether the engine runs its compatibility renderer. This engine's renderer finishes in floating point
  // with a filmic curve, so it is not, unless a test says otherwise.
  static bool compat();
  // nullopt goes back to the engine's own answer.
  static void set_compat_for_testing(std::optional<bool> compat);

  // On the compatibility renderer: a canvas layer "DisplayPass" at LAYER added to `parent`, holding a
  // full-screen DisplayRect with "u_gain" = `gain`; returns the rectangle. Elsewhere adds nothing, null.
  static DisplayRect* attach(qv::Node& parent, float gain = GAIN);
  // On the compatibility renderer: linear tone mapping at EXPOSURE; elsewhere leaves `env` alone.
  static void prepare(qv::render::Environment& env);
};

}  // namespace qavrin

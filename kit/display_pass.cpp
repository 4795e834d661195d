/*
 * Splits the compatibility look between a fixed exposure set on the environment and a full-screen
 * rectangle that multiplies the picture by its gain. Both halves ask compat() first, so under one
 * setting they apply together or not at all.
 */
#include "kit/display_pass.h"

#include "engine/render/canvas.h"
#include "engine/ui/canvas_layer.h"

namespace qavrin {
namespace {

std::optional<bool> compat_override;

}  // namespace

bool DisplayRect::set_param(const std::string& name, float value) {
  if (name != "u_gain") return false;
  _gain = value;
  return true;
}

std::optional<float> DisplayRect::param(const std::string& name) const {
  if (name != "u_gain") return std::nullopt;
  return _gain;
}

void DisplayRect::draw(qv::render::Canvas& canvas) {
  canvas.draw_gain({0, 0, size().x, size().y}, _gain);
}

bool DisplayPass::compat() {
  // With no override the answer is false, so attach adds nothing and prepare writes nothing.
  return compat_override.value_or(false);
}

void DisplayPass::set_compat_for_testing(std::optional<bool> compat) {
  compat_override = compat;
}

DisplayRect* DisplayPass::attach(qv::Node& parent, float gain) {
  // Asked once, at the call: changing the override later does not remove a layer already attached.
  if (!compat()) return nullptr;
  auto* layer = parent.add_child(std::make_unique<qv::ui::CanvasLayer>(LAYER, "DisplayPass"));
  auto* rect = layer->add_child(std::make_unique<DisplayRect>());
  rect->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  rect->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  rect->set_gain(gain);
  return rect;
}

void DisplayPass::prepare(qv::render::Environment& env) {
  if (!compat()) return;
  env.tone_mapping = qv::render::ToneMapping::Linear;
  env.exposure = EXPOSURE;
}

}  // namespace qavrin

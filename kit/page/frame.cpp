#include "kit/page/frame.h"

#include <cmath>

#include "engine/os/window_state.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/viewport.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"

namespace qavrin::Frame {

using qv::render::Vec2;
using qv::ui::Preset;
using qv::ui::SizeFlags;

namespace {

// The design pixels the owner is laid out in: its viewport's visible part, else (not drawn yet) its own size.
Vec2 viewport_size(const qv::ui::Control& owner) {
  if (const qv::ui::Viewport* v = qv::ui::Viewport::of(&owner)) return v->visible_size();
  return owner.size();
}

void apply_insets(qv::ui::Control& owner, qv::ui::MarginContainer& margin) {
  const Insets in = insets(viewport_size(owner));
  margin.set_margins({std::trunc(in.left), std::trunc(in.top), std::trunc(in.right), std::trunc(in.bottom)});
}

}  // namespace

Insets insets(Vec2 viewport) {
  const qv::os::WindowState& w = qv::os::window_state();
  const qv::os::WindowSize size = w.window_size();
  const qv::os::WindowRect safe = w.safe_area();
  return safe_insets(viewport, {static_cast<float>(size.width), static_cast<float>(size.height)},
                     {static_cast<float>(safe.x), static_cast<float>(safe.y), static_cast<float>(safe.width),
                      static_cast<float>(safe.height)});
}

FrameParts build(qv::ui::Control& owner, std::string title, std::string close_word) {
  FrameParts parts;
  owner.set_theme(Ui::theme());
  owner.set_anchors_and_offsets_preset(Preset::FullRect);

  auto* bg = owner.add_child(std::make_unique<qv::ui::ColorRect>(palette::PAGE_BG, "Bg"));
  bg->set_anchors_and_offsets_preset(Preset::FullRect);

  parts.margin = owner.add_child(std::make_unique<qv::ui::MarginContainer>("Margin"));
  parts.margin->set_anchors_and_offsets_preset(Preset::FullRect);

  auto* column = parts.margin->add_child(std::make_unique<qv::ui::VBox>("Column"));
  column->set_separation(COLUMN_SEPARATION);

  parts.top = column->add_child(std::make_unique<qv::ui::HBox>("Top"));
  parts.top->set_separation(TOP_SEPARATION);
  // A Hebrew row: the close button first, at the top right. The top left belongs to the shell's coin chip,
  // which takes touches there even while it is invisible.
  parts.top->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  parts.close = parts.top->add_child(Ui::button(std::move(close_word), text_size::SMALL_BUTTON));
  parts.close->set_name("Close");
  parts.close->set_custom_minimum_size(CLOSE_MIN_SIZE);
  parts.title = parts.top->add_child(Ui::label(std::move(title), text_size::TITLE, palette::TITLE_GOLD));
  parts.title->set_name("Title");
  parts.title->set_h_size_flags(SizeFlags::ExpandFill);

  parts.scroll = column->add_child(std::make_unique<qv::ui::ScrollContainer>("Scroll"));
  parts.scroll->set_v_size_flags(SizeFlags::ExpandFill);
  parts.body = parts.scroll->add_child(std::make_unique<qv::ui::VBox>("Body"));
  parts.body->set_separation(BODY_SEPARATION);
  parts.body->set_h_size_flags(SizeFlags::Fill);

  // NOTE: the frame's pieces are the owner's own descendants, so the connections die with it.
  qv::ui::Control* page = &owner;
  qv::ui::MarginContainer* margin = parts.margin;
  owner.tree_entered.connect(*margin, [page, margin] { apply_insets(*page, *margin); });
  owner.resized.connect(*margin, [page, margin] { apply_insets(*page, *margin); });
  if (owner.is_inside_tree()) apply_insets(owner, *margin);
  return parts;
}

int columns(const qv::ui::Control& owner, int wide, int narrow) {
  const Vec2 v = viewport_size(owner);
  return v.x > v.y ? wide : narrow;
}

}  // namespace qavrin::Frame

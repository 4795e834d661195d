/*
 * Builds the frame shared by the friends screen's dialogs: a dimmed layer over the full area, a
 * head with a close button and a title, and a centred column for the content. All of it exists
 * before a subclass's constructor body runs, so column() can be filled there. The hub, the session
 * and the question of being open are all answered through the screen, which holds the one current
 * overlay.
 */
#include "shell/friends/friends_dialog.h"

#include <memory>

#include "engine/render/color.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/margin_container.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/friends/dialog_parts.h"
#include "shell/friends/friends.h"

namespace qavrin {
namespace {

constexpr qv::render::Color DIALOG_DIM{0.08f, 0.03f, 0.15f, 0.94f};
constexpr float DIALOG_MARGIN = 24;
constexpr float DIALOG_SEPARATION = 12;

}  // namespace

FriendsDialog::FriendsDialog(Friends& screen, const std::string& title)
    : qv::ui::Control("Dialog"), _screen(screen) {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_mouse_filter(qv::ui::MouseFilter::Stop);
  auto* dim = add_child(std::make_unique<qv::ui::ColorRect>(DIALOG_DIM, "Dim"));
  dim->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  auto* margin = add_child(std::make_unique<qv::ui::MarginContainer>("Margin"));
  margin->set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  margin->set_margins(qv::ui::Margins::all(DIALOG_MARGIN));
  _column = margin->add_child(std::make_unique<qv::ui::VBox>("Column"));
  _column->set_separation(DIALOG_SEPARATION);
  _column->set_alignment(qv::ui::BoxAlignment::Center);

  auto* head = _column->add_child(std::make_unique<qv::ui::HBox>("Head"));
  // Right to left, so the close button, added first, sits at the right edge and the heading takes
  // the remaining width.
  head->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  head->set_separation(DIALOG_SEPARATION);
  head->add_child(close_button("DialogClose"))->pressed.connect(*this, [this] { close(); });
  auto* heading = head->add_child(Ui::label(title, text_size::TITLE, palette::TITLE_GOLD));
  heading->set_name("Title");
  heading->set_h_size_flags(qv::ui::SizeFlags::ExpandFill);
}

Hub* FriendsDialog::hub() const {
  return _screen.hub();
}

Session* FriendsDialog::session() const {
  return _screen.session();
}

bool FriendsDialog::is_open() const {
  return _screen._overlay.get() == this;
}

// A dialog that has already been replaced does nothing here, so a late call cannot close its
// successor.
void FriendsDialog::close() {
  if (is_open()) _screen._close_overlay();
}

}  // namespace qavrin

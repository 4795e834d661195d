/*
 * Builds small widgets and adds them to a dialog's column, returning raw pointers to parts the
 * column now owns. The builders rest on each other: the two answer rows differ only in words,
 * names and minimum size, and the buttons with words start from the same named button. Message
 * lines work as a pair, one function creating the hidden line and another filling it and switching
 * its visibility. The two-halves helper picks its layout once, when it is called.
 */
#include "shell/friends/dialog_parts.h"

#include "engine/render/geometry.h"
#include "kit/avatar_dot.h"
#include "kit/icons.h"
#include "kit/page/frame.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Vec2;
using qv::ui::SizeFlags;
using qv::ui::VBox;

constexpr float ANSWER_SEPARATION = 20;
constexpr Vec2 CONFIRM_MIN_SIZE{200, 90};
constexpr Vec2 REQUEST_MIN_SIZE{240, 90};
constexpr float HALVES_SEPARATION = 24;
constexpr float HALF_SEPARATION = 12;
constexpr Vec2 CLOSE_MIN_SIZE{76, 64};
constexpr float CLOSE_GLYPH_RADIUS = 16;

Answers add_answers(VBox& column, std::string_view yes, const char* yes_name, std::string_view no,
                    const char* no_name, Vec2 min_size) {
  auto* row = column.add_child(Ui::centred_row(ANSWER_SEPARATION));
  Answers answers;
  answers.yes = row->add_child(named_button(yes, text_size::friends::ANSWER, yes_name));
  answers.yes->set_custom_minimum_size(min_size);
  answers.no = row->add_child(named_button(no, text_size::friends::ANSWER, no_name));
  answers.no->set_custom_minimum_size(min_size);
  return answers;
}

}  // namespace

std::unique_ptr<qv::ui::Button> close_button(std::string name) {
  auto b = Ui::button("");
  b->set_name(std::move(name));
  b->set_custom_minimum_size(CLOSE_MIN_SIZE);
  b->set_h_size_flags(SizeFlags::ShrinkCenter);
  b->set_v_size_flags(SizeFlags::ShrinkCenter);
  WordRule::mark_titled(*b);
  qv::ui::Button* raw = b.get();
  // The lambda holds the raw pointer because `b` itself moves out to the caller. The size is read
  // at each paint, so the cross stays centred when layout makes the button larger; at the minimum
  // of 76 x 64 the centre is (38, 32).
  b->on_draw = [raw](qv::render::Canvas& canvas) {
    Icons::close(canvas, raw->size() * 0.5f, CLOSE_GLYPH_RADIUS, palette::INK);
  };
  return b;
}

std::unique_ptr<qv::ui::Button> named_button(std::string_view text, int size, std::string name) {
  auto button = Ui::button(std::string(text), size);
  button->set_name(std::move(name));
  return button;
}

std::unique_ptr<qv::ui::Button> wide_button(std::string_view text, int size, float height, std::string name) {
  auto button = named_button(text, size, std::move(name));
  // A minimum width of 0 leaves the width to the container, and Fill then stretches the button
  // across it.
  button->set_custom_minimum_size({0, height});
  button->set_h_size_flags(SizeFlags::Fill);
  return button;
}

qv::ui::Label* add_message(VBox& column, std::string name, int size) {
  auto* line = column.add_child(Ui::wrapped_label("", size, palette::MESSAGE_PINK));
  line->set_name(std::move(name));
  // Starts hidden, so text set directly on the label would stay unseen; `say` sets the text and
  // the visibility together.
  line->hide();
  return line;
}

void say(qv::ui::Label& line, std::string_view text) {
  line.set_text(std::string(text));
  line.set_visible(!text.empty());
}

void add_dot(VBox& column, const std::string& id, float size_px) {
  column.add_child(AvatarDot::make(id, size_px))->set_h_size_flags(SizeFlags::ShrinkCenter);
}

// In the one-column case both pointers are the same column. Callers must therefore add everything
// for the first half before anything for the second, or the two mix on narrow screens.
std::pair<VBox*, VBox*> halves(const qv::ui::Control& screen, VBox& column) {
  if (Frame::columns(screen, 2, 1) == 1) return {&column, &column};
  auto* sides = column.add_child(std::make_unique<qv::ui::HBox>("Halves"));
  sides->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  sides->set_separation(HALVES_SEPARATION);
  const auto half = [sides](const char* name) {
    auto* v = sides->add_child(std::make_unique<VBox>(name));
    v->set_h_size_flags(SizeFlags::ExpandFill);
    v->set_v_size_flags(SizeFlags::ShrinkCenter);
    v->set_separation(HALF_SEPARATION);
    return v;
  };
  // "Shown" has to be added first, because the first child of a right-to-left row stands on the
  // right.
  VBox* shown = half("Shown");
  return {shown, half("Acts")};
}

Answers add_confirm_answers(VBox& column) {
  return add_answers(column, "כן", "ConfirmYes", "לא", "ConfirmNo", CONFIRM_MIN_SIZE);
}

Answers add_request_answers(VBox& column) {
  return add_answers(column, "אשר", "Approve", "דחה", "Decline", REQUEST_MIN_SIZE);
}

}  // namespace qavrin

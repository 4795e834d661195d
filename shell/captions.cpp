/*
 * Shows a spoken text in a box for a time worked out from its length, and lets the reader post a
 * correction of it. ready() reads the switch and builds the box; show_text() fills it and starts a
 * countdown that process() runs down. The last text and voice outlive the box's display, because
 * the dialog and the request read them later. Sending is a coroutine that can outlast its dialog,
 * so it checks the dialog again after the wait. The services are weak references, looked up at
 * each use.
 */
#include "shell/captions.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/render/canvas.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/viewport.h"
#include "kit/icons.h"
#include "kit/palette.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/net.h"
#include "shell/pref_file.h"
#include "shell/session.h"
#include "shell/session_replies.h"
#include "shell/voice.h"
#include "shell/word_rule.h"

namespace qavrin {
namespace {

using qv::render::Color;
using qv::render::Vec2;
using qv::ui::Side;
using qv::ui::SizeFlags;

constexpr Color BOX_FACE{0.1f, 0.04f, 0.2f, 0.88f};
constexpr Color DIALOG_DIM{0.07f, 0.03f, 0.14f, 0.94f};
constexpr Color DIM_TEXT{1, 1, 1, 0.6f};
constexpr Vec2 FIX_BUTTON_SIZE{110, 60};
constexpr Vec2 CLOSE_BUTTON_SIZE{60, 60};
constexpr float ROW_SEPARATION = 10;
constexpr Vec2 EDITOR_SIZE{560, 220};
constexpr char32_t CLOSE_CODE_POINT = U'\u2716';

// The limit is in code points but the string is cut in bytes, so the offset is converted first and
// no letter is split: 1000 Hebrew letters of two UTF-8 bytes each end at byte 2000.
std::string first_code_points(std::string text, int count) {
  text.resize(qv::ui::byte_offset_of(text, count));
  return text;
}

// True when at least one face of the app font has the character. Without a font it is false, which
// makes _build() draw the cross instead.
bool fonts_have(char32_t code_point) {
  const std::optional<qv::text::Font> font = Ui::font();
  if (!font) return false;
  for (int i = 0; i < static_cast<int>(font->faces.size()); ++i) {
    if (const qv::text::FontFace* face = font->face(i); face && face->has_char(code_point)) return true;
  }
  return false;
}

}  // namespace

Captions::Captions() : qv::ui::Control("Captions") {}

Captions::~Captions() = default;

void Captions::set_services(const Services& services) {
  _net = services.net;
  _session = services.session;
  _voice = services.voice;
}

// Worked out anew at each call, so a session that has gone or lost its flag stops captions and
// corrections at once.
bool Captions::allowed() const {
  const Session* session = _session.get();
  return _enabled && session && session->gombi();
}

void Captions::set_enabled(bool on) {
  _set_enabled(on);
  PrefFile::set(FILE_NAME, "c", "on", on);
}

// Switching on does not bring back a hidden caption; the next show_text() does. The box is null
// until ready(), so the switch can be set earlier.
void Captions::_set_enabled(bool on) {
  _enabled = on;
  if (!on && _box) {
    _box->hide();
    _hide_left_s = 0;
  }
}

// A linked voice decides even when its place is empty; the fallbacks count only without one.
std::string Captions::current_place() const {
  if (const Voice* voice = _voice.get()) return voice->place();
  if (!place.empty()) return place;
  return std::string(APP_PLACE);
}

// ---- building

void Captions::ready() {
  _enabled = PrefFile::flag(FILE_NAME, "c", "on", true);
  _build();
}

void Captions::_build() {
  set_anchors_and_offsets_preset(qv::ui::Preset::FullRect);
  set_theme(Ui::theme());
  set_mouse_filter(qv::ui::MouseFilter::Ignore);

  auto box = std::make_unique<qv::ui::Panel>("CaptionBox");
  qv::ui::StyleBox face = Ui::box(BOX_FACE, palette::LILAC);
  face.content_margin = {.left = 16, .top = 10, .right = 16, .bottom = 10};
  box->set_style(face);
  box->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  box->set_anchor(Side::Left, 0);
  box->set_anchor(Side::Right, 1);
  box->set_anchor(Side::Top, 0);
  // Top and bottom share one anchor and one offset, so the box has no height of its own here and
  // takes it from its content.
  box->set_anchor(Side::Bottom, 0);
  box->set_offset(Side::Top, TOP_PX);
  box->set_offset(Side::Bottom, TOP_PX);
  box->hide();
  _box = add_child(std::move(box));

  auto* row = _box->add_child(std::make_unique<qv::ui::HBox>("Row"));
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_separation(ROW_SEPARATION);
  row->set_mouse_filter(qv::ui::MouseFilter::Ignore);

  _label = row->add_child(Ui::label("", text_size::captions::CAPTION));
  _label->set_name("CaptionLabel");
  _label->set_autowrap(qv::ui::Autowrap::Word);
  _label->set_h_align(qv::ui::HAlign::Right);
  _label->set_custom_minimum_size({LABEL_MIN_WIDTH, 0});
  _label->set_h_size_flags(SizeFlags::ExpandFill);

  auto* fix = row->add_child(Ui::button("לתקן", text_size::captions::BOX_BUTTON));
  fix->set_name("CaptionFix");
  fix->set_custom_minimum_size(FIX_BUTTON_SIZE);
  fix->set_v_size_flags(SizeFlags::ShrinkCenter);
  fix->pressed.connect(*this, [this] { open_fix(); });

  // Chosen once, when the box is built: the button gets either the glyph as its text or an empty
  // text and a drawing callback.
  _close_drawn = !fonts_have(CLOSE_CODE_POINT);
  _close = row->add_child(
      Ui::button(_close_drawn ? "" : std::string(CLOSE_MARK), text_size::captions::BOX_BUTTON));
  _close->set_name("CaptionClose");
  _close->set_custom_minimum_size(CLOSE_BUTTON_SIZE);
  _close->set_v_size_flags(SizeFlags::ShrinkCenter);
  WordRule::mark_titled(*_close);
  if (_close_drawn) {
    // The callback is stored in the button it points to, so the pointer cannot outlive its target.
    qv::ui::Button* close = _close;
    _close->on_draw = [close](qv::render::Canvas& ci) {
      const Vec2 s = close->size();
      const Color ink = close->state() == qv::ui::ButtonState::Pressed ? palette::WHITE : palette::INK;
      // The size follows the shorter side: a 60 by 60 button gives 0.26 * 60 = 15.6.
      Icons::close(ci, {s.x / 2, s.y / 2}, 0.26f * std::min(s.x, s.y), ink);
    };
  }
  // Closing leaves _last_text in place, and zeroing the countdown leaves process() nothing to do.
  _close->pressed.connect(*this, [this] {
    _box->hide();
    _hide_left_s = 0;
  });

  // Later size changes come through the signal; the direct call after it sets the insets for the
  // first layout.
  resized.connect(*this, [this] { _fit_box(); });
  _fit_box();
}

// Portrait 720 wide gives 720 - 2 * 16 = 688 for the box, where the landscape insets would give
// 720 - 760 = -40. A square view counts as portrait.
void Captions::_fit_box() {
  const qv::ui::Viewport* viewport = qv::ui::Viewport::of(this);
  const Vec2 visible = viewport ? viewport->visible_size() : size();
  const float inset = visible.x > visible.y ? LANDSCAPE_INSET_PX : PORTRAIT_INSET_PX;
  _box->set_offset(Side::Left, inset);
  _box->set_offset(Side::Right, -inset);
}

// ---- captions

void Captions::show_text(const std::string& text, const std::string& voice_name, int ms) {
  // A refused text changes nothing: a caption already showing keeps its text and its remaining
  // time.
  if (!allowed() || text.empty() || !_box) return;
  _last_text = text;
  _last_voice = voice_name;
  _label->set_text(text);
  _box->show();
  // 900 ms gives 0.9 + 1.5 = 2.4 s, raised to 3; 30000 ms gives 31.5 s, cut to 20; a silent text
  // gets 3 s.
  _hide_left_s = std::clamp(ms / 1000.0 + EXTRA_S, MIN_S, MAX_S);
}

void Captions::process(double dt_s) {
  // Zero means that no countdown is running, so the box is hidden once at the end of one and not
  // on every frame.
  if (_hide_left_s <= 0) return;
  _hide_left_s -= dt_s;
  if (_hide_left_s > 0) return;
  _hide_left_s = 0;
  // An open dialog keeps its caption in view until the reader closes it.
  if (!_dialog) _box->hide();
}

// ---- corrections

void Captions::open_fix() {
  if (_dialog || _last_text.empty()) return;
  auto [root, column] = Ui::screen(DIALOG_DIM);
  root->set_name("CaptionDialog");
  // The editor looks like every other field of the app.
  std::unique_ptr<qv::ui::Theme> theme = Ui::theme();
  theme->text_edit = theme->line_edit;
  root->set_theme(std::move(theme));
  column->add_child(Ui::label("תיקון טקסט", text_size::TITLE, palette::TITLE_GOLD))->set_name("Title");
  auto* where = column->add_child(Ui::label(current_place(), text_size::SUBLINE, DIM_TEXT));
  where->set_name("Place");
  where->set_outline_size(0);

  _fix_edit = column->add_child(std::make_unique<qv::ui::TextEdit>("FixEdit"));
  // The same cap as in post_fix(), which cuts again because it can be called without the dialog.
  _fix_edit->set_max_length(FIXED_MAX);
  _fix_edit->set_text_direction(qv::text::Direction::Rtl);
  _fix_edit->set_text(_last_text);
  _fix_edit->set_custom_minimum_size(EDITOR_SIZE);
  _fix_edit->set_font_size(text_size::captions::EDITOR);
  _fix_edit->set_h_size_flags(SizeFlags::ShrinkCenter);

  _note_edit = column->add_child(Ui::line_edit("הערה (לא חובה)"));
  _note_edit->set_name("NoteEdit");
  _note_edit->set_max_length(NOTE_MAX);
  _note_edit->set_h_size_flags(SizeFlags::ShrinkCenter);

  _fix_msg = column->add_child(Ui::label("", text_size::MESSAGE, palette::MESSAGE_PINK));
  _fix_msg->set_name("Message");

  auto* row = column->add_child(std::make_unique<qv::ui::HBox>("Buttons"));
  row->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  row->set_separation(Ui::SCREEN_SEPARATION);
  row->set_alignment(qv::ui::BoxAlignment::Center);
  _send = row->add_child(Ui::button("לשלוח"));
  _send->set_name("Send");
  _send->pressed.connect(*this, [this] { _send_from_dialog(); });
  auto* cancel = row->add_child(Ui::button("לבטל"));
  cancel->set_name("Cancel");
  cancel->pressed.connect(*this, [this] { _close_fix(); });

  // Set after the parts are assigned, so an open dialog has its fields ready. The weak reference
  // reads as null if the dialog is freed by other means.
  _dialog = qv::Weak<qv::ui::Control>(add_child(std::move(root)));
  ++_dialogs_opened;
}

// The reference and the part pointers are cleared before the node goes, so a second call returns
// early and a new dialog can open while the old one still waits to be freed.
void Captions::_close_fix() {
  qv::ui::Control* dialog = _dialog.get();
  if (!dialog) return;
  _dialog.reset();
  _fix_edit = nullptr;
  _note_edit = nullptr;
  _fix_msg = nullptr;
  _send = nullptr;
  // Out of the tree at once; freed after the press that closed it has returned.
  if (dialog->is_inside_tree()) {
    dialog->queue_free();
  } else {
    remove_child(dialog).reset();
  }
}

// The disabled button also marks a send under way, so a second press ends here without another
// request.
qv::Task<> Captions::_send_from_dialog() {
  if (!_dialog || !_send || _send->is_disabled()) co_return;
  // Remembers which dialog this send belongs to. If dialog 1 is cancelled during the wait and
  // dialog 2 opened, 1 no longer equals 2 and the new dialog is left untouched.
  const unsigned opened = _dialogs_opened;
  _send->set_disabled(true);
  _fix_msg->set_text(std::string(MSG_SENDING));
  const bool ok = co_await post_fix(_last_text, _fix_edit->text(), _note_edit->text());
  // Emitted before the dialog is checked, so the result of a cancelled send is still reported.
  fixed.emit(ok);
  // The dialog may have been cancelled while the send was under way; its parts are gone then.
  if (!_dialog || _dialogs_opened != opened) co_return;
  if (ok) {
    _close_fix();
    co_return;
  }
  _send->set_disabled(false);
  _fix_msg->set_text(std::string(MSG_SEND_FAILED));
}

// The texts are taken by value, so the coroutine owns them across the wait, even when the dialog's
// fields are gone.
qv::Task<bool> Captions::post_fix(std::string spoken, std::string corrected, std::string note) {
  Net* net = _net.get();
  const Session* session = _session.get();
  if (!allowed() || !net || !session) co_return false;
  // The body is complete before the wait, so a change of caption or session meanwhile does not
  // alter what is sent.
  qv::Json body = {
      {"orig", std::move(spoken)},
      {"fixed", first_code_points(std::move(corrected), FIXED_MAX)},
      {"note", first_code_points(std::move(note), NOTE_MAX)},
      {"place", current_place()},
      {"lang", "he"},
      {"voice", _last_voice},
      {"website", ""},
      {"pid", session->pid()},
      {"tok", session->tok()},
  };
  const qv::Json reply = co_await net->call_json("/api/textfix", std::move(body));
  co_return reply_ok(reply);
}

}  // namespace qavrin

#include "shell/new_user.h"

#include <array>
#include <memory>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/utf8.h"
#include "engine/os/features.h"
#include "engine/os/open_url.h"
#include "engine/ui/box_container.h"
#include "engine/ui/edit_buffer.h"
#include "engine/ui/flow_container.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/label.h"
#include "engine/ui/panel.h"
#include "engine/ui/viewport.h"
#include "kit/page/glyphs.h"
#include "kit/page/tile.h"
#include "kit/palette.h"
#include "kit/pictogram.h"
#include "kit/text_sizes.h"
#include "kit/ui.h"
#include "shell/login_card.h"
#include "shell/node_names.h"
#include "shell/session.h"
#include "shell/session_replies.h"

namespace qavrin {
namespace {

using qv::render::Canvas;
using qv::render::Color;
using qv::render::Vec2;
using qv::ui::SizeFlags;

constexpr float CARD_WIDTH = 440;
constexpr Vec2 CARD_TILE_SIZE{214, 170};
constexpr float ROW_SEPARATION = 14;

using qv::utf8::trimmed;

using Pictogram::at;
using Pictogram::box_at;
using Pictogram::rounded;

// A camera: a body with a lens and the shutter bump on top.
void paint_camera(Canvas& ci, Vec2 c, float r, Color ink, Color face) {
  rounded(ci, box_at(c, r, -0.95f, -0.5f, 1.9f, 1.25f), 0.2f * r, ink);
  rounded(ci, box_at(c, r, -0.35f, -0.78f, 0.7f, 0.4f), 0.1f * r, ink);
  ci.draw_circle(at(c, r, 0, 0.12f), 0.42f * r, face);
  ci.draw_circle(at(c, r, 0, 0.12f), 0.24f * r, ink);
}

// A printer: the paper in, the body, the printed sheet out.
void paint_printer(Canvas& ci, Vec2 c, float r, Color ink, Color face) {
  ci.draw_rect({c.x - 0.55f * r, c.y - 0.9f * r, 1.1f * r, 0.6f * r}, ink);
  rounded(ci, box_at(c, r, -1.0f, -0.4f, 2.0f, 0.9f), 0.16f * r, ink);
  ci.draw_rect({c.x - 0.55f * r, c.y + 0.15f * r, 1.1f * r, 0.75f * r}, face);
  for (float y : {0.4f, 0.62f})
    ci.draw_line(at(c, r, -0.35f, y), at(c, r, 0.35f, y), 0.08f * r, ink);
}

std::unique_ptr<qv::ui::Label> wrapping(std::string text, int size, Color color) {
  auto label = Ui::label(std::move(text), size, color);
  label->set_autowrap(qv::ui::Autowrap::Word);
  label->set_custom_minimum_size({spacing::TEXT_WIDTH, 0});
  return label;
}

std::unique_ptr<qv::ui::FlowContainer> centred_flow(const char* name) {
  auto flow = std::make_unique<qv::ui::FlowContainer>(name);
  flow->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  flow->set_alignment(qv::ui::BoxAlignment::Center);
  flow->set_h_separation(ROW_SEPARATION);
  flow->set_v_separation(ROW_SEPARATION);
  flow->set_custom_minimum_size({spacing::TEXT_WIDTH, 0});
  return flow;
}

qv::ui::Button* add_button(qv::ui::Control* parent, std::string word, std::string name,
                           int size = text_size::BUTTON) {
  auto* button = parent->add_child(Ui::button(std::move(word), size));
  button->set_name(std::move(name));
  button->set_h_size_flags(SizeFlags::ShrinkCenter);
  return button;
}

qv::ui::LineEdit* add_field(qv::ui::Control* parent, const char* hint, const char* name, int max_code_points,
                            const std::string& text) {
  auto* field = parent->add_child(Ui::line_edit(hint));
  field->set_name(name);
  field->set_max_length(max_code_points);
  field->set_text(text);
  field->set_h_size_flags(SizeFlags::ShrinkCenter);
  return field;
}

std::vector<std::string> suggestions_of(const qv::Json& result) {
  std::vector<std::string> out;
  auto it = result.find("sugg");
  if (it == result.end() || !it->is_array()) return out;
  for (const qv::Json& entry : *it) {
    if (out.size() == NewUser::MAX_SUGGESTIONS) break;
    if (entry.is_string()) out.push_back(entry.get<std::string>());
  }
  return out;
}

}  // namespace

std::string_view NewUser::word(Step step) {
  switch (step) {
    case Step::Name:
      return "name";
    case Step::Password:
      return "pw";
    case Step::Card:
      return "card";
  }
  return "name";
}

NewUser::NewUser() : qv::ui::Control("NewUser") {}

NewUser::~NewUser() = default;

void NewUser::set_services(const Services& services) {
  _session = services.session;
}

Session* NewUser::session() const {
  return _session.get();
}

void NewUser::ready() {
  _frame = Frame::build(*this, "משתמש חדש", "חזרה");
  _frame.close->pressed.connect(*this, [this] { _on_close(); });
  // The card stands beside its buttons in landscape: a turn of the device lays it out again.
  resized.connect(*this, [this] {
    if (_step == Step::Card) _paint();
  });
  _paint();
}

void NewUser::_on_close() {
  if (_step == Step::Password) {
    _step = Step::Name;
    _msg.clear();
    _paint();
  } else if (_step == Step::Name) {
    done.emit(false);
  }
}

// ---- painting

void NewUser::_paint() {
  if (!_frame.body) return;
  _frame.body->queue_free_children();
  _name_edit = nullptr;
  _pw_edit = nullptr;
  _card = nullptr;
  _frame.close->set_visible(_step != Step::Card);
  switch (_step) {
    case Step::Name:
      _frame.title->set_text("משתמש חדש");
      _paint_name();
      break;
    case Step::Password:
      _frame.title->set_text("הסיסמה שלי");
      _paint_password();
      break;
    case Step::Card:
      _frame.title->set_text("כרטיס הכניסה שלי");
      _paint_card();
      break;
  }
}

void NewUser::_add_message() {
  if (_msg.empty()) return;
  _frame.body->add_child(wrapping(_msg, text_size::MESSAGE, palette::MESSAGE_PINK))->set_name("Message");
}

void NewUser::_paint_name() {
  qv::ui::VBox* body = _frame.body;
  body->add_child(Ui::label("איך קוראים לי?", text_size::new_user::LABEL));
  _name_edit = add_field(body, "השם שלי", "NameEdit", MAX_NAME, _name);
  _add_message();
  if (!_sugg.empty()) {
    body->add_child(Ui::label("השם תפוס. אפשר לבחור:", text_size::new_user::LABEL, palette::LILAC));
    auto* row = body->add_child(centred_flow("Suggestions"));
    for (const std::string& suggestion : _sugg) {
      auto* button =
          add_button(row, suggestion, NodeNames::make("Sugg_", suggestion), text_size::new_user::SUGGESTION);
      button->pressed.connect(*this, [this, suggestion] { _take_suggestion(suggestion); });
    }
  }
  add_button(body, "הבא", "NextName")->pressed.connect(*this, [this] { _check_name(); });
}

void NewUser::_paint_password() {
  qv::ui::VBox* body = _frame.body;
  body->add_child(Ui::label(_name, text_size::new_user::CHOSEN_NAME, palette::TITLE_GOLD))
      ->set_name("ChosenName");
  body->add_child(Ui::label("בוחרים סיסמה של 4 עד 20 תווים", text_size::new_user::LABEL));
  _pw_edit = add_field(body, "הסיסמה שלי", "PwEdit", MAX_PASSWORD, _pw);
  _add_message();
  add_button(body, "לפתוח משתמש", "OpenBtn")->pressed.connect(*this, [this] { _open(); });
}

void NewUser::_paint_card() {
  // Portrait: one column. Landscape: the card at the right of its buttons, so that everything fits 720 high.
  auto* sides = _frame.body->add_child(std::make_unique<qv::ui::GridContainer>(Frame::columns(*this, 2, 1)));
  sides->set_name("Sides");
  sides->set_layout_direction(qv::ui::LayoutDirection::Rtl);
  sides->set_h_separation(40);
  sides->set_v_separation(Frame::BODY_SEPARATION);
  sides->set_h_size_flags(SizeFlags::ShrinkCenter);

  auto card = std::make_unique<qv::ui::Panel>("LoginCard");
  card->set_style(Ui::box(palette::FIELD_CREAM, palette::LILAC));
  card->set_mouse_filter(qv::ui::MouseFilter::Ignore);
  card->set_custom_minimum_size({CARD_WIDTH, 0});
  card->set_h_size_flags(SizeFlags::ShrinkCenter);
  card->set_v_size_flags(SizeFlags::ShrinkCenter);
  auto* lines = card->add_child(std::make_unique<qv::ui::VBox>("Lines"));
  lines->set_separation(4);
  auto line = [&](std::string text, int size, const char* name) {
    auto* label = lines->add_child(Ui::label(std::move(text), size, palette::FIELD_INK));
    label->set_outline_size(0);
    label->set_name(name);
  };
  line("קוורין", text_size::new_user::CARD_TITLE, "Brand");
  line("השם שלי", text_size::new_user::CARD_LABEL, "NameLabel");
  line(_name, text_size::new_user::CARD_VALUE, "Name");
  line("הסיסמה שלי", text_size::new_user::CARD_LABEL, "PasswordLabel");
  line(_pw, text_size::new_user::CARD_VALUE, "Password");
  _card = sides->add_child(std::move(card));

  auto* side = sides->add_child(std::make_unique<qv::ui::VBox>("Keep"));
  side->set_separation(Frame::BODY_SEPARATION);
  side->set_alignment(qv::ui::BoxAlignment::Center);
  side->add_child(
      wrapping("שומרים את הכרטיס, כדי להיכנס מכל טלפון", text_size::new_user::LABEL, palette::WHITE));
  auto* tiles = side->add_child(centred_flow("Tiles"));
  auto tile = [&](std::string word, const char* name, Tile::Painter painter) {
    auto made =
        Tile::make(std::move(word), std::move(painter), CARD_TILE_SIZE, text_size::new_user::CARD_TILE);
    made->set_name(name);
    return tiles->add_child(std::move(made));
  };
  tile("צילום מסך", "CardShot", [](Canvas& ci, Vec2 c, float r) {
    paint_camera(ci, c, r, palette::INK, palette::BUTTON_PINK);
  })->pressed.connect(*this, [this] { save_card(); });
  tile("לשלוח בוואטסאפ", "CardWhatsapp", [](Canvas& ci, Vec2 c, float r) {
    Glyphs::bubble(ci, c, r, palette::INK);
  })->pressed.connect(*this, [this] { share_card(); });
  if (qv::os::has_feature("web")) {
    tile("להדפיס", "CardPrint", [](Canvas& ci, Vec2 c, float r) {
      paint_printer(ci, c, r, palette::INK, palette::BUTTON_PINK);
    })->pressed.connect(*this, [] {
      // NOTE: printing is the web page's own; this build has no page to ask.
      qv::log_info("card", "הדפסה: אין דף דפדפן בבנייה הזאת");
    });
  }
  if (!_note.empty())
    side->add_child(Ui::label(_note, text_size::new_user::LABEL, palette::MINT))->set_name("Note");
  add_button(side, "כבר שמרתי", "CardDone")->pressed.connect(*this, [this] { done.emit(true); });
}

// ---- the steps

void NewUser::_take_suggestion(const std::string& name) {
  _name = name;
  _sugg.clear();
  _msg.clear();
  _step = Step::Password;
  _paint();
}

qv::Task<> NewUser::_check_name() {
  if (_busy || !_name_edit) co_return;
  const std::string text = trimmed(_name_edit->text());
  if (qv::ui::count_code_points(text) < MIN_NAME) {
    _msg = MSG_NEED_NAME;
    _paint();
    co_return;
  }
  _busy = true;
  _name = text;
  _msg = MSG_CHECKING;
  _paint();
  qv::Json result = qv::Json::object();
  if (Session* session = _session.get()) result = co_await session->check_name(_name);
  _busy = false;
  const std::string kind = reply_text(result, "kind").value_or("net");
  if (kind == "ok") {
    _msg.clear();
    _sugg.clear();
    _step = Step::Password;
  } else if (kind == "taken") {
    _msg = MSG_TAKEN;
    _sugg = suggestions_of(result);
  } else if (kind == "bad") {
    _msg = MSG_BAD_NAME;
    _sugg.clear();
  } else if (kind == "rate") {
    _msg = MSG_RATE;
  } else {
    _msg = MSG_NO_CONNECTION;
  }
  _paint();
}

qv::Task<> NewUser::_open() {
  if (_busy || !_pw_edit) co_return;
  const std::string text = trimmed(_pw_edit->text());
  const int length = qv::ui::count_code_points(text);
  if (length < MIN_PASSWORD || length > MAX_PASSWORD) {
    _msg = MSG_PASSWORD_LENGTH;
    _paint();
    co_return;
  }
  _busy = true;
  _pw = text;
  _msg = MSG_OPENING;
  _paint();
  qv::Json result = qv::Json::object();
  if (Session* session = _session.get()) result = co_await session->open_account(_name, _pw);
  _busy = false;
  const std::string kind = reply_text(result, "kind").value_or("net");
  _msg.clear();
  if (kind == "ok") {
    _step = Step::Card;
  } else if (kind == "taken") {
    _msg = MSG_TAKEN;
    _sugg = suggestions_of(result);
    _step = Step::Name;
  } else if (kind == "bad") {
    _msg = MSG_BAD_PASSWORD;
  } else if (kind == "rate") {
    _msg = MSG_RATE;
  } else if (kind == "auth") {
    _msg = MSG_TOO_YOUNG;
  } else {
    _msg = MSG_NO_CONNECTION;
  }
  _paint();
}

// ---- the card

qv::Task<> NewUser::save_card() {
  qv::SceneTree* t = tree();
  if (!t || _step != Step::Card) co_return;
  co_await t->next_frame();
  if (!_card) co_return;
  auto image = LoginCard::viewport_image(*this);
  if (!image) {
    qv::log_warning("card", "אין תמונה של המסך: {}", image.error().message);
    _note = NOTE_NOT_SAVED;
    _paint();
    co_return;
  }
  const qv::ui::Viewport* viewport = qv::ui::Viewport::of(this);
  const float visible_width = viewport ? viewport->visible_size().x : size().x;
  const qv::render::PixelRect rect =
      LoginCard::cut_rect(_card->global_rect(), {image->width, image->height}, visible_width);
  auto saved = LoginCard::save(LoginCard::cut(*image, rect));
  if (!saved) {
    qv::log_warning("card", "הכרטיס לא נשמר: {}", saved.error().message);
    _note = NOTE_NOT_SAVED;
  } else {
    _card_path = *saved;
    qv::log_info("card", "הכרטיס נשמר: {}", _card_path.filename().string());
    _note = NOTE_SAVED;
  }
  _paint();
}

void NewUser::share_card() {
  if (auto opened = qv::os::open_url(LoginCard::share_url(_name, _pw)); !opened)
    qv::log_warning("card", "השיתוף לא נפתח: {}", opened.error().message);
  _note = NOTE_SENT;
  _paint();
}

}  // namespace qavrin

/*
 * Drives a LineEdit, and a TextEdit at the end, through taps, typed text, keys and the clipboard,
 * the way a user would. The fixture lays out a background, a capped field and a button at fixed
 * places, and the tap points are chosen to land on one of them. Tests that type call focus()
 * first, because text goes to the focused field.
 */
#include "engine/ui/line_edit.h"

#include <SDL2/SDL_keycode.h>

#include "engine/os/clipboard.h"
#include "engine/os/window_state.h"
#include "engine/ui/button.h"
#include "engine/ui/color_rect.h"
#include "engine/ui/test_ui.h"
#include "engine/ui/text_edit.h"

namespace qv::ui {
namespace {

class LineEditTest : public UiTest {
 protected:
  void SetUp() override {
    // Gives a tap that misses both the field and the button something to land on.
    add_full(std::make_unique<ColorRect>(Color{0.16f, 0.08f, 0.28f, 1}));
    field = add(std::make_unique<LineEdit>());
    field->set_position({100, 100});
    field->set_size({520, 84});
    field->set_max_length(20);
    send = add(std::make_unique<Button>("שליחה"));
    send->set_position({100, 300});
    send->set_size({230, 84});
    ui.layout();
  }
  // The point lies inside the field, which spans 100 to 620 across and 100 to 184 down.
  void focus() { tap({200, 140}); }

  LineEdit* field = nullptr;
  Button* send = nullptr;
};

TEST_F(LineEditTest, CapsAtTwentyCodePointsAlsoWhenPastingHebrew) {
  focus();
  ASSERT_TRUE(field->has_focus());
  Count rejected(field->text_change_rejected);
  std::vector<std::string> changes;
  field->text_changed.connect(*field, [&](const std::string& t) { changes.push_back(t); });
  for (int i = 0; i < 15; ++i)
    type("א");
  os::ScopedClipboard clipboard("שלום עולם ומלואו");  // 16 letters and spaces, 2 bytes a letter
  key(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(count_code_points(field->text()), 20);
  std::string typed;
  for (int i = 0; i < 15; ++i)
    typed += "א";
  // The 15 typed letters leave room for 5 code points: the four letters of the first word and the
  // space after it.
  EXPECT_EQ(field->text(), typed + "שלום ");
  EXPECT_EQ(rejected.n, 1);
  // One change for each of the 15 letters and one for the whole paste.
  EXPECT_EQ(changes.size(), 16u);
  type("ב");  // full: nothing goes in, and it says so
  EXPECT_EQ(count_code_points(field->text()), 20);
  EXPECT_EQ(rejected.n, 2);
  EXPECT_EQ(changes.size(), 16u);
}

TEST_F(LineEditTest, PasteIsOneLine) {
  focus();
  // The line break becomes a space, and the control character at the end is dropped.
  os::ScopedClipboard clipboard("שורה\nשנייה\x07");
  field->paste();
  EXPECT_EQ(field->text(), "שורה שנייה");
}

TEST_F(LineEditTest, KeysEditAtTheCaret) {
  focus();
  type("אבג");
  key(SDLK_BACKSPACE);
  EXPECT_EQ(field->text(), "אב");
  key(SDLK_HOME);
  type("x");
  EXPECT_EQ(field->text(), "xאב");
  // Typing the x after Home left the caret at 1, so Delete takes the letter that follows it.
  key(SDLK_DELETE);
  EXPECT_EQ(field->text(), "xב");
  std::string submitted;
  field->text_submitted.connect(*field, [&](const std::string& t) { submitted = t; });
  key(SDLK_RETURN);
  EXPECT_EQ(submitted, "xב");
}

TEST_F(LineEditTest, FocusStartsTextInputAndAButtonKeepsIt) {
  EXPECT_FALSE(field->has_focus());
  focus();
  EXPECT_TRUE(field->has_focus());
  EXPECT_TRUE(os::window_state().is_text_input_active());
  // The area handed to the window is the field's own rectangle.
  EXPECT_EQ(os::window_state().text_input_area(), (os::WindowRect{100, 100, 520, 84}));
  tap({150, 340});  // the send button: the keyboard stays up
  EXPECT_TRUE(field->has_focus());
  tap({600, 1000});  // the background: it goes away
  EXPECT_FALSE(field->has_focus());
  EXPECT_FALSE(os::window_state().is_text_input_active());
  // Typing with no field focused reaches nothing.
  EXPECT_FALSE(type("א"));
  EXPECT_EQ(field->text(), "");
}

TEST_F(LineEditTest, SecretTextIsNotCopied) {
  focus();
  type("סוד");
  // A known text on the clipboard tells a refused copy from one that put something else there.
  os::ScopedClipboard clipboard("before");
  field->set_secret(Secret::On);
  key(SDLK_c, KMOD_LCTRL);
  EXPECT_EQ(os::clipboard_text(), "before");
  field->set_secret(Secret::Off);
  key(SDLK_c, KMOD_LCTRL);
  EXPECT_EQ(os::clipboard_text(), "סוד");
}

TEST_F(LineEditTest, ANotEditableFieldTakesNoText) {
  field->set_editable(false);
  // The tap is made all the same, so the field stays empty because it is not editable and not for
  // want of a press.
  focus();
  type("א");
  os::ScopedClipboard clipboard("x");
  key(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(field->text(), "");
}

TEST_F(LineEditTest, TextEditTakesLineBreaksAndTheSameCap) {
  auto* edit = add(std::make_unique<TextEdit>());
  edit->set_position({100, 500});
  edit->set_size({520, 300});
  edit->set_max_length(10);
  ui.layout();
  tap({200, 600});
  ASSERT_TRUE(edit->has_focus());
  type("אב");
  // In this field Return puts in a line break, which takes one place under the cap like a letter
  // does.
  key(SDLK_RETURN);
  type("גד");
  EXPECT_EQ(edit->text(), "אב\nגד");
  // Five of the ten places are used, so the paste keeps its first five code points: a letter, the
  // line break and three more letters.
  os::ScopedClipboard clipboard("ה\nוזחטיכל");
  key(SDLK_v, KMOD_LCTRL);
  EXPECT_EQ(edit->text(),
            "אב\nגד"
            "ה\nוזח");
  EXPECT_EQ(count_code_points(edit->text()), 10);
}

}  // namespace
}  // namespace qv::ui

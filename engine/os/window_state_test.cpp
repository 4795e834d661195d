/*
 * Covers the window state's own rules, the translation of SDL events into signals and input
 * events, and the scoped clipboard. The event tests build SDL_Event values by hand and pass them
 * straight to handle_event(), then look at its result and at counters connected to the shared
 * window_state(). Tests of the state alone mostly use a local WindowState instead.
 */
#include "engine/os/window_state.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/os/clipboard.h"
#include "engine/os/sdl_events.h"

namespace qv::os {
namespace {

// Derives from Object because Signal::connect is given the receiver along with the callback.
struct Counter : Object {
  int count = 0;
};

TEST(WindowState, SafeAreaIsTheWholeWindowUnlessOverridden) {
  WindowState ws;
  ws.set_window_size({800, 600});
  EXPECT_EQ(ws.safe_area(), (WindowRect{0, 0, 800, 600}));
  EXPECT_EQ(ws.virtual_keyboard_height(), 0);
  ws.set_safe_area_override(WindowRect{0, 96, 800, 480});
  ws.set_virtual_keyboard_height_override(300);
  EXPECT_EQ(ws.safe_area(), (WindowRect{0, 96, 800, 480}));
  EXPECT_EQ(ws.virtual_keyboard_height(), 300);
}

TEST(WindowState, ScopedInsetsRestoreThePreviousOverrides) {
  window_state().set_window_size({720, 1280});
  {
    ScopedWindowInsets outer(WindowRect{0, 50, 720, 1200}, std::nullopt);
    {
      ScopedWindowInsets inner(WindowRect{10, 10, 700, 1260}, 400);
      EXPECT_EQ(window_state().safe_area(), (WindowRect{10, 10, 700, 1260}));
      EXPECT_EQ(window_state().virtual_keyboard_height(), 400);
    }
    EXPECT_EQ(window_state().safe_area(), (WindowRect{0, 50, 720, 1200}));
    // The outer guard was given nullopt for the keyboard, so restoring its override brings the
    // height back to the default 0 and not to 400.
    EXPECT_EQ(window_state().virtual_keyboard_height(), 0);
  }
  EXPECT_EQ(window_state().safe_area(), (WindowRect{0, 0, 720, 1280}));
}

TEST(WindowState, ResizedFiresOnlyOnAChange) {
  WindowState ws;
  Counter c;
  ws.resized.connect(c, [&] { c.count++; });
  ws.set_window_size({100, 200}, 2.0f);
  ws.set_window_size({100, 200}, 2.0f);
  ws.set_window_size({100, 200}, 1.0f);
  // The first call changes the size, the second repeats it and stays silent, and the third changes
  // the scale alone: two signals from three calls.
  EXPECT_EQ(c.count, 2);
  EXPECT_FLOAT_EQ(ws.content_scale(), 1.0f);
}

SDL_Event key_event(SDL_Keycode key, bool down, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  // Every key made here has left Ctrl held, so that a test can check that modifiers reach the
  // input event.
  e.key.keysym.mod = KMOD_LCTRL;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// `which` tells a real mouse, 0 here, from the one SDL makes up from touches, SDL_TOUCH_MOUSEID.
SDL_Event mouse_event(int button, bool down, uint32_t which = 0) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = static_cast<uint8_t>(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.which = which;
  e.button.x = 30;
  e.button.y = 40;
  return e;
}

TEST(SdlEvents, EscapeAndTheMouseBackButtonAreTheBackKey) {
  Counter back;
  window_state().back_requested.connect(back, [&] { back.count++; });

  auto esc = handle_event(key_event(SDLK_ESCAPE, true));
  ASSERT_TRUE(esc.has_value());  // still delivered as a key
  EXPECT_EQ(esc->key, SDLK_ESCAPE);
  EXPECT_TRUE(esc->modifiers & KMOD_CTRL);
  EXPECT_EQ(back.count, 1);
  // Neither the auto-repeat nor the release may count, or holding Escape would go back several
  // times.
  handle_event(key_event(SDLK_ESCAPE, true, /*repeat=*/true));
  handle_event(key_event(SDLK_ESCAPE, false));
  EXPECT_EQ(back.count, 1);

  // Button 4 is SDL's first side button, SDL_BUTTON_X1.
  auto side = handle_event(mouse_event(4, true));
  ASSERT_TRUE(side.has_value());
  EXPECT_EQ(side->button, 4);
  EXPECT_EQ(back.count, 2);
  // The left button and an ordinary key are the counter-examples: the count must stay at 2.
  handle_event(mouse_event(1, true));
  handle_event(key_event(SDLK_a, true));
  EXPECT_EQ(back.count, 2);
}

TEST(SdlEvents, QuitAndWindowCloseAreCloseRequests) {
  Counter close;
  window_state().close_requested.connect(close, [&] { close.count++; });
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // A quit is reported through the signal alone, with no input event returned.
  EXPECT_FALSE(handle_event(quit).has_value());
  SDL_Event win{};
  win.type = SDL_WINDOWEVENT;
  win.window.event = SDL_WINDOWEVENT_CLOSE;
  handle_event(win);
  // One request from each of the two events, so both routes reach the same signal.
  EXPECT_EQ(close.count, 2);
}

TEST(SdlEvents, ResumeComesFromForegroundAndRestore) {
  Counter resumed;
  window_state().resumed.connect(resumed, [&] { resumed.count++; });
  SDL_Event fg{};
  fg.type = SDL_APP_DIDENTERFOREGROUND;
  handle_event(fg);
  SDL_Event restored{};
  restored.type = SDL_WINDOWEVENT;
  restored.window.event = SDL_WINDOWEVENT_RESTORED;
  handle_event(restored);
  // One signal comes from the app event, as on a phone, and one from the window event, as on a
  // desktop.
  EXPECT_EQ(resumed.count, 2);
}

TEST(SdlEvents, TouchesArriveInWindowPixelsAndOnlyOnce) {
  // Finger positions are fractions of the window, so the expected pixels depend on this size: 0.5
  // * 720 = 360 and 0.25 * 1280 = 320.
  window_state().set_window_size({720, 1280});
  SDL_Event down{};
  down.type = SDL_FINGERDOWN;
  down.tfinger.fingerId = 3;
  down.tfinger.x = 0.5f;
  down.tfinger.y = 0.25f;
  auto ev = handle_event(down);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->type, InputEvent::Type::Touch);
  EXPECT_TRUE(ev->pressed);
  EXPECT_EQ(ev->index, 3);
  EXPECT_FLOAT_EQ(ev->x, 360);
  EXPECT_FLOAT_EQ(ev->y, 320);

  // SDL's mouse made up from that touch is dropped.
  EXPECT_FALSE(handle_event(mouse_event(1, true, SDL_TOUCH_MOUSEID)).has_value());
  // The same press from a real mouse does get through, so it is the device id that decides and not
  // the button or position.
  auto real = handle_event(mouse_event(1, true));
  ASSERT_TRUE(real.has_value());
  EXPECT_EQ(real->type, InputEvent::Type::MouseButton);
  EXPECT_FLOAT_EQ(real->x, 30);
}

TEST(WindowState, TextInputIsTrackedWithoutVideo) {
  WindowState ws;
  // The area is recorded whether or not SDL's video subsystem is running.
  ws.start_text_input({10, 20, 300, 40});
  EXPECT_TRUE(ws.is_text_input_active());
  EXPECT_EQ(ws.text_input_area(), (WindowRect{10, 20, 300, 40}));
  ws.stop_text_input();
  EXPECT_FALSE(ws.is_text_input_active());
}

TEST(Clipboard, ScopedClipboardStandsInAndRestores) {
  ScopedClipboard outer("outer");
  EXPECT_EQ(clipboard_text(), "outer");
  {
    ScopedClipboard inner("שלום");
    EXPECT_EQ(clipboard_text(), "שלום");
    set_clipboard_text("copied");
    EXPECT_EQ(clipboard_text(), "copied");
  }
  EXPECT_EQ(clipboard_text(), "outer");
}

}  // namespace
}  // namespace qv::os

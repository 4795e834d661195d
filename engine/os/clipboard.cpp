/*
 * Reads and writes go to the scoped test override first, then to process memory while SDL video is
 * not running, and otherwise to SDL's clipboard.
 */
#include "engine/os/clipboard.h"

#include <SDL2/SDL.h>

namespace qv::os {
namespace {

struct Fallback {
  std::string text;                   // used while SDL video is not running
  std::optional<std::string> scoped;  // the test override, when set
};

Fallback& fallback() {
  static Fallback f;
  return f;
}

bool sdl_clipboard() {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

}  // namespace

std::string clipboard_text() {
  Fallback& f = fallback();
  if (f.scoped) return *f.scoped;
  if (!sdl_clipboard()) return f.text;
  // SDL hands over a string the caller must release with SDL_free, so it is copied first.
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}

void set_clipboard_text(std::string_view text) {
  Fallback& f = fallback();
  if (f.scoped) {
    f.scoped = std::string(text);
  } else if (!sdl_clipboard()) {
    f.text = std::string(text);
  } else {
    SDL_SetClipboardText(std::string(text).c_str());
  }
}

// Saves the enclosing override before replacing it, so guards must end in reverse order.
ScopedClipboard::ScopedClipboard(std::string_view text) : _previous(fallback().scoped) {
  fallback().scoped = std::string(text);
}

ScopedClipboard::~ScopedClipboard() {
  fallback().scoped = _previous;
}

}  // namespace qv::os

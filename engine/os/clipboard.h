// The system clipboard (SDL's), as UTF-8 text. Without a video subsystem, and while a ScopedClipboard lives,
// an in-memory clipboard of this process stands in, so tests never touch the user's real one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// "" when the clipboard is empty or holds no text.
std::string clipboard_text();
void set_clipboard_text(std::string_view text);

// For tests: an in-memory clipboard holding `text` for the guard's lifetime.
class ScopedClipboard {
 public:
  explicit ScopedClipboard(std::string_view text = "");
  ~ScopedClipboard();
  ScopedClipboard(const ScopedClipboard&) = delete;
  ScopedClipboard& operator=(const ScopedClipboard&) = delete;

 private:
  std::optional<std::string> _previous;  // the enclosing override's text, if there was one
};

}  // namespace qv::os

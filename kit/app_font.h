// AppFont: the app's one font, the Hebrew Heebo face with the Latin face as its only fallback, loaded from
// the app files on first use and kept for the life of its owner (Ui keeps one for the process).
//
// When the Hebrew file cannot be loaded there is no app font and text falls back to the toolkit's default.
// A later call tries again, but at most once per RETRY_INTERVAL: a screen builds dozens of labels, and each
// asking for the font must not read two files from disk.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/text/font.h"
#include "engine/text/font_face.h"

namespace qavrin {

class AppFont {
 public:
  using Clock = std::chrono::steady_clock;
  using Reader = std::function<qv::Result<std::string>(std::string_view path)>;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::string_view HEBREW_FILE = "kit/fonts/heebo-hebrew-800-normal.woff2";
  static constexpr std::string_view LATIN_FILE = "kit/fonts/heebo-latin-800-normal.woff2";
  static constexpr std::chrono::seconds RETRY_INTERVAL{1};

  // Defaults: the app files and the steady clock. Tests hand in their own.
  explicit AppFont(Reader reader = {}, Now now = {});
  ~AppFont();
  AppFont(const AppFont&) = delete;
  AppFont& operator=(const AppFont&) = delete;

  // The face chain at `size_px`, or nothing while the Hebrew face is missing. Every call hands out the same
  // faces: two fonts from here differ only in size.
  std::optional<qv::text::Font> get(int size_px);
  bool is_loaded() const { return _hebrew != nullptr; }
  bool has_fallback() const { return _latin != nullptr; }

  // How many times the files were tried (what the retry limit holds down).
  int attempts() const { return _attempts; }

 private:
  void try_load();

  Reader _reader;
  Now _now;
  std::unique_ptr<qv::text::FontFace> _hebrew;
  std::unique_ptr<qv::text::FontFace> _latin;
  std::optional<Clock::time_point> _last_attempt;
  int _attempts = 0;
};

}  // namespace qavrin

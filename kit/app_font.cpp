/*
 * Loads the two faces on demand and wraps them in a font of the requested size. get goes to
 * try_load only while the Hebrew face is missing, so once that face is in, neither file is read
 * again, even if the Latin one failed.
 */
#include "kit/app_font.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/io/app_files.h"

namespace qavrin {

namespace {

qv::Result<std::unique_ptr<qv::text::FontFace>> load_face(const AppFont::Reader& reader,
                                                          std::string_view path) {
  auto bytes = reader(path);
  if (!bytes) return std::unexpected(bytes.error());
  return qv::text::FontFace::load(std::vector<uint8_t>(bytes->begin(), bytes->end()), std::string(path));
}

}  // namespace

AppFont::AppFont(Reader reader, Now now) : _reader(std::move(reader)), _now(std::move(now)) {
  if (!_reader) _reader = [](std::string_view path) { return qv::io::read_app_file(path); };
  if (!_now) _now = [] { return Clock::now(); };
}

AppFont::~AppFont() = default;

std::optional<qv::text::Font> AppFont::get(int size_px) {
  if (!_hebrew) try_load();
  if (!_hebrew) return std::nullopt;
  // The Hebrew face must come first, as the Latin one is only its fallback. The chain holds weak
  // references; this object stays the owner of both faces.
  std::vector<qv::Weak<const qv::text::FontFace>> chain{qv::weak<const qv::text::FontFace>(_hebrew.get())};
  if (_latin) chain.push_back(qv::weak<const qv::text::FontFace>(_latin.get()));
  return qv::text::Font(std::move(chain), size_px);
}

void AppFont::try_load() {
  const Clock::time_point now = _now();
  if (_last_attempt && now - *_last_attempt < RETRY_INTERVAL) return;
  // Stamped before any reading, so a failed try starts the wait as well. A call 999 ms later
  // returns early; one at exactly 1 s tries again.
  _last_attempt = now;
  ++_attempts;

  auto hebrew = load_face(_reader, HEBREW_FILE);
  if (!hebrew) {
    // Logged on the first failure only; the retries would repeat it every second.
    if (_attempts == 1)
      qv::log_warning("ui", "אין גופן לאפליקציה, הטקסט בגופן ברירת המחדל: {}", hebrew.error().message);
    return;
  }
  _hebrew = std::move(*hebrew);
  auto latin = load_face(_reader, LATIN_FILE);
  if (latin) {
    _latin = std::move(*latin);
  } else {
    qv::log_warning("ui", "לגופן האפליקציה אין גופן לטיני חלופי: {}", latin.error().message);
  }
}

}  // namespace qavrin

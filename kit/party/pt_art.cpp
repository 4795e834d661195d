/*
 * Serves decoded WebP pictures from one process-wide cache. portrait() runs straight through: it
 * checks the code, tries the cache, reads and decodes the file, then stores the outcome even when
 * that is none. icon() takes a similar path as a coroutine, waiting on the live client before it
 * can download. Keys start with "p:" or "i:", so a code and an icon name spelled alike stay apart.
 */
#include "kit/party/pt_art.h"

#include <deque>
#include <map>
#include <optional>
#include <span>

#include "engine/io/app_files.h"
#include "engine/render/image.h"

namespace qavrin::PtArt {
namespace {

// Party pictures are small; anything larger is not ours.
constexpr int MAX_SIDE = 1024;

struct Cache {
  std::map<std::string, PtDraw::Tex, std::less<>> entries;
  // Lists each key of entries exactly once. Eviction relies on this, so both containers have to
  // change together.
  std::deque<std::string> order;  // oldest first
};

Cache& cache() {
  static Cache c;
  return c;
}

// The outer optional says whether the key is known. A hit can still hold a null picture, which
// means the key was remembered as none.
std::optional<PtDraw::Tex> cached(std::string_view key) {
  auto& c = cache();
  const auto it = c.entries.find(key);
  if (it == c.entries.end()) return std::nullopt;
  return it->second;
}

void remember(std::string key, PtDraw::Tex tex) {
  auto& c = cache();
  // Overwriting keeps the key's old place in the order; pushing it again would list it twice. This
  // happens when two icon() calls for one name both miss and then both finish.
  if (const auto it = c.entries.find(key); it != c.entries.end()) {
    it->second = std::move(tex);
    return;
  }
  // Room is made before inserting: at 96 entries the oldest goes, leaving 95, and the new one
  // brings it back to 96.
  while (c.entries.size() >= CACHE_MAX && !c.order.empty()) {
    c.entries.erase(c.order.front());
    c.order.pop_front();
  }
  c.order.push_back(key);
  c.entries.emplace(std::move(key), std::move(tex));
}

bool is_webp(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

PtDraw::Tex decode_webp(std::string_view bytes) {
  if (!is_webp(bytes)) return nullptr;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The size is read before decoding, so a picture with a side over MAX_SIDE is refused without
  // being unpacked.
  const auto size = qv::render::encoded_image_size(data);
  if (!size || size->width <= 0 || size->height <= 0 || size->width > MAX_SIDE || size->height > MAX_SIDE)
    return nullptr;
  auto image = qv::render::decode_image(data);
  if (!image || image->width <= 0 || image->height <= 0) return nullptr;
  return std::make_shared<const qv::render::Image>(std::move(*image));
}

bool is_alnum(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

}  // namespace

bool valid_code(std::string_view code) {
  if (code.empty() || code.size() > CODE_MAX) return false;
  for (char ch : code)
    if (!is_alnum(ch)) return false;
  return true;
}

bool valid_icon_name(std::string_view name) {
  if (name.empty() || name.size() > ICON_NAME_MAX) return false;
  for (char ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

std::string thumb_path(std::string_view code) {
  if (!valid_code(code)) return {};
  std::string path(THUMB_PREFIX);
  path += code;
  path += THUMB_SUFFIX;
  return path;
}

std::string_view bot_kc(int n) {
  // The clamp has to precede the cast: -4 as an unsigned size would wrap and land on index 12
  // instead of 0.
  return BOT_KCS[static_cast<std::size_t>(n < 0 ? 0 : n) % BOT_KCS.size()];
}

PtDraw::Tex portrait(std::string_view code) {
  const std::string path = thumb_path(code);
  if (path.empty()) return nullptr;
  std::string key = "p:";
  key += code;
  if (auto hit = cached(key)) return *hit;
  PtDraw::Tex tex;
  if (qv::io::app_file_exists(path)) {
    if (auto bytes = qv::io::read_app_file(path)) tex = decode_webp(*bytes);
  }
  remember(std::move(key), tex);
  return tex;
}

qv::Task<PtDraw::Tex> icon(qv::Weak<Live> live, std::string name) {
  if (!valid_icon_name(name)) co_return nullptr;
  const std::string key = "i:" + name;
  if (auto hit = cached(key)) co_return *hit;
  if (!live || live->offline()) co_return nullptr;
  {
    std::string part = "images";
    co_await live->ensure_part(std::move(part));
  }
  // The client is held weakly and may have gone during the wait, so it is tested again before use.
  if (!live) co_return nullptr;
  const std::vector<std::string> roles{"main"};
  const std::string url = live->url("image/" + name, roles);
  if (url.empty()) {
    remember(key, nullptr);
    co_return nullptr;
  }
  std::string bytes = co_await live->fetch_file(url);
  PtDraw::Tex tex = decode_webp(bytes);
  // A failed download or decoding is not remembered: the next screen tries again.
  if (tex) remember(key, tex);
  co_return tex;
}

std::size_t cache_size() {
  return cache().entries.size();
}

void clear_cache() {
  cache().entries.clear();
  cache().order.clear();
}

}  // namespace qavrin::PtArt

/*
 * Turns a child's name and password into share text and a link, and a drawn viewport into a PNG
 * file on disk. The picture functions are made to chain: viewport_image draws the whole viewport,
 * cut_rect finds the card's pixels in that image, cut copies them out and save writes them to a
 * free file name. Nothing is kept between calls, so the only lasting effect is the file that save
 * leaves behind.
 */
#include "shell/login_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include "engine/core/log.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/net/url.h"
#include "engine/os/pictures.h"
#include "engine/render/canvas.h"
#include "engine/render/render_target.h"
#include "engine/ui/viewport.h"
#include "kit/palette.h"

namespace qavrin::LoginCard {

std::string text(std::string_view name, std::string_view password) {
  return fmt::format("קוורין\nהשם שלי: {}\nהסיסמה שלי: {}", name, password);
}

std::string share_url(std::string_view name, std::string_view password) {
  return std::string(SHARE_BASE) + "?text=" + qv::net::encode_query_value(text(name, password));
}

qv::render::PixelRect cut_rect(qv::render::Rect card, qv::render::Vec2i image_size, float visible_width) {
  const qv::render::PixelRect whole{0, 0, image_size.x, image_size.y};
  // One factor serves both axes, so the image must have the viewport's proportions. With 1440
  // pixels for 720 design pixels k is 2, and a card at 140, 300 starts at pixel 280, 600.
  const float k = static_cast<float>(image_size.x) / std::max(visible_width, 1.0f);
  const int left = std::max(0, static_cast<int>(card.x * k));
  const int top = std::max(0, static_cast<int>(card.y * k));
  // The far edge is truncated as a sum, not the width on its own: top 300.5 and height 320.9 end
  // at 621, which gives 321 rows from row 300.
  const int right = std::min(image_size.x, static_cast<int>((card.x + card.width) * k));
  const int bottom = std::min(image_size.y, static_cast<int>((card.y + card.height) * k));
  // A card wholly outside leaves a negative difference, which this test catches too: left 900 in a
  // 720-pixel image gives -180.
  if (right - left < MIN_CUT_PX || bottom - top < MIN_CUT_PX) return whole;
  return {left, top, right - left, bottom - top};
}

// The rectangle must lie inside the image, as cut_rect's results do; nothing here checks it.
qv::render::Image cut(const qv::render::Image& image, qv::render::PixelRect rect) {
  qv::render::Image out(rect.width, rect.height, image.format);
  const int bpp = qv::render::bytes_per_pixel(image.format);
  // Copied row by row because the rows of the two images differ in length.
  for (int y = 0; y < rect.height; ++y)
    std::memcpy(out.row(y), image.row(rect.y + y) + static_cast<size_t>(rect.x) * bpp,
                static_cast<size_t>(rect.width) * bpp);
  out.touch();
  return out;
}

std::filesystem::path free_path(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path path = folder / fmt::format("{}.png", FILE_STEM);
  // With an error code, exists() answers false on failure instead of throwing, so the search ends
  // at that name.
  for (int n = 2; std::filesystem::exists(path, ec); ++n)
    path = folder / fmt::format("{}-{}.png", FILE_STEM, n);
  return path;
}

qv::Result<std::filesystem::path> save(const qv::render::Image& image) {
  const std::filesystem::path pictures = qv::os::pictures_dir();
  const std::filesystem::path there = free_path(pictures);
  auto written = qv::render::write_png(image, there);
  if (written) return there;
  qv::log_warning("card", "לא נשמר בתיקיית התמונות: {}", written.error().message);
  const std::filesystem::path here = free_path(qv::io::user_data_dir());
  // The same path again means the fallback is the very file that just failed, so the first error
  // is returned without a second try.
  if (here == there) return std::unexpected(written.error());
  if (auto again = qv::render::write_png(image, here); !again) return std::unexpected(again.error());
  return here;
}

qv::Result<qv::render::Image> viewport_image(const qv::Node& node) {
  qv::ui::Viewport* viewport = qv::ui::Viewport::of(&node);
  if (!viewport) return qv::fail("not in a viewport");
  const qv::render::Vec2i size = viewport->view().target_size;
  if (size.x <= 0 || size.y <= 0) return qv::fail("the viewport has no target yet");
  // A canvas of its own for this one picture: the app's canvas belongs to the frame loop.
  auto canvas = qv::render::Canvas::create();
  if (!canvas) return std::unexpected(canvas.error());
  auto target = qv::render::RenderTarget::create(size, qv::render::DepthBuffer::No);
  if (!target) return std::unexpected(target.error());
  // The target is bound before the clear and the draw so that both land in it, and read_pixels
  // comes last.
  target->bind();
  qv::render::clear(palette::PAGE_BG);
  viewport->draw(**canvas);
  return target->read_pixels();
}

}  // namespace qavrin::LoginCard

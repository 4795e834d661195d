/*
 * Converts between encoded picture files and CPU-side pixels, and tracks which pixels changed.
 * Loading reads a whole file into memory and hands it to decode_image(), which picks libwebp or
 * stb_image by the leading bytes; saving encodes to memory first and then replaces the target
 * through a temporary file. Failures travel back as Result values. Generations come from one
 * atomic counter shared by all images, and touch() draws a new one for each change.
 */
#include "engine/render/image.h"

#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <fmt/format.h>

// NOTE: the program's one image codec: the glTF library is built without its own, and the images it finds
// are decoded here. The implementations are static to this file, so nothing else can link against a second
// copy by accident.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qv::render {

// Relaxed order is enough: the atomic increment alone gives concurrent callers different numbers,
// and no other data is published through the counter.
uint64_t next_image_generation() {
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// `pixels` is sized from the members, not the arguments, so it relies on width and height being
// declared, and therefore clamped, before it. A negative side gives an empty image.
Image::Image(int w, int h, PixelFormat f)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      format(f),
      pixels(static_cast<size_t>(width) * height * bytes_per_pixel(f), 0) {}

void Image::touch(PixelRect changed) {
  generation = next_image_generation();
  PixelRect whole{0, 0, width, height};
  if (changed.is_empty()) changed = whole;
  // An empty rectangle must not join the union: its 0,0 origin would drag the result to the
  // image's top left corner.
  if (dirty.is_empty()) {
    dirty = changed;
  } else {
    int l = std::min(dirty.x, changed.x), t = std::min(dirty.y, changed.y);
    // Right and bottom are exclusive edges: x 4, width 8 joined with x 30, width 100 spans 4 to
    // 130, so the width is 126 before the clamp below.
    int r = std::max(dirty.x + dirty.width, changed.x + changed.width);
    int b = std::max(dirty.y + dirty.height, changed.y + changed.height);
    dirty = {l, t, r - l, b - t};
  }
  // Clamp to the image so an uploader can trust the rectangle.
  int l = std::clamp(dirty.x, 0, width), t = std::clamp(dirty.y, 0, height);
  int r = std::clamp(dirty.x + dirty.width, 0, width), b = std::clamp(dirty.y + dirty.height, 0, height);
  dirty = {l, t, r - l, b - t};
}

namespace {

// Callback for stb_image_write; `context` is the output vector that encode_png() passes in.
void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// Bytes 4 to 7 of a RIFF header hold a length that varies by file, so they are not compared. The
// size test keeps both comparisons inside the span.
bool is_webp(std::span<const uint8_t> b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const Image& image) {
  if (image.is_empty()) return fail("encode_png: the image is empty");
  // `pixels` is public and can be resized apart from width and height, while the encoder reads
  // stride * height bytes without knowing the vector's size. A 4x4 Rgba8 image must hold 64.
  if (image.pixels.size() != static_cast<size_t>(image.stride()) * image.height)
    return fail(fmt::format("encode_png: {}x{} image holds {} bytes", image.width, image.height,
                            image.pixels.size()));
  std::vector<uint8_t> out;
  int ok = stbi_write_png_to_func(append_bytes, &out, image.width, image.height,
                                  bytes_per_pixel(image.format), image.pixels.data(), image.stride());
  if (!ok) return fail("encode_png: the encoder failed");
  return out;
}

Result<void> write_png(const Image& image, const std::filesystem::path& path) {
  auto bytes = encode_png(image);
  if (!bytes) return std::unexpected(bytes.error());
  std::error_code ec;
  // The error code is not examined here: if the directory could not be made, opening the file
  // below fails and reports it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // The temporary sits beside the target, so the rename stays on one filesystem and a reader of
  // `path` does not see a half-written picture. "a.png" is written as "a.png.tmp".
  auto temp = path;
  temp += ".tmp";
  {
    // The stream has a scope of its own so that it is closed before the rename.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) return fail(fmt::format("write_png: cannot open {}", temp.string()));
    file.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!file) return fail(fmt::format("write_png: cannot write {}", temp.string()));
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) return fail(fmt::format("write_png: cannot rename to {}: {}", path.string(), ec.message()));
  return {};
}

Result<ImageSize> encoded_image_size(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return fail("image size: no bytes");
  ImageSize size;
  if (is_webp(bytes)) {
    if (!WebPGetInfo(bytes.data(), bytes.size(), &size.width, &size.height))
      return fail("image size: broken WebP header");
    return size;
  }
  // stb_image takes the length as an int, so a larger span has to be refused before the cast.
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return fail("image size: too large");
  int channels = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &size.width, &size.height,
                             &channels))
    return fail(fmt::format("image size: {}", stbi_failure_reason()));
  return size;
}

Result<Image> decode_image(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return fail("decode_image: no bytes");
  if (is_webp(bytes)) {
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return fail("decode_image: broken WebP header");
    Image image(w, h, PixelFormat::Rgba8);
    // Decodes straight into the image's own storage; the buffer size and stride tell libwebp where
    // its rows go and where they must end.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                            image.stride()))
      return fail("decode_image: broken WebP data");
    return image;
  }
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return fail("decode_image: too large");
  int w = 0, h = 0, channels = 0;
  // The last argument makes stb_image expand every picture to four channels, which is what lets
  // the copy below take width * height * 4 bytes. `channels` receives the file's own count and is
  // not used.
  stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) return fail(fmt::format("decode_image: {}", stbi_failure_reason()));
  Image image(w, h, PixelFormat::Rgba8);
  std::memcpy(image.pixels.data(), data, image.pixels.size());
  stbi_image_free(data);
  return image;
}

Result<Image> load_image(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(fmt::format("load_image: cannot open {}", path.string()));
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty vector, which decode_image() refuses.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto image = decode_image(bytes);
  // decode_image() sees only bytes, so the path is added to its message here.
  if (!image) return fail(fmt::format("{} ({})", image.error().message, path.string()));
  return image;
}

}  // namespace qv::render

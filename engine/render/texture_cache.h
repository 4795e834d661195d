// The canvas's GL textures for CPU Images, keyed by the Image's address and kept fresh by its generation.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/render/image.h"

namespace qv::render {

class TextureCache {
 public:
  TextureCache() = default;
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // The texture holding `image`'s current pixels (0 for an empty image). Uploads what changed since the
  // last call and counts uploads in `uploads`.
  unsigned get(const Image& image, uint64_t frame, int& uploads);
  void forget(const Image& image);
  // Drops textures not used in the last `max_age` frames (their Image is most likely gone).
  void collect(uint64_t frame, uint64_t max_age);
  size_t size() const { return _entries.size(); }

 private:
  struct Entry {
    unsigned texture = 0;
    uint64_t generation = 0;
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Rgba8;
    uint64_t last_used = 0;
    bool refused = false;  // the driver cannot take this generation's pixels (said once in the log)
  };
  std::unordered_map<const Image*, Entry> _entries;
  uint64_t _context = 0;  // the GL context the textures were made under
};

}  // namespace qv::render

// KTX and KTX2 files from a content host: read_ktx refuses or gives levels of exactly the sizes the header
// promises, never past the side cap.
#include <cstdint>

#include "engine/io/ktx.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int CAP = 1024;
  auto image = qv::io::read_ktx({data, size}, CAP);
  if (!image) {
    QV_FUZZ_CHECK(!image.error().message.empty());
    return 0;
  }
  QV_FUZZ_CHECK(qv::io::is_ktx({data, size}));
  QV_FUZZ_CHECK(image->width >= 1 && image->width <= CAP && image->height >= 1 && image->height <= CAP);
  QV_FUZZ_CHECK(!image->levels.empty());
  std::size_t total = 0;
  for (std::size_t level = 0; level < image->levels.size(); ++level) {
    const std::size_t w = std::max(1, image->width >> level), h = std::max(1, image->height >> level);
    QV_FUZZ_CHECK(image->levels[level].size() == w * h * qv::io::ktx_texel_bytes(image->format));
    total += image->levels[level].size();
  }
  QV_FUZZ_CHECK(total <= size);
  return 0;
}

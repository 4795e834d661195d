// For the tests of this folder: the app's two faces, loaded from the source tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/text/font.h"
#include "engine/text/font_face.h"

namespace qv::text {

inline std::filesystem::path font_path(const char* file) {
  const char* source = std::getenv("QV_SOURCE_DIR");
  return std::filesystem::path(source ? source : QV_TEXT_TEST_SOURCE_DIR) / "kit/fonts" / file;
}

// The Hebrew face with the Latin face as its fallback, as the app uses them.
struct TestFonts {
  std::unique_ptr<FontFace> hebrew;
  std::unique_ptr<FontFace> latin;

  TestFonts() {
    auto h = FontFace::load_file(font_path("heebo-hebrew-800-normal.woff2"));
    auto l = FontFace::load_file(font_path("heebo-latin-800-normal.woff2"));
    EXPECT_TRUE(h.has_value()) << (h ? "" : h.error().message);
    EXPECT_TRUE(l.has_value()) << (l ? "" : l.error().message);
    if (h) hebrew = std::move(*h);
    if (l) latin = std::move(*l);
  }

  Font font(int size_px, int outline_px = 0) const {
    return Font({weak<const FontFace>(hebrew.get()), weak<const FontFace>(latin.get())}, size_px, outline_px);
  }
};

}  // namespace qv::text

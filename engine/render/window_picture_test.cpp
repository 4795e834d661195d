#include "engine/render/window_picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qv::render {
namespace {

Result<Image> tiny() {
  Image image;
  image.width = 1;
  image.height = 1;
  image.pixels.assign(4, 7);
  return image;
}

// Requests wait for the next drawn frame and are answered once; one made while answering waits for the frame
// after; a freed owner hears nothing; the window is read only when someone waits.
TEST(WindowPicture, RequestsAreAnsweredOnceAfterTheNextFrameAndNeverToAFreedOwner) {
  int reads = 0;
  auto read = [&reads] {
    ++reads;
    return tiny();
  };
  EXPECT_EQ(answer_window_pictures(read), 0u);
  EXPECT_EQ(reads, 0) << "nobody waits, nothing is read";

  Object keeper;
  auto gone = std::make_unique<Object>();
  std::vector<int> heard;
  request_window_picture(keeper, [&](Result<Image> picture) {
    heard.push_back(picture ? picture->width : -1);
    request_window_picture(keeper, [&](Result<Image>) { heard.push_back(2); });
  });
  request_window_picture(*gone, [&](Result<Image>) { heard.push_back(99); });
  EXPECT_TRUE(has_window_picture_requests());
  gone.reset();
  EXPECT_EQ(answer_window_pictures(read), 1u);
  EXPECT_EQ(heard, std::vector<int>{1});
  EXPECT_TRUE(has_window_picture_requests()) << "the one asked for meanwhile";
  EXPECT_EQ(answer_window_pictures([] { return Result<Image>(fail("unreadable")); }), 1u);
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  EXPECT_FALSE(has_window_picture_requests());
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace qv::render

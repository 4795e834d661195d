// LoginCard: what the new-user screen does with a child's login card outside the screen itself: the card's
// text for sharing, the share link of the messaging app, and the picture of the card, cut out of an image of
// the whole viewport and saved without ever replacing an earlier card.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/node.h"
#include "engine/render/geometry.h"
#include "engine/render/image.h"
#include "engine/render/stretch.h"

namespace qavrin::LoginCard {

// The messaging app's share link; the text goes in its query key "text".
inline constexpr std::string_view SHARE_BASE = "https://wa.me/";
inline constexpr std::string_view FILE_STEM = "qavrin-card";
// A cut-out narrower or lower than this is a layout glitch: the whole image is saved instead.
inline constexpr int MIN_CUT_PX = 4;

// Three lines: "קוורין", "השם שלי: " and the name, "הסיסמה שלי: " and the password.
std::string text(std::string_view name, std::string_view password);
// SHARE_BASE with "?text=" and the card text, percent-encoded as UTF-8.
std::string share_url(std::string_view name, std::string_view password);

// The card's rectangle (design pixels of the viewport) in an image of `image_size` pixels of a viewport
// `visible_width` design pixels wide: scaled by image width / visible width (the divisor at least 1),
// truncated to whole pixels and cut to the image; the whole image when that leaves less than MIN_CUT_PX.
qv::render::PixelRect cut_rect(qv::render::Rect card, qv::render::Vec2i image_size, float visible_width);
qv::render::Image cut(const qv::render::Image& image, qv::render::PixelRect rect);

// The first of "qavrin-card.png", "qavrin-card-2.png", "qavrin-card-3.png", ... that does not exist in
// `folder`.
std::filesystem::path free_path(const std::filesystem::path& folder);
// Saves the picture under free_path() of the pictures folder, else (unknown, or the save failed) of the
// user-data folder; the path written to.
qv::Result<std::filesystem::path> save(const qv::render::Image& image);

// The viewport that draws `node`, drawn now into an image of its target's size. Needs a current GL context;
// an error without one or without a viewport.
qv::Result<qv::render::Image> viewport_image(const qv::Node& node);

}  // namespace qavrin::LoginCard

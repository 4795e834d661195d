// The icons of the home screen and the party screens ("image/home-ic-..."), drawn as flat, friendly pictures
// on a transparent ground, in the manifest part "images".
#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "tools/studio/generators.h"
#include "tools/studio/pixels.h"

namespace qavrin::studio {

namespace {

constexpr int SIZE = 256;

// A child's head and shoulders centred at (cx, top of head at ty), s the scale.
void kid(Pixels& p, float cx, float ty, float s, Rgba shirt, Rgba hair) {
  const Rgba skin = hex(0xf2c29b);
  fill_round_rect(p, cx - 46 * s, ty + 84 * s, cx + 46 * s, ty + 150 * s, 30 * s, shirt);
  fill_circle(p, cx, ty + 44 * s, 40 * s, skin);
  fill_ellipse(p, cx, ty + 18 * s, 42 * s, 22 * s, hair);
  fill_circle(p, cx - 14 * s, ty + 48 * s, 4.5f * s, hex(0x3a2a2a));
  fill_circle(p, cx + 14 * s, ty + 48 * s, 4.5f * s, hex(0x3a2a2a));
  fill_ring(p, cx, ty + 56 * s, 14 * s, 10 * s, hex(0xc0504a));
  // Only the lower half of the ring is the smile: cover the upper half with skin.
  fill_round_rect(p, cx - 16 * s, ty + 40 * s, cx + 16 * s, ty + 56 * s, 2 * s, skin);
  fill_circle(p, cx - 14 * s, ty + 48 * s, 4.5f * s, hex(0x3a2a2a));
  fill_circle(p, cx + 14 * s, ty + 48 * s, 4.5f * s, hex(0x3a2a2a));
}

Pixels friends() {
  Pixels p(SIZE, SIZE);
  fill_circle(p, 128, 128, 124, hex(0xffe9a8));
  kid(p, 90, 50, 0.95f, hex(0x4fa7e8), hex(0x6b3e26));
  kid(p, 166, 62, 0.85f, hex(0xf06e9c), hex(0x2b2b35));
  // A heart between them: two lobes drawn down to one point.
  fill_circle(p, 117, 196, 11, hex(0xff5d73));
  fill_circle(p, 139, 196, 11, hex(0xff5d73));
  fill_capsule(p, 118, 200, 128, 216, 8, hex(0xff5d73));
  fill_capsule(p, 138, 200, 128, 216, 8, hex(0xff5d73));
  return p;
}

Pixels world() {
  Pixels p(SIZE, SIZE);
  fill_circle(p, 128, 128, 124, hex(0x3fb6e8));
  fill_ring(p, 128, 128, 124, 112, hex(0x2a8fc9));
  fill_ellipse(p, 128, 172, 92, 34, hex(0xf2d48a));
  fill_ellipse(p, 120, 158, 62, 34, hex(0x6cc24a));
  fill_ellipse(p, 104, 146, 30, 18, hex(0x86d65e));
  // A palm: a bent trunk and four leaves.
  fill_capsule(p, 160, 164, 170, 96, 6, hex(0x8a5a33));
  const float tx = 170, ty = 94;
  for (int k = 0; k < 5; ++k) {
    const float a = std::numbers::pi_v<float> * (0.95f + 0.28f * k);
    fill_capsule(p, tx, ty, tx + 42 * std::cos(a) * -1, ty + 22 * std::sin(a) * -1 + 10, 9, hex(0x3f9e3a));
  }
  fill_circle(p, 176, 104, 7, hex(0x7a4b2a));
  fill_circle(p, 60, 62, 20, hex(0xffffff, 0.9f));
  fill_circle(p, 80, 56, 16, hex(0xffffff, 0.9f));
  return p;
}

Pixels users() {
  Pixels p(SIZE, SIZE);
  fill_circle(p, 128, 128, 124, hex(0xd9ccff));
  kid(p, 128, 40, 1.15f, hex(0x7c5ce0), hex(0x8a4b2a));
  fill_circle(p, 196, 196, 34, hex(0xffffff));
  fill_circle(p, 196, 196, 28, hex(0x37c47a));
  fill_capsule(p, 182, 196, 192, 208, 5, hex(0xffffff));
  fill_capsule(p, 192, 208, 212, 184, 5, hex(0xffffff));
  return p;
}

Pixels games() {
  Pixels p(SIZE, SIZE);
  fill_circle(p, 128, 128, 124, hex(0xffc8a8));
  fill_round_rect(p, 34, 82, 222, 176, 46, hex(0x4a4e69));
  fill_circle(p, 72, 160, 40, hex(0x4a4e69));
  fill_circle(p, 184, 160, 40, hex(0x4a4e69));
  fill_round_rect(p, 62, 112, 108, 128, 5, hex(0xf4f1de));
  fill_round_rect(p, 77, 97, 93, 143, 5, hex(0xf4f1de));
  fill_circle(p, 170, 106, 12, hex(0xff5d73));
  fill_circle(p, 194, 128, 12, hex(0x3fb6e8));
  fill_circle(p, 146, 128, 12, hex(0xffd23f));
  fill_circle(p, 170, 150, 12, hex(0x37c47a));
  return p;
}

struct Icon {
  std::string_view name;
  Pixels (*draw)();
};

constexpr Icon ICONS[] = {{"home-ic-friends", friends},
                          {"home-ic-world", world},
                          {"home-ic-users", users},
                          {"home-ic-games", games}};

}  // namespace

qv::Result<void> generate_images(Output& out) {
  for (const Icon& icon : ICONS) {
    const std::string bytes = encode_webp(icon.draw(), -1);
    if (bytes.empty()) return qv::fail(fmt::format("{}: WebP encoding failed", icon.name));
    Asset asset;
    asset.part = "images";
    asset.files["main"] = out.file(fmt::format("image/{}.webp", icon.name), bytes);
    asset.meta = {{"px", SIZE}};
    out.asset(fmt::format("image/{}", icon.name), std::move(asset));
  }
  return {};
}

}  // namespace qavrin::studio

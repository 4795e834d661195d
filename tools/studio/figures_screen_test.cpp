// Contact sheets of the studio's figures, written into the build folder: the bodies in their rest pose from
// the front and the side.
#include <gtest/gtest.h>

#include <numbers>

#include "engine/os/test_home.h"
#include "engine/render/image.h"
#include "engine/render/window.h"
#include "tools/studio/body.h"
#include "tools/studio/clips.h"
#include "tools/studio/contact_sheet.h"
#include "tools/studio/face_atlas.h"
#include "tools/studio/garments.h"
#include "tools/studio/hair.h"
#include "tools/studio/pose.h"

namespace qavrin::studio {
namespace {

using qv::render::Color;

// Opens a small hidden window before each test and holds it as a member, so it outlives the sheets
// and materials made in the test body.
class FiguresScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    auto window = qv::render::Window::create({.size = {64, 64},
                                              .vsync = qv::render::Vsync::Off,
                                              .visibility = qv::render::WindowVisibility::Hidden});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing tries to render
    // without a window.
    ASSERT_TRUE(window.has_value()) << window.error().message;
    _window = std::move(*window);
  }
  std::unique_ptr<qv::render::Window> _window;
};

// Unpacks 0xRRGGBB without decoding it to linear: 0x3A stays 0.227. The garment material is told
// to expect encoded values, so decoding here would darken the cloth twice.
glm::vec4 srgb(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f};
}

// The body without the triangles that the masks hide.
SheetPiece body_piece(const Body& body, const Pose& pose, const std::vector<const HideMask*>& masks = {}) {
  int w = 0, h = 0;
  const std::vector<std::uint8_t> tex = body_texture_rgba(body, w, h);
  FigureMesh posed = skin_mesh(body.mesh, body.rig, pose);
  std::vector<std::uint32_t> kept;
  // Masks number the triangles of the rest mesh, and the posed copy is read at the same positions,
  // so one t serves both. With no masks any_of is false and the whole body is kept.
  for (int t = 0; t < body.mesh.triangle_count(); ++t) {
    if (std::any_of(masks.begin(), masks.end(), [&](const HideMask* m) { return m->covers(t); })) continue;
    kept.insert(kept.end(), posed.indices.begin() + 3 * t, posed.indices.begin() + 3 * t + 3);
  }
  posed.indices = std::move(kept);
  return {std::move(posed), ContactSheet::textured(tex, w, h, Color::from_hex("ffffff"))};
}

// A garment coloured by its trim attribute: main colour on the cloth, the trim colour on its bands.
SheetPiece garment_piece(const Garment& g, const Body& body, const Pose& pose) {
  FigureMesh posed = skin_mesh(g.mesh, body.rig, pose);
  std::vector<glm::vec4> colors;
  // The trim values must be the garment's first float attribute, one per vertex, so the colours
  // line up with the positions.
  const std::vector<float>& trim = g.mesh.floats.front().values;
  for (float t : trim)
    colors.push_back(t > 0.5f ? srgb(g.trim) : srgb(g.color));
  auto material = ContactSheet::plain(Color::from_hex("ffffff"), 0.8f);
  // Marks the vertex colours as sRGB, matching what srgb() returns.
  material->set_vertex_color(qv::render::VertexColor::AsSrgbAlbedo);
  return {std::move(posed), material, std::move(colors)};
}

TEST_F(FiguresScreen, BodiesInTheRestPoseFromTheFrontAndTheSide) {
  // Four columns are two bodies times two views; `column` advances with each add, and the second
  // view is a quarter turn.
  ContactSheet sheet(4, 1, {0.9f, 1.5f});
  int column = 0;
  for (std::string_view kind : {GIRL_BODY, BOY_BODY}) {
    const Body body = make_body(kind);
    const Pose rest = Pose::rest(body.rig);
    sheet.add(column++, 0, {body_piece(body, rest)});
    sheet.add(column++, 0, {body_piece(body, rest)}, std::numbers::pi_v<float> / 2);
  }
  // The test passes once the sheet renders; how the figures look is judged from the picture.
  auto image = sheet.render(600, qv::os::test_output_path("studio-bodies.png"));
  ASSERT_TRUE(image.has_value()) << image.error().message;
}

// A hair on the posed head bone.
SheetPiece hair_piece(const Hair& hair, const Body& body, const Pose& pose) {
  const std::vector<glm::mat4> g = pose_globals(body.rig, pose);
  const glm::mat4& head = g[static_cast<std::size_t>(body.rig.find("Head"))];
  FigureMesh posed = hair.mesh;
  // Hair vertices are relative to the head joint in centimetres, so the bone's matrix goes first
  // and the scale to metres last. Scaling first would shrink the hair but not the joint's offset:
  // a vertex 5 cm above a head joint at 100 cm must end at 1.05 m.
  for (glm::vec3& p : posed.positions)
    p = glm::vec3(head * glm::vec4(p, 1)) * 0.01f;
  // A w of 0 leaves the bone's translation out, so normals are just turned.
  for (glm::vec3& n : posed.normals)
    n = glm::normalize(glm::vec3(head * glm::vec4(n, 0)));
  return {std::move(posed), ContactSheet::textured(hair.texture_rgba, hair.texture_width, hair.texture_height,
                                                   Color::from_hex("ffffff"))};
}

TEST_F(FiguresScreen, TheFiveHairStylesFromTheFrontAndBehind) {
  std::vector<std::string_view> styles = {"base"};
  for (std::string_view s : hair_styles())
    styles.push_back(s);
  // Ten columns are five styles times two views, with one row per body. Style i takes columns 2i
  // and 2i + 1, so another hair style needs two more columns.
  ContactSheet sheet(10, 2, {0.75f, 1.45f});
  int row = 0;
  for (std::string_view kind : {GIRL_BODY, BOY_BODY}) {
    const Body body = make_body(kind);
    const Pose rest = Pose::rest(body.rig);
    const Garment tee = make_garment(body, "tee");
    for (std::size_t i = 0; i < styles.size(); ++i) {
      const Hair hair = make_hair(body, styles[i], 7);
      ASSERT_GT(hair.mesh.triangle_count(), 0) << styles[i];
      // The second view is turned 2.4 radians, about 137 degrees, which shows the back of the hair
      // and some of its side.
      for (int view = 0; view < 2; ++view) {
        sheet.add(static_cast<int>(i) * 2 + view, row,
                  {body_piece(body, rest, {&tee.mask}), garment_piece(tee, body, rest),
                   hair_piece(hair, body, rest)},
                  view == 0 ? 0.0f : 2.4f);
      }
    }
    ++row;
  }
  auto image = sheet.render(460, qv::os::test_output_path("studio-hair.png"));
  ASSERT_TRUE(image.has_value()) << image.error().message;
}

// The face regions of the girl's skin data (rig metres: centre x, centre height, width, height), and a patch
// of the head's front over each, so the pictures show where the skin material puts them.
struct Region {
  float x, y, w, h;
};
// EYE_L lies at negative x. The figure faces +z with its left toward +x, so this is the eye on the
// viewer's left, not the figure's own.
const Region EYE_L{-0.08369f, 1.12937f, 0.06135f, 0.05399f}, EYE_R{0.0835f, 1.1297f, 0.06135f, 0.05399f},
    MOUTH{0.00024f, 1.03259f, 0.06787f, 0.05973f};

// Builds a 9 by 9 grid of vertices over the region, drops each onto an approximation of the head's
// front, and maps the grid to one atlas cell.
FigureMesh face_patch(const Body& body, const Region& r, int cell) {
  const Sweep& head = body.part(Part::Head).sweep;
  const glm::vec3 centre = head.centre(0);
  // The head's half-extents at its widest line: to the front, and to the side.
  const glm::vec3 e = head.point(head.length() * 0.5f, 0) - centre;
  const glm::vec3 s = head.point(head.length() * 0.5f, std::numbers::pi_v<float> / 2) - centre;
  FigureMesh m;
  const int n = 8;
  // Cells are numbered row by row, and the integer division has to happen before the cast. In a
  // grid of 4, cell 6 would be column 2, row 1, starting at (0.5, 0.25).
  const float u0 = static_cast<float>(cell % FACE_GRID) / FACE_GRID,
              v0 = static_cast<float>(cell / FACE_GRID) / FACE_GRID;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const float fx = static_cast<float>(i) / n, fy = static_cast<float>(j) / n;
      // fy grows downward like the atlas's v, while y points up, hence 0.5 - fy. The factor 100
      // turns metres into the sweep's centimetres: for EYE_L, x runs from about -11.4 to -5.3.
      const float x = (r.x + (fx - 0.5f) * r.w) * 100.0f, y = (r.y + (0.5f - fy) * r.h) * 100.0f;
      // The head's front at (x, y): march in from the front until inside the head's outline.
      float z = 40;
      // The outline shrinks with height as a circle does: 0.6 of the cap length away from the
      // centre leaves 0.8 of the width. The max keeps the root real beyond the cap, where the
      // scale becomes 0.
      const float dy = (y - centre.y) / head.end_cap_length();
      const float scale = std::sqrt(std::max(0.0f, 1 - dy * dy));
      // Steps back 0.05 cm at a time from z = 40, so the head must lie behind that plane. Where
      // the outline is never met, the loop runs out near z = 0 and the vertex is placed there.
      for (; z > 0; z -= 0.05f) {
        const glm::vec3& c = centre;
        const float ax = std::abs(x - c.x) / (std::abs(s.x) * scale), az = (z - c.z) / (e.z * scale);
        // A superellipse test, a little squarer than an ellipse because the exponent exceeds 2.
        // The absolute values matter, since a negative base with a fractional power gives NaN.
        if (std::pow(ax, 2.2f) + std::pow(std::abs(az), 2.2f) <= 1) break;
      }
      // The 0.35 cm lift keeps the patch in front of the skin so the two do not fight for depth;
      // the last factor returns to metres.
      m.positions.push_back(glm::vec3(x, y, z + 0.35f) * 0.01f);
      m.uvs.push_back({u0 + fx / FACE_GRID, v0 + fy / FACE_GRID});
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const auto a = static_cast<std::uint32_t>(j * (n + 1) + i);
      // Rows are n + 1 vertices apart. The first square gives 0, 9, 1 and 1, 9, 10,
      // counter-clockwise seen from the front, so compute_normals turns the normals outward.
      m.indices.insert(m.indices.end(), {a, a + n + 1, a + 1, a + 1, a + n + 1, a + n + 2});
    }
  }
  m.compute_normals();
  return m;
}

TEST_F(FiguresScreen, TheFaceAtlasAndEveryPictureOnTheGirlsFace) {
  const Pixels atlas = face_atlas();
  // Encoding and decoding again puts the stored form of the atlas in the picture, not the pixels
  // it was drawn from.
  const std::string webp = encode_webp(atlas, -1);
  auto decoded =
      qv::render::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  // The stored file over a grey ground, so the transparent cells show.
  qv::render::Image shown(decoded->width, decoded->height, qv::render::PixelFormat::Rgba8);
  for (std::size_t i = 0; i < shown.pixels.size(); i += 4) {
    // Blends each colour over grey 150 by its alpha: 250 at half alpha becomes about 200. The
    // output is then made opaque.
    const float a = decoded->pixels[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c)
      shown.pixels[i + c] = static_cast<std::uint8_t>(decoded->pixels[i + c] * a + 150 * (1 - a));
    shown.pixels[i + 3] = 255;
  }
  ASSERT_TRUE(qv::render::write_png(shown, qv::os::test_output_path("studio-face-atlas.png")).has_value());

  const Body body = make_body(GIRL_BODY);
  const Pose rest = Pose::rest(body.rig);
  const Hair bob = make_hair(body, "bob", 7);
  auto faces = ContactSheet::textured(atlas.rgba, atlas.width, atlas.height, Color::from_hex("ffffff"));
  // Drops pixels with alpha under 0.4, so the skin shows around the drawn features.
  faces->set_alpha_scissor(0.4f);
  ContactSheet sheet(8, 1, {0.42f, 0.5f}, false);
  // One column per mouth, with the eyes starting over when they run out. The sheet has 8 columns,
  // so FACE_MOUTHS must not exceed that.
  for (int i = 0; i < FACE_MOUTHS; ++i) {
    const int e = eye_cell(i % FACE_EYES), m = mouth_cell(i);
    // The final offset lowers every piece by 0.88, which brings the eyes from a height of about
    // 1.13 to 0.25 in a cell 0.5 tall.
    sheet.add(i, 0,
              {body_piece(body, rest),
               hair_piece(bob, body, rest),
               {face_patch(body, EYE_L, e), faces},
               {face_patch(body, EYE_R, e), faces},
               {face_patch(body, MOUTH, m), faces}},
              0, glm::vec3(0, -0.88f, 0));
  }
  auto image = sheet.render(420, qv::os::test_output_path("studio-faces.png"));
  ASSERT_TRUE(image.has_value()) << image.error().message;
}

// The clip's pose at t, with the overlay's rotations over it where the overlay has the clip.
Pose clip_pose(const ClipDef& clip, const std::vector<ClipDef>& overlay, const Rig& rig, float t) {
  // Does for a single moment what with_overlay does for a whole clip: both poses are taken at the
  // same t, and just the listed bones' rotations are replaced.
  Pose pose = clip.pose(rig, t);
  for (const ClipDef& o : overlay) {
    if (o.name != clip.name) continue;
    const Pose over = o.pose(rig, t);
    for (const std::string& bone : o.only_bones) {
      const int b = rig.find(bone);
      pose.rot[static_cast<std::size_t>(b)] = over.rot[static_cast<std::size_t>(b)];
    }
  }
  return pose;
}

// Key frames of every clip of some clip files: one row per clip, frames spread over its length.
void clip_sheet(const std::vector<std::string_view>& files, int frames, const char* png) {
  const Body body = make_body(GIRL_BODY);
  const Garment tee = make_garment(body, "tee"), pants = make_garment(body, "pants");
  const Hair hair = make_hair(body, "ponytail", 7);
  const std::vector<ClipDef> fix = clip_file("clips-fix");
  std::vector<ClipDef> clips;
  for (std::string_view f : files) {
    for (ClipDef& c : clip_file(f))
      clips.push_back(std::move(c));
  }
  ContactSheet sheet(frames, static_cast<int>(clips.size()), {1.1f, 1.55f});
  for (std::size_t r = 0; r < clips.size(); ++r) {
    for (int f = 0; f < frames; ++f) {
      // A loop's end equals its start, so its length is divided by `frames` to avoid showing that
      // pose twice; other clips divide by frames - 1 to reach their last moment. With 6 frames
      // over 3 s, a loop stops at 2.5 s and a single run at 3 s. A clip that does not loop
      // therefore needs at least 2 frames.
      const float t =
          clips[r].length_s * static_cast<float>(f) / static_cast<float>(clips[r].loop ? frames : frames - 1);
      const Pose pose = clip_pose(clips[r], fix, body.rig, t);
      sheet.add(f, static_cast<int>(r),
                {body_piece(body, pose, {&tee.mask, &pants.mask}), garment_piece(tee, body, pose),
                 garment_piece(pants, body, pose), hair_piece(hair, body, pose)},
                -0.9f);
    }
  }
  auto image = sheet.render(230, qv::os::test_output_path(png));
  ASSERT_TRUE(image.has_value()) << image.error().message;
}

TEST_F(FiguresScreen, KeyFramesOfTheMainClips) {
  clip_sheet({"clips-a"}, 6, "studio-clips-a.png");
}

TEST_F(FiguresScreen, KeyFramesOfTheSwimAndTalkClips) {
  // A fatal assertion inside clip_sheet leaves that function but not this test, so the second
  // sheet is still attempted when the first fails.
  clip_sheet({"clips-swim", "clips-breast"}, 6, "studio-clips-swim.png");
  clip_sheet({"clips-talk"}, 5, "studio-clips-talk.png");
}

TEST_F(FiguresScreen, EveryGarmentWornOnEachBody) {
  const auto keys = garment_keys();
  const int columns = 9;
  // Each body has two rows of nine, room for 18 garments; more would run into the next body's
  // rows.
  ContactSheet sheet(columns, 4, {0.95f, 1.45f});
  int row = 0;
  for (std::string_view kind : {GIRL_BODY, BOY_BODY}) {
    const Body body = make_body(kind);
    const Pose rest = Pose::rest(body.rig);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Garment g = make_garment(body, keys[i]);
      ASSERT_GT(g.mesh.triangle_count(), 0) << keys[i];
      // Fills left to right and then wraps: garment 11 lands in column 2 of the body's second row.
      const int c = static_cast<int>(i) % columns, r = row + static_cast<int>(i) / columns;
      sheet.add(c, r, {body_piece(body, rest, {&g.mask}), garment_piece(g, body, rest)});
    }
    row += 2;
  }
  auto image = sheet.render(420, qv::os::test_output_path("studio-garments.png"));
  ASSERT_TRUE(image.has_value()) << image.error().message;
}

}  // namespace
}  // namespace qavrin::studio

// Contact sheets of the studio's island and lava sets, saved in the build folder, from the files the build
// published (the lava pieces through the engine's glTF import): the sand materials on spheres, the crater
// assembled as the crater builder places its pieces, seen from four of the crater preview's views, and every
// lava piece framed on its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/audio/mp3_decoder.h"
#include "engine/io/files.h"
#include "engine/os/test_home.h"
#include "engine/render/image.h"
#include "engine/render/material.h"
#include "engine/render/primitives.h"
#include "engine/render/srgb.h"
#include "engine/render/texture.h"
#include "engine/render/window.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/viewport3d.h"
#include "engine/scene3d/world_environment.h"
#include "games/lava/course.h"
#include "games/lava/crater/crater_plan.h"
#include "kit/ground_view.h"
#include "kit/qtrn.h"
#include "kit/sea_params.h"
#include "kit/sea_view.h"
#include "kit/waves.h"
#include "tools/studio/island.h"
#include "tools/studio/lava.h"
#include "tools/studio/studio.h"

namespace qavrin::studio {
namespace {

namespace fs = std::filesystem;
namespace sc = qv::scene3d;
namespace rd = qv::render;
constexpr float PI = std::numbers::pi_v<float>;

// The window is a fixture member, so it outlives the worlds, textures and meshes a test body holds
// as locals. Its 64 by 64 size does not limit the pictures, since render() draws into a viewport
// of the size it is asked for.
class StudioScreen : public testing::Test {
 protected:
  void SetUp() override {
    auto w = rd::Window::create(
        {.size = {64, 64}, .vsync = rd::Vsync::Off, .visibility = rd::WindowVisibility::Hidden});
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on without its
    // window.
    ASSERT_TRUE(w.has_value()) << w.error().message;
    window = std::move(*w);
  }
  std::unique_ptr<rd::Window> window;
};

// A world with a sun, a soft sky and a camera.
struct World {
  // The root owns the nodes added to it; `camera` is a borrowed pointer into that tree and is
  // valid only as long as the root lives.
  qv::Node root{"Root"};
  sc::Camera3D* camera = nullptr;

  // The sky is a parameter because drawn_share() measures against its colour: a test picks one its
  // subject stands out from, such as the dark sky for the glowing pieces.
  explicit World(rd::Color sky = rd::Color::from_hex("b8d4ea"), float ambient = 0.35f) {
    auto* env = root.add_child(std::make_unique<sc::WorldEnvironment>());
    env->environment().sky_color = sky;
    env->environment().ambient_color = rd::Color::from_hex("dde8ff");
    env->environment().ambient_energy = ambient;
    auto* sun = root.add_child(std::make_unique<sc::DirectionalLight3D>("Sun"));
    sun->set_energy(1.25f);
    sun->set_color(rd::Color::from_hex("ffefd6"));
    (void)sun->set_direction(glm::normalize(glm::vec3(-0.55f, -0.8f, -0.4f)));  // NOTE: a unit vector
    camera = root.add_child(std::make_unique<sc::Camera3D>());
    // The far plane has to reach beyond the distant volcano: from the afar view at z 85 to its
    // place at (-60, 0, -190) is about 281 units.
    camera->set_clip(0.05f, 900);
  }
  // The position is set before aiming, because look_at gets only the target and the direction
  // depends on where the camera already stands. The angle comes in degrees and is handed on in
  // radians, so 40 becomes about 0.698.
  void look(glm::vec3 from, glm::vec3 to, float fov_deg) {
    camera->set_position(from);
    camera->set_fov_y(fov_deg * PI / 180);
    (void)camera->look_at(to);  // NOTE: never straight up or down here
  }
};

// A piece as the build made it (the studio's tree holds the bytes it published), through the engine's glTF
// import: what the game will show.
std::unique_ptr<sc::Node3D> imported(std::string_view name) {
  // For "lava-flag" this gives studio/lava/prop/lava-flag.glb below the folder QV_BUILD_DIR names.
  const fs::path path =
      fs::path(std::getenv("QV_BUILD_DIR")) / "studio/lava/prop" / (std::string(name) + ".glb");
  auto bytes = qv::io::read_file(path);
  EXPECT_TRUE(bytes) << path;
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed read or import
  // is recorded with EXPECT and an empty node of that name is returned. Callers can therefore add
  // the result to a tree without a null check.
  if (!bytes) return std::make_unique<sc::Node3D>(std::string(name));
  auto scene = sc::import_gltf({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
  EXPECT_TRUE(scene) << name << ": " << scene.error().message;
  if (!scene) return std::make_unique<sc::Node3D>(std::string(name));
  return std::move(scene->root);
}

// Position, yaw in radians and scale are relative to `parent`, which takes ownership; the returned
// pointer is borrowed. This lets one set of crater coordinates serve both at the world's root and
// below a node that is itself moved and turned.
sc::Node3D* place(qv::Node& parent, std::string_view name, glm::vec3 at, float yaw = 0, float scale = 1) {
  auto* node = parent.add_child(imported(name));
  node->set_position(at);
  node->set_rotation_y(yaw);
  node->set_scale(glm::vec3(scale));
  return node;
}

// The box around every mesh below `node`, in the node's own frame (its children's transforms applied).
void grow_bounds(const qv::Node& node, const glm::mat4& to_root, glm::vec3& lo, glm::vec3& hi) {
  // A node that has no 3D transform passes its parent's matrix on unchanged. The transform of the
  // node the walk starts from counts too, which makes no difference for a piece placed at the
  // origin without turn or scale.
  glm::mat4 m = to_root;
  if (const auto* n3 = dynamic_cast<const sc::Node3D*>(&node)) m = to_root * n3->transform();
  if (const auto* mi = dynamic_cast<const sc::MeshInstance3D*>(&node); mi && mi->mesh()) {
    // Each vertex is transformed, not just the corners of a mesh's box, so the result stays tight
    // when a node is rotated. The box only ever grows: callers start with lo at 1e9 and hi at
    // -1e9, and if no mesh is found lo stays above hi.
    for (const glm::vec3& p : mi->mesh()->data().positions) {
      const glm::vec3 q(m * glm::vec4(p, 1));
      lo = glm::min(lo, q);
      hi = glm::max(hi, q);
    }
  }
  for (const auto& child : node.children())
    grow_bounds(*child, m, lo, hi);
}

// Each picture gets a viewport of its own. When the viewport cannot be made or its pixels cannot
// be read, the failure is recorded and an empty image comes back, so callers check is_empty()
// before they measure pixels or build a sheet.
rd::Image render(World& world, rd::Vec2i size) {
  auto view = sc::Viewport3D::create(size);
  EXPECT_TRUE(view.has_value());
  if (!view) return {};
  (*view)->set_samples(2);
  (*view)->set_render_settings({.shadows = true, .shadow_map_size = 2048, .shadow_distance = 120});
  EXPECT_TRUE((*view)->render(world.root).has_value());
  auto image = (*view)->read_pixels();
  EXPECT_TRUE(image.has_value());
  return image ? std::move(*image) : rd::Image();
}

// Tiles of one size laid row by row, `cols` to a row.
rd::Image sheet(const std::vector<rd::Image>& tiles, int cols) {
  // The first tile sets the cell size, so the list must not be empty and the tiles must share that
  // size and hold four bytes a pixel; the row copies below rely on it.
  const int w = tiles.front().width, h = tiles.front().height;
  // Rounds up, so a last row that is only partly filled still gets its place: 7 tiles at 6 to a
  // row make (7 + 5) / 6 = 2 rows.
  const int rows = (static_cast<int>(tiles.size()) + cols - 1) / cols;
  rd::Image out(w * cols, h * rows, rd::PixelFormat::Rgba8);
  for (std::size_t t = 0; t < tiles.size(); ++t) {
    // Tile 3 in a sheet of 2 columns lands in column 1 of row 1, so its top-left corner is at (w,
    // h).
    const int ox = static_cast<int>(t % cols) * w, oy = static_cast<int>(t / cols) * h;
    for (int y = 0; y < h; ++y)
      std::copy_n(tiles[t].row(y), w * 4, out.row(oy + y) + ox * 4);
  }
  return out;
}

// The share of pixels that differ from the top-left pixel (the sky) by more than a little.
double drawn_share(const rd::Image& image) {
  // The corner pixel is the reference, so a view must leave sky there for the share to mean what
  // is drawn; with a piece in that corner, the pixels unlike that piece would be counted instead.
  const uint8_t* sky = image.row(0);
  int drawn = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = image.row(y) + x * 4;
      // The three channel differences are added before comparing, and the comparison adds 0 or 1.
      // A pixel off by 8 in each channel sums to 24 and still counts as sky; one more step in one
      // channel makes it drawn.
      drawn += std::abs(p[0] - sky[0]) + std::abs(p[1] - sky[1]) + std::abs(p[2] - sky[2]) > 24;
    }
  }
  return static_cast<double>(drawn) / (image.width * image.height);
}

// The rectangle runs from x0, y0 up to but not including x1, y1, and must hold at least one pixel.
// The weights are those of Rec. 709 and add up to 1, so the mean stays between 0 and 255. They are
// applied to the bytes as stored, without converting to linear light.
double mean_luma(const rd::Image& image, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = image.row(y) + x * 4;
      sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
    }
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

// The path is relative to the studio folder. An image that cannot be loaded is recorded as a
// failure and gives a null texture, so the rest of the picture can still be drawn and looked at.
std::shared_ptr<rd::Texture> published_texture(const std::string& path) {
  auto image = rd::load_image(fs::path(std::getenv("QV_BUILD_DIR")) / "studio" / path);
  EXPECT_TRUE(image.has_value()) << path;
  if (!image) return nullptr;
  return rd::Texture::create(rd::TextureImage::from_image(*image), {.filter = rd::TextureFilter::Trilinear});
}

TEST_F(StudioScreen, SandMaterialsOnSpheresAndTheRoadOnAStrip) {
  World world(rd::Color::from_hex("a9cde8"), 0.4f);
  world.look({0, 1.2f, 3.6f}, {0, 0.45f, 0}, 40);
  struct Sand {
    const char* name;
    float x;
  };
  // Dry sand stands on the left and wet on the right. With centres 1.3 apart and a radius of 0.55
  // the spheres leave a gap of 0.2, so neither covers the other; the luma rectangles at the end
  // rely on this order.
  for (const Sand& s : {Sand{"start-sand", -0.65f}, Sand{"start-wetsand", 0.65f}}) {
    auto mat = std::make_shared<rd::StandardMaterial>();
    mat->set_albedo_texture(published_texture(fmt::format("island/material/{}-albedo-1024.webp", s.name)));
    mat->set_normal_texture(published_texture(fmt::format("island/material/{}-normal-1024.webp", s.name)));
    mat->set_orm_texture(published_texture(fmt::format("island/material/{}-orm-1024.webp", s.name)));
    auto sphere = rd::Mesh::create(
        rd::sphere_mesh({.radius = 0.55f, .height = 1.1f, .radial_segments = 48, .rings = 24}));
    ASSERT_TRUE(sphere.has_value());
    auto* ball = world.root.add_child(std::make_unique<sc::MeshInstance3D>(s.name));
    ball->set_mesh(std::move(*sphere));
    // Sphere and ground plate share one material, so each sand is seen both curved and flat from
    // the same three textures.
    ball->set_material(mat);
    // The height equals the radius, which rests the sphere on its plate at y 0.
    ball->set_position({s.x, 0.55f, 0});
    auto plate = rd::Mesh::create(rd::plane_mesh({.size = {1.25f, 1.6f}}));
    ASSERT_TRUE(plate.has_value());
    auto* ground =
        world.root.add_child(std::make_unique<sc::MeshInstance3D>(std::string(s.name) + "-ground"));
    ground->set_mesh(std::move(*plate));
    ground->set_material(mat);
    ground->set_position({s.x, 0, 0.2f});
  }
  const rd::Image image = render(world, {1024, 576});
  ASSERT_FALSE(image.is_empty());

  // Beside them the lava road's texture, repeating every 2.8 m along a strip as wide as the road.
  World road(rd::Color::from_hex("a9cde8"), 0.4f);
  road.look({1.6f, 1.5f, 3.2f}, {0, 0, -1.5f}, 45);
  auto road_mat = std::make_shared<rd::StandardMaterial>();
  road_mat->set_albedo_texture(published_texture("lava/texture/lava-road-albedo-512.webp"));
  road_mat->set_normal_texture(published_texture("lava/texture/lava-road-normal-512.webp"));
  // The road gets only an albedo and a normal texture, so its roughness is one number for the
  // whole strip.
  road_mat->set_roughness(0.92f);
  rd::MeshData strip = rd::plane_mesh({.size = {2.8f, 8.4f}});
  for (glm::vec2& uv : strip.uvs)
    uv.y *= 3;  // three repeats along its 8.4 m
  auto strip_mesh = rd::Mesh::create(std::move(strip));
  ASSERT_TRUE(strip_mesh.has_value());
  auto* top = road.root.add_child(std::make_unique<sc::MeshInstance3D>("Road"));
  top->set_mesh(std::move(*strip_mesh));
  top->set_material(road_mat);
  top->set_position({0, 0, -2});
  const rd::Image road_image = render(road, {1024, 576});
  ASSERT_FALSE(road_image.is_empty());
  // The sheet is written before the brightness checks, so there is a picture to look at when one
  // of them fails.
  ASSERT_TRUE(rd::write_png(sheet({image, road_image}, 2), qv::os::test_output_path("studio-sand.png")));
  // The wet sand reads darker than the dry, on the sphere's lit side and on the ground alike.
  EXPECT_GT(mean_luma(image, 300, 180, 380, 260), mean_luma(image, 640, 180, 720, 260) + 15);
  // These rectangles are pixel positions in the 1024 by 576 picture, on opposite sides of its
  // middle column at 512. Changing the picture size, the camera or the spheres' places means
  // choosing them again. The margin of 15 is on the 0 to 255 scale of mean_luma().
  EXPECT_GT(mean_luma(image, 250, 400, 400, 450), mean_luma(image, 620, 400, 770, 450) + 15);
}

TEST_F(StudioScreen, IconsOfTheHomeAndPartyScreens) {
  std::vector<rd::Image> tiles;
  for (const char* icon : {"home-ic-friends", "home-ic-world", "home-ic-users", "home-ic-games"}) {
    auto image = rd::load_image(fs::path(std::getenv("QV_BUILD_DIR")) / "studio/images/image" /
                                (std::string(icon) + ".webp"));
    ASSERT_TRUE(image) << icon;
    // Over the warm backdrop the party painter puts behind a round picture.
    rd::Image tile(image->width, image->height, rd::PixelFormat::Rgba8);
    for (int y = 0; y < tile.height; ++y) {
      for (int x = 0; x < tile.width; ++x) {
        const uint8_t* p = image->row(y) + x * 4;
        uint8_t* q = tile.row(y) + x * 4;
        // Plain alpha blending for colour that is not premultiplied: alpha 0 gives the backdrop,
        // 255 the icon itself. A black pixel at alpha 128 over the backdrop's red of 250 gives 250
        // * 127 / 255, cut to 124.
        const int a = p[3];
        const uint8_t back[3] = {250, 232, 214};
        for (int c = 0; c < 3; ++c)
          q[c] = static_cast<uint8_t>((p[c] * a + back[c] * (255 - a)) / 255);
        q[3] = 255;
      }
    }
    // The alpha checks read the loaded icon and not the tile, whose alpha was just set to 255
    // throughout.
    EXPECT_EQ(image->row(0)[3], 0) << "a transparent corner";
    // Bytes are counted from the row's start: in an icon 256 wide the middle pixel is 128, and its
    // alpha is byte 128 * 4 + 3 = 515.
    EXPECT_EQ(image->row(image->height / 2)[image->width / 2 * 4 + 3], 255) << "an opaque middle";
    tiles.push_back(std::move(tile));
  }
  ASSERT_TRUE(rd::write_png(sheet(tiles, 4), qv::os::test_output_path("studio-icons.png")));
}

// The published island as the world draws it: the live terrain, its sand and wet sand with the studio's
// textures (tile, tints and the ORM's roughness channel as the island entry takes them) and the live sea,
// from above and from the beach at the layout's spawn.
TEST_F(StudioScreen, TheIslandWithItsLiveTerrainSandAndSea) {
  const fs::path studio = fs::path(std::getenv("QV_BUILD_DIR")) / "studio/island";
  auto field = Qtrn::from_bytes(qv::io::read_file(studio / "terrain/start.qtrn").value_or(""));
  ASSERT_TRUE(field) << field.error().message;
  const qv::Json layout =
      qv::Json::parse(qv::io::read_file(studio / "terrain/start-layout.json").value_or("{}"));
  // The parsed result carries its own verdict in "ok"; "waves" and "look" are taken from it
  // further down only after that verdict has been checked.
  const qv::Json sea =
      SeaParams::parse(qv::Json::parse(qv::io::read_file(studio / "sea/start.json").value_or("{}")));
  ASSERT_TRUE(sea["ok"].get<bool>());

  World world(rd::Color::from_hex("9fd2f5"), 0.3f);
  GroundView ground;
  ASSERT_TRUE(ground.build(world.root, *field).has_value());
  // Both sands go through this one recipe and differ only in their textures and in a grey tint
  // that scales the three channels alike.
  auto sand = [&](const char* name, float tint) {
    GroundMaterial m;
    m.tile = 3.0f;
    m.tint = glm::vec3(tint);
    m.albedo = published_texture(fmt::format("island/material/{}-albedo-512.webp", name));
    m.normal = published_texture(fmt::format("island/material/{}-normal-512.webp", name));
    m.rough = published_texture(fmt::format("island/material/{}-orm-512.webp", name));
    // An ORM texture keeps occlusion in red, roughness in green and metalness in blue, so this
    // selector takes the green channel and ignores the other two.
    m.rough_sel = glm::vec3(0, 1, 0);
    return m;
  };
  // The dry sand comes first, the wet second. The wet tint works out at 0.92 * 1.15 = 1.058,
  // slightly above the dry sand's 1.
  ground.set_materials(sand("start-sand", 1.0f), sand("start-wetsand", 0.92f * 1.15f));
  // Ground and sea are given the same colour and the same density, so they fade alike with
  // distance and no seam shows where they meet. The hex colour is sRGB and is converted to linear
  // first.
  const glm::vec3 horizon = rd::linear_rgb(rd::Color::from_hex("cfe6f5"));
  ground.set_fog(horizon, 0.0065f);
  Waves waves;
  // The waves are filled in before the sea's build() receives them, so the surface is built with
  // the published set.
  waves.set_waves(sea["waves"]);
  SeaView sea_view;
  ASSERT_TRUE(sea_view.build(world.root, *field, waves, sea["look"]).has_value());
  sea_view.set_fog(horizon, 0.0065f);
  // This is World's sun direction with the signs turned round: there the vector points the way the
  // light travels, here it points towards the sun. If one is changed the other must follow, or the
  // sea is lit from another side than the land.
  sea_view.set_sun(glm::normalize(glm::vec3(0.55f, 0.8f, 0.4f)));
  sea_view.set_edge_fade(EdgeFade::On);

  std::vector<rd::Image> tiles;
  world.look({-60, 48, -62}, {4, -4, 4}, 50);
  // The sea is given the camera's position, so update() has to come after look() and before
  // render(), once for each view. Both views pass the same 100 as first argument, so the two tiles
  // differ by camera alone.
  sea_view.update(100, world.camera->global_position());
  tiles.push_back(render(world, {800, 450}));
  const float x = layout["spawn"]["x"].get<float>(), z = layout["spawn"]["z"].get<float>();
  const float heading = layout["spawn"]["heading"].get<float>();
  // The heading is an angle in radians from +z towards +x: 0 looks along (0, 0, 1), a quarter turn
  // along (1, 0, 0). The foot point takes its height from the terrain itself, so the view follows
  // the ground if the spawn moves.
  const glm::vec3 foot(x, (*field)->height_at(x, z), z), ahead(std::sin(heading), 0, std::cos(heading));
  // The camera stands 3 behind the spawn and 1.7 above its ground and looks at a point 6 ahead at
  // the spawn's own height, so it tilts slightly down.
  world.look(foot - ahead * 3.0f + glm::vec3(0, 1.7f, 0), foot + ahead * 6.0f, 60);
  sea_view.update(100, world.camera->global_position());
  tiles.push_back(render(world, {800, 450}));
  // Checked before the sheet is made, because sheet() copies full rows from each tile.
  for (const rd::Image& tile : tiles)
    ASSERT_FALSE(tile.is_empty());
  ASSERT_TRUE(rd::write_png(sheet(tiles, 2), qv::os::test_output_path("studio-island.png")));
}

// The world sounds' first variants as waveforms, one row each, a second of sound across 1000 pixels.
TEST_F(StudioScreen, WaveformsOfTheWorldSounds) {
  constexpr int W = 1000, H = 90;
  std::vector<rd::Image> rows;
  for (const island::SoundSpec& spec : island::sounds()) {
    SCOPED_TRACE(spec.id);
    // Keeps what follows the slash, so "sfx/step-sand" becomes "step-sand". Without a slash find()
    // gives npos, npos + 1 wraps to 0 and the whole id is kept.
    const std::string name(spec.id.substr(spec.id.find('/') + 1));
    auto decoder = qv::audio::Mp3Decoder::open_file(fs::path(std::getenv("QV_BUILD_DIR")) /
                                                    "studio/island/sfx" / (name + "-1.mp3"));
    ASSERT_TRUE(decoder) << decoder.error().message;
    // The buffer holds 4096 frames of up to two channels; read() is asked for frames, not for
    // single floats.
    std::vector<float> samples, buffer(4096 * 2);
    for (;;) {
      auto got = (*decoder)->read(buffer.data(), 4096);
      ASSERT_TRUE(got);
      if (*got == 0) break;
      // One sample is kept from each frame, that of the first channel, so `samples` is indexed by
      // time whatever the channel count.
      for (int i = 0; i < *got; ++i)
        samples.push_back(buffer[i * (*decoder)->channels()]);
    }
    rd::Image row(W, H, rd::PixelFormat::Rgba8);
    // Samples per column: at 44100 Hz this is 44.1, so 1000 columns cover one second. What lies
    // beyond that second is not drawn, and a shorter sound leaves its last columns empty.
    const double per_px = (*decoder)->rate_hz() / 1000.0;
    for (int x = 0; x < W; ++x) {
      // Starting both at 0 makes each column's bar touch the zero line, and leaves an empty range
      // once the sound has ended.
      float lo = 0, hi = 0;
      // The bounds are cut down from the fractional step, and one column's end is the next one's
      // start, so no sample falls between them: at 44.1 a column, column 0 takes 0 to 43 and
      // column 1 takes 44 to 87.
      for (auto i = static_cast<std::size_t>(x * per_px);
           i < std::min(samples.size(), static_cast<std::size_t>((x + 1) * per_px)); ++i) {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
      }
      for (int y = 0; y < H; ++y) {
        // Maps the rows to +1 at the top and -1 at the bottom. With 90 rows none falls exactly on
        // 0: rows 44 and 45 are about +0.011 and -0.011. Silence therefore draws no bar and shows
        // only the grey axis on row 45.
        const float v = 1 - 2.0f * y / (H - 1);
        uint8_t* p = row.row(y) + x * 4;
        const bool on = v >= lo && v <= hi, axis = y == H / 2;
        p[0] = on ? 40 : (axis ? 180 : 245);
        p[1] = on ? 110 : (axis ? 180 : 245);
        p[2] = on ? 200 : (axis ? 180 : 245);
        p[3] = 255;
      }
    }
    rows.push_back(std::move(row));
  }
  ASSERT_TRUE(rd::write_png(sheet(rows, 1), qv::os::test_output_path("studio-sounds.png")));
}

TEST_F(StudioScreen, CraterAsTheBuilderAssemblesIt) {
  World world(rd::Color::from_hex("8fb9dc"), 0.3f);
  // The rings, the cone and the rim; the ledges at the plan's places; the skirt; the lights; the lava at
  // rest.
  const float turns[] = {0, 5.0f / 32, 11.0f / 32};
  // From the bottom up, each ring one WALL_H above the last. The matching entry in `turns` is a
  // share of a full turn: 5/32 is 56.25 degrees and 11/32 is 123.75. Names and turns are paired by
  // index, so they must be reordered together.
  const char* rings[] = {"lava-crater-gate", "lava-crater-wall-b", "lava-crater-wall-a"};
  for (int i = 0; i < 3; ++i)
    place(world.root, rings[i], {0, qavrin::lava::WALL_H * i, 0}, 2 * PI * turns[i]);
  place(world.root, "lava-crater-cone", {0, qavrin::lava::CONE_Y, 0});
  place(world.root, "lava-vent-rim", {0, qavrin::lava::RIM_Y, 0});
  // Origin and rotation come straight from the plan. Kind 'm' picks the m ledge; other kinds get
  // the l ledge.
  for (const qavrin::lava::Ledge& l : qavrin::lava::crater_plan().ledges)
    place(world.root, l.kind == 'm' ? "lava-ledge-m" : "lava-ledge-l", l.origin, l.rot);
  place(world.root, "lava-crater-skirt-gate", {0, 0, 0});
  for (const char* light : {"lava-sky-disc", "lava-sun-shaft", "lava-exit-beacon"})
    place(world.root, light, {0, qavrin::lava::RIM_Y + qavrin::lava::RIM_HALF_H, 0});
  place(world.root, "lava-crater-pool", {0, 0, 0});
  place(world.root, "lava-crater-band", {0, 0, 0});
  place(world.root, "lava-volcano-far", {-60, 0, -190}, 0, 1.6f);
  place(world.root, "lava-flag", {2.6f, qavrin::lava::EXIT_TOP_Y, -2.4f});
  // Ground: a dark plain of cooled lava.
  auto plain = rd::Mesh::create(rd::plane_mesh({.size = {400, 400}}));
  ASSERT_TRUE(plain.has_value());
  auto* ground = world.root.add_child(std::make_unique<sc::MeshInstance3D>("Plain"));
  ground->set_mesh(std::move(*plain));
  auto dark = std::make_shared<rd::StandardMaterial>();
  dark->set_albedo(rd::Color::from_hex("3a2a26"));
  ground->set_material(dark);
  // Half a unit below the pieces that stand at y 0, so the plain does not share a plane with them
  // and flicker.
  ground->set_position({0, -0.5f, 0});

  struct View {
    glm::vec3 from, to;
    float fov;
  };
  // None of the views looks straight up or down, as World::look() requires. The steepest,
  // inside_up, still moves 2.5 in x and 5.5 in z while it rises 15.3.
  const View views[] = {
      {{0, 12, 85}, {0, 17, 0}, 40},          // afar
      {{32, 2.5f, 3}, {10, 1.5f, 0}, 55},     // gate_out
      {{-2.5f, 1.7f, 5.5f}, {0, 17, 0}, 85},  // inside_up
      {{0, 26, 14}, {0, 10, 0}, 70},          // rim_down
  };
  std::vector<rd::Image> tiles;
  for (const View& v : views) {
    world.look(v.from, v.to, v.fov);
    tiles.push_back(render(world, {800, 450}));
    ASSERT_FALSE(tiles.back().is_empty());
    // Comes after the emptiness check, because drawn_share() reads the first row and divides by
    // the pixel count.
    EXPECT_GT(drawn_share(tiles.back()), 0.25) << "the crater fills the view";
  }
  ASSERT_TRUE(rd::write_png(sheet(tiles, 2), qv::os::test_output_path("studio-crater.png")));
}

// The first level of the shipped course dressed as the game dresses it: rock stones scaled to each stone, the
// crater at the level's crater place, over a lava plane.
TEST_F(StudioScreen, TheFirstLevelWithItsRocksAndCrater) {
  auto text =
      qv::io::read_file(fs::path(std::getenv("QV_BUILD_DIR")) / "studio/pack" / qavrin::lava::COURSE_PATH);
  ASSERT_TRUE(text);
  auto course = qavrin::lava::parse_course(*text);
  ASSERT_TRUE(course) << course.error().message;
  qavrin::lava::Course c;
  c.build(course->levels[0], course->lava_y);
  // A level may have no crater, so the optional place is checked before it is read. `at` refers
  // into `c`, which must stay alive and must not be built again while the reference is in use.
  ASSERT_TRUE(c.crater_place);
  const auto& at = *c.crater_place;

  World world(rd::Color::from_hex("8fb9dc"), 0.3f);
  auto lava = rd::Mesh::create(rd::plane_mesh({.size = {500, 500}}));
  ASSERT_TRUE(lava.has_value());
  auto* plane = world.root.add_child(std::make_unique<sc::MeshInstance3D>("Lava"));
  plane->set_mesh(std::move(*lava));
  auto glow = std::make_shared<rd::StandardMaterial>();
  glow->set_albedo(rd::Color::from_hex("ff6a1a"));
  // Unshaded, the lava keeps its full orange whatever the sun and the shadows do, as a surface
  // that glows by itself would.
  glow->set_shading(rd::Shading::Unshaded);
  plane->set_material(glow);
  // The plane lies at the course's lava height and is centred halfway to the crater in z, so its
  // 250 units to each side are shared between the start and the crater.
  plane->set_position({0, c.lava_y, at.cz * 0.5f});

  // The same rings, turns and heights as in the crater picture above; a change to the assembly has
  // to be made in both.
  const float turns[] = {0, 5.0f / 32, 11.0f / 32};
  const char* rings[] = {"lava-crater-gate", "lava-crater-wall-b", "lava-crater-wall-a"};
  // The pieces below are placed in this node's frame, so the level's crater position and rotation
  // are applied once here and the ring and ledge coordinates stay those of a crater at the origin.
  sc::Node3D* crater = world.root.add_child(std::make_unique<sc::Node3D>("Crater"));
  crater->set_position({at.cx, at.cy, at.cz});
  crater->set_rotation_y(at.rot);
  for (int i = 0; i < 3; ++i)
    place(*crater, rings[i], {0, qavrin::lava::WALL_H * i, 0}, 2 * PI * turns[i]);
  place(*crater, "lava-crater-cone", {0, qavrin::lava::CONE_Y, 0});
  place(*crater, "lava-vent-rim", {0, qavrin::lava::RIM_Y, 0});
  for (const qavrin::lava::Ledge& l : qavrin::lava::crater_plan().ledges)
    place(*crater, l.kind == 'm' ? "lava-ledge-m" : "lava-ledge-l", l.origin, l.rot);
  place(*crater, "lava-crater-skirt-gate", {0, 0, 0});
  place(*crater, "lava-exit-beacon", {0, qavrin::lava::RIM_Y + qavrin::lava::RIM_HALF_H, 0});

  // Every stone the crater does not show, as its rock: variant (5i + i/3) mod 3, the start run's own rock.
  for (int i = 0; i < c.stone_count(); ++i) {
    if (c.is_hidden_stone(i)) continue;
    const bool start = c.kinds[i] == "path" && c.segs[i] == "start";
    auto rock = imported(start ? "lava-stone-start" : "lava-stone");
    // 5i mod 3 runs 0, 2, 1, and i / 3 shifts that by one after each three stones: the first nine
    // get a c b, b a c, c b a. It depends on the index alone, so the picture repeats from run to
    // run.
    const int v = (5 * i + i / 3) % 3;
    const std::string variant = fmt::format("{}-{}", start ? "lava-stone-start" : "lava-stone", "abc"[v]);
    // Only the variant's mesh is taken from the import. Its own material and transform stay
    // behind, and the new node gets its tone, place and scale from the course's data. A variant
    // that is missing or holds no mesh node stops the test.
    auto* mesh = dynamic_cast<sc::MeshInstance3D*>(rock->find_child(variant));
    ASSERT_TRUE(mesh) << variant;
    auto* node = world.root.add_child(std::make_unique<sc::MeshInstance3D>(fmt::format("Stone_{}", i)));
    node->set_mesh(mesh->mesh());
    auto tone = std::make_shared<rd::StandardMaterial>();
    // A brightness step worked out from the index: (i * 37) % 11 runs from 0 to 10, so t lies
    // between 0.9 and about 1.011. Stone 1 gives 37 % 11 = 4 and t of about 0.944.
    const float t = 0.9f + ((i * 37) % 11) / 90.0f;
    tone->set_albedo(rd::Color{0.6f * t, 0.55f * t, 0.52f * t, 1});
    tone->set_vertex_color(rd::VertexColor::AsAlbedo);
    node->set_material(tone);
    // Stretches stones that stand high over the lava. A stone 3 above it gets 3.4 / 1.7 = 2, and
    // up to 1.3 above it the factor stays 1, so low stones are never squashed. Width and depth
    // follow the stone's radius instead.
    const float fy = std::max(1.0f, (c.sy[i] - c.lava_y + 0.4f) / 1.7f);
    node->set_position({c.sx[i], c.sy[i], c.sz[i]});
    node->set_rotation_y(i * 1.7f);
    node->set_scale({c.sr[i], fy, c.sr[i]});
  }
  std::vector<rd::Image> tiles;
  // Both views are reckoned from the crater's place, so they follow it when the level moves it:
  // the first looks over the course from near the origin, the second at the crater from 26 short
  // of it in z.
  world.look({-14, 16, -14}, {at.cx * 0.5f, 0, at.cz * 0.55f}, 55);
  tiles.push_back(render(world, {800, 450}));
  world.look({at.cx + 3, 4.5f, at.cz - 26}, {at.cx, 1.5f, at.cz - 8}, 60);
  tiles.push_back(render(world, {800, 450}));
  for (const rd::Image& tile : tiles) {
    ASSERT_FALSE(tile.is_empty());
    EXPECT_GT(drawn_share(tile), 0.5);
  }
  ASSERT_TRUE(rd::write_png(sheet(tiles, 2), qv::os::test_output_path("studio-course.png")));
}

TEST_F(StudioScreen, EveryLavaPieceFramedOnItsOwn) {
  std::vector<rd::Image> tiles;
  for (std::string_view name : lava::piece_names()) {
    SCOPED_TRACE(name);
    // Pieces that glow get a dark sky, the others a light one. drawn_share() counts difference
    // from the sky, and a bright, thin glow would hardly differ from a pale background.
    const bool glows = name == "lava-sun-shaft" || name == "lava-exit-beacon" || name == "lava-sky-disc" ||
                       name == "lava-glow-collar";
    World world(glows ? rd::Color{0.16f, 0.14f, 0.2f, 1} : rd::Color{0.72f, 0.8f, 0.86f, 1}, 0.45f);
    sc::Node3D* piece = place(world.root, name, {0, 0, 0});
    // Variants (the children that hold meshes) side by side along x, as the course takes them one by one.
    const qv::Node* holder = piece;
    // Steps down through wrapper nodes that have a single child, and stops at the first node with
    // several children, with none, or whose only child is a mesh. That node's children are the
    // candidates for variants.
    while (holder->children().size() == 1 &&
           !dynamic_cast<const sc::MeshInstance3D*>(holder->children()[0].get()))
      holder = holder->children()[0].get();
    std::vector<sc::Node3D*> variants;
    for (const auto& child : holder->children()) {
      if (auto* mi = dynamic_cast<sc::MeshInstance3D*>(child.get()); mi && mi->mesh()) variants.push_back(mi);
    }
    // An inside-out box, so the first vertex sets both corners. If it is still inside out after
    // the walk, the piece had no vertices, which the check below catches.
    glm::vec3 lo(1e9f), hi(-1e9f);
    grow_bounds(*piece, glm::mat4(1), lo, hi);
    ASSERT_LT(lo.x, hi.x) << "the piece holds meshes";
    if (variants.size() > 1) {
      // Taken from the box around the variants as imported, so each step is at least 1.2 times the
      // widest of them and they do not overlap in x. The row is centred: three variants land at
      // -1, 0 and 1 steps, two at -0.5 and 0.5.
      const float spread = (hi.x - lo.x) * 1.2f;
      for (std::size_t k = 0; k < variants.size(); ++k)
        variants[k]->set_position({spread * (k - (variants.size() - 1) / 2.0f), 0, 0});
      // The first box described the old places, and grow_bounds() can only enlarge a box, so it
      // starts over once the variants have moved.
      lo = glm::vec3(1e9f);
      hi = glm::vec3(-1e9f);
      grow_bounds(*piece, glm::mat4(1), lo, hi);
    }
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const float diagonal = glm::length(hi - lo);
    glm::vec3 dir = glm::normalize(glm::vec3(0.75f, 0.5f, 1.0f));
    // The disc is looked at from below, and the shaft on the next line from slightly below; the
    // other pieces are seen from above.
    if (name == "lava-sky-disc") dir = glm::normalize(glm::vec3(0.35f, -1.0f, 0.45f));
    if (name == "lava-sun-shaft") dir = glm::normalize(glm::vec3(0.6f, -0.15f, 1.0f));
    // The distance scales with the piece, so small and large ones fill their tiles alike. At 1.75
    // diagonals a field of 32 degrees sees 2 * 1.75 * tan(16) = about 1.0 diagonal in height,
    // which just takes in the box.
    world.look(centre + dir * diagonal * 1.75f, centre, 32);
    tiles.push_back(render(world, {320, 320}));
    ASSERT_FALSE(tiles.back().is_empty());
    // The bar is low because some pieces are thin: 3 percent of a 320 by 320 tile is 3072 pixels.
    EXPECT_GT(drawn_share(tiles.back()), 0.03) << "the piece shows";
  }
  ASSERT_TRUE(rd::write_png(sheet(tiles, 6), qv::os::test_output_path("studio-pieces.png")));
}

}  // namespace
}  // namespace qavrin::studio

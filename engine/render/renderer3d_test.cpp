/*
 * Draws small scenes through a real GL context into a 16x16 target, reads the pixels back and
 * compares them with values worked out by hand or with a second picture. One hidden window, and so
 * one context, serves the whole suite, while each test gets its own renderer, target and
 * environment. A test changes the environment first, then builds draw items and renders them, and
 * reads the renderer's counters straight afterwards, since these describe the last render alone.
 * Shading is reckoned in linear light, so most expected colours pass through one
 * linear-to-sRGB-byte helper before they meet a pixel.
 */
#include "engine/render/renderer3d.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/render/render_target.h"
#include "engine/render/srgb.h"
#include "engine/render/window.h"

namespace qv::render {
namespace {

// Positions go straight to clip space (the camera's matrices are identities), so a quad from -1 to 1 fills
// the picture and depth is z.
constexpr const char* FLAT_VERTEX = R"(
#ifdef VERTEX
out vec2 v_uv;
out float v_custom;
void main() {
  v_uv = a_uv;
  v_custom = a_custom0.x;
  gl_Position = qv_projection * qv_view * qv_model * vec4(a_position, 1.0);
}
#endif
)";

// The fragment text lands after the two `in` declarations, so it can use v_uv and v_custom
// directly and may put its own uniforms ahead of main(). The source name "test" is what compile
// errors carry, which the broken shader test looks for.
std::shared_ptr<Shader> flat_shader(const std::string& fragment) {
  return Shader::from_source("test", std::string(FLAT_VERTEX) +
                                         "#ifdef FRAGMENT\nin vec2 v_uv;\nin float v_custom;\n" + fragment +
                                         "\n#endif\n");
}

// `size` is half the side: 1 covers the whole picture, 0.2 a square from -0.2 to 0.2. No normals
// are given, so lit materials see the mesh's default one. The "level" channel is the first custom
// channel, which FLAT_VERTEX reads as a_custom0.x, 0.25 at all four corners.
std::shared_ptr<Mesh> quad(float z = 0.0f, float size = 1.0f) {
  MeshData data;
  data.positions = {{-size, -size, z}, {size, -size, z}, {size, size, z}, {-size, size, z}};
  data.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  data.indices = {0, 1, 2, 0, 2, 3};
  data.custom = {{"level", 1, {0.25f, 0.25f, 0.25f, 0.25f}}};
  return *Mesh::create(std::move(data));
}

class Renderer3DTest : public testing::Test {
 protected:
  // The context must exist before a renderer is created and stay current for as long as that
  // renderer lives. Making the window per suite meets this, as gtest destroys each test's fixture,
  // and with it renderer_ and target_, before TearDownTestSuite() drops the window.
  static void SetUpTestSuite() {
    auto window =
        Window::create({.size = {64, 64}, .vsync = Vsync::Off, .visibility = WindowVisibility::Hidden});
    ASSERT_TRUE(window.has_value()) << window.error().message;
    window_ = std::move(*window);
  }
  static void TearDownTestSuite() { window_.reset(); }

  // A new renderer per test keeps settings such as shadows from carrying over into the next one.
  void SetUp() override {
    auto renderer = Renderer3D::create();
    ASSERT_TRUE(renderer.has_value()) << renderer.error().message;
    renderer_ = std::move(*renderer);
    // The target needs no depth buffer: the scene is depth-tested in the renderer's own HDR
    // buffers and only the finished picture lands here.
    auto target = RenderTarget::create({16, 16}, DepthBuffer::No);
    ASSERT_TRUE(target.has_value());
    target_ = std::move(*target);
    // With a black sky, a pixel that no draw covers reads 0, which the tests use to tell "not
    // drawn" from "drawn".
    env_.sky_color = Color::from_hex("000000");
  }

  // The centre pixel's RGBA after drawing `items`.
  std::array<int, 4> draw(const std::vector<DrawItem>& items, std::vector<DirectionalLight> lights = {}) {
    Image image = picture(items, lights, {});
    // Row 8, column 8, four bytes a pixel. In a picture of even size this pixel lies just beside
    // the middle: its centre is at x = 8.5 / 8 - 1 = 0.0625 and y = -0.0625, a shift that matters
    // where a test computes light or shadow at the probe.
    const uint8_t* p = image.row(8) + 8 * 4;
    return {p[0], p[1], p[2], p[3]};
  }

  // The whole picture (top row first) after drawing `items`.
  Image picture(const std::vector<DrawItem>& items, const std::vector<DirectionalLight>& lights,
                const std::vector<PointLight>& points) {
    // The frame holds spans, not copies, so the vectors must outlive the render() call; here they
    // are the caller's arguments. The camera is left at its default, identity matrices.
    Frame3D frame;
    frame.environment = env_;
    frame.items = items;
    frame.lights = lights;
    frame.point_lights = points;
    EXPECT_TRUE(renderer_->render(frame, target_.framebuffer(), target_.size()).has_value());
    auto image = target_.read_pixels();
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : Image{};
  }

  static std::unique_ptr<Window> window_;
  std::unique_ptr<Renderer3D> renderer_;
  RenderTarget target_;
  Environment env_;
};
std::unique_ptr<Window> Renderer3DTest::window_;

// Adding 0.5 before the cast rounds to the nearest byte. Values met often below: 0.5 gives 188,
// 0.25 gives 137 and 0.2 gives 124, so a colour that skipped the encoding (0.5 as 128) is far
// outside the tolerance of 1 or 2.
int to_byte(float linear) {
  return static_cast<int>(linear_to_srgb(linear) * 255.0f + 0.5f);
}

// Each uniform type feeds some channel of the result, so a lost parameter shows as a wrong colour.
// Red is 0.25 * 2 = 0.5; green is 1 only if the int, the bool and the third array element all
// arrive; blue adds up the vec3, the vec4 and the mesh's custom channel.
TEST_F(Renderer3DTest, ParametersReachTheShaderByName) {
  auto material = std::make_shared<ShaderMaterial>(flat_shader(R"(
uniform float u_f;
uniform vec2 u_v2;
uniform vec3 u_v3;
uniform vec4 u_v4;
uniform int u_i;
uniform bool u_b;
uniform vec4 u_arr[3];
void main() {
  float r = u_f * u_v2.y;
  float g = (u_i == 3 && u_b) ? u_arr[2].z : 0.0;
  frag_color = vec4(r, g, u_v3.z + u_v4.w + v_custom, 1.0);
})"));
  material->set_param("u_f", 0.25f);
  material->set_param("u_v2", glm::vec2(9.0f, 2.0f));
  material->set_param("u_v3", glm::vec3(0, 0, 0.125f));
  material->set_param("u_v4", glm::vec4(0, 0, 0, 0.125f));
  material->set_param("u_i", 3);
  material->set_param("u_b", true);
  material->set_param("u_arr", std::vector<glm::vec4>{{}, {}, {0, 0, 1, 0}});
  // A name the shader does not declare must do no harm: the draw still has to come out in the
  // expected colour and not in the fallback.
  material->set_param("u_not_in_the_shader", 1.0f);
  auto mesh = quad();
  auto px = draw({{mesh.get(), material.get()}});
  EXPECT_NEAR(px[0], to_byte(0.5f), 1);
  EXPECT_NEAR(px[1], 255, 1);
  EXPECT_NEAR(px[2], to_byte(0.5f), 1) << "0.125 + 0.125 + the custom channel's 0.25";
  EXPECT_EQ(renderer_->stats().draw_calls, 1);
  EXPECT_EQ(renderer_->stats().triangles, 2);
}

TEST_F(Renderer3DTest, ChannelsReachTheShaderByNameWhateverTheirIndex) {
  // The shader reads two channels by name, in the other order than the mesh lists them, and the second
  // channel through its index too: a name must not steal another channel's fixed slot.
  auto material = std::make_shared<ShaderMaterial>(Shader::from_source("named", R"(
#ifdef VERTEX
in float a_trim;
in vec2 a_mask;
out vec3 v_seen;
void main() {
  v_seen = vec3(a_trim, a_mask.y, a_custom1.x);
  gl_Position = qv_projection * qv_view * qv_model * vec4(a_position, 1.0);
}
#endif
#ifdef FRAGMENT
in vec3 v_seen;
void main() { frag_color = vec4(v_seen, 1.0); }
#endif
)"));
  MeshData data;
  data.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  data.indices = {0, 1, 2, 0, 2, 3};
  // The values tell the channels and components apart: mask is (0, 0.5) at each corner and trim is
  // 0.25. Swapped channels, or mask's first component read for its second, would change red or
  // green. Being second in this list makes trim a_custom1.
  data.custom = {{"mask", 2, std::vector<float>{0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f}},
                 {"trim", 1, std::vector<float>(4, 0.25f)}};
  auto mesh = *Mesh::create(std::move(data));
  auto px = draw({{mesh.get(), material.get()}});
  EXPECT_NEAR(px[0], to_byte(0.25f), 1) << "a_trim";
  EXPECT_NEAR(px[1], to_byte(0.5f), 1) << "a_mask";
  EXPECT_NEAR(px[2], to_byte(0.25f), 1) << "a_custom1 is the second channel";
}

// The three copies are 0.4 wide and centred at x = -0.6, 0 and 0.6, so that one probe falls inside
// each and the gaps between them stay sky.
TEST_F(Renderer3DTest, InstancedCopiesDrawInOneCallEachWithItsPlaceAndColour) {
  StandardMaterial material;
  material.set_shading(Shading::Unshaded);
  auto mesh = quad(0.0f, 0.2f);
  auto set = std::make_shared<InstanceSet>();
  const std::vector<glm::mat4> places = {glm::translate(glm::mat4(1.0f), {-0.6f, 0, 0}), glm::mat4(1.0f),
                                         glm::translate(glm::mat4(1.0f), {0.6f, 0, 0})};
  const std::vector<glm::vec4> colours = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  ASSERT_TRUE(set->assign(places, colours).has_value());
  DrawItem item{mesh.get(), &material};
  item.instances = set.get();
  Frame3D frame;
  frame.environment = env_;
  frame.items = std::span(&item, 1);
  auto pixels = [&] {
    EXPECT_TRUE(renderer_->render(frame, target_.framebuffer(), target_.size()).has_value());
    auto image = target_.read_pixels();
    std::array<std::array<int, 3>, 3> at{};
    for (int k = 0; k < 3; ++k) {
      // Columns 3, 8 and 13 have their centres at x = -0.5625, 0.0625 and 0.6875, inside the left,
      // middle and right copy (-0.8 to -0.4, -0.2 to 0.2, 0.4 to 0.8).
      const uint8_t* p = image->row(8) + (3 + 5 * k) * 4;
      at[static_cast<std::size_t>(k)] = {p[0], p[1], p[2]};
    }
    return at;
  };
  using Rgb = std::array<int, 3>;
  EXPECT_EQ(pixels(), (std::array{Rgb{255, 0, 0}, Rgb{0, 255, 0}, Rgb{0, 0, 255}}));
  EXPECT_EQ(renderer_->stats().draw_calls, 1);
  EXPECT_EQ(renderer_->stats().instances, 3);
  EXPECT_EQ(renderer_->stats().triangles, 6);

  // A change reaches the next draw; an ordinary draw after an instanced one is one copy at its place.
  set->set_color(1, {1, 1, 0, 1});
  // At y = 5 the third copy is out of the picture, so its probe must go black while the box around
  // the whole set still reaches into view and the set is drawn. The middle copy turns yellow, yet
  // the plain draw over it must be white: an ordinary draw may not inherit a colour from the
  // instanced one before it.
  set->set_transform(2, glm::translate(glm::mat4(1.0f), {0.6f, 5.0f, 0}));
  DrawItem plain{mesh.get(), &material};
  std::array<DrawItem, 2> both{item, plain};
  frame.items = both;
  EXPECT_EQ(pixels(), (std::array{Rgb{255, 0, 0}, Rgb{255, 255, 255}, Rgb{0, 0, 0}}))
      << "the plain white copy drawn over the middle one";
  // One upload for the first picture and one for the second: the colour and the transform changed
  // between them go up together.
  EXPECT_EQ(set->upload_count(), 2);

  // Every copy out of sight: the set's box is culled as one.
  for (std::size_t k = 0; k < 3; ++k)
    set->set_transform(k, glm::translate(glm::mat4(1.0f), {5.0f, 0, 0}));
  // The set alone again, without the plain draw. `culled` counts draws and not copies, so three
  // hidden copies make 1.
  frame.items = std::span(&item, 1);
  pixels();
  EXPECT_EQ(renderer_->stats().culled, 1);
  EXPECT_EQ(renderer_->stats().draw_calls, 0);

  EXPECT_FALSE(set->assign(places, std::vector<glm::vec4>(2)).has_value()) << "two colours for three places";
}

// A small square whose four corners follow joints 0 and 1 by the given weights of joint 1.
std::shared_ptr<Mesh> skinned_square(float weight_of_1) {
  // All four corners get the same weights, so the square moves as a whole and keeps its shape;
  // only its place tells how the joints were mixed.
  MeshData data;
  const float h = 0.2f;
  data.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
  data.normals.assign(4, {0, 0, 1});
  data.indices = {0, 1, 2, 0, 2, 3};
  for (int v = 0; v < 4; ++v) {
    // The resize adds the two channels on the first pass and changes nothing on later ones, so the
    // values pile up to two per corner, eight per channel. Both joints are listed at each corner
    // even where one has weight 0.
    data.custom.resize(2);
    data.custom[0].name = JOINTS_CHANNEL;
    data.custom[0].components = 2;
    data.custom[0].values.insert(data.custom[0].values.end(), {0, 1});
    data.custom[1].name = WEIGHTS_CHANNEL;
    data.custom[1].components = 2;
    data.custom[1].values.insert(data.custom[1].values.end(), {1 - weight_of_1, weight_of_1});
  }
  return *Mesh::create(std::move(data));
}

// Joint 0 moves by -0.6 and joint 1 by +0.6, so the weight decides the column: all on joint 1 puts
// the 0.4 wide square around column 13, half and half gives -0.3 + 0.3 = 0 and column 8.
TEST_F(Renderer3DTest, SkinnedDrawsFollowTheirJointsInStandardAndShaderMaterials) {
  StandardMaterial standard;
  standard.set_shading(Shading::Unshaded);
  // A shader of our own that places its vertices through the prelude's functions, drawn as a variant of
  // its file: the skinned draw keeps the variant's define.
  auto own_file = Shader::from_source("own", R"(
#ifdef VERTEX
void main() { gl_Position = qv_projection * qv_view * qv_world_model() * vec4(a_position, 1.0); }
#endif
#ifdef FRAGMENT
void main() {
#ifdef WHITE
  frag_color = vec4(1.0);
#else
  frag_color = vec4(0.0, 0.0, 1.0, 1.0);
#endif
}
#endif
)");
  // The check below looks at red, which is 1 with WHITE and 0 in the blue branch. If building the
  // skinned variant dropped the define that was already there, the square would be blue and the
  // lit column would fail.
  ShaderMaterial own(own_file->variant("#define WHITE"));
  const std::vector<glm::mat4> bones = {glm::translate(glm::mat4(1.0f), {-0.6f, 0, 0}),
                                        glm::translate(glm::mat4(1.0f), {0.6f, 0, 0})};
  struct Case {
    const char* what;
    float weight_of_1;
    // How many of the two matrices the draw is handed. With one, joint 1 has no matrix, so the
    // draw falls back to unskinned and the square stays in the middle, although its weights would
    // have taken it to column 13.
    std::size_t bones;
    int lit_column;  // the one of columns 3, 8 and 13 that the square covers
  } cases[] = {
      {"all on joint 1", 1.0f, 2, 13},
      {"all on joint 0", 0.0f, 2, 3},
      {"half and half", 0.5f, 2, 8},
      {"fewer matrices than joints: drawn unskinned", 1.0f, 1, 8},
  };
  // The cast gives both list elements one type, without which the braced list could not be
  // deduced.
  for (ShaderMaterial* material : {static_cast<ShaderMaterial*>(&standard), &own}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      auto mesh = skinned_square(c.weight_of_1);
      DrawItem item{mesh.get(), material};
      item.bones = std::span(bones.data(), c.bones);
      Frame3D frame;
      frame.environment = env_;
      frame.items = std::span(&item, 1);
      ASSERT_TRUE(renderer_->render(frame, target_.framebuffer(), target_.size()).has_value());
      auto image = target_.read_pixels();
      ASSERT_TRUE(image.has_value());
      for (int column : {3, 8, 13})
        EXPECT_EQ(image->row(8)[column * 4] > 200, column == c.lit_column) << "column " << column;
      EXPECT_EQ(renderer_->stats().skinned_draws, c.bones == 2 ? 1 : 0);
    }
  }
}

// In the first part each format gets one texel with one channel written, and the expected colour
// tells how the channels spread: L8 fills red, green and blue alike, while the others leave
// unwritten channels at 0. The byte formats use only 0 and 255, which read the same with or
// without sRGB decoding. The R32f value of 4 ends at 255 because the picture cannot be brighter.
TEST_F(Renderer3DTest, EveryTexelFormatSamplesAndReuploadsInPlace) {
  auto material = std::make_shared<ShaderMaterial>(flat_shader(R"(
uniform sampler2D u_tex;
void main() { frag_color = vec4(texture(u_tex, v_uv).rgb, 1.0); })"));
  auto mesh = quad();
  struct Case {
    TexelFormat format;
    void (*fill)(TextureImage&);
    std::array<int, 3> rgb;
  } cases[] = {
      {TexelFormat::L8, [](TextureImage& t) { t.set_byte(0, 0, 0, 255); }, {255, 255, 255}},
      {TexelFormat::Rg8, [](TextureImage& t) { t.set_byte(0, 0, 1, 255); }, {0, 255, 0}},
      {TexelFormat::R16f, [](TextureImage& t) { t.set_float(0, 0, 0.5f); }, {to_byte(0.5f), 0, 0}},
      {TexelFormat::R32f, [](TextureImage& t) { t.set_float(0, 0, 4.0f); }, {255, 0, 0}},
      {TexelFormat::Rgba8, [](TextureImage& t) { t.set_byte(0, 0, 2, 255); }, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    TextureImage image(1, 1, c.format);
    c.fill(image);
    auto texture = Texture::create(image);
    material->set_param("u_tex", texture);
    auto px = draw({{mesh.get(), material.get()}});
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(px[k], c.rgb[k], 1) << static_cast<int>(c.format) << " channel " << k;
  }

  TextureImage grey(2, 2, TexelFormat::L8);
  auto texture = Texture::create(grey);
  material->set_param("u_tex", texture);
  EXPECT_EQ(draw({{mesh.get(), material.get()}})[0], 0);
  // Kept from before the update, to show that the new texels go into the existing GL object. The
  // material is not given the texture again, so the last draw must find them through the reference
  // it already holds.
  unsigned id = texture->gl_texture();
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      grey.set_byte(x, y, 0, 255);
  // Uploads at once: the count is checked before anything is drawn again.
  texture->update(grey);
  EXPECT_EQ(texture->gl_texture(), id) << "the same texture object";
  EXPECT_EQ(texture->upload_count(), 2);
  EXPECT_NEAR(draw({{mesh.get(), material.get()}})[0], 255, 1);
}

// The albedo is decoded from sRGB, lit in linear light and encoded again, so a light of energy 1
// falling straight onto the surface returns the bytes that went in, 0x80 and 0x40. Without the
// decoding, 0x80 would be taken as linear 0.502 and come out near 188.
TEST_F(Renderer3DTest, StandardMaterialTakesSrgbAlbedoAndLinearLight) {
  StandardMaterial material;
  material.set_albedo(Color::from_hex("808040"));
  material.set_cull_mode(CullMode::Disabled);
  // No ambient, so the first picture can be exactly 0 and the second shows the directional light
  // alone.
  env_.ambient_energy = 0.0f;
  auto mesh = quad();
  // Light along -z meets the quad's up-facing default normal at 90 degrees: only a light from above lights
  // it.
  auto dark = draw({{mesh.get(), &material}}, {{{0, 0, -1}, colors::WHITE, 1.0f}});
  EXPECT_EQ(dark[0], 0);
  auto lit = draw({{mesh.get(), &material}}, {{{0, -1, 0}, colors::WHITE, 1.0f}});
  EXPECT_NEAR(lit[0], 0x80, 1);
  EXPECT_NEAR(lit[2], 0x40, 1);
}

// Sixteen lights of 1/32 make 16 / 32 = 0.5, byte 188; were half of them lost, 0.25 would give
// 137. The one added past the limit has energy 1, so letting it in would saturate the pixel.
TEST_F(Renderer3DTest, SixteenLightsLightOneDraw) {
  StandardMaterial material;
  material.set_cull_mode(CullMode::Disabled);
  env_.ambient_energy = 0.0f;
  auto mesh = quad();
  std::vector<DirectionalLight> lights(MAX_LIGHTS, {{0, -1, 0}, colors::WHITE, 1.0f / 32.0f});
  EXPECT_NEAR(draw({{mesh.get(), &material}}, lights)[0], to_byte(0.5f), 1) << "every one of them adds";
  lights.push_back({{0, -1, 0}, colors::WHITE, 1.0f});
  EXPECT_NEAR(draw({{mesh.get(), &material}}, lights)[0], to_byte(0.5f), 1)
      << "one past the limit is left out";
}

// Ambient energy 1 on a white material gives full white without any directional light, so each
// later change in the pixel comes from the vertex colour or the fog alone.
TEST_F(Renderer3DTest, StandardMaterialTakesVertexColoursAndTheEnvironmentsFog) {
  StandardMaterial material;
  material.set_cull_mode(CullMode::Disabled);
  env_.ambient_energy = 1.0f;
  MeshData data;
  data.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  data.colors.assign(4, {0.0f, 1.0f, 0.0f, 1.0f});
  data.indices = {0, 1, 2, 0, 2, 3};
  auto mesh = *Mesh::create(std::move(data));
  auto white = draw({{mesh.get(), &material}});
  EXPECT_NEAR(white[0], 255, 1) << "colours are ignored unless asked for";
  // Only red can show this step: white has 255 in green already, and the vertex colour (0, 1, 0)
  // leaves green there while red falls to 0.
  material.set_vertex_color(VertexColor::AsAlbedo);
  auto green = draw({{mesh.get(), &material}});
  EXPECT_NEAR(green[0], 0, 1);
  EXPECT_NEAR(green[1], 255, 1);
  env_.fog = Fog::On;
  env_.fog_color = Color::from_hex("ff0000");
  env_.fog_density = 100.0f;  // the quad lies about a metre from the camera: all fog
  auto fogged = draw({{mesh.get(), &material}});
  EXPECT_NEAR(fogged[0], 255, 2);
  EXPECT_NEAR(fogged[1], 0, 2);
}

// The shader writes 4.0, which must survive until tone mapping. Linear with exposure 0.25 takes it
// to 1 and takes the green 1.0 to 0.25; a buffer clamped at 1 would give both channels the same
// value.
TEST_F(Renderer3DTest, ToneMappingScalesAndMapsWhite) {
  auto material =
      std::make_shared<ShaderMaterial>(flat_shader("void main() { frag_color = vec4(4.0, 1.0, 0.0, 1.0); }"));
  auto mesh = quad();
  env_.tone_mapping = ToneMapping::Linear;
  env_.exposure = 0.25f;
  auto linear = draw({{mesh.get(), material.get()}});
  EXPECT_NEAR(linear[0], 255, 1);
  EXPECT_NEAR(linear[1], to_byte(0.25f), 1);
  env_.tone_mapping = ToneMapping::Aces;
  // Exposure goes back to 1 so that red's 4.0 meets the white point of 4 exactly. Green is checked
  // just to lie strictly between black and white, which leaves the shape of the curve free.
  env_.exposure = 1.0f;
  env_.white = 4.0f;
  auto aces = draw({{mesh.get(), material.get()}});
  EXPECT_NEAR(aces[0], 255, 1) << "the white point maps to full white";
  EXPECT_GT(aces[1], 0);
  EXPECT_LT(aces[1], 255);
}

// With identity matrices a smaller z is nearer, so the glass at -0.5 lies in front of the blue
// quad at 0.5. Half red over blue is (0.5, 0, 0.5), blended in linear light before encoding: 188
// in both channels, where blending encoded bytes would give 128.
TEST_F(Renderer3DTest, BlendedDrawsGoOverOpaqueOnesAndCulledOnesAreCounted) {
  auto opaque =
      std::make_shared<ShaderMaterial>(flat_shader("void main() { frag_color = vec4(0.0, 0.0, 1.0, 1.0); }"));
  auto glass =
      std::make_shared<ShaderMaterial>(flat_shader("void main() { frag_color = vec4(1.0, 0.0, 0.0, 0.5); }"));
  glass->set_blend_mode(BlendMode::Alpha);
  auto back = quad(0.5f);
  auto front = quad(-0.5f);
  auto away = quad(0.0f, 0.1f);
  glm::mat4 off_screen = glm::mat4(1.0f);
  // Column 3 of a glm matrix is the translation. At x = 5 a quad reaching 0.1 either way is far
  // outside the view.
  off_screen[3] = glm::vec4(5, 0, 0, 1);
  // The glass is listed first and is nearer, yet it must land on top of the opaque quad behind it.
  auto px =
      draw({{front.get(), glass.get()}, {back.get(), opaque.get()}, {away.get(), opaque.get(), off_screen}});
  EXPECT_NEAR(px[0], to_byte(0.5f), 2);
  EXPECT_NEAR(px[2], to_byte(0.5f), 2);
  EXPECT_EQ(renderer_->stats().culled, 1);
  EXPECT_EQ(renderer_->stats().draw_calls, 2);
}

TEST_F(Renderer3DTest, BrokenShaderLogsItsFileAndLineAndDrawsInTheFallback) {
  // Compiled directly here, to look at the error value itself; the second half leaves the
  // compiling to the first draw.
  auto broken = flat_shader("void main() {\n  frag_color = nonsense;\n}");
  auto r = broken->compile();
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("FRAGMENT"), std::string::npos) << r.error().message;
  // The line in the file as written, not in what the compiler was handed after the prelude.
  const std::string& source = broken->source();
  int line = 1 + static_cast<int>(std::count(source.begin(), source.begin() + source.find("nonsense"), '\n'));
  EXPECT_NE(r.error().message.find(fmt::format("test:{}:", line)), std::string::npos) << r.error().message;

  // A material made on a shader that has not been tried yet: the first draw compiles, logs and falls back.
  auto fresh = flat_shader("void main() {\n  frag_color = nonsense;\n}");
  auto material = std::make_shared<ShaderMaterial>(fresh);
  auto mesh = quad();
  std::vector<std::string> lines;
  std::array<int, 4> px;
  {
    // Captures until the end of the block, which takes in both draws: a message repeated by the
    // second one would make the count below 2.
    LogCapture capture([&](LogLevel, std::string_view tag, std::string_view text) {
      lines.push_back(format_log_line(tag, text));
    });
    px = draw({{mesh.get(), material.get()}});
    draw({{mesh.get(), material.get()}});
  }
  // Magenta at full alpha, from the first of the two draws. The draw count below is that of the
  // second, so a broken material still counts as a normal draw there.
  EXPECT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}), (std::array<int, 4>{255, 0, 255, 255}));
  EXPECT_EQ(renderer_->stats().draw_calls, 1);
  ASSERT_EQ(lines.size(), 1u) << "logged once, not every frame";
  EXPECT_NE(lines[0].find(fmt::format("test:{}:", line)), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("magenta"), std::string::npos) << lines[0];
}

TEST_F(Renderer3DTest, DefinesMakeAVariantOfTheSameFile) {
  auto base = flat_shader(R"(
void main() {
#ifdef TINT
  frag_color = vec4(0.0, 1.0, 0.0, 1.0);
#else
  frag_color = vec4(1.0, 0.0, 0.0, 1.0);
#endif
})");
  // Held in a local on purpose: variants are kept only while someone holds them, and the next line
  // compares pointers with this one. An empty define text must return the base itself and not a
  // copy.
  auto tinted = base->variant("#define TINT");
  EXPECT_EQ(base->variant("#define TINT"), tinted) << "made once";
  EXPECT_EQ(base->variant(""), base);
  auto plain = std::make_shared<ShaderMaterial>(base);
  auto green = std::make_shared<ShaderMaterial>(tinted);
  auto mesh = quad();
  EXPECT_EQ(draw({{mesh.get(), plain.get()}})[0], 255);
  EXPECT_EQ(draw({{mesh.get(), green.get()}})[1], 255);
  EXPECT_EQ(draw({{mesh.get(), green.get()}})[0], 0);
}

TEST_F(Renderer3DTest, StandardMaterialOptions) {
  // Every case starts from a lit white material with no light but a dim ambient, drawn on a quad whose
  // corners carry sRGB mid-grey and whose normals lean outward (so growing widens it).
  MeshData data;
  data.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
  // The normals point from the centre to each corner and lie in the quad's plane, about (0.707,
  // 0.707, 0) at the top right, so growing pushes the corners outward and not towards the camera.
  for (glm::vec3 p : data.positions)
    data.normals.push_back(glm::normalize(glm::vec3(p.x, p.y, 0.0f)));
  // 0.5 tells the two readings of a vertex colour apart: taken as linear it gives byte 188, taken
  // as sRGB it gives 128. The alpha of 0.25 is there for the alpha scissor case.
  data.colors.assign(4, {0.5f, 0.5f, 0.5f, 0.25f});
  data.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  data.indices = {0, 1, 2, 0, 2, 3};
  auto mesh = *Mesh::create(std::move(data));
  TextureImage dark(1, 1, TexelFormat::Rgba8);  // occlusion 0
  // Green and alpha are set while red, the occlusion, keeps its 0. The ambient is multiplied by
  // it, hence the expected black.
  dark.set_byte(0, 0, 1, 255);
  dark.set_byte(0, 0, 3, 255);
  auto orm = Texture::create(dark);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture `orm`; it is handed to every case
    // instead, though one alone uses it.
    void (*set)(StandardMaterial&, const std::shared_ptr<Texture>&);
    int red;  // the centre pixel's
  } cases[] = {
      {"lit by the ambient only", [](StandardMaterial&, const std::shared_ptr<Texture>&) {}, to_byte(0.2f)},
      {"unshaded",
       [](StandardMaterial& m, const std::shared_ptr<Texture>&) { m.set_shading(Shading::Unshaded); }, 255},
      {"vertex colour linear",
       [](StandardMaterial& m, const std::shared_ptr<Texture>&) {
         m.set_shading(Shading::Unshaded);
         m.set_vertex_color(VertexColor::AsAlbedo);
       },
       to_byte(0.5f)},
      {"vertex colour sRGB",
       [](StandardMaterial& m, const std::shared_ptr<Texture>&) {
         m.set_shading(Shading::Unshaded);
         m.set_vertex_color(VertexColor::AsSrgbAlbedo);
       },
       128},
      {"alpha scissor cuts the quarter alpha away",
       [](StandardMaterial& m, const std::shared_ptr<Texture>&) {
         // The vertex colour has to be switched on for its alpha of 0.25 to count. It is below the
         // threshold of 0.5, so the pixel is cut and the black sky shows.
         m.set_shading(Shading::Unshaded);
         m.set_vertex_color(VertexColor::AsSrgbAlbedo);
         m.set_alpha_scissor(0.5f);
       },
       0},
      {"occlusion map darkens the ambient",
       [](StandardMaterial& m, const std::shared_ptr<Texture>& t) { m.set_orm_texture(t); }, 0},
  };
  env_.ambient_energy = 0.2f;
  for (const Case& c : cases) {
    // A new material for each case, so no option leaks into the next.
    StandardMaterial material;
    c.set(material, orm);
    EXPECT_NEAR(draw({{mesh.get(), &material}})[0], c.red, 1) << c.what;
  }

  // Growing: the pixel a third of the way from the centre to the edge is sky before and quad after.
  StandardMaterial grown;
  grown.set_shading(Shading::Unshaded);
  // Probes column 14, whose centre is at x = 14.5 / 8 - 1 = 0.8125. The quad ends at 0.5; growing
  // by 0.5 along the diagonal normals adds 0.5 * 0.707 = 0.354 to each side, so it then reaches
  // 0.854 and covers the probe.
  auto edge = [&](StandardMaterial& m) {
    Frame3D frame;
    frame.environment = env_;
    DrawItem item{mesh.get(), &m};
    frame.items = std::span(&item, 1);
    EXPECT_TRUE(renderer_->render(frame, target_.framebuffer(), target_.size()).has_value());
    return target_.read_pixels()->row(8)[14 * 4];
  };
  EXPECT_EQ(edge(grown), 0);
  grown.set_grow(0.5f);
  EXPECT_EQ(edge(grown), 255);
}

// The copy carries over settings, shader and textures, but its parameters are its own: changing
// them afterwards must leave the original as it was.
TEST_F(Renderer3DTest, CopiedMaterialChangesAloneAndSharesItsTextures) {
  auto texture = Texture::create(TextureImage(1, 1, TexelFormat::Rgba8));
  StandardMaterial original;
  original.set_albedo(Color::from_hex("ff0000"));
  original.set_albedo_texture(texture);
  original.set_cull_mode(CullMode::Front);
  auto copy = original.copy_standard();
  EXPECT_EQ(copy->cull_mode(), CullMode::Front);
  EXPECT_EQ(copy->shader(), original.shader());
  EXPECT_EQ(*copy->param_as<std::shared_ptr<Texture>>("u_albedo_tex"), texture) << "shared, not duplicated";
  copy->set_albedo(Color::from_hex("00ff00"));
  copy->set_grow(0.1f);
  EXPECT_EQ(original.albedo(), Color::from_hex("ff0000"));
  EXPECT_EQ(*original.param_as<float>("u_grow"), 0.0f);
  // Pure green has only 0 and 1 in its channels, which sRGB decoding leaves unchanged, so the
  // comparison can be exact.
  EXPECT_EQ(*copy->param_as<glm::vec4>("u_albedo"), glm::vec4(0, 1, 0, 1));

  // Copied through a reference to the base class, the result must still be a StandardMaterial; a
  // copy cut down to the base would lose the options and fail the cast.
  std::shared_ptr<ShaderMaterial> through_base = static_cast<const ShaderMaterial&>(original).copy();
  EXPECT_NE(dynamic_cast<StandardMaterial*>(through_base.get()), nullptr) << "keeps its class";
}

// The error must name the file that was asked for, so that a mistyped path can be found from the
// message.
TEST_F(Renderer3DTest, MissingShaderFileIsAnErrorValue) {
  auto missing = Shader::load("kit/shaders/no_such_shader.glsl");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message.find("no_such_shader"), std::string::npos);
}

}  // namespace
}  // namespace qv::render

namespace qv::render {
namespace {

// A square facing the camera of identity matrices (normal towards -z), centred at `at`.
std::shared_ptr<Mesh> facing_square(glm::vec3 at, float half) {
  // The place goes into the vertices and not into a model matrix, so the draws can keep the
  // identity as their model.
  MeshData data;
  data.positions = {at + glm::vec3(-half, -half, 0), at + glm::vec3(half, -half, 0),
                    at + glm::vec3(half, half, 0), at + glm::vec3(-half, half, 0)};
  data.normals.assign(4, {0, 0, -1});
  data.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  data.indices = {0, 1, 2, 0, 2, 3};
  return *Mesh::create(std::move(data));
}

TEST_F(Renderer3DTest, OnlyOpaqueCastersOnTheShadowLightsLayersShadeWhatIsBehindThem) {
  // A small square off to the side, in front of a wall; the slanted sun throws its shadow onto the wall's
  // centre, where the probe is.
  auto wall = facing_square({0, 0, 0.5f}, 1.0f);
  // The sun moves 0.5 to the left for each 1 it travels in z. From z = -0.5 to the wall at 0.5 the
  // shadow shifts from x = 0.5 to 0 and covers -0.2 to 0.2, the probe included. The caster itself
  // covers 0.3 to 0.7 in the picture, so it never hides the probe.
  auto caster = facing_square({0.5f, 0, -0.5f}, 0.2f);
  StandardMaterial wall_material, caster_material, blended, holed, solid_cutout;
  blended.set_blend_mode(BlendMode::Alpha);
  // Cut-out casters: 5x5 texels, one with its middle 3x3 transparent (the hole the probe's light comes
  // through), one opaque throughout.
  TextureImage hole(5, 5, TexelFormat::Rgba8), solid(5, 5, TexelFormat::Rgba8);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The hole spans three of five texels, 0.24 of the square's 0.4, so its light reaches 0.12
      // either side of the shadow's centre. The probe, 0.0625 off that centre, is well inside.
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 3;
      for (int c = 0; c < 3; ++c) {
        hole.set_byte(x, y, c, 255);
        solid.set_byte(x, y, c, 255);
      }
      hole.set_byte(x, y, 3, inside ? 0 : 255);
      solid.set_byte(x, y, 3, 255);
    }
  }
  for (auto [material, image] : {std::pair{&holed, &hole}, std::pair{&solid_cutout, &solid}}) {
    // Nearest filtering keeps the alpha at 0 or 255, so the edge of the hole stays sharp against
    // the threshold of 0.5.
    material->set_albedo_texture(Texture::create(*image, {.filter = TextureFilter::Nearest}));
    material->set_alpha_scissor(0.5f);
  }
  const DirectionalLight sun{glm::normalize(glm::vec3(-0.5f, 0, 1)), colors::WHITE, 1.0f, ALL_LAYERS, true};
  // The same sun limited to the default layers: it lights the wall but not a caster placed on
  // layer bit 2.
  const DirectionalLight wall_sun{sun.direction, colors::WHITE, 1.0f, DEFAULT_LAYERS, true};
  DirectionalLight no_shadow = sun;
  no_shadow.shadow = false;

  struct Case {
    const char* what;
    bool casts;
    StandardMaterial* material;
    bool shadows_on;
    uint32_t caster_layers;
    DirectionalLight light;
    bool shaded;
    // The wall casts as well, so 2 means wall and caster, 1 the wall alone, and 0 that no shadow
    // map was drawn.
    int shadow_draws;
  };
  const Case cases[] = {
      {"an opaque caster", true, &caster_material, true, DEFAULT_LAYERS, sun, true, 2},
      {"a draw that casts no shadow", false, &caster_material, true, DEFAULT_LAYERS, sun, false, 1},
      {"a blended draw", true, &blended, true, DEFAULT_LAYERS, sun, false, 1},
      {"a caster the light does not light", true, &caster_material, true, 2u, wall_sun, false, 1},
      {"a light without a shadow", true, &caster_material, true, DEFAULT_LAYERS, no_shadow, false, 0},
      {"shadows off in the settings", true, &caster_material, false, DEFAULT_LAYERS, sun, false, 0},
      {"a cut-out caster's hole", true, &holed, true, DEFAULT_LAYERS, sun, false, 2},
      {"a cut-out caster's solid texels", true, &solid_cutout, true, DEFAULT_LAYERS, sun, true, 2},
  };
  // The reference: the same wall and sun without a shadow. Unshaded cases must match it exactly,
  // not nearly, so a wall that shades itself would fail too.
  auto open = draw({{wall.get(), &wall_material}}, {no_shadow});
  for (const Case& c : cases) {
    renderer_->set_settings({.shadows = c.shadows_on});
    DrawItem front{caster.get(), c.material};
    front.layers = c.caster_layers;
    front.casts_shadow = c.casts;
    auto probe = draw({{wall.get(), &wall_material}, front}, {c.light});
    if (c.shaded)
      EXPECT_LT(probe[0], open[0] * 6 / 10) << c.what;
    else
      EXPECT_EQ(probe[0], open[0]) << c.what;
    EXPECT_EQ(renderer_->stats().shadow_draws, c.shadow_draws) << c.what;
  }
}

// The shadow map draws an item's shadow mesh in place of its mesh, and the picture the mesh itself.
TEST_F(Renderer3DTest, TheShadowMapDrawsAnItemsShadowMeshInPlaceOfItsMesh) {
  auto wall = facing_square({0, 0, 0.5f}, 1.0f);
  auto caster = facing_square({0.5f, 0, -0.5f}, 0.2f);    // its shadow falls on the probe
  auto aside = facing_square({0.5f, 0.6f, -0.5f}, 0.1f);  // its shadow misses it
  StandardMaterial wall_material, caster_material;
  const DirectionalLight sun{glm::normalize(glm::vec3(-0.5f, 0, 1)), colors::WHITE, 1.0f, ALL_LAYERS, true};
  DirectionalLight no_shadow = sun;
  no_shadow.shadow = false;
  renderer_->set_settings({.shadows = true});
  auto open = draw({{wall.get(), &wall_material}}, {no_shadow});
  DrawItem front{caster.get(), &caster_material};
  auto shaded = draw({{wall.get(), &wall_material}, front}, {sun});
  // Shows first that the mesh's own shadow does reach the probe; otherwise the unshaded probe
  // after the swap would prove nothing.
  ASSERT_LT(shaded[0], open[0] * 6 / 10);
  front.shadow_mesh = aside.get();
  auto probe = draw({{wall.get(), &wall_material}, front}, {sun});
  EXPECT_EQ(probe[0], open[0]) << "the caster's own shape left the map";
  // Wall and caster have two triangles each. The shadow map's four further down are the wall's two
  // and the two of `aside`.
  EXPECT_EQ(renderer_->stats().triangles, 4) << "the picture draws the mesh";
  EXPECT_EQ(renderer_->stats().shadow_draws, 2);
  EXPECT_EQ(renderer_->stats().shadow_triangles, 4);
}

// A pixel's red, green and blue (bytes) and where its centre lies on the wall of facing_square(): the
// camera's matrices are identities, so the picture spans -1..1 in x and y.
struct Probe {
  std::array<int, 3> rgb;
  glm::vec3 at;
};
// Rows run from the top down while y runs up, hence the sign change. Pixel (8, 8) gives (0.0625,
// -0.0625, 0.5); z is fixed at the wall's.
Probe probe(const Image& image, int x, int y) {
  const uint8_t* p = image.row(y) + x * 4;
  return {{p[0], p[1], p[2]}, {(x + 0.5f) / 8.0f - 1.0f, 1.0f - (y + 0.5f) / 8.0f, 0.5f}};
}

// What a white wall facing -z at z = 0.5 reflects of one point light, in linear light.
float wall_light(const PointLight& light, glm::vec3 at) {
  // The falloff is (1 - (distance / range)^2)^2, held at 0 past the range, times the cosine to the
  // wall's normal. For a light of energy 0.9 and range 0.8 at (-0.5, 0, 0.25), seen from pixel (4,
  // 8): the distance is 0.265, the falloff 0.79 and the cosine 0.94, about 0.67 in all, byte 214.
  glm::vec3 d = light.position - at;
  float len = glm::length(d);
  float x = std::min(len / light.range, 1.0f), f = 1.0f - x * x;
  return light.energy * f * f * std::max(-d.z / len, 0.0f);
}

TEST_F(Renderer3DTest, PointLightsLightWithinTheirRangeInTheirColour) {
  auto wall = facing_square({0, 0, 0.5f}, 1.0f);
  StandardMaterial white;
  env_.ambient_energy = 0.0f;
  // Off to the left, a little in front of the wall: it lights the left half and never reaches the right.
  const PointLight near{{-0.5f, 0, 0.25f}, colors::WHITE, 0.9f, 0.8f};
  struct Case {
    const char* what;
    PointLight light;
    uint32_t wall_layers;
  };
  PointLight orange = near;
  orange.color = Color::from_hex("ff8000");
  PointLight behind = near;
  // Just as far from the wall but on its other side, so the range does not exclude it: what makes
  // the wall black is the cosine, clamped at 0.
  behind.position.z = 0.75f;
  PointLight other_layer = near;
  other_layer.cull_mask = 2u;
  const Case cases[] = {
      {"a white light", near, DEFAULT_LAYERS},
      {"an orange light", orange, DEFAULT_LAYERS},
      {"a light behind the wall", behind, DEFAULT_LAYERS},
      {"a light on another layer", other_layer, DEFAULT_LAYERS},
      {"a light on one of the wall's layers", other_layer, 3u},
  };
  for (const Case& c : cases) {
    DrawItem item{wall.get(), &white};
    item.layers = c.wall_layers;
    Image image = picture({item}, {}, {c.light});
    const bool lights = c.light.position.z < 0.5f && (c.light.cull_mask & c.wall_layers);
    // Counts the draws that a light reaches by layer and range, whichever way the surface faces.
    // The light behind the wall therefore counts as 1 although the wall stays black.
    EXPECT_EQ(renderer_->stats().point_lit_draws, c.light.cull_mask & c.wall_layers ? 1 : 0) << c.what;
    const glm::vec3 linear = linear_rgb(c.light.color);
    for (int x : {1, 4, 6, 8, 9, 12, 15}) {
      Probe p = probe(image, x, 8);
      const float light = lights ? wall_light(c.light, p.at) : 0.0f;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p.rgb[k], to_byte(light * linear[k]), 2)
            << c.what << ", pixel " << x << ", channel " << k;
      // Past the range the pixel must be exactly 0; the tolerance of 2 above would let a faint
      // spill through.
      if (glm::distance(p.at, c.light.position) >= c.light.range) {
        EXPECT_EQ(p.rgb[0], 0) << c.what << ", pixel " << x << " is out of reach";
      }
    }
  }
  Image lit = picture({{wall.get(), &white}}, {}, {near});
  EXPECT_GT(probe(lit, 4, 8).rgb[0], 150) << "the patch by the light is bright";
  EXPECT_EQ(probe(lit, 12, 8).rgb[0], 0) << "out of its range";
}

TEST_F(Renderer3DTest, EachDrawSeesTheFourPointLightsThatBringItTheMost) {
  auto wall = facing_square({0, 0, 0.5f}, 1.0f);
  StandardMaterial white;
  env_.ambient_energy = 0.0f;
  const glm::vec3 spot{0, 0, 0.25f};
  // All lights sit at one point, 0.25 in front of the wall, so those with the same range differ by
  // energy alone and their sum acts like a single light.
  auto at_spot = [&](float energy, float range) { return PointLight{spot, colors::WHITE, energy, range}; };
  struct Case {
    const char* what;
    std::vector<PointLight> lights;
    float energy;  // the sum of the energies that must light the wall
  };
  // Each expected sum gives away a wrong choice. With the dimmest kept in place of a 0.1 the
  // second case would give 0.65 and not 0.7. In the third, the strongest light has range 0.2
  // against a distance of 0.25 and must not use up one of the four places. In the last, the
  // energies 0 and -1, the range 0 and the NaN position must neither take a place nor spoil the
  // 0.2 that remains.
  const Case cases[] = {
      {"four lights add up", {at_spot(0.1f, 2), at_spot(0.1f, 2), at_spot(0.1f, 2), at_spot(0.2f, 2)}, 0.5f},
      {"the dimmest of five is left out",
       {at_spot(0.1f, 2), at_spot(0.4f, 2), at_spot(0.1f, 2), at_spot(0.05f, 2), at_spot(0.1f, 2)},
       0.7f},
      {"a light whose range ends short of the wall is no candidate",
       {at_spot(0.5f, 0.2f), at_spot(0.1f, 2), at_spot(0.1f, 2), at_spot(0.1f, 2), at_spot(0.1f, 2)},
       0.4f},
      {"lights that add nothing are left out",
       {at_spot(0, 2), at_spot(-1, 2), at_spot(0.3f, 0),
        PointLight{{std::nanf(""), 0, 0}, colors::WHITE, 1, 2}, at_spot(0.2f, 2)},
       0.2f},
  };
  for (const Case& c : cases) {
    Image image = picture({{wall.get(), &white}}, {}, c.lights);
    Probe p = probe(image, 8, 8);
    EXPECT_NEAR(p.rgb[0], to_byte(wall_light(at_spot(c.energy, 2), p.at)), 2) << c.what;
    EXPECT_EQ(renderer_->stats().point_lit_draws, c.energy > 0 ? 1 : 0) << c.what;
  }
}

TEST_F(Renderer3DTest, ADrawNoPointLightReachesKeepsTheShadersOrdinaryVariant) {
  // Green in the point light variant, with its first light's colour in blue; red in the ordinary one.
  auto shader = flat_shader(R"(
void main() {
#ifdef QV_POINT_LIGHTS
  vec3 l;
  frag_color = vec4(0.0, 1.0, qv_point_light_count > 0 ? qv_point_light(0, vec3(0.0), l).b : 0.0, 1.0);
#else
  frag_color = vec4(1.0, 0.0, 0.0, 1.0);
#endif
})");
  ShaderMaterial material(shader);
  auto mesh = quad();
  // The quad's box is from -1 to 1 in x and y and flat at z = 0.
  const PointLight reaching{{0, 0, -0.5f}, Color::from_hex("0000ff"), 1.0f, 0.6f};
  // Its range equals its distance to the quad, 0.5. The falloff is 0 right there, so this counts
  // as not reaching and the draw keeps the ordinary variant.
  const PointLight short_of_it{{0, 0, -0.5f}, colors::WHITE, 1.0f, 0.5f};
  // One material goes through all the pictures, so the variant is chosen anew for each draw and
  // not fixed by the first.
  EXPECT_EQ(probe(picture({{mesh.get(), &material}}, {}, {}), 8, 8).rgb, (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(probe(picture({{mesh.get(), &material}}, {}, {short_of_it}), 8, 8).rgb,
            (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(renderer_->stats().point_lit_draws, 0);
  // 0.5 m from the light, 0.6 m its range: (1 - (0.5 / 0.6)^2)^2 of its blue reaches the origin.
  const float x = 0.5f / 0.6f;
  Probe lit = probe(picture({{mesh.get(), &material}}, {}, {reaching}), 8, 8);
  EXPECT_EQ(lit.rgb[0], 0);
  EXPECT_EQ(lit.rgb[1], 255);
  // The shader asks for the light at the origin and not at the pixel, so blue does not depend on
  // the probe: (1 - 0.694)^2 = 0.093, byte 86.
  EXPECT_NEAR(lit.rgb[2], to_byte((1 - x * x) * (1 - x * x)), 1);
  EXPECT_EQ(renderer_->stats().point_lit_draws, 1);
}

}  // namespace
}  // namespace qv::render

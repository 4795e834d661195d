// glTF import and mesh reduction, side by side in one run.
//   TinygltfParse   the glTF library's own parse of a ~5 MB skinned body (60 bones, 60,000 vertices): the
//   floor. DocumentParse   GltfDocument::parse of the same bytes: that parse with every range and index
//   proven. SceneImport     import_gltf: the document and the scene built from it (mesh arrays, skeleton,
//   clips).
// "x tinygltf" is each one's time over the library's own parse, as measured in the same run (the goal for
// DocumentParse is at most 1.3).
//   Simplify20k     one surface of 20,000 triangles reduced to 25 %; "tris" is what it kept.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "engine/io/gltf_document.h"
#include "engine/io/test_gltf.h"
#include "engine/render/mesh_simplify.h"
#include "engine/scene3d/gltf_scene.h"

namespace {

// Joint numbers are stored as bytes in JOINTS_0, so BONES must stay at 256 or below. The counts
// beside RING follow from these three: 600 * 100 vertices, and 599 bands of 100 quads with two
// triangles each.
constexpr int BONES = 60;
constexpr int RINGS = 600;
constexpr int RING = 100;  // 60,000 vertices, 118,800 triangles

using qv::io::test::add_accessor;

// A tube of rings up a chain of 60 bones, each ring weighted to the two bones nearest it, with a walk-like
// clip turning every bone.
const std::vector<uint8_t>& body_glb() {
  static const std::vector<uint8_t> bytes = [] {
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.buffers.resize(1);
    std::vector<float> positions, normals, uvs, weights, trim;
    std::vector<uint8_t> joints;
    std::vector<uint32_t> indices;
    for (int r = 0; r < RINGS; ++r) {
      // Spreads the rings over bone positions 0 to 59. Ring 300 gives about 29.55: bone 29 with
      // weight 0.45 and bone 30 with 0.55.
      const float along = float(r) / (RINGS - 1) * (BONES - 1);
      // The last ring lands exactly on 59; capping at 58 keeps bone + 1 a real joint, and t = 1
      // then gives bone 59 the whole weight.
      const int bone = std::min(int(along), BONES - 2);
      const float t = along - bone;
      for (int k = 0; k < RING; ++k) {
        const float a = float(k) / RING * 6.2831853f;
        positions.insert(positions.end(), {0.1f * std::cos(a), along * 0.03f, 0.1f * std::sin(a)});
        normals.insert(normals.end(), {std::cos(a), 0.0f, std::sin(a)});
        uvs.insert(uvs.end(), {float(k) / RING, float(r) / RINGS});
        joints.insert(joints.end(), {uint8_t(bone), uint8_t(bone + 1), 0, 0});
        weights.insert(weights.end(), {1.0f - t, t, 0.0f, 0.0f});
        trim.push_back(float(k % 2));
      }
    }
    for (int r = 0; r + 1 < RINGS; ++r)
      for (int k = 0; k < RING; ++k) {
        // The modulo closes the tube: at r = 0, k = 99 the corners are a = 99, b = 0, c = 199, d =
        // 100. The order a, c, b winds the faces outward, in agreement with the normals.
        const uint32_t a = r * RING + k, b = r * RING + (k + 1) % RING, c = a + RING, d = b + RING;
        indices.insert(indices.end(), {a, c, b, b, c, d});
      }
    tinygltf::Primitive p;
    p.attributes["POSITION"] =
        add_accessor(m, positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    p.attributes["NORMAL"] = add_accessor(m, normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    p.attributes["TEXCOORD_0"] = add_accessor(m, uvs, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 2);
    p.attributes["JOINTS_0"] =
        add_accessor(m, joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, 4);
    p.attributes["WEIGHTS_0"] =
        add_accessor(m, weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4);
    // glTF reserves the leading underscore for application-specific attributes. The values
    // alternate 0 and 1 around each ring.
    p.attributes["_TRIM"] = add_accessor(m, trim, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 1);
    p.indices = add_accessor(m, indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, 1);
    tinygltf::Mesh mesh;
    mesh.name = "Body";
    mesh.primitives.push_back(p);
    m.meshes.push_back(mesh);

    tinygltf::Node armature;
    armature.name = "Armature";
    tinygltf::Node body;
    body.name = "Body";
    body.mesh = 0;
    body.skin = 0;
    // Node numbers are fixed from here on: 0 is the armature, 1 the body, and 2 + b is bone b. The
    // armature's children, the skin's joints and the clip's targets all count on this order.
    m.nodes = {armature, body};
    m.nodes[0].children = {1, 2};
    tinygltf::Skin skin;
    std::vector<float> inverse;
    for (int b = 0; b < BONES; ++b) {
      tinygltf::Node bone;
      bone.name = "Bone" + std::to_string(b);
      bone.translation = {0.0, b == 0 ? 0.0 : 0.03, 0.0};
      // Bone b is node 2 + b, so its child is node 3 + b; the last bone has none.
      if (b + 1 < BONES) bone.children = {3 + b};
      m.nodes.push_back(bone);
      skin.joints.push_back(2 + b);
      for (int i = 0; i < 16; ++i)
        inverse.push_back(i % 5 == 0 ? 1.0f : 0.0f);
      // glTF matrices are column-major, so the third element from the end is the y translation.
      // Bone b rests 0.03 * b above the root, and its inverse undoes that: -0.3 for bone 10.
      // Changing the bone spacing means changing this and the ring height too.
      inverse[inverse.size() - 3] = -0.03f * b;
    }
    skin.inverseBindMatrices =
        add_accessor(m, inverse, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 16);
    m.skins.push_back(skin);

    tinygltf::Animation walk;
    walk.name = "walk";
    std::vector<float> times;
    for (int k = 0; k <= 30; ++k)
      times.push_back(k / 30.0f);
    // One time track of 31 keys over a second, shared by the samplers of all bones.
    const int input = add_accessor(m, times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 1);
    for (int b = 0; b < BONES; ++b) {
      std::vector<float> rotations;
      for (float t : times) {
        // A quaternion (x, y, z, w) about z takes half the angle. Each bone swings up to 0.2
        // radians either way, one radian of phase after the bone below it, and the key at one
        // second matches the first, so the clip loops.
        const float half = 0.2f * std::sin(6.2831853f * t + b) / 2;
        rotations.insert(rotations.end(), {0.0f, 0.0f, std::sin(half), std::cos(half)});
      }
      tinygltf::AnimationSampler s;
      s.input = input;
      s.output = add_accessor(m, rotations, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 4);
      walk.samplers.push_back(s);
      tinygltf::AnimationChannel c;
      c.sampler = b;
      c.target_node = 2 + b;
      c.target_path = "rotation";
      walk.channels.push_back(c);
    }
    m.animations.push_back(walk);
    tinygltf::Scene scene;
    // The armature is the single root; the body and the bone chain are reached through its
    // children.
    scene.nodes = {0};
    m.scenes.push_back(scene);
    m.defaultScene = 0;

    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    // The two flags are pretty-printing off and binary output on.
    writer.WriteGltfSceneToStream(&m, out, false, true);
    const std::string s = out.str();
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  return bytes;
}

// Mean seconds of the library's own parse, kept between benchmarks; zero until that one has
// finished a run.
double& tinygltf_s() {
  static double seconds = 0.0;
  return seconds;
}

// `parse` returns whether the load succeeded. Its result is a local of the lambda, so the time of
// destroying it is counted too, alike for all three.
template <class Parse>
void run(benchmark::State& state, Parse parse, bool is_floor) {
  // Fetched before the loop, so building the body is not timed.
  const auto& bytes = body_glb();
  double total_s = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!parse(bytes)) {
      state.SkipWithError("the body did not load");
      return;
    }
    total_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double mean_s = total_s / static_cast<double>(state.iterations());
  if (is_floor) tinygltf_s() = mean_s;
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  // When a filter leaves the floor out, the ratio is omitted instead of dividing by zero.
  if (tinygltf_s() > 0) state.counters["x tinygltf"] = mean_s / tinygltf_s();
}

void BM_TinygltfParse(benchmark::State& state) {
  run(
      state,
      [](const std::vector<uint8_t>& bytes) {
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        const bool ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                                    static_cast<unsigned>(bytes.size()), "");
        benchmark::DoNotOptimize(model);
        return ok;
      },
      true);
}
// Benchmarks run in the order they are registered by default, so this one must stay ahead of the
// two that divide by its mean.
BENCHMARK(BM_TinygltfParse)->Unit(benchmark::kMillisecond);

void BM_DocumentParse(benchmark::State& state) {
  run(
      state,
      [](const std::vector<uint8_t>& bytes) {
        auto doc = qv::io::GltfDocument::parse(bytes);
        benchmark::DoNotOptimize(doc);
        return doc.has_value();
      },
      false);
}
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);

void BM_SceneImport(benchmark::State& state) {
  run(
      state,
      [](const std::vector<uint8_t>& bytes) {
        auto scene = qv::scene3d::import_gltf(bytes);
        benchmark::DoNotOptimize(scene);
        return scene.has_value();
      },
      false);
}
BENCHMARK(BM_SceneImport)->Unit(benchmark::kMillisecond);

// A bumpy sheet of 100 × 100 quads: 20,000 triangles.
qv::render::MeshData sheet_20k() {
  // N quads a side need N + 1 points, hence the inclusive loops: 10,201 vertices.
  constexpr int N = 100;
  qv::render::MeshData data;
  for (int y = 0; y <= N; ++y)
    for (int x = 0; x <= N; ++x) {
      const float u = float(x) / N, v = float(y) / N;
      data.positions.push_back({u, 0.05f * std::sin(u * 9.0f) * std::cos(v * 7.0f), v});
      data.normals.push_back({0.0f, 1.0f, 0.0f});
    }
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // A row is N + 1 points long: the quad at x = 0, y = 1 has a = 101, b = 102, c = 202, d =
      // 203.
      const uint32_t a = y * (N + 1) + x, b = a + 1, c = a + N + 1, d = c + 1;
      data.indices.insert(data.indices.end(), {a, c, b, b, c, d});
    }
  return data;
}

void BM_Simplify20k(benchmark::State& state) {
  const qv::render::MeshData data = sheet_20k();
  std::size_t kept = 0;
  for (auto _ : state) {
    auto fewer =
        qv::render::simplify_triangles(data.positions, data.indices, {.ratio = 0.25f, .error = 0.05f});
    // The result is a flat index list, three to a triangle; a quarter of the sheet would be 5,000.
    kept = fewer.size() / 3;
    benchmark::DoNotOptimize(fewer);
  }
  state.counters["tris"] = static_cast<double>(kept);
  state.counters["of"] = static_cast<double>(data.indices.size() / 3);
}
BENCHMARK(BM_Simplify20k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Pictures the GLB pieces of a folder one after another in a single coroutine. ready() builds the
 * lights, the environment and the camera, and only then starts _run(), which uses them. For each
 * piece _run() loads it, chooses a box to frame, takes the shot, notes the box and triangle count
 * in _info and frees the piece, so that two pieces don't share a picture. The collected JSON is
 * written once, after the loop.
 */
#include "worlds/crater/thumbs.h"

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/world_environment.h"
#include "games/lava/crater/crater_build.h"
#include "kit/display_pass.h"
#include "kit/world_env.h"

namespace qavrin {

using lava::CraterBuild;
using qv::render::Aabb;

namespace {

// These pieces are shot against the dark background colour set in _run(); the others get the light
// one.
bool is_dark_piece(std::string_view name) {
  return name == "lava-glow-collar" || name == "lava-sun-shaft" || name == "lava-exit-beacon" ||
         name == "lava-sky-disc";
}

qv::Json corner(glm::vec3 p) {
  return qv::Json::array({p.x, p.y, p.z});
}

}  // namespace

Thumbs::Thumbs(crater_tools::Options options) : ToolScene("Thumbs", std::move(options), "thumb") {}

// A folder that can't be opened yields an empty list, not an exception. The sort matters because
// directory iteration has no defined order.
std::vector<std::string> Thumbs::piece_names(std::string_view dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The size test drops a file called just ".glb", whose piece name would be empty.
    if (file.size() > 4 && file.ends_with(".glb") && !it->is_directory(ec))
      names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A node that isn't a Node3D adds no transform of its own, so its children are still measured
// under the parent's.
Aabb Thumbs::framing_box(const qv::Node& node, const glm::mat4& t) {
  glm::mat4 own = t;
  if (const auto* n3 = dynamic_cast<const qv::scene3d::Node3D*>(&node)) own = t * n3->transform();
  Aabb box;
  if (const auto* mesh = dynamic_cast<const qv::scene3d::MeshInstance3D*>(&node); mesh && mesh->mesh())
    box = mesh->mesh()->aabb().transformed(own);
  for (const auto& child : node.children()) {
    const Aabb b = framing_box(*child, own);
    // A child box of zero size at the origin counts as empty too; otherwise it would stretch the
    // frame to the origin.
    if (b.is_empty() || (b.size() == glm::vec3(0) && b.min == glm::vec3(0))) continue;
    if (box.is_empty()) {
      box = b;
    } else {
      box.grow(b.min);
      box.grow(b.max);
    }
  }
  return box;
}

// _run() adds this direction to the box centre, so a negative y puts the camera below the piece:
// the sky disc is seen from underneath, the shaft from slightly below, the rest from above.
glm::vec3 Thumbs::view_dir(std::string_view piece) {
  if (piece == "lava-sky-disc") return glm::normalize(glm::vec3(0.35f, -1.0f, 0.45f));
  if (piece == "lava-sun-shaft") return glm::normalize(glm::vec3(0.6f, -0.15f, 1.0f));
  return glm::normalize(glm::vec3(0.75f, 0.5f, 1.0f));
}

void Thumbs::ready() {
  fit_landscape();
  auto light = [this](std::string name, float energy, glm::vec3 along) {
    auto* l = add_child(std::make_unique<qv::scene3d::DirectionalLight3D>(std::move(name)));
    l->set_energy(energy * WorldEnv::LIGHT_SCALE);
    (void)l->set_direction(glm::normalize(along));
  };
  light("Key", 0.35f, {-0.5f, -0.8f, -0.6f});
  light("Back", 0.12f, {0.6f, -0.2f, 0.5f});
  auto* env = add_child(std::make_unique<qv::scene3d::WorldEnvironment>());
  qv::render::Environment& e = env->environment();
  e.background = qv::render::Background::Color;
  e.ambient_color = {0.85f, 0.9f, 1.0f, 1};
  e.ambient_energy = 0.18f * WorldEnv::LIGHT_SCALE;
  e.tone_mapping = qv::render::ToneMapping::Linear;
  e.exposure = 0.5f;
  _env = env;
  add_camera(32, 1000);
  DisplayPass::attach(*this);
  _running.emplace(_run());
}

qv::Task<void> Thumbs::_run() {
  // A missing option becomes an empty string; without "out" the files go to the working directory.
  const std::string dir = _options.contains("dir") ? _options.at("dir") : std::string();
  const std::string out = _options.contains("out") ? _options.at("out") : std::string();
  std::error_code ec;
  if (!out.empty()) std::filesystem::create_directories(out, ec);
  for (const std::string& name : piece_names(dir)) {
    std::unique_ptr<qv::scene3d::Node3D> scene = CraterBuild::load_glb(crater_tools::read_piece(dir, name));
    // A piece that fails to load gets neither a picture nor an entry in _info, and the loop goes
    // on.
    if (!scene) {
      qv::log_error("thumb", "thumb: נכשל {}", name);
      continue;
    }
    qv::scene3d::Node3D* piece = add_child(std::move(scene));
    Aabb box = framing_box(*piece, glm::mat4(1));
    const bool pool = name == "lava-crater-pool", band = name == "lava-crater-band";
    // These two get a tool shader, when one can be made, and a fixed framing box in place of the
    // measured one.
    if (pool || band) {
      if (auto* mesh = CraterBuild::first_mesh(*piece); mesh && mesh->mesh()) {
        auto material = CraterBuild::lava_material(pool ? CraterBuild::TOOLS_POOL_SHADER
                                                        : CraterBuild::TOOLS_BAND_SHADER);
        if (material) {
          material->set_param("u_gate_w", 0.0f);
          if (band) material->set_blend_mode(qv::render::BlendMode::Add);
          mesh->set_material(material);
        }
        mesh->mesh()->set_custom_aabb(Aabb::from_min_size({-12, -0.2f, -12}, {24, 2.4f, 24}));
      }
      // Shrinks x and z only, so a pool radius of 10.5 becomes 1. The scale comes after
      // framing_box() ran, hence the box written out below, which is also the one that ends up in
      // _info.
      const float across = pool ? 1 / 10.5f : 1 / 9.5f;
      piece->set_scale({across, 1, across});
      box = pool ? Aabb::from_min_size({-1, -0.05f, -1}, {2, 0.1f, 2})
                 : Aabb::from_min_size({-1, 0, -1}, {2, 1.6f, 2});
    }
    if (auto* env = _env.get())
      env->environment().sky_color = is_dark_piece(name) ? qv::render::Color{0.16f, 0.14f, 0.2f, 1}
                                                         : qv::render::Color{0.72f, 0.8f, 0.86f, 1};
    const glm::vec3 centre = box.is_empty() ? glm::vec3(0) : box.center();
    // The floor keeps the camera off the centre for a box without size. The band's 2 x 1.6 x 2 box
    // has a diagonal of about 3.25, so the camera stands about 5.69 away.
    const float diag = std::max(glm::length(box.size()), 0.01f);
    if (auto* cam = camera()) {
      cam->set_position(centre + view_dir(name) * (1.75f * diag));
      (void)cam->look_at(centre, {0, 1, 0});
    }
    co_await shot((std::filesystem::path(out) / (name + ".png")).string());
    qv::Json entry = qv::Json::object();
    entry["max"] = corner(box.is_empty() ? glm::vec3(0) : box.max);
    entry["min"] = corner(box.is_empty() ? glm::vec3(0) : box.min);
    entry["tris"] = CraterBuild::count_tris(*piece);
    _info[name] = std::move(entry);
    const glm::vec3 size = box.size();
    say(fmt::format("{} ({:g}, {:g}, {:g})", name, size.x, size.y, size.z));
    // The removal is only queued, so a frame passes before the next piece is added.
    piece->queue_free();
    co_await tree()->next_frame();
  }
  const auto written =
      qv::io::write_file_atomic(std::filesystem::path(out) / "_info.json", _info.dump(2) + "\n");
  // A failed write is logged, and finish() still runs.
  if (!written) qv::log_error("thumb", "_info.json: {}", written.error().message);
  finish();
}

}  // namespace qavrin

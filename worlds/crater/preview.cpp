/*
 * Assembles the lava crater through CraterBuild, reports its figures, dresses it with a ground,
 * distant scenery and human-sized figures, and photographs it from a fixed list of cameras. The
 * ready step does the building and keeps the resulting plan, which the extras and the camera list
 * then read, so it has to be stored before either runs. With "out" given, a coroutine walks the
 * views one at a time, setting camera and lava level before it waits for each picture. Without it,
 * a single view is set and the scene stays open.
 */
#include "worlds/crater/preview.h"

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/render/primitives.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "games/lava/crater/crater_build.h"
#include "kit/display_pass.h"

namespace qavrin {

using lava::CraterBuild;
using qv::scene3d::Node3D;

namespace {

std::string text(glm::vec3 p) {
  return fmt::format("({:g}, {:g}, {:g})", p.x, p.y, p.z);
}

std::string text(const lava::PlanStone& s) {
  return fmt::format("{{ \"center\": {}, \"r\": {:g}, \"top_y\": {:g} }}", text(s.center), s.r, s.top_y);
}

// Returns null when the mesh can't be made; otherwise the parent owns the node and the returned
// pointer is only borrowed.
qv::scene3d::MeshInstance3D* add_plain(qv::Node& parent, std::string name, qv::render::MeshData data,
                                       qv::render::Color color, glm::vec3 at) {
  auto mesh = qv::render::Mesh::create(std::move(data));
  if (!mesh) return nullptr;
  auto material = std::make_shared<qv::render::StandardMaterial>();
  material->set_albedo(color);
  material->set_roughness(0.9f);
  auto* node = parent.add_child(std::make_unique<qv::scene3d::MeshInstance3D>(std::move(name)));
  node->set_mesh(std::move(*mesh));
  node->set_material(std::move(material));
  node->set_position(at);
  return node;
}

}  // namespace

CraterPreview::CraterPreview(crater_tools::Options options)
    : ToolScene("CraterPreview", std::move(options), "crater") {}

std::vector<CraterPreview::View> CraterPreview::views(const lava::CraterPlan& plan) {
  // The plan must hold at least 20 ledges, as ledges 10, 12 and 19 are indexed directly. Cameras
  // tied to them move with the plan, standing 1.6 or 1.7 above the ledge's standing point; the
  // others are fixed coordinates.
  const glm::vec3 l10 = plan.ledges[10].stand, l19 = plan.ledges[19].stand, l12 = plan.ledges[12].stand;
  return {
      {"inside_up", {-2.5f, 1.7f, 5.5f}, {0, 17, 0}, 85, 0},
      {"inside_ledges", {0, 1.7f, 0}, {7, 6, 5}, 75, 0},
      {"inside_mid", {0, 8, 0}, {0, 19, 0}, 80, 0},
      {"afar", {0, 12, 85}, {0, 17, 0}, 40, 0},
      {"afar_beacon", {55, 22, 70}, {0, 28, 0}, 45, 0},
      {"afar_gate", {70, 7, 6}, {0, 7, 0}, 42, 0},
      {"rim_down", {0, 26, 14}, {0, 10, 0}, 70, 0},
      {"gate_in", {4.5f, 1.7f, -1.5f}, {14, 1.3f, 0}, 75, 0},
      {"gate_out", {32, 2.5f, 3}, {10, 1.5f, 0}, 55, 0},
      {"dbg_a", {4.5f, 1.7f, -1.5f}, {10, 0, 0}, 75, 0},
      {"dbg_b", {4.5f, 1.7f, -1.5f}, {10, 0, 0}, 75, 2},
      {"dbg_c", {4.5f, 5, -1.5f}, {8, 0, 0}, 75, 0},
      {"floor_down", {0, 12, 0.5f}, {0, 0, 0}, 70, 0},
      {"lava_low", {-1, 1.7f, 5}, {2, 6, -2}, 75, 0.4f},
      {"lava_mid", l10 + glm::vec3(0, 1.7f, 0), {0, 9.5f, 0}, 80, 7},
      {"lava_mid2", {5, 9, 6.5f}, {-6, 13, -6}, 75, 7},
      {"lava_rim", l19 + glm::vec3(0, 1.6f, 0), {0, 16, 0}, 80, 16.6f},
      {"rimA", {3.8f, 17.2f, 1}, {-3, 18.5f, -2}, 80, 15.5f},
      {"rimB", {-2, 18, 3.2f}, {0, 15.5f, -2}, 80, 15.5f},
      {"rimC", {0.5f, 16.5f, -3.5f}, {0, 19.3f, 1.5f}, 75, 15.5f},
      {"lava_rim2", l12 + glm::vec3(0, 1.6f, 0), {0, 14, 0}, 80, 10.8f},
  };
}

// Subtracts both standing radii from the 3D distance of each neighbouring pair: stands 3 apart
// with radii 1 and 1.2 leave 0.8. Overlapping discs give a negative value, which the starting 0
// absorbs, and a plan with fewer than two ledges returns 0.
float CraterPreview::widest_gap(const lava::CraterPlan& plan) {
  float widest = 0;
  for (std::size_t i = 1; i < plan.ledges.size(); ++i) {
    const lava::Ledge &a = plan.ledges[i - 1], &b = plan.ledges[i];
    widest = std::max(widest, glm::distance(a.stand, b.stand) - a.stand_r - b.stand_r);
  }
  return widest;
}

void CraterPreview::ready() {
  fit_landscape();
  _env.build(*this, 2048);
  if (auto* sun = _env.sun()) {
    (void)sun->set_direction(glm::normalize(glm::vec3(-0.55f, -1.0f, -0.4f)));
    sun->set_energy(0.4f * WorldEnv::LIGHT_SCALE);
  }
  qv::render::RenderSettings settings = render_settings();
  settings.shadow_distance = 120;
  set_render_settings(settings);

  const std::string dir = _options.contains("dir") ? _options.at("dir") : std::string();
  // The clock covers the piece reads made through the callback as well as the assembly, so a slow
  // disk shows in the printed time.
  const auto started = std::chrono::steady_clock::now();
  lava::CraterBuildResult built =
      CraterBuild::build([&dir](std::string_view piece) { return crater_tools::read_piece(dir, piece); },
                         CraterBuild::TOOLS_BAND_SHADER);
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // The plan is copied out before the root is moved into the tree. From then on the tree owns the
  // crater and _crater only watches it, which is why its users test the pointer first.
  _plan = built.plan;
  _crater = add_child(std::move(built.root));

  const lava::Ledge &first = _plan.ledges.front(), &last = _plan.ledges.back();
  say(fmt::format("הורכב ב-{:.0f}ms, משולשים {}, מדפים {}", ms, built.tris, _plan.ledges.size()));
  say(fmt::format(
      "כניסה {} מדף0 {} r={:g} מדף אחרון {} top_y={:g} יציאה {{ \"center\": {}, \"clear_r\": {:g}, "
      "\"outer_r\": {:g}, \"top_y\": {:g}, \"win_y\": {:g} }}",
      text(_plan.entry), text(first.stand), first.stand_r, text(last.stand), last.top_y,
      text(_plan.exit.center), _plan.exit.clear_r, _plan.exit.outer_r, _plan.exit.top_y, _plan.exit.win_y));
  say(fmt::format("רווח מקסימלי בין מדפים (קצה לקצה, 3D) {:g}", std::round(widest_gap(_plan) * 100) / 100));

  // The extras become children of the crater, so the crater has to be in place by now.
  _extras();
  add_camera(75, 600);
  DisplayPass::attach(*this);
  if (_options.contains("out")) {
    // The task is kept in a member because the coroutine must outlive this call: it resumes after
    // ready has returned.
    _running.emplace(_series());
  } else {
    set_view({-2, 1.7f, 6}, {0, 16, 0}, 80);
    if (Node3D* crater = _crater.get()) CraterBuild::set_lava_level(*crater, 0);
  }
}

void CraterPreview::_extras() {
  Node3D* crater = _crater.get();
  if (!crater) return;
  const std::string dir = _options.contains("dir") ? _options.at("dir") : std::string();
  const float e = _plan.exit.top_y;
  add_plain(*crater, "Ground",
            qv::render::cylinder_mesh(
                {.top_radius = 140, .bottom_radius = 140, .height = 0.2f, .radial_segments = 48}),
            {0.48f, 0.36f, 0.3f, 1}, {0, -0.12f, 0});
  // A piece that can't be read or parsed is skipped, and the rest of the scenery still goes in.
  auto piece = [&](std::string_view name, glm::vec3 at, glm::vec3 scale) {
    auto scene = CraterBuild::load_glb(crater_tools::read_piece(dir, name));
    if (!scene) return;
    scene->set_position(at);
    scene->set_scale(scale);
    crater->add_child(std::move(scene));
  };
  piece("lava-volcano-far", {-60, 0, -190}, glm::vec3(1.6f));
  const lava::Ledge& l3 = _plan.ledges[3];
  // The second and third spots match the goal and start stones placed below, so a figure stands on
  // each. The lift of 0.65 is half the capsule's 1.3 height, which brings its foot to the spot.
  for (glm::vec3 spot : {l3.stand, glm::vec3(3.2f, e, 3.0f), glm::vec3(0, 0, 6.5f)})
    add_plain(*crater, "Figure", qv::render::capsule_mesh({.radius = 0.28f, .height = 1.3f}),
              {0.9f, 0.2f, 0.3f, 1}, spot + glm::vec3(0, 0.65f, 0));
  piece("lava-stone-start", {0, 0, 6.5f}, {1.6f, 1, 1.6f});
  piece("lava-stone-goal", {3.2f, e, 3.0f}, {0.9f, 1, 0.9f});
  piece("lava-flag", {2.6f, e, -2.4f}, glm::vec3(1));
}

qv::Task<void> CraterPreview::_series() {
  const std::string out = _options.at("out");
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const std::vector<std::string> only = crater_tools::only_list(_options);
  // The temporary list lives in the coroutine's frame for the whole loop, so v stays valid across
  // the wait inside it.
  for (const View& v : views(_plan)) {
    if (!crater_tools::wanted(only, v.name)) continue;
    set_view(v.from, v.to, v.fov_deg);
    // The pointer is fetched anew for each view, since the crater could leave the tree while the
    // coroutine is suspended.
    if (Node3D* crater = _crater.get()) CraterBuild::set_lava_level(*crater, v.lava);
    const std::string path = (std::filesystem::path(out) / (v.name + ".png")).string();
    glm::ivec2 size{0};
    co_await shot(path, &size);
    // Read after the wait, so the counts belong to the picture just taken; without a viewport
    // zeros are printed.
    const qv::render::RenderStats* stats = viewport() ? &viewport()->stats() : nullptr;
    say(fmt::format("צילום {} ({}, {}) ציורים {} משולשים {}", path, size.x, size.y,
                    stats ? stats->draw_calls : 0, stats ? stats->triangles : 0));
    // Added only after the wait, so a view still being shot is not in the list.
    _shot.push_back(v.name);
  }
  // Reached even when the filter matches no view, so a mistyped "only" still ends the run.
  finish();
}

}  // namespace qavrin

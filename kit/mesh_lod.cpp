#include "kit/mesh_lod.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/core/scene_tree.h"
#include "engine/core/worker_pool.h"
#include "engine/render/mesh_simplify.h"
#include "engine/scene3d/node3d.h"

namespace qavrin {
namespace {

using qv::render::Mesh;
using qv::render::MeshData;

// The chain each surface is reduced along, finest first; each link reduces the one before it. Level 1 shows
// the first link, level 2 the last.
constexpr qv::render::SimplifyTarget CHAIN[] = {{.ratio = 0.5f, .error = 0.02f},
                                                {.ratio = 0.4f, .error = 0.05f}};

// Per surface: the first and the last index list of its chain (either may be empty).
using Reduced = std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>>;

struct Entry {
  int state = MeshLod::PENDING;
  std::weak_ptr<Mesh> mesh;  // does not keep the mesh alive
  // While pending: the copied arrays (with the surfaces' runs), and the task's result once it is done.
  std::shared_ptr<const MeshData> surf;
  Reduced res;
  bool task_done = false;
  uint64_t pool_id = 0;  // which pool runs the task
  std::array<std::shared_ptr<Mesh>, 2> lods;
  std::array<std::shared_ptr<Mesh>, 2> shadows;  // each level over only its vertices, made when first asked
};

// The owner of the pool's jobs: lives for the whole run, like the cache.
struct CacheOwner : qv::Object {};

// The pool lives under the tree's root, so it goes with the tree and never outlives the GL context or the
// objects its jobs capture.
class PoolHolder : public qv::Node {
 public:
  PoolHolder(qv::SceneTree& tree, uint64_t id) : qv::Node("MeshLodPool"), pool(tree), id(id) {}
  qv::WorkerPool pool;
  uint64_t id;
};

struct Cache {
  std::map<std::weak_ptr<Mesh>, Entry, std::owner_less<std::weak_ptr<Mesh>>> entries;
  CacheOwner owner;
  qv::Weak<PoolHolder> holder;
  uint64_t next_pool_id = 1;
  int built = 0;
  int tasks = 0;
};

Cache& cache() {
  static Cache* the = new Cache();  // never freed: the cache serves the whole run, to its very end
  return *the;
}

Entry* entry_of(const std::shared_ptr<Mesh>& mesh) {
  auto& entries = cache().entries;
  auto found = entries.find(std::weak_ptr<Mesh>(mesh));
  return found == entries.end() ? nullptr : &found->second;
}

// The reduction itself: touches only its own copy. Each surface's chain runs over its unchanged vertices.
Reduced reduce_surfaces(const MeshData& data, const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
  Reduced out;
  out.reserve(runs.size());
  for (auto [first, count] : runs) {
    std::vector<std::vector<uint32_t>> chain;
    std::span<const uint32_t> corners(data.indices.data() + first, count);
    std::vector<uint32_t> previous(corners.begin(), corners.end());
    for (const auto& target : CHAIN) {
      std::vector<uint32_t> fewer = qv::render::simplify_triangles(data.positions, previous, target);
      if (fewer.empty() || fewer.size() >= previous.size()) break;
      chain.push_back(fewer);
      previous = std::move(fewer);
    }
    std::vector<uint32_t> first_list = chain.empty() ? std::vector<uint32_t>{} : chain.front();
    std::vector<uint32_t> last_list = chain.size() < 2 ? std::vector<uint32_t>{} : chain.back();
    out.emplace_back(std::move(first_list), std::move(last_list));
  }
  return out;
}

std::vector<std::pair<uint32_t, uint32_t>> runs_of(const Mesh& mesh) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (int s = 0; s < mesh.surface_count(); ++s)
    runs.emplace_back(mesh.surface(s).first, mesh.surface(s).count);
  return runs;
}

// The level's mesh: the base's arrays with each surface's triangles replaced by the level's list (level 2
// falls back to the first list; a surface with neither keeps all its triangles), each surface with the
// base's material. Null when no surface got a reduced list.
std::shared_ptr<Mesh> level_mesh(const Mesh& base, const MeshData& arrays, const Reduced& res, int level) {
  MeshData data;
  data.positions = arrays.positions;
  data.normals = arrays.normals;
  data.uvs = arrays.uvs;
  data.colors = arrays.colors;
  data.custom = arrays.custom;
  bool reduced = false;
  for (int s = 0; s < base.surface_count(); ++s) {
    const qv::render::MeshSurface& surface = base.surface(s);
    const auto& [first_list, last_list] = res[static_cast<std::size_t>(s)];
    const std::vector<uint32_t>* list = level == 2 && !last_list.empty() ? &last_list : &first_list;
    qv::render::MeshSurface out{.name = surface.name,
                                .first = static_cast<uint32_t>(data.indices.size()),
                                .material = surface.material};
    if (list->empty()) {
      data.indices.insert(data.indices.end(), arrays.indices.begin() + surface.first,
                          arrays.indices.begin() + surface.first + surface.count);
    } else {
      data.indices.insert(data.indices.end(), list->begin(), list->end());
      reduced = true;
    }
    out.count = static_cast<uint32_t>(data.indices.size()) - out.first;
    data.surfaces.push_back(std::move(out));
  }
  if (!reduced) return nullptr;
  auto mesh = Mesh::create(std::move(data));
  return mesh ? std::move(*mesh) : nullptr;
}

// The mesh's triangles over only the vertices they use, in the order they are first used. A software
// rasteriser shades every vertex of the range an index list spans, so a coarser list over the full arrays
// saves the shadow pass little of its skinning; a copy of its own saves it in proportion.
std::shared_ptr<Mesh> compacted(const Mesh& mesh) {
  const MeshData& in = mesh.data();
  std::vector<uint32_t> remap(in.positions.size(), UINT32_MAX), order;
  MeshData out;
  out.indices.reserve(in.indices.size());
  for (uint32_t i : in.indices) {
    if (remap[i] == UINT32_MAX) {
      remap[i] = static_cast<uint32_t>(order.size());
      order.push_back(i);
    }
    out.indices.push_back(remap[i]);
  }
  auto pick = [&order](const auto& values) {
    std::decay_t<decltype(values)> picked;
    if (values.empty()) return picked;
    picked.reserve(order.size());
    for (uint32_t i : order)
      picked.push_back(values[i]);
    return picked;
  };
  out.positions = pick(in.positions);
  out.normals = pick(in.normals);
  out.uvs = pick(in.uvs);
  out.colors = pick(in.colors);
  for (const qv::render::MeshChannel& channel : in.custom) {
    qv::render::MeshChannel copy{.name = channel.name, .components = channel.components};
    const auto width = static_cast<std::size_t>(channel.components);
    copy.values.reserve(order.size() * width);
    for (uint32_t i : order)
      copy.values.insert(copy.values.end(), channel.values.begin() + i * width,
                         channel.values.begin() + (i + 1) * width);
    out.custom.push_back(std::move(copy));
  }
  for (int s = 0; s < mesh.surface_count(); ++s)
    out.surfaces.push_back(mesh.surface(s));
  auto made = Mesh::create(std::move(out));
  return made ? std::move(*made) : nullptr;
}

void finish(Entry& entry) {
  std::shared_ptr<Mesh> base = entry.mesh.lock();
  if (!base || base->surface_count() != static_cast<int>(entry.res.size())) {
    entry.state = MeshLod::SKIP;
  } else {
    entry.lods[0] = level_mesh(*base, *entry.surf, entry.res, 1);
    entry.lods[1] = level_mesh(*base, *entry.surf, entry.res, 2);
    ++cache().built;
    entry.state = MeshLod::READY;
  }
  entry.surf.reset();
  entry.res = {};
}

qv::scene3d::Camera3D* first_camera(qv::Node& node) {
  if (auto* camera = dynamic_cast<qv::scene3d::Camera3D*>(&node)) return camera;
  for (const auto& child : node.children()) {
    if (auto* camera = first_camera(*child)) return camera;
  }
  return nullptr;
}

}  // namespace

void declare_mesh_lod_options(qv::os::OptionRegistry& options) {
  options.add({.name = "lodforce",
               .value = qv::os::OptionValue::Required,
               .value_name = "N",
               .help = "show every character at level of detail N (0 full, 1, 2 coarsest) at any distance",
               .check = [](std::string_view value) -> std::string {
                 qv::os::Args args =
                     qv::os::Args::parse(std::vector<std::string>{"--lodforce=" + std::string(value)});
                 return MeshLod::forced_level(args) >= 0 ? "" : "is not 0, 1 or 2";
               }});
}

MeshLod::MeshLod() : qv::Node("MeshLod") {}

MeshLod::~MeshLod() = default;

MeshLod* MeshLod::attach(qv::Node& model) {
  auto* lod = model.add_child(std::make_unique<MeshLod>());
  lod->_force_level = forced_level(qv::os::user_args());
  lod->collect(model);
  // A model outside the tree asks when it joins: the reductions run on the tree's pool.
  if (lod->is_inside_tree()) lod->request_all();
  return lod;
}

MeshLod* MeshLod::attach_shadow(qv::Node& model, int shadow_level) {
  auto* lod = attach(model);
  lod->_by_distance = false;
  lod->_shadow_level = std::clamp(shadow_level, 0, 2);
  return lod;
}

int MeshLod::forced_level(const qv::os::Args& args) {
  auto text = args.value("lodforce");
  if (!text) return -1;
  int level = -1;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, level);
  if (error != std::errc() || stop != end || level < 0 || level > 2) return -1;
  return level;
}

void MeshLod::set_force_level(int level) {
  _force_level = level >= 0 && level <= 2 ? level : -1;
}

int MeshLod::choose_level(int level, float distance_m) {
  int out = level;
  int steps = 0;
  while (out < 2 && distance_m > DIST[static_cast<std::size_t>(out)] + HYST * static_cast<float>(steps)) {
    ++out;
    ++steps;
  }
  while (out > 0 && distance_m < DIST[static_cast<std::size_t>(out - 1)] - HYST)
    --out;
  return out;
}

void MeshLod::collect(qv::Node& node) {
  for (const auto& child : node.children()) {
    if (child.get() == this) continue;
    if (auto* instance = dynamic_cast<qv::scene3d::MeshInstance3D*>(child.get())) {
      if (instance->mesh()) _items.push_back({qv::weak(instance), instance->mesh()});
    }
    if (!_anim) {
      if (auto* player = dynamic_cast<qv::scene3d::AnimationPlayer*>(child.get())) _anim = qv::weak(player);
    }
    collect(*child);
  }
}

void MeshLod::request(const std::shared_ptr<Mesh>& mesh) {
  Cache& c = cache();
  if (entry_of(mesh)) return;
  if (tris_of_mesh(*mesh) < MIN_TRIS) {
    Entry& small = c.entries[std::weak_ptr<Mesh>(mesh)];
    small.mesh = mesh;
    small.state = SKIP;
    return;
  }
  qv::WorkerPool& workers = pool(*tree());  // first: a new pool gives up the old one's pending entries
  Entry& entry = c.entries[std::weak_ptr<Mesh>(mesh)];
  entry.mesh = mesh;
  entry.pool_id = c.holder->id;
  auto arrays = std::make_shared<MeshData>(mesh->data());
  arrays->surfaces.clear();
  entry.surf = arrays;
  ++c.tasks;
  Entry* slot = &entry;  // entries are never erased, so the slot stays where it is
  workers.submit(
      c.owner, qv::JobPriority::Normal,
      [arrays, runs = runs_of(*mesh)] { return reduce_surfaces(*arrays, runs); },
      [slot](Reduced res) {
        slot->res = std::move(res);
        slot->task_done = true;
      });
}

qv::WorkerPool& MeshLod::pool(qv::SceneTree& tree) {
  Cache& c = cache();
  PoolHolder* holder = c.holder.get();
  if (!holder || holder->tree() != &tree) {
    // A new tree: what the old pool never finished is never reduced.
    for (auto& [key, entry] : c.entries) {
      if (entry.state == PENDING && !entry.task_done) {
        entry.state = SKIP;
        entry.surf.reset();
      }
    }
    holder = tree.root()->add_child(std::make_unique<PoolHolder>(tree, c.next_pool_id++));
    c.holder = qv::weak(holder);
  }
  return holder->pool;
}

int MeshLod::built() {
  return cache().built;
}

int MeshLod::tasks_started() {
  return cache().tasks;
}

int MeshLod::state_of(const Mesh& mesh) {
  auto& entries = cache().entries;
  for (const auto& [key, entry] : entries) {
    if (auto held = key.lock(); held.get() == &mesh) return entry.state;
  }
  return -1;
}

int64_t MeshLod::tris_of_mesh(const Mesh& mesh) {
  return mesh.data().indices.empty() ? 0 : mesh.triangle_count();
}

int MeshLod::base_tris() const {
  int64_t sum = 0;
  for (const Item& item : _items)
    sum += tris_of_mesh(*item.base);
  return static_cast<int>(sum);
}

int64_t MeshLod::tris_of(const qv::Node& node) {
  int64_t sum = 0;
  if (const auto* instance = dynamic_cast<const qv::scene3d::MeshInstance3D*>(&node)) {
    if (instance->mesh()) sum += tris_of_mesh(*instance->mesh());
  }
  for (const auto& child : node.children())
    sum += tris_of(*child);
  return sum;
}

void MeshLod::request_all() {
  _requested = true;
  for (const Item& item : _items)
    request(item.base);
}

void MeshLod::enter_tree() {
  if (!_requested) request_all();
  _view.reset();
  _found_camera.reset();
  for (qv::Node* up = parent(); up; up = up->parent()) {
    if (auto* view = dynamic_cast<qv::scene3d::WorldView3D*>(up)) {
      _view = qv::weak(view);
      break;
    }
  }
}

void MeshLod::exit_tree() {
  if (auto* player = _anim.get(); player && player->update_mode() == qv::scene3d::UpdateMode::Manual)
    player->set_update_mode(qv::scene3d::UpdateMode::Frame);
}

qv::scene3d::Camera3D* MeshLod::camera() {
  qv::scene3d::WorldView3D* view = _view.get();
  if (!view) return nullptr;
  if (auto* set = view->camera()) return set;
  if (!_found_camera) {
    // NOTE: the walk runs only until a camera is found, not every frame.
    _found_camera = qv::weak(first_camera(*view));
  }
  return _found_camera.get();
}

void MeshLod::finish_one() {
  for (const Item& item : _items) {
    Entry* entry = entry_of(item.base);
    if (entry && entry->state == PENDING && entry->task_done) {
      finish(*entry);
      return;
    }
  }
}

void MeshLod::apply() {
  _applied = _level;
  _applied_pending = false;
  for (const Item& item : _items) {
    qv::scene3d::MeshInstance3D* instance = item.instance.get();
    if (!instance) continue;
    Entry* entry = entry_of(item.base);
    auto reduced = [&](int level) -> std::shared_ptr<Mesh> {
      if (level <= 0) return nullptr;
      if (entry && entry->state == READY) return entry->lods[static_cast<std::size_t>(level - 1)];
      if (entry && entry->state == PENDING) _applied_pending = true;
      return nullptr;
    };
    auto shadow_of = [&](int level) -> std::shared_ptr<Mesh> {
      std::shared_ptr<Mesh> lod = reduced(level);
      if (!lod) return nullptr;
      std::shared_ptr<Mesh>& own = entry->shadows[static_cast<std::size_t>(level - 1)];
      if (!own) own = compacted(*lod);
      return own;
    };
    std::shared_ptr<Mesh> wanted = reduced(_level);
    if (!wanted) wanted = item.base;
    if (instance->mesh() != wanted) instance->set_mesh(std::move(wanted));
    // Set after the mesh, which drops it; none where the picture already shows that level or a coarser one.
    std::shared_ptr<Mesh> shadow = _shadow_level > _level ? shadow_of(_shadow_level) : nullptr;
    if (instance->shadow_mesh() != shadow) instance->set_shadow_mesh(std::move(shadow));
  }
}

void MeshLod::set_thins_animation(bool on) {
  _thins_animation = on;
}

void MeshLod::thin_animation(double dt_s) {
  qv::scene3d::AnimationPlayer* player = _anim.get();
  if (!player) return;
  if (_level == 0 || !_thins_animation) {
    if (player->update_mode() == qv::scene3d::UpdateMode::Manual)
      player->set_update_mode(qv::scene3d::UpdateMode::Frame);
    _anim_gathered_s = 0.0;
    return;
  }
  player->set_update_mode(qv::scene3d::UpdateMode::Manual);
  _anim_gathered_s += dt_s;
  if (_anim_gathered_s >= ANIM_STEP[static_cast<std::size_t>(_level)]) {
    player->advance(_anim_gathered_s);
    _anim_gathered_s = 0.0;
  }
}

void MeshLod::process(double dt_s) {
  if (!_enabled) return;
  finish_one();
  int wanted = _level;
  if (_force_level >= 0) {
    wanted = _force_level;
  } else if (!_by_distance) {
    wanted = 0;
  } else if (auto* camera = this->camera(); camera) {
    if (auto* model = dynamic_cast<qv::scene3d::Node3D*>(parent())) {
      const float d = glm::length(camera->global_position() - model->global_position());
      wanted = choose_level(_level, d);
    }
  }
  if (wanted != _level) {
    _level = wanted;
    apply();
  } else if (_applied != _level || _applied_pending) {
    apply();
  }
  thin_animation(dt_s);
}

}  // namespace qavrin

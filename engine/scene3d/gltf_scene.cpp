/*
 * Turns a parsed glTF document into a tree of scene nodes with meshes, materials, skeletons and an
 * animation player. Builder first sorts the joints into skeleton groups, then walks the node tree,
 * then places the skinned meshes it had put off, and adds animations last, because their track
 * paths need the finished tree. Meshes, materials and textures are made on first use and kept by
 * file index, so nodes that refer to the same one share it. The tables in the result are indexed
 * by file node and tie the steps together: the walk fills them, and skin binds and animation
 * tracks read them. Failures travel up as error results, and exceptions are turned into such
 * results at the entry point.
 */
#include "engine/scene3d/gltf_scene.h"

#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/srgb.h"
#include "engine/render/texture.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/bone_attachment3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/skin.h"

namespace qv::scene3d {

namespace {

// glTF stores sampler settings as OpenGL enum values; these are the ones texture() tells apart.
constexpr int GL_NEAREST = 9728;
constexpr int GL_LINEAR = 9729;
constexpr int GL_CLAMP_TO_EDGE = 33071;

// Gives a file node's transform relative to its parent. A full matrix takes precedence over
// separate translation, rotation and scale, and a part the file leaves out keeps the default of
// Trs.
Trs local_trs(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    glm::mat4 m;
    // Both glTF and glm store matrices column by column, so the 16 values copy across in order.
    for (int i = 0; i < 16; ++i)
      glm::value_ptr(m)[i] = static_cast<float>(node.matrix[static_cast<std::size_t>(i)]);
    return Trs::from_matrix(m);
  }
  Trs t;
  if (node.translation.size() == 3)
    t.position = {float(node.translation[0]), float(node.translation[1]), float(node.translation[2])};
  // The file orders a quaternion x, y, z, w, while this glm constructor takes w first. Normalizing
  // removes the rounding left by the file.
  if (node.rotation.size() == 4)
    t.rotation = glm::normalize(glm::quat(float(node.rotation[3]), float(node.rotation[0]),
                                          float(node.rotation[1]), float(node.rotation[2])));
  if (node.scale.size() == 3) t.scale = {float(node.scale[0]), float(node.scale[1]), float(node.scale[2])};
  return t;
}

// Appends floats read as whole vectors of their width (glm's vectors are their floats, packed).
template <class Vec>
void append_as(std::vector<Vec>& into, const std::vector<float>& floats) {
  // The memcpy below is right only while a vector is exactly its floats; a padded or aligned
  // vector type must stop the build here.
  static_assert(sizeof(Vec) == Vec::length() * sizeof(float));
  const std::size_t first = into.size();
  // The division drops an incomplete last vector: 7 floats read as vec3 add 2 vectors, and 6
  // floats are copied.
  into.resize(first + floats.size() / Vec::length());
  if (!floats.empty())
    std::memcpy(static_cast<void*>(into.data() + first), floats.data(), (into.size() - first) * sizeof(Vec));
}

// Unnamed nodes are called after their file index, such as "Node4", so that they can still be told
// apart in a path.
std::string node_name(const tinygltf::Node& node, std::size_t index) {
  return node.name.empty() ? fmt::format("Node{}", index) : node.name;
}

// The path of `node` from `root` as an animation player at the root resolves it.
std::string path_from(const Node* root, const Node* node) {
  // Collected from the node upwards and therefore joined in reverse. The root's own name stays
  // out: a node Skeleton under Hips under the root gives "Hips/Skeleton", and the root itself
  // gives ".".
  std::vector<const std::string*> names;
  for (const Node* at = node; at && at != root; at = at->parent())
    names.push_back(&at->name());
  if (names.empty()) return ".";
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += **it;
  }
  return out;
}

// Holds the state of one import. It serves for a single build() call, which moves the result out
// of it.
class Builder {
 public:
  // The order of the members matters here: _m refers into the document, so _doc must be set first
  // and must outlive it. The parameter is already moved from when _m is set, which is why _m goes
  // through _doc.
  Builder(std::shared_ptr<const io::GltfDocument> doc, const GltfImportOptions& options)
      : _doc(std::move(doc)), _m(_doc->model()), _options(options) {}

  Result<GltfScene> build();

 private:
  // One skeleton in the making: the joints of one or more skins, plus the nodes that link them.
  // The skeleton pointer is null until make_skeleton runs, and the tree owns the nodes pointed to.
  struct Group {
    std::vector<int> bones;  // file nodes, in bone order
    Skeleton3D* skeleton = nullptr;
    std::map<int, BoneAttachment3D*> attachments;  // by bone index
  };

  void find_skeletons();
  Result<void> visit(int root, Node* parent);
  Result<Node3D*> make_node(int index, Node* parent);
  Result<void> make_skeleton(int group, Node* parent);
  Result<std::shared_ptr<render::Mesh>> mesh(int index);
  Result<std::shared_ptr<render::ShaderMaterial>> material(int index);
  Result<std::shared_ptr<render::Texture>> texture(int index);
  Result<void> add_animations();
  glm::mat4 file_global(int node) const;

  std::shared_ptr<const io::GltfDocument> _doc;
  const tinygltf::Model& _m;
  GltfImportOptions _options;
  GltfScene _out;
  std::vector<int> _group_of;  // by file node: the skeleton group of a joint, else -1
  std::vector<Group> _groups;
  // By skin index: the group its joints went into. Several skins may name the same group.
  std::vector<int> _skin_group;
  std::vector<std::pair<int, Node*>> _deferred;  // skinned mesh nodes, placed once every skeleton exists
  // These caches are keyed by file index and receive an entry only once the object was made
  // without an error.
  std::map<int, std::shared_ptr<render::Mesh>> _meshes;
  std::map<int, std::shared_ptr<render::ShaderMaterial>> _materials;
  std::map<int, std::shared_ptr<render::Texture>> _textures;
  std::shared_ptr<render::ShaderMaterial> _default_material;
};

// Multiplies the local transforms from the node up to its topmost ancestor, each parent on the
// left. It works from the file alone, so it also serves for nodes that have no scene node yet.
glm::mat4 Builder::file_global(int node) const {
  glm::mat4 m(1.0f);
  for (int at = node; at >= 0; at = _doc->node_parents()[static_cast<std::size_t>(at)])
    m = local_trs(_m.nodes[static_cast<std::size_t>(at)]).matrix() * m;
  return m;
}

// Sorts the joints of the file's skins into groups, one per skeleton, by merging skins that have a
// joint in common. With skin 0 using nodes 1 and 2 and skin 1 using nodes 2 and 3, node 2 joins
// the skins, and a single group gets the bones 1, 2, 3.
void Builder::find_skeletons() {
  const std::size_t n = _m.nodes.size();
  // Skins that share a joint share a skeleton.
  std::vector<int> owner(n, -1);
  std::vector<int> root(_m.skins.size());
  std::iota(root.begin(), root.end(), 0);
  // Follows the links to the skin that stands for the merged set, which is the one that points to
  // itself. The walk ends because merging redirects only such representatives, and only to another
  // one or to themselves.
  const auto find = [&](int s) {
    while (root[static_cast<std::size_t>(s)] != s)
      s = root[static_cast<std::size_t>(s)];
    return s;
  };
  for (std::size_t s = 0; s < _m.skins.size(); ++s)
    for (int joint : _m.skins[s].joints) {
      // Remembers the first skin that listed the joint; a later skin that lists it too is merged
      // with that one.
      int& o = owner[static_cast<std::size_t>(joint)];
      if (o < 0) {
        o = static_cast<int>(s);
      } else {
        root[static_cast<std::size_t>(find(static_cast<int>(s)))] = find(o);
      }
    }
  _group_of.assign(n, -1);
  _skin_group.assign(_m.skins.size(), -1);
  std::map<int, int> group_of_root;
  for (std::size_t s = 0; s < _m.skins.size(); ++s) {
    const int r = find(static_cast<int>(s));
    // The number for a new group is the size of _groups before it grows, which makes it the index
    // of the element added on the next line. For a set already seen, emplace keeps the old number.
    auto [it, fresh] = group_of_root.emplace(r, static_cast<int>(_groups.size()));
    if (fresh) _groups.emplace_back();
    const int g = it->second;
    _skin_group[s] = g;
    for (int joint : _m.skins[s].joints) {
      // A joint shared by merged skins is met more than once but must become one bone.
      if (_group_of[static_cast<std::size_t>(joint)] >= 0) continue;
      _group_of[static_cast<std::size_t>(joint)] = g;
      _groups[static_cast<std::size_t>(g)].bones.push_back(joint);
    }
  }
  // Nodes between two joints of a group are bones too, or the chain would break there.
  for (std::size_t g = 0; g < _groups.size(); ++g) {
    // A copy, because the loop below appends to the group's own list while these joints are being
    // walked.
    const std::vector<int> joints = _groups[g].bones;
    for (int joint : joints) {
      std::vector<int> between;
      int at = _doc->node_parents()[static_cast<std::size_t>(joint)];
      // Climbs to the nearest ancestor in the same group. For a chain 2, 3, 4, 5 with joints 2 and
      // 5, the walk from 5 collects 4 and 3 and stops at 2, and both become bones.
      while (at >= 0 && _group_of[static_cast<std::size_t>(at)] != static_cast<int>(g)) {
        between.push_back(at);
        at = _doc->node_parents()[static_cast<std::size_t>(at)];
      }
      // No ancestor belongs to the group, so this joint is a top bone and the nodes above it stay
      // ordinary nodes.
      if (at < 0) continue;
      // A node that already belongs to another skeleton stays there.
      for (int b : between)
        if (_group_of[static_cast<std::size_t>(b)] < 0) {
          _group_of[static_cast<std::size_t>(b)] = static_cast<int>(g);
          _groups[g].bones.push_back(b);
        }
    }
  }
}

// Creates the skeleton under the given parent and records, for each bone's file node, the skeleton
// and bone index. make_node needs these for skin binds and add_animations for track paths, so both
// must come later.
Result<void> Builder::make_skeleton(int g, Node* parent) {
  Group& group = _groups[static_cast<std::size_t>(g)];
  auto* skeleton = parent->add_child(std::make_unique<Skeleton3D>("Skeleton"));
  group.skeleton = skeleton;
  const glm::mat4 parent_inverse = [&] {
    // The skeleton sits where its first top bone's parent was; bones are in its space.
    if (group.bones.empty()) return glm::mat4(1.0f);  // a skin without joints: an empty skeleton
    const int top_parent = _doc->node_parents()[static_cast<std::size_t>(group.bones.front())];
    return top_parent >= 0 ? glm::inverse(file_global(top_parent)) : glm::mat4(1.0f);
  }();
  std::map<int, int> bone_of;
  // Bones are added in a pass of their own before parents are set, because a parent can stand
  // later in the list than its child: the linking nodes were appended after the joints.
  for (int node : group.bones) {
    const auto& n = _m.nodes[static_cast<std::size_t>(node)];
    bone_of[node] = skeleton->add_bone(n.name, local_trs(n));
  }
  for (int node : group.bones) {
    const int bone = bone_of[node];
    const int parent_node = _doc->node_parents()[static_cast<std::size_t>(node)];
    // A bone with its file parent in the group keeps its local rest transform. One without has no
    // bone parent to supply the transforms above it, so its rest is worked out from its place in
    // the whole file.
    if (parent_node >= 0 && _group_of[static_cast<std::size_t>(parent_node)] == g) {
      if (auto ok = skeleton->set_bone_parent(bone, bone_of[parent_node]); !ok) return ok;
    } else {
      skeleton->set_bone_rest(bone, Trs::from_matrix(parent_inverse * file_global(node)));
    }
    _out.bone_skeletons[static_cast<std::size_t>(node)] = skeleton;
    _out.bones[static_cast<std::size_t>(node)] = bone;
  }
  skeleton->reset_pose();
  return {};
}

// Makes the scene node for a file node that is not a bone, with its mesh and skin if it has them.
// For a skinned mesh, visit() has made sure that the skeleton exists, since the bone indices are
// read from the table it filled.
Result<Node3D*> Builder::make_node(int index, Node* parent) {
  const tinygltf::Node& n = _m.nodes[static_cast<std::size_t>(index)];
  std::unique_ptr<Node3D> node;
  if (n.mesh >= 0) {
    auto instance = std::make_unique<MeshInstance3D>(node_name(n, static_cast<std::size_t>(index)));
    auto m = mesh(n.mesh);
    if (!m) return std::unexpected(m.error());
    instance->set_mesh(*m);
    if (n.skin >= 0) {
      const tinygltf::Skin& s = _m.skins[static_cast<std::size_t>(n.skin)];
      // The joint numbers stored in the vertices count within this skin's joint list, so they are
      // checked against its length before the two are combined.
      if (auto fits =
              render::check_skin_influences((*m)->skin_influences(), static_cast<int>(s.joints.size()));
          !fits)
        return std::unexpected(fits.error());
      auto skin = std::make_shared<Skin>();
      std::vector<float> inverse;
      if (s.inverseBindMatrices >= 0) {
        auto read = _doc->read_floats(s.inverseBindMatrices);
        if (!read) return std::unexpected(read.error());
        inverse = std::move(*read);
      }
      // Binds keep the order of the file's joint list, because vertices refer to positions in that
      // list. The bone index may differ from j, above all where several skins share a skeleton.
      for (std::size_t j = 0; j < s.joints.size(); ++j) {
        SkinBind bind{.bone = _out.bones[static_cast<std::size_t>(s.joints[j])]};
        if (!inverse.empty()) bind.inverse_bind = glm::make_mat4(&inverse[j * 16]);
        skin->binds.push_back(bind);
      }
      instance->set_skin(std::move(skin));
    }
    node = std::move(instance);
  } else {
    node = std::make_unique<Node3D>(node_name(n, static_cast<std::size_t>(index)));
  }
  const Trs t = local_trs(n);
  node->set_position(t.position);
  node->set_rotation(t.rotation);
  node->set_scale(t.scale);
  Node3D* made = parent->add_child(std::move(node));
  _out.nodes[static_cast<std::size_t>(index)] = made;
  return made;
}

// Places a file node and what lies below it. Bones become part of a skeleton instead of nodes,
// skinned meshes may be put off, and the rest goes through make_node.
Result<void> Builder::visit(int start, Node* start_parent) {
  // Depth first with a stack of its own: the file decides how deep the nodes go.
  std::vector<std::pair<int, Node*>> stack{{start, start_parent}};
  while (!stack.empty()) {
    auto [index, parent] = stack.back();
    stack.pop_back();
    const tinygltf::Node& n = _m.nodes[static_cast<std::size_t>(index)];
    Node* children_parent = nullptr;
    const int g = _group_of[static_cast<std::size_t>(index)];
    if (g >= 0) {
      Group& group = _groups[static_cast<std::size_t>(g)];
      // The first bone reached decides where the skeleton hangs; the group's other bones are added
      // in the same call and find it ready when the walk gets to them.
      if (!group.skeleton)
        if (auto ok = make_skeleton(g, parent); !ok) return ok;
      // What hangs from a bone hangs from an attachment that follows it.
      const int bone = _out.bones[static_cast<std::size_t>(index)];
      // A child outside the group, such as a hat on a head bone, cannot hang from a bone directly.
      // One attachment serves all such children of the bone, and bones without them get none.
      bool has_other_children = false;
      for (int child : n.children)
        has_other_children = has_other_children || _group_of[static_cast<std::size_t>(child)] != g;
      if (has_other_children && !group.attachments.contains(bone)) {
        auto* attachment =
            group.skeleton->add_child(std::make_unique<BoneAttachment3D>(fmt::format("Attach_{}", n.name)));
        attachment->set_bone_name(n.name);
        group.attachments[bone] = attachment;
      }
      // Pushed in reverse, since the stack hands back the last entry first; the children are thus
      // visited in the file's order.
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) {
        const bool bone_child = _group_of[static_cast<std::size_t>(*it)] == g;
        stack.push_back({*it, bone_child ? group.skeleton : static_cast<Node*>(group.attachments[bone])});
      }
      continue;
    }
    // A skinned mesh belongs directly under its skeleton, which may not exist yet. build() visits
    // it again with the skeleton as parent, and then this test lets it through. Its children are
    // not pushed now, so they wait with it.
    if (n.mesh >= 0 && n.skin >= 0 &&
        parent != _groups[static_cast<std::size_t>(_skin_group[static_cast<std::size_t>(n.skin)])].skeleton) {
      _deferred.push_back({index, parent});
      continue;
    }
    auto made = make_node(index, parent);
    if (!made) return std::unexpected(made.error());
    children_parent = *made;
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it)
      stack.push_back({*it, children_parent});
  }
  return {};
}

// Joins the triangle primitives of a file mesh into one vertex and index list, with one surface
// per primitive. The result is cached, so nodes that use the same file mesh share it.
Result<std::shared_ptr<render::Mesh>> Builder::mesh(int index) {
  if (auto it = _meshes.find(index); it != _meshes.end()) return it->second;
  const tinygltf::Mesh& gm = _m.meshes[static_cast<std::size_t>(index)];
  render::MeshData data;
  // Set if at least one primitive has the channel. The merged mesh has one array per channel, so
  // the other primitives must then supply values as well.
  struct Channels {
    bool normals = false, uvs = false, colors = false, skin = false;
  } has;
  for (std::size_t p = 0; p < gm.primitives.size(); ++p) {
    const auto& a = gm.primitives[p].attributes;
    has.normals |= a.contains("NORMAL");
    has.uvs |= a.contains("TEXCOORD_0");
    has.colors |= a.contains("COLOR_0");
    has.skin |= a.contains("JOINTS_0");
  }
  render::MeshChannel joints{.name = render::JOINTS_CHANNEL, .components = 4};
  render::MeshChannel weights{.name = render::WEIGHTS_CHANNEL, .components = 4};
  // Appends one attribute of a primitive, or filler if it lacks that attribute, to keep the
  // channel in step with the positions. If a first primitive of 4 vertices has no UVs, 8 zeros go
  // in, and the next primitive's UVs start at vertex 4 as they should.
  const auto read = [&](int mi, int pi, const char* name, int width, std::vector<float>& into,
                        std::size_t vertices, float fill_first, float fill_rest) -> Result<void> {
    const int accessor = _doc->attribute_accessor(mi, pi, name);
    if (accessor < 0) {
      for (std::size_t v = 0; v < vertices; ++v)
        for (int c = 0; c < width; ++c)
          into.push_back(c == 0 ? fill_first : fill_rest);
      return {};
    }
    auto layout = _doc->accessor_layout(accessor);
    if (!layout) return std::unexpected(layout.error());
    // Vertex colours may come as RGB; they are widened with an alpha of 1. Other differences in
    // width are an error, because they would shift the values of the vertices that follow.
    const bool rgb_for_rgba = width == 4 && layout->components == 3 && std::string_view(name) == "COLOR_0";
    if (layout->components != width && !rgb_for_rgba)
      return fail(fmt::format("gltf: mesh {} primitive {} has a {} of {} components, not {}", mi, pi, name,
                              layout->components, width));
    auto values = _doc->read_floats(accessor);
    if (!values) return std::unexpected(values.error());
    if (rgb_for_rgba) {
      for (std::size_t v = 0; v + 2 < values->size(); v += 3)
        into.insert(into.end(), {(*values)[v], (*values)[v + 1], (*values)[v + 2], 1.0f});
    } else {
      into.insert(into.end(), values->begin(), values->end());
    }
    return {};
  };
  for (std::size_t p = 0; p < gm.primitives.size(); ++p) {
    const tinygltf::Primitive& prim = gm.primitives[p];
    // An unset mode is -1 in tinygltf, and triangles are glTF's default. Skipping happens before
    // anything is appended, so a skipped primitive leaves no vertices behind.
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) continue;  // points and lines are not drawn
    const int mi = index, pi = static_cast<int>(p);
    auto positions = _doc->read_floats(_doc->attribute_accessor(mi, pi, "POSITION"));
    if (!positions) return std::unexpected(positions.error());
    // Taken before the positions are appended: the primitive's own indices start at 0 and are
    // shifted by this much. After a primitive of 4 vertices, index 0 of the next one becomes 4.
    const std::size_t first_vertex = data.positions.size();
    const std::size_t vertices = positions->size() / 3;
    append_as<glm::vec3>(data.positions, *positions);
    std::vector<float> scratch;
    if (has.normals) {
      if (auto ok = read(mi, pi, "NORMAL", 3, scratch, vertices, 0.0f, 0.0f); !ok)
        return std::unexpected(ok.error());
      append_as<glm::vec3>(data.normals, scratch);
      scratch.clear();
    }
    if (has.uvs) {
      if (auto ok = read(mi, pi, "TEXCOORD_0", 2, scratch, vertices, 0.0f, 0.0f); !ok)
        return std::unexpected(ok.error());
      append_as<glm::vec2>(data.uvs, scratch);
      scratch.clear();
    }
    if (has.colors) {
      if (auto ok = read(mi, pi, "COLOR_0", 4, scratch, vertices, 1.0f, 1.0f); !ok)
        return std::unexpected(ok.error());
      append_as<glm::vec4>(data.colors, scratch);
      scratch.clear();
    }
    // The filler for a primitive without skin data is joint 0 in all four places with weights 1,
    // 0, 0, 0. Its vertices follow the skin's first joint fully instead of having no weight at
    // all.
    if (has.skin) {
      if (auto ok = read(mi, pi, "JOINTS_0", 4, joints.values, vertices, 0.0f, 0.0f); !ok)
        return std::unexpected(ok.error());
      if (auto ok = read(mi, pi, "WEIGHTS_0", 4, weights.values, vertices, 1.0f, 0.0f); !ok)
        return std::unexpected(ok.error());
    }
    auto indices = _doc->read_indices(mi, pi);
    if (!indices) return std::unexpected(indices.error());
    if (indices->size() % 3 != 0)
      return fail(fmt::format("gltf: mesh {} primitive {} has {} corners, not whole triangles", mi, pi,
                              indices->size()));
    // Where this surface starts in the joint index list; like first_vertex it must be read before
    // the list grows.
    const auto first = static_cast<uint32_t>(data.indices.size());
    for (uint32_t i : *indices)
      data.indices.push_back(static_cast<uint32_t>(first_vertex + i));
    auto mat = material(prim.material);
    if (!mat) return std::unexpected(mat.error());
    // The file's COLOR_0 multiplies the base colour, as linear values.
    std::shared_ptr<render::ShaderMaterial> surface_material = *mat;
    if (prim.attributes.contains("COLOR_0")) {
      // The flag goes on a copy, because the cached material may also serve primitives without
      // vertex colours, which have to keep their look.
      if (const auto* standard = dynamic_cast<const render::StandardMaterial*>(surface_material.get())) {
        auto coloured = standard->copy_standard();
        coloured->set_vertex_color(render::VertexColor::AsAlbedo);
        surface_material = std::move(coloured);
      }
    }
    // Named after the primitive's number in the file. If primitive 0 holds points and is skipped,
    // the first surface is therefore called "1".
    data.surfaces.push_back({.name = fmt::format("{}", p),
                             .first = first,
                             .count = static_cast<uint32_t>(indices->size()),
                             .material = std::move(surface_material)});
  }
  // Indices are 32 bits wide and could not address more vertices than this.
  if (data.positions.size() > std::numeric_limits<uint32_t>::max())
    return fail("gltf: a mesh with too many vertices");
  if (has.skin) {
    data.custom.push_back(std::move(joints));
    data.custom.push_back(std::move(weights));
  }
  auto made = render::Mesh::create(std::move(data));
  if (!made) return fail(fmt::format("gltf: mesh {}: {}", index, made.error().message));
  _meshes[index] = *made;
  return *made;
}

// Decodes the image behind a file texture and applies its sampler settings. A texture without a
// source gives a null pointer, which callers take as having no texture rather than as an error.
Result<std::shared_ptr<render::Texture>> Builder::texture(int index) {
  if (auto it = _textures.find(index); it != _textures.end()) return it->second;
  const tinygltf::Texture& t = _m.textures[static_cast<std::size_t>(index)];
  if (t.source < 0) return std::shared_ptr<render::Texture>();
  const tinygltf::Image& image = _m.images[static_cast<std::size_t>(t.source)];
  std::span<const uint8_t> bytes = image.image;
  // An image kept in a buffer view is read straight from the document's buffer; otherwise the
  // bytes are those tinygltf holds in the image.
  if (image.bufferView >= 0) {
    const tinygltf::BufferView& view = _m.bufferViews[static_cast<std::size_t>(image.bufferView)];
    bytes = _doc->buffer(view.buffer).subspan(view.byteOffset, view.byteLength);
  }
  auto decoded = render::decode_texture_image(bytes, _options.max_image_side);
  if (!decoded) return fail(fmt::format("gltf: image {}: {}", t.source, decoded.error().message));
  render::TextureOptions options{.filter = render::TextureFilter::Trilinear};
  if (t.sampler >= 0) {
    const tinygltf::Sampler& s = _m.samplers[static_cast<std::size_t>(t.sampler)];
    // A mipmapped minFilter has a different code and matches neither test on it, so by itself it
    // leaves the trilinear default in place.
    if (s.minFilter == GL_NEAREST || s.magFilter == GL_NEAREST)
      options.filter = render::TextureFilter::Nearest;
    if (s.minFilter == GL_LINEAR) options.filter = render::TextureFilter::Linear;
    // There is one wrap setting for both axes, so clamping is chosen only if the file asks for it
    // on both; a mixed sampler keeps the default.
    if (s.wrapS == GL_CLAMP_TO_EDGE && s.wrapT == GL_CLAMP_TO_EDGE) options.wrap = render::TextureWrap::Clamp;
  }
  auto made = render::Texture::create(std::move(*decoded), options);
  _textures[index] = made;
  return made;
}

// Translates a file material into a StandardMaterial. A negative index means that the primitive
// names no material, and such primitives share one default made on first need.
Result<std::shared_ptr<render::ShaderMaterial>> Builder::material(int index) {
  if (index < 0) {
    if (!_default_material) _default_material = std::make_shared<render::StandardMaterial>();
    return _default_material;
  }
  if (auto it = _materials.find(index); it != _materials.end()) return it->second;
  const tinygltf::Material& gm = _m.materials[static_cast<std::size_t>(index)];
  auto mat = std::make_shared<render::StandardMaterial>();
  const auto& pbr = gm.pbrMetallicRoughness;
  if (pbr.baseColorFactor.size() == 4) {
    // The file's base colour factor is linear while the albedo is set as sRGB, so it is converted
    // first; passed on as it is, it would come out too dark.
    const render::Color linear{float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                               float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3])};
    mat->set_albedo(render::linear_to_srgb(linear));
  }
  mat->set_metallic(std::clamp(float(pbr.metallicFactor), 0.0f, 1.0f));
  mat->set_roughness(std::clamp(float(pbr.roughnessFactor), 0.0f, 1.0f));
  // Keeps two outcomes apart: a slot the file leaves empty succeeds with a null pointer, while an
  // image that fails to decode is an error that ends the import.
  const auto texture_of = [&](int texture_index) -> Result<std::shared_ptr<render::Texture>> {
    if (texture_index < 0) return std::shared_ptr<render::Texture>();
    return texture(texture_index);
  };
  auto albedo = texture_of(pbr.baseColorTexture.index);
  if (!albedo) return std::unexpected(albedo.error());
  if (*albedo) mat->set_albedo_texture(*albedo);
  auto normal = texture_of(gm.normalTexture.index);
  if (!normal) return std::unexpected(normal.error());
  if (*normal) mat->set_normal_texture(*normal);
  // Our ORM map is the file's metallic-roughness map only when occlusion shares it (red is occlusion).
  if (pbr.metallicRoughnessTexture.index >= 0 &&
      gm.occlusionTexture.index == pbr.metallicRoughnessTexture.index) {
    auto orm = texture_of(pbr.metallicRoughnessTexture.index);
    if (!orm) return std::unexpected(orm.error());
    if (*orm) mat->set_orm_texture(*orm);
  }
  if (gm.alphaMode == "MASK") mat->set_alpha_scissor(std::clamp(float(gm.alphaCutoff), 0.0f, 1.0f));
  if (gm.alphaMode == "BLEND") mat->set_blend_mode(render::BlendMode::Alpha);
  if (gm.doubleSided) mat->set_cull_mode(render::CullMode::Disabled);
  // An unlit material shows its base colour whatever the lights (glows, beams, skies).
  if (gm.extensions.contains("KHR_materials_unlit")) mat->set_shading(render::Shading::Unshaded);
  // Stored after the textures have loaded, so a material that failed halfway is not found in the
  // cache.
  _materials[index] = mat;
  return std::shared_ptr<render::ShaderMaterial>(mat);
}

// Turns the file's animations into clips of one player under the root. It has to run after the
// nodes and skeletons are placed, since track paths are built by walking up the finished tree. A
// file without animations gets no player.
Result<void> Builder::add_animations() {
  if (_m.animations.empty()) return {};
  AnimationLibrary library;
  for (std::size_t ai = 0; ai < _m.animations.size(); ++ai) {
    const tinygltf::Animation& ga = _m.animations[ai];
    Animation clip;
    float length = 0.0f;
    for (const tinygltf::AnimationChannel& c : ga.channels) {
      // Channels without a target node and those for morph target weights have no track kind here
      // and are passed over.
      if (c.target_node < 0 || c.target_path == "weights") continue;
      const auto node = static_cast<std::size_t>(c.target_node);
      std::string path;
      // Bones have no scene node, so their track names the skeleton and then the bone:
      // "Skeleton:Head" for a skeleton directly under the root. Other targets are addressed by
      // their node path.
      if (Skeleton3D* skeleton = _out.bone_skeletons[node].get()) {
        path = path_from(_out.root.get(), skeleton) + ":" + _m.nodes[node].name;
      } else if (Node* target = _out.nodes[node].get()) {
        path = path_from(_out.root.get(), target);
      } else {
        continue;  // a node the scene left out
      }
      const TrackKind kind = c.target_path == "rotation" ? TrackKind::Rotation
                             : c.target_path == "scale"  ? TrackKind::Scale
                                                         : TrackKind::Position;
      const tinygltf::AnimationSampler& s = ga.samplers[static_cast<std::size_t>(c.sampler)];
      auto times = _doc->read_floats(s.input);
      auto values = _doc->read_floats(s.output);
      if (!times || !values) return fail(fmt::format("gltf: animation {} cannot be read", ai));
      Track& track = clip.add_track(kind, path);
      track.set_interpolation(s.interpolation == "STEP" ? Interpolation::Step : Interpolation::Linear);
      // Cubic samplers store three vectors per key. For a position track, key 1 covers floats 9 to
      // 17, and its value starts at (3 * 1 + 1) * 3 = 12, just after the in-tangent.
      const bool cubic = s.interpolation == "CUBICSPLINE";
      const std::size_t width = kind == TrackKind::Rotation ? 4 : 3;
      for (std::size_t k = 0; k < times->size(); ++k) {
        // A cubic key holds an in-tangent, the value and an out-tangent; the value is played linearly.
        const float* v = values->data() + (cubic ? 3 * k + 1 : k) * width;
        if (kind == TrackKind::Rotation) {
          track.add_key((*times)[k], glm::quat(v[3], v[0], v[1], v[2]));
        } else {
          track.add_key((*times)[k], glm::vec3(v[0], v[1], v[2]));
        }
        // The clip lasts until the latest key among its tracks, so shorter tracks do not cut it
        // off.
        length = std::max(length, (*times)[k]);
      }
    }
    clip.set_length_s(length);
    const std::string name = ga.name.empty() ? fmt::format("Animation{}", ai) : ga.name;
    // A second clip of one name is left out: the first keeps it, as with bones.
    (void)library.add_animation(name, std::move(clip));
  }
  auto* player = _out.root->add_child(std::make_unique<AnimationPlayer>("AnimationPlayer"));
  return player->add_clip_set("", std::move(library));
}

// Runs the steps in the order they depend on one another and moves the result out at the end.
Result<GltfScene> Builder::build() {
  const std::size_t n = _m.nodes.size();
  _out.document = _doc;
  // Null and -1 mark file nodes that the walk does not place. add_animations relies on this to
  // drop channels aimed at nodes outside the scene.
  _out.nodes.assign(n, nullptr);
  _out.bone_skeletons.assign(n, nullptr);
  _out.bones.assign(n, -1);
  // Takes the file's default scene, else its first. A file without scenes gives -1, and then the
  // nodes without a parent become the roots.
  int scene = _m.defaultScene >= 0 ? _m.defaultScene : (_m.scenes.empty() ? -1 : 0);
  std::vector<int> roots;
  if (scene >= 0) {
    roots = _m.scenes[static_cast<std::size_t>(scene)].nodes;
  } else {
    for (std::size_t i = 0; i < n; ++i)
      if (_doc->node_parents()[i] < 0) roots.push_back(static_cast<int>(i));
  }
  const std::string scene_name = scene >= 0 && !_m.scenes[static_cast<std::size_t>(scene)].name.empty()
                                     ? _m.scenes[static_cast<std::size_t>(scene)].name
                                     : "Scene";
  _out.root = std::make_unique<Node3D>(scene_name);
  // Must come before the walk, because visit() looks up the group of each node it meets.
  find_skeletons();
  for (int root : roots)
    if (auto ok = visit(root, _out.root.get()); !ok) return std::unexpected(ok.error());
  // Skinned meshes join their skeleton last, in the file's order; a skeleton none of the scene's nodes
  // placed sits at the root.
  for (std::size_t d = 0; d < _deferred.size(); ++d) {
    const int index = _deferred[d].first;
    const int g = _skin_group[static_cast<std::size_t>(_m.nodes[static_cast<std::size_t>(index)].skin)];
    Group& group = _groups[static_cast<std::size_t>(g)];
    if (!group.skeleton)
      if (auto ok = make_skeleton(g, _out.root.get()); !ok) return std::unexpected(ok.error());
    if (auto ok = visit(index, group.skeleton); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = add_animations(); !ok) return std::unexpected(ok.error());
  // A member is not moved implicitly on return, so the move is spelled out; the nodes are held by
  // unique ownership.
  return std::move(_out);
}

}  // namespace

// The boundary for exceptions: what the builder, the containers or the formatting throw reaches
// the caller as an error result. A null document is refused first, because the Builder constructor
// already dereferences it.
Result<GltfScene> build_gltf_scene(std::shared_ptr<const io::GltfDocument> document,
                                   const GltfImportOptions& options) {
  if (!document) return fail("gltf: no document");
  try {
    Builder builder(std::move(document), options);
    return builder.build();
  } catch (const std::bad_alloc&) {
    return fail("gltf: out of memory while building the scene");
  } catch (const std::exception& e) {
    return fail(fmt::format("gltf: the scene cannot be built ({})", e.what()));
  }
}

// Parses the bytes under the given limits, then builds the scene. The document moves into shared
// ownership because the finished scene keeps a reference to it beyond this call.
Result<GltfScene> import_gltf(std::span<const uint8_t> bytes, const GltfImportOptions& options) {
  auto doc = io::GltfDocument::parse(bytes, options.limits);
  if (!doc) return std::unexpected(doc.error());
  return build_gltf_scene(std::make_shared<const io::GltfDocument>(std::move(*doc)), options);
}

}  // namespace qv::scene3d

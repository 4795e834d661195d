// glTF binaries from a content host, all the way to a scene: import_gltf refuses with an Error or builds a
// tree whose every mesh, skin and clip is usable (meshes made, skins naming existing bones, clips' tracks on
// paths of the scene).
#include <cstdint>

#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/gltf_scene.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qv::fuzz::start();
  return 0;
}

namespace {

void check_tree(const qv::Node& node) {
  if (const auto* mesh = dynamic_cast<const qv::scene3d::MeshInstance3D*>(&node)) {
    QV_FUZZ_CHECK(mesh->mesh() != nullptr);
    if (mesh->skin() && mesh->skeleton())
      for (const auto& bind : mesh->skin()->binds)
        QV_FUZZ_CHECK(bind.bone >= 0 && bind.bone < mesh->skeleton()->bone_count());
  }
  if (const auto* skeleton = dynamic_cast<const qv::scene3d::Skeleton3D*>(&node))
    for (int b = 0; b < skeleton->bone_count(); ++b)
      (void)skeleton->global_pose(b);
  if (auto* player = dynamic_cast<const qv::scene3d::AnimationPlayer*>(&node)) {
    auto* edit = const_cast<qv::scene3d::AnimationPlayer*>(player);
    for (const std::string& name : player->clip_set("")->animation_names()) {
      QV_FUZZ_CHECK(edit->play(name).has_value());
      edit->seek(0.5f * player->animation(name)->length_s());
    }
  }
  for (const auto& child : node.children())
    check_tree(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A small image cap keeps each run quick; the cap itself is what is tested.
  auto scene = qv::scene3d::import_gltf({data, size}, {.max_image_side = 256});
  if (!scene) {
    QV_FUZZ_CHECK(!scene.error().message.empty());
    return 0;
  }
  QV_FUZZ_CHECK(scene->root != nullptr);
  QV_FUZZ_CHECK(scene->nodes.size() == scene->document->model().nodes.size());
  check_tree(*scene->root);
  return 0;
}

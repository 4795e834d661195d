// LavaView: the animated lava plane of a lava level, with the noise textures its shader samples and a quality
// level (0 plainest to 2 richest) compiled into every lava material as the line "#define LAVA_Q <q>".
//
// Further lava materials (the crater pool's) can be registered so that they share its textures and follow its
// quality. Unless the quality was forced with "--lavaq=", it lowers the quality by itself on a slow device:
// after a warm-up of WARMUP_S it measures windows of WINDOW_S, and a window whose median frame is slower than
// SLOW_MS drops the quality by one (it never rises again), rebuilding every registered material and firing
// quality_changed.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/signal.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "engine/scene3d/node3d.h"

namespace qv::os {
class OptionRegistry;
}

namespace qavrin {

class LavaView : public qv::scene3d::Node3D {
 public:
  static constexpr std::string_view SHADER = "kit/shaders/lava.glsl";
  static constexpr float SLOW_MS = 28.0f;
  static constexpr float WINDOW_S = 2.0f;
  static constexpr float WARMUP_S = 3.0f;
  static constexpr int MAX_QUALITY = 2;

  struct Textures {
    std::shared_ptr<qv::render::Texture> cells;  // "u_cells": cellular, second minus nearest, seed 7
    std::shared_ptr<qv::render::Texture> heat;   // "u_heat": simplex, 3 octaves, seed 11
  };
  using Params = std::vector<std::pair<std::string, qv::render::ShaderParam>>;

  LavaView();

  // The quality to start at: "--lavaq=N" clamped to 0..2 (a value that does not parse counts as 0), else 1
  // on the phone and web builds and 2 elsewhere.
  static int start_quality();
  // Whether "--lavaq=" forces the quality (which then never adapts).
  static bool quality_forced();
  // The two seamless 256 x 256 noise textures, new ones each call over noise made once per process.
  static Textures make_textures();
  // The define line a lava shader is compiled with at quality q.
  static std::string define_line(int q);

  // Makes a LavaView under `parent` holding the size x size plane "Lava" at height y in a new lava material
  // (each of `params` set on it as a further parameter), casting no shadow. Fails, adding nothing, when the
  // lava shader cannot be read.
  static qv::Result<LavaView*> build(qv::Node& parent, float size, float y, const Params& params = {});

  // Registers a lava material: sets both textures on it (made at the first registration), keeps its
  // unprefixed shader once and compiles it at the current quality.
  void add_material(const std::shared_ptr<qv::render::ShaderMaterial>& material);
  // Later quality changes pass it by.
  void remove_material(const qv::render::ShaderMaterial* material);

  // One frame of the adaptive quality (process() calls it with the frame's time).
  void adapt(double dt_s);

  qv::scene3d::MeshInstance3D* mesh_inst() const { return _mesh_inst.get(); }
  const std::shared_ptr<qv::render::ShaderMaterial>& material() const { return _material; }
  int quality() const { return _quality; }
  int min_quality = 0;
  bool adaptive = true;
  std::size_t material_count() const { return _materials.size(); }
  const Textures& textures() const { return _textures; }

  qv::Signal<int> quality_changed;

 protected:
  void process(double dt_s) override { adapt(dt_s); }

 private:
  struct Registered {
    std::weak_ptr<qv::render::ShaderMaterial> material;
    std::shared_ptr<qv::render::Shader> source;  // without the define line
  };
  void _apply(Registered& r);

  int _quality = MAX_QUALITY;
  double _warmup_s = WARMUP_S;
  double _window_s = 0;
  std::vector<float> _samples_ms;
  std::vector<Registered> _materials;
  Textures _textures;
  std::shared_ptr<qv::render::ShaderMaterial> _material;
  qv::Weak<qv::scene3d::MeshInstance3D> _mesh_inst;
};

// Declares "--lavaq=N" for the app's option registry.
void declare_lava_view_options(qv::os::OptionRegistry& options);

}  // namespace qavrin

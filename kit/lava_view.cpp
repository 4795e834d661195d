#include "kit/lava_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/core/log.h"
#include "engine/os/args.h"
#include "engine/os/features.h"
#include "engine/os/options.h"
#include "engine/render/noise_texture.h"
#include "engine/render/primitives.h"

namespace qavrin {

using qv::render::ShaderMaterial;

namespace {

std::optional<std::string> lavaq_value() {
  return qv::os::user_args().first_with_prefix("--lavaq=");
}

}  // namespace

LavaView::LavaView() : Node3D("LavaView") {}

int LavaView::start_quality() {
  if (auto text = lavaq_value()) {
    // A leading whole number counts; anything else is 0.
    int q = 0;
    const char* end = text->data() + text->size();
    if (std::from_chars(text->data(), end, q).ec != std::errc()) q = 0;
    return std::clamp(q, 0, MAX_QUALITY);
  }
  return qv::os::has_feature("mobile") || qv::os::has_feature("web") ? 1 : 2;
}

bool LavaView::quality_forced() {
  return lavaq_value().has_value();
}

std::string LavaView::define_line(int q) {
  return "#define LAVA_Q " + std::to_string(std::clamp(q, 0, MAX_QUALITY)) + "\n";
}

namespace {

struct NoiseImages {
  qv::render::TextureImage cells;
  qv::render::TextureImage heat;
};

// The noise is the same for every level and costs tens of milliseconds, so it is made once per process.
// Only the pixels are kept: a Texture belongs to the GL context it was first drawn under, and a process may
// outlive its context, so every call makes fresh textures from them.
const NoiseImages& noise_images() {
  static const NoiseImages images = [] {
    using namespace qv::render;
    const NoiseField cells({.kind = NoiseKind::Cellular,
                            .seed = 7,
                            .frequency = 0.022f,
                            .octaves = 1,
                            .cellular = CellularValue::SecondMinusNearest});
    const NoiseField heat({.kind = NoiseKind::Simplex, .seed = 11, .frequency = 0.012f, .octaves = 3});
    // The heat's ramp runs from black to white: the noise's own values, normalised.
    return NoiseImages{cells.image(), heat.image()};
  }();
  return images;
}

}  // namespace

LavaView::Textures LavaView::make_textures() {
  const NoiseImages& images = noise_images();
  Textures t;
  t.cells = qv::render::Texture::create(images.cells);
  t.heat = qv::render::Texture::create(images.heat);
  return t;
}

qv::Result<LavaView*> LavaView::build(qv::Node& parent, float size, float y, const Params& params) {
  auto shader = qv::render::Shader::load(SHADER);
  if (!shader) return std::unexpected(shader.error());
  auto view = std::make_unique<LavaView>();
  view->_quality = start_quality();
  view->adaptive = !quality_forced();
  auto material = std::make_shared<ShaderMaterial>(std::move(*shader));
  for (const auto& [name, value] : params)
    material->set_param(name, value);
  view->_material = material;
  view->add_material(material);
  auto mesh = qv::render::Mesh::create(qv::render::plane_mesh({.size = {size, size}}));
  if (!mesh) return std::unexpected(mesh.error());
  auto* plane = view->add_child(std::make_unique<qv::scene3d::MeshInstance3D>("Lava"));
  plane->set_mesh(std::move(*mesh));
  plane->set_material(material);
  plane->set_cast_shadows(qv::scene3d::CastShadows::Off);
  plane->set_position({0, y, 0});
  view->_mesh_inst = plane;
  return parent.add_child(std::move(view));
}

void LavaView::add_material(const std::shared_ptr<ShaderMaterial>& material) {
  if (!material) return;
  if (!_textures.cells) _textures = make_textures();
  material->set_param("u_cells", _textures.cells);
  material->set_param("u_heat", _textures.heat);
  // Crater lava shaders that make their own noise alone read these once a view lends them.
  material->set_param("u_lava_tex", true);
  for (Registered& r : _materials) {
    if (r.material.lock() == material) {
      _apply(r);
      return;
    }
  }
  // Keep the source without any define line, so that every rebuild starts from it.
  std::shared_ptr<qv::render::Shader> source = material->shader();
  if (source && !source->defines().empty())
    source = qv::render::Shader::from_source(source->name(), source->source());
  _materials.push_back({material, std::move(source)});
  _apply(_materials.back());
}

void LavaView::remove_material(const ShaderMaterial* material) {
  std::erase_if(_materials, [&](const Registered& r) {
    auto m = r.material.lock();
    return !m || m.get() == material;
  });
}

void LavaView::_apply(Registered& r) {
  auto m = r.material.lock();
  if (m && r.source) m->set_shader(r.source->variant(define_line(_quality)));
}

void LavaView::adapt(double dt_s) {
  if (!adaptive || _quality <= min_quality) return;
  if (_warmup_s > 0) {
    _warmup_s -= dt_s;
    return;
  }
  _samples_ms.push_back(static_cast<float>(dt_s * 1000.0));
  _window_s += dt_s;
  if (_window_s < WINDOW_S) return;
  std::sort(_samples_ms.begin(), _samples_ms.end());
  const float median = _samples_ms[_samples_ms.size() / 2];
  _samples_ms.clear();
  _window_s = 0;
  if (!(median > SLOW_MS)) return;
  --_quality;
  std::erase_if(_materials, [](const Registered& r) { return r.material.expired(); });
  for (Registered& r : _materials)
    _apply(r);
  quality_changed.emit(_quality);
  qv::log_info("lava", "מכשיר איטי (חציון {:.0f} מ\"ש): איכות הלבה יורדת לרמה {}", median, _quality);
}

void declare_lava_view_options(qv::os::OptionRegistry& options) {
  options.add({.name = "lavaq",
               .value = qv::os::OptionValue::Required,
               .value_name = "N",
               .help = "the lava's quality, 0 plainest to 2 richest, kept whatever the frame rate"});
}

}  // namespace qavrin

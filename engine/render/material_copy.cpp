#include "engine/render/material_copy.h"

namespace qv::render {

std::shared_ptr<ShaderMaterial> copy_material(const ShaderMaterial& source) {
  std::shared_ptr<ShaderMaterial> copy;
  if (const auto* standard = dynamic_cast<const StandardMaterial*>(&source)) {
    auto s = std::make_shared<StandardMaterial>();
    s->set_albedo(standard->albedo());
    s->set_roughness(standard->roughness());
    s->set_metallic(standard->metallic());
    s->set_vertex_color(standard->vertex_color());
    copy = std::move(s);
  } else {
    copy = std::make_shared<ShaderMaterial>(source.shader());
  }
  // The parameters last: they hold what the typed setters wrote, and everything set by name besides.
  for (const std::string& name : source.param_names())
    copy->set_param(name, *source.param(name));
  copy->set_cull_mode(source.cull_mode());
  copy->set_blend_mode(source.blend_mode());
  copy->set_depth_write(source.depth_write());
  copy->set_render_priority(source.render_priority());
  return copy;
}

}  // namespace qv::render

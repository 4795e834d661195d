#include "engine/render/material_copy.h"

namespace qv::render {

std::shared_ptr<ShaderMaterial> copy_material(const ShaderMaterial& source) {
  // The material's own copy knows every typed value its class keeps beside the parameters.
  return source.copy();
}

}  // namespace qv::render

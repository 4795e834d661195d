// copy_material: a material of its own for one user, with the same look as the one it copies.
//
// The copy has the same shader, the same parameters (textures are shared, not copied: they are large and
// never change behind a material's back) and the same render state, and from then on changes apart from
// the original. A StandardMaterial copies as a StandardMaterial with its typed values; any other material
// copies as a ShaderMaterial.
#pragma once

#include <memory>

#include "engine/render/material.h"

namespace qv::render {

std::shared_ptr<ShaderMaterial> copy_material(const ShaderMaterial& source);

}  // namespace qv::render

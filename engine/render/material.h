// Materials: a shader and the values of its parameters, with the render state it is drawn in.
//
// A ShaderMaterial runs one of our GLSL files (see Shader) and holds its parameters by name; the values go
// to the program each time the renderer switches to the material. A name the program does not use is kept
// and ignored, as the GLSL compiler drops unused uniforms. NOTE: uniform values belong to the program, so
// materials that share a shader should each set every parameter the shader reads; one left unset keeps the
// value the last material drawn with that shader gave it. Colours given as parameters are linear: convert
// with linear_rgb() (engine/render/srgb.h) where a colour is written as sRGB.
//
// StandardMaterial is a ShaderMaterial on the engine's own lit shader, with typed setters.
//
// copy() gives a material of its own with the same parameters and state: a change to the copy never reaches
// the original, while textures (held by pointer) stay shared rather than duplicated.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/render/color.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"

namespace qv::render {

enum class CullMode { Back, Front, Disabled };
enum class BlendMode {
  Opaque,
  Alpha,  // straight alpha over what is drawn; drawn after every opaque draw, farthest first
  Add,    // light added to what is drawn, weighted by alpha (sparks, embers, glows); drawn with Alpha's
};
enum class DepthWrite { On, Off };

// A bool goes to the shader as an int uniform (GLSL bool); an array of vec4 as `uniform vec4 name[N]` (the
// values given, the rest of the array left as it was).
using ShaderParam = std::variant<bool, int, float, glm::vec2, glm::vec3, glm::vec4, std::vector<glm::vec4>,
                                 std::shared_ptr<Texture>>;

class ShaderMaterial {
 public:
  explicit ShaderMaterial(std::shared_ptr<Shader> shader);
  virtual ~ShaderMaterial() = default;
  ShaderMaterial& operator=(const ShaderMaterial&) = delete;

  // The same class, parameters and state; textures shared.
  virtual std::shared_ptr<ShaderMaterial> copy() const;

  const std::shared_ptr<Shader>& shader() const { return _shader; }
  // Switches to another shader, a variant of this one say (Shader::variant); the parameters stay.
  void set_shader(std::shared_ptr<Shader> shader) {
    _shader = std::move(shader);
    ++_revision;
  }

  void set_param(std::string_view name, ShaderParam value);
  // Null when the parameter was never set.
  const ShaderParam* param(std::string_view name) const;
  // Null when unset or of another type.
  template <class T>
  const T* param_as(std::string_view name) const {
    const ShaderParam* p = param(name);
    return p ? std::get_if<T>(p) : nullptr;
  }
  bool has_param(std::string_view name) const { return param(name) != nullptr; }
  void clear_param(std::string_view name);
  std::vector<std::string> param_names() const;
  // Counts every change of a parameter or of the shader: a copy kept in step compares it to know when to
  // take the parameters again.
  uint64_t revision() const { return _revision; }
  // This material's parameters become `other`'s (textures shared); shader and render state stay.
  void copy_params_from(const ShaderMaterial& other);

  CullMode cull_mode() const { return _cull; }
  void set_cull_mode(CullMode mode) { _cull = mode; }
  BlendMode blend_mode() const { return _blend; }
  void set_blend_mode(BlendMode mode) { _blend = mode; }
  DepthWrite depth_write() const { return _depth_write; }
  void set_depth_write(DepthWrite mode) { _depth_write = mode; }
  // Lower draws first within its blend pass.
  int render_priority() const { return _priority; }
  void set_render_priority(int priority) { _priority = priority; }

  // Renderer use: sends every parameter to the shader's program, which is bound; textures take units from
  // `first_unit` on. Needs the GL context.
  void apply_params(int first_unit = 0);
  // The same into `variant`, a variant of this material's shader (the skinned one, say), which is bound.
  void apply_params(Shader& variant, int first_unit = 0);

 protected:
  ShaderMaterial(const ShaderMaterial&) = default;

 private:
  struct Entry {
    std::string name;
    ShaderParam value;
  };

  std::shared_ptr<Shader> _shader;
  std::vector<Entry> _params;  // few per material; a scan beats a map here
  uint64_t _revision = 0;
  CullMode _cull = CullMode::Back;
  BlendMode _blend = BlendMode::Opaque;
  DepthWrite _depth_write = DepthWrite::On;
  int _priority = 0;
};

enum class VertexColor {
  Ignore,
  AsAlbedo,      // the mesh's colours, linear, multiply the albedo
  AsSrgbAlbedo,  // the same, read as sRGB (colours painted by hand or taken from a picture)
};

enum class Shading {
  Lit,
  Unshaded,  // the albedo as it is, whatever the lights
};

class StandardMaterial : public ShaderMaterial {
 public:
  StandardMaterial();

  std::shared_ptr<ShaderMaterial> copy() const override;
  std::shared_ptr<StandardMaterial> copy_standard() const;

  // sRGB, as written; the shader gets it linear. Default white. Alpha below 1 shows only with
  // set_blend_mode(BlendMode::Alpha).
  void set_albedo(Color srgb);
  Color albedo() const { return _albedo; }
  // Multiplies the albedo colour; sampled as sRGB.
  void set_albedo_texture(std::shared_ptr<Texture> texture);
  // A tangent-space normal map (RGB in 0..1, +z out of the surface).
  void set_normal_texture(std::shared_ptr<Texture> texture);
  // 0 (mirror) to 1 (chalk); default 1.
  void set_roughness(float roughness);
  float roughness() const { return _roughness; }
  // 0 (dielectric) to 1 (metal); default 0.
  void set_metallic(float metallic);
  float metallic() const { return _metallic; }
  void set_vertex_color(VertexColor mode);
  VertexColor vertex_color() const { return _vertex_color; }
  // Occlusion in red (darkens the ambient light), roughness in green and metallic in blue, each multiplying
  // the value set above. Wins over a roughness map.
  void set_orm_texture(std::shared_ptr<Texture> texture);
  // Roughness in red, multiplying the value set above.
  void set_roughness_texture(std::shared_ptr<Texture> texture);
  void set_shading(Shading mode);
  Shading shading() const { return _shading; }
  // Moves every vertex this far (in the mesh's own units) along its normal: an outline shell, a garment
  // that sits just over the skin.
  void set_grow(float metres);
  float grow() const { return _grow; }
  // Fragments whose alpha is below `threshold` are not drawn (leaves, lace, hair cards); 0 draws all.
  void set_alpha_scissor(float threshold);
  float alpha_scissor() const { return _alpha_scissor; }

 protected:
  StandardMaterial(const StandardMaterial&) = default;

 private:
  Color _albedo = colors::WHITE;
  float _roughness = 1.0f;
  float _metallic = 0.0f;
  VertexColor _vertex_color = VertexColor::Ignore;
  Shading _shading = Shading::Lit;
  float _grow = 0.0f;
  float _alpha_scissor = 0.0f;
};

}  // namespace qv::render

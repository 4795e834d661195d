// A doll's skin: the body's own texture with its skin re-tinted from the body's reference colour to the
// chosen tone, and the face pictures of the atlas laid over the eye and mouth regions. The skin channel holds
// the vertex in rig units measured up from the feet, so the face regions are the same whatever the mesh's
// own scale.
//
// The texture holds more than skin: the resting face painted on the head (the face shown while no atlas
// picture is on) and the light base suit, which reaches the limbs. So the tone goes by the texel rather than
// by the skin channel's mask: the skin's own texels take it, and the painted detail on the skin with them,
// but not the suit, told apart by its luminance u_suit_lum, nor the eye whites (see skin_likeness).
// The mask alone would tint the suit where it reaches a limb and leave the neck below the mask's ramp pale
// on a dark tone. An atlas picture shown in a region hides the painted face under it, so a closed or happy
// eye never shows the resting eye through its transparent parts.
//
// Atlas layout: a 4 x 4 grid of square cells read row by row from the top left; eye i is cell i, mouth m is
// cell 8 + m.
#ifdef VERTEX
in vec4 a_skin_attr;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_skin;
uniform float grow;
void main() {
  // "grow" is in the mesh's own units, negative: the skin sits a little inside the garments over it.
  vec4 world = qv_world_model() * vec4(a_position + a_normal * grow, 1.0);
  v_world = world.xyz;
  v_normal = qv_world_normal_matrix() * a_normal;
  v_uv = a_uv;
  v_skin = a_skin_attr;
  gl_Position = qv_projection * qv_view * world;
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_skin;

uniform sampler2D albedo_tex;
uniform bool u_has_albedo;
uniform vec3 u_ratio;
uniform vec3 u_base;
uniform float u_suit_lum;
uniform vec4 ex_l;
uniform vec4 ex_r;
uniform vec4 ex_m;
uniform float ex_z;
uniform sampler2D ex_tex;
uniform bool u_has_atlas;
uniform vec3 ex_a;
uniform vec3 ex_b;
uniform vec3 ex_t;
uniform float ex_on;

vec4 cell(float index, vec2 local) {
  if (index < 0.0) return vec4(0.0);
  float col = mod(index, 4.0);
  float row = floor(index / 4.0);
  vec2 uv = (vec2(col, row) + clamp(local, 0.0, 1.0)) / 4.0;
  return texture(ex_tex, uv);
}

// The atlas picture of one region, cross-faded from picture a to picture b; over the albedo, after the
// painted face in the region has faded out as far as a picture is shown.
vec3 region(vec3 albedo, vec3 skin, vec4 box, float a, float b, float t, float first_cell) {
  vec2 local = vec2((v_skin.x - box.x) / box.z + 0.5, 0.5 - (v_skin.y - box.y) / box.w);
  if (local.x < 0.0 || local.x > 1.0 || local.y < 0.0 || local.y > 1.0 || v_skin.z < ex_z) return albedo;
  vec4 pa = a < 0.0 ? vec4(0.0) : cell(first_cell + a, local);
  vec4 pb = b < 0.0 ? vec4(0.0) : cell(first_cell + b, local);
  vec4 p = mix(pa, pb, t);
  float shown = mix(a < 0.0 ? 0.0 : 1.0, b < 0.0 ? 0.0 : 1.0, t);
  vec3 under = mix(albedo, skin, shown);
  return mix(under, qv_srgb_to_linear(p.rgb), p.a);
}

float luminance(vec3 c) {
  return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

// How far a texel takes the tone, 0..1. The suit lies on one side of the skin's luminance (lighter on our
// bodies): a texel as far that way as half the gap is not skin, nor one that way whose colour is not the
// skin's. A texel on the other side is painted detail on the skin (lines, lips, the pupils) or its own
// edge blended with the skin, and takes the tone with the skin around it, which keeps those edges from
// showing a pale fringe on a dark tone.
float skin_likeness(vec3 tex, vec3 ref) {
  float lr = luminance(ref);
  float lt = luminance(tex);
  float side = u_suit_lum >= lr ? 1.0 : -1.0;
  float toward_suit = (lt - lr) * side / max(abs(u_suit_lum - lr), 0.02);
  float by_lum = 1.0 - smoothstep(0.5, 1.0, toward_suit);
  vec3 chroma = tex / max(lt, 1e-4) - ref / max(lr, 1e-4);
  float by_chroma = 1.0 - smoothstep(0.08, 0.2, length(chroma));
  return by_lum * mix(1.0, by_chroma, clamp(toward_suit * 4.0, 0.0, 1.0));
}

void main() {
  vec3 n = normalize(v_normal);
  vec3 ref = u_base / max(u_ratio, vec3(1e-4));
  vec3 tex = u_has_albedo ? qv_srgb_to_linear(texture(albedo_tex, v_uv).rgb) : ref;
  float mask = skin_likeness(tex, ref);
  vec3 albedo = mix(tex, tex * u_ratio, mask);
  if (u_has_atlas && ex_on > 0.5) {
    albedo = region(albedo, u_base, ex_l, ex_a.x, ex_b.x, ex_t.x, 0.0);
    albedo = region(albedo, u_base, ex_r, ex_a.y, ex_b.y, ex_t.y, 0.0);
    albedo = region(albedo, u_base, ex_m, ex_a.z, ex_b.z, ex_t.z, 8.0);
  }
  vec3 v = normalize(qv_camera_pos - v_world);
  vec3 color = qv_ambient * albedo;
  for (int i = 0; i < qv_light_count; ++i) {
    vec3 l = -qv_light_dir[i];
    float nl = max(dot(n, l), 0.0);
    // A soft wrap keeps the child's face from going hard black on the shadow side.
    float wrap = max((dot(n, l) + 0.3) / 1.3, 0.0);
    if (nl > 0.0) nl *= qv_shadow(i, v_world, n);
    vec3 h = normalize(l + v);
    float spec = pow(max(dot(n, h), 0.0), 24.0) * 0.03;
    color += qv_light_color[i] * (mix(wrap * 0.6, nl, 0.6) * albedo + vec3(spec) * nl);
  }
#ifdef QV_POINT_LIGHTS
  for (int i = 0; i < qv_point_light_count; ++i) {
    vec3 l;
    vec3 light = qv_point_light(i, v_world, l);
    float nl = max(dot(n, l), 0.0);
    float wrap = max((dot(n, l) + 0.3) / 1.3, 0.0);
    float spec = pow(max(dot(n, normalize(l + v)), 0.0), 24.0) * 0.03;
    color += light * (mix(wrap * 0.6, nl, 0.6) * albedo + vec3(spec) * nl);
  }
#endif
  frag_color = vec4(qv_fog_mix(color, v_world), 1.0);
}
#endif

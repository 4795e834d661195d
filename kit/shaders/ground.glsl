// The island's ground: sand mixed with wet sand by the baked wetness, footprints from the imprint texture
// near the hero, lit by the renderer's lights and fogged with the world's own fog.
#ifdef VERTEX
out vec3 v_world;
out vec3 v_normal;
void main() {
  vec4 world = qv_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  v_normal = qv_normal_matrix * a_normal;
  gl_Position = qv_projection * qv_view * world;
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
in vec3 v_normal;

uniform float u_size;
uniform sampler2D u_wet;
uniform float u_wet_n;
uniform sampler2D u_imp;
uniform float u_imp_on;
uniform float u_imp_r;
uniform vec2 u_imp_center;
uniform float u_imp_now;
uniform vec3 u_tint_s;
uniform vec3 u_tint_w;
uniform vec3 u_flat_s;
uniform vec3 u_flat_w;
uniform float u_tile_s;
uniform float u_tile_w;
uniform bool u_has_tex;
uniform bool u_same_tex;
uniform sampler2D u_alb_s;
uniform sampler2D u_nor_s;
uniform sampler2D u_rou_s;
uniform sampler2D u_alb_w;
uniform sampler2D u_nor_w;
uniform sampler2D u_rou_w;
uniform vec3 u_rou_sel_s;
uniform vec3 u_rou_sel_w;
uniform vec3 u_fog_col;
uniform float u_fog_den;

const float IMP_SPAN = 12.8;     // metres the imprint texture covers before it repeats
const float IMP_TEXEL = 0.025;
const float PRINT_DEPTH = 0.02;  // metres of sand pressed down by a full print
const float PRINT_FADE_S = 200.0;

vec3 perturb(vec3 n, vec3 p, vec2 uv, vec3 map) {
  vec3 dp1 = dFdx(p), dp2 = dFdy(p);
  vec2 duv1 = dFdx(uv), duv2 = dFdy(uv);
  vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
  vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
  vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
  float invmax = inversesqrt(max(dot(t, t), dot(b, b)) + 1e-12);
  return normalize(mat3(t * invmax, b * invmax, n) * (map * 2.0 - 1.0));
}

float imprint_depth(vec2 xz) {
  return (texture(u_imp, xz / IMP_SPAN).r * 255.0 - 128.0) / 127.0;
}

void main() {
  vec3 n = normalize(v_normal);
  vec2 xz = v_world.xz;

  // Texel (i, j) of the wetness texture sits on sample (i, j) of the field.
  vec2 wet_uv = (xz + 0.5 * u_size) / u_size * ((u_wet_n - 1.0) / u_wet_n) + 0.5 / u_wet_n;
  float wet = texture(u_wet, wet_uv).r;

  vec3 sand = u_flat_s;
  vec3 wet_sand = u_flat_w;
  float rough_s = 0.95;
  float rough_w = 0.45;
  vec3 n_s = n;
  vec3 n_w = n;
  // The texture paths are compiled in only where the ground has textures (GROUND_TEX, and GROUND_WET_TEX
  // when the wet sand has its own): a software rasteriser runs every branch for every pixel.
#ifdef GROUND_TEX
  if (u_has_tex) {
    vec2 uv_s = xz / u_tile_s;
    vec2 uv_w = xz / u_tile_w;
    sand = qv_srgb_to_linear(texture(u_alb_s, uv_s).rgb) * u_tint_s;
    rough_s = dot(texture(u_rou_s, uv_s).rgb, u_rou_sel_s);
    n_s = perturb(n, v_world, uv_s, texture(u_nor_s, uv_s).rgb);
#ifndef GROUND_WET_TEX
    wet_sand = qv_srgb_to_linear(texture(u_alb_s, uv_w).rgb) * u_tint_w;
    rough_w = dot(texture(u_rou_s, uv_w).rgb, u_rou_sel_w) * 0.5;
    n_w = perturb(n, v_world, uv_w, texture(u_nor_s, uv_w).rgb);
#else
    wet_sand = qv_srgb_to_linear(texture(u_alb_w, uv_w).rgb) * u_tint_w;
    rough_w = dot(texture(u_rou_w, uv_w).rgb, u_rou_sel_w);
    n_w = perturb(n, v_world, uv_w, texture(u_nor_w, uv_w).rgb);
#endif
  }
#endif
  vec3 albedo = mix(sand, wet_sand, wet);
  float rough = mix(rough_s, rough_w, wet);
  n = normalize(mix(n_s, n_w, wet));

  // Only the chunks within reach of the hero run this (GROUND_PRINTS); elsewhere it would change nothing.
#ifdef GROUND_PRINTS
  // Footprints near the hero: the pressed sand tilts the normal and darkens a little; old prints fade.
  float dist = length(xz - u_imp_center);
  if (u_imp_on > 0.5 && dist < u_imp_r) {
    vec4 t = texture(u_imp, xz / IMP_SPAN);
    float age = mod(u_imp_now - t.g * 255.0, 256.0);
    float fade = (1.0 - smoothstep(0.75 * u_imp_r, u_imp_r, dist)) * (1.0 - smoothstep(0.5 * PRINT_FADE_S, PRINT_FADE_S, age));
    float d = (t.r * 255.0 - 128.0) / 127.0;
    float gx = (imprint_depth(xz + vec2(IMP_TEXEL, 0.0)) - imprint_depth(xz - vec2(IMP_TEXEL, 0.0))) / (2.0 * IMP_TEXEL);
    float gz = (imprint_depth(xz + vec2(0.0, IMP_TEXEL)) - imprint_depth(xz - vec2(0.0, IMP_TEXEL))) / (2.0 * IMP_TEXEL);
    // The sand surface lies PRINT_DEPTH * d below the ground; its slope tilts the normal.
    n = normalize(n + vec3(PRINT_DEPTH * gx, 0.0, PRINT_DEPTH * gz) * fade);
    albedo *= 1.0 - fade * (0.28 * max(d, 0.0) - 0.1 * max(-d, 0.0));
  }

#endif

  vec3 v = normalize(qv_camera_pos - v_world);
  float shininess = exp2(9.0 * (1.0 - clamp(rough, 0.0, 1.0)) + 1.0);
  vec3 color = qv_ambient * albedo;
  for (int i = 0; i < qv_light_count; ++i) {
    vec3 l = -qv_light_dir[i];
    float nl = max(dot(n, l), 0.0);
    vec3 h = normalize(l + v);
    float spec = pow(max(dot(n, h), 0.0), shininess) * (shininess + 8.0) / 25.13 * 0.04 * (1.0 - rough);
    if (nl > 0.0) nl *= qv_shadow(i, v_world, n);
    color += qv_light_color[i] * nl * (albedo + vec3(spec));
  }
  float fog_d = u_fog_den * length(v_world - qv_camera_pos);
  float fog = 1.0 - exp(-fog_d * fog_d);
  vec3 fog_col = qv_fog_sky ? qv_fog_color(v_world) : u_fog_col;
  frag_color = vec4(mix(color, fog_col, clamp(fog, 0.0, 1.0)), 1.0);
}
#endif

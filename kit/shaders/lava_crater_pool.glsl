// The crater's lava pool: a disc moved to the lava level, cut to the crater's inner radius at that height
// (narrowing up the cone) plus a margin that tucks under the wall, and open through the gate while the lava
// is low. Registered with the lava view it reads the view's noise textures and follows its quality
// (LAVA_Q); on its own it makes its crust from a hash noise.
// The lava view puts the LAVA_Q line in front of every material it lends its textures to, so that line
// alone chooses the texture path at compile time: a branch on a uniform would run both paths per pixel on
// a software rasteriser.
#ifdef LAVA_Q
#define LAVA_TEX 1
#else
#define LAVA_Q 2
#define LAVA_TEX 0
#endif
uniform float u_r_in;
uniform float u_cone_y;
uniform float u_cone_h;
uniform float u_r_top;
uniform float u_margin;
uniform float u_gate_w;
uniform float u_level;
uniform sampler2D u_cells;
uniform sampler2D u_heat;

#ifdef VERTEX
out vec3 v_world;
out vec2 v_local;
void main() {
  vec4 w = qv_world_model() * vec4(a_position, 1.0);
  v_world = w.xyz;
  v_local = a_position.xz;
  gl_Position = qv_projection * qv_view * w;
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
in vec2 v_local;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float vnoise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1, 0)), u.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), u.x), u.y);
}
void main() {
  float r_in = u_r_in > 0.0 ? u_r_in : 10.0;
  float cone_h = u_cone_h > 0.0 ? u_cone_h : 7.0;
  float surface = r_in + (u_r_top - r_in) * clamp((u_level - u_cone_y) / cone_h, 0.0, 1.0);
  float r = length(v_local);
  bool gate = v_local.x > 0.0 && abs(v_local.y) < u_gate_w && u_level < 3.0;
  if (r > surface + u_margin && !gate) discard;
  float t = qv_time;
#if LAVA_TEX
  float cells = texture(u_cells, v_local / 24.0 + vec2(t * 0.006, -t * 0.004)).r;
  float heat = texture(u_heat, v_local / 48.0 + vec2(t * 0.004, t * 0.003)).r;
#if LAVA_Q >= 1
  // A finer, faster swirl of the same heat in place of a hash noise: one texture read.
  heat = mix(heat, texture(u_heat, v_local / 6.0 + vec2(t * 0.012, 0.0)).r, 0.3);
#endif
#else
  float cells = abs(vnoise(v_local * 0.9 + t * 0.05) - 0.5) * 2.0;
  float heat = vnoise(v_local * 0.25 - t * 0.03);
#if LAVA_Q >= 1
  heat = mix(heat, vnoise(v_local * 0.6 + vec2(t * 0.07, 0.0)), 0.3);
#endif
#endif
  float molten = smoothstep(0.14, 0.0, cells - 0.25 * heat);
  float pulse = 0.85 + 0.15 * sin(t * 1.3 + heat * 6.0);
  vec3 hot = mix(vec3(1.0, 0.28, 0.02), vec3(1.0, 0.8, 0.28), heat) * (2.4 * pulse);
  vec3 crust = mix(vec3(0.1, 0.03, 0.02), vec3(0.35, 0.09, 0.03), heat);
  // Brighter where it meets the wall, as the band there glows.
  float rim = smoothstep(surface - 1.5, surface, r);
  vec3 color = mix(crust, hot, max(molten, 0.5 * rim));
  frag_color = vec4(qv_fog_mix(color, v_world), 1.0);
}
#endif

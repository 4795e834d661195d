// The lava plane: a crust of dark cells over glowing molten lava that drifts and pulses. LAVA_Q (0, 1 or 2,
// put in front by the lava view) chooses the work: 0 one cell read and the heat, 1 a second drifting cell
// layer, 2 also flowing heat and a crust that catches the lights.
#ifndef LAVA_Q
#define LAVA_Q 2
#endif
uniform sampler2D u_cells;
uniform sampler2D u_heat;
uniform float u_scale;  // metres per texture repeat; 0 or unset: 24

#ifdef VERTEX
out vec3 v_world;
void main() {
  vec4 w = qv_world_model() * vec4(a_position, 1.0);
  v_world = w.xyz;
  gl_Position = qv_projection * qv_view * w;
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
void main() {
  float scale = u_scale > 0.0 ? u_scale : 24.0;
  vec2 uv = v_world.xz / scale;
  float t = qv_time;
  float heat = texture(u_heat, uv * 0.5 + vec2(t * 0.004, t * 0.003)).r;
  float cells = texture(u_cells, uv + vec2(t * 0.006, -t * 0.004)).r;
#if LAVA_Q >= 1
  float cells2 = texture(u_cells, uv * 2.3 + vec2(-t * 0.01, t * 0.007)).r;
  cells = mix(cells, cells2, 0.35);
#endif
#if LAVA_Q >= 2
  vec2 flow = vec2(texture(u_heat, uv * 0.21 + t * 0.002).r, texture(u_heat, uv * 0.19 - t * 0.002).r) - 0.5;
  heat = mix(heat, texture(u_heat, uv * 1.3 + flow * 0.6).r, 0.5);
#endif
  // Molten where the cell lines run and where it is hot; crust in the cells' middles.
  float molten = smoothstep(0.12, 0.0, cells - 0.25 * heat);
  float pulse = 0.85 + 0.15 * sin(t * 1.3 + heat * 6.0);
  vec3 hot = mix(vec3(1.0, 0.28, 0.02), vec3(1.0, 0.78, 0.25), heat) * (2.2 * pulse);
  vec3 crust = mix(vec3(0.09, 0.03, 0.02), vec3(0.32, 0.08, 0.03), heat);
#if LAVA_Q >= 2
  vec3 lit = qv_ambient;
  for (int i = 0; i < qv_light_count; ++i) lit += qv_light_color[i] * max(-qv_light_dir[i].y, 0.0) * 0.6;
  crust *= 0.6 + lit;
#endif
  vec3 color = mix(crust, hot, molten) + vec3(0.35, 0.06, 0.0) * heat * heat;
  frag_color = vec4(qv_fog_mix(color, v_world), 1.0);
}
#endif

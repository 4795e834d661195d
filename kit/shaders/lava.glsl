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
  float scale = u_scale > 0.0 ? u_scale : 14.0;
  vec2 uv = v_world.xz / scale;
  float t = qv_time;
  float heat = texture(u_heat, uv * 0.5 + vec2(t * 0.004, t * 0.003)).r;
  float cells = texture(u_cells, uv + vec2(t * 0.006, -t * 0.004)).r;
#if LAVA_Q >= 1
  // A finer crack network between the big cells, thinner than theirs.
  float cells2 = texture(u_cells, uv * 2.3 + vec2(-t * 0.01, t * 0.007)).r;
  cells = min(cells, cells2 * 1.8 + 0.035);
#endif
#if LAVA_Q >= 2
  vec2 flow = vec2(texture(u_heat, uv * 0.21 + t * 0.002).r, texture(u_heat, uv * 0.19 - t * 0.002).r) - 0.5;
  heat = mix(heat, texture(u_heat, uv * 1.3 + flow * 0.6).r, 0.5);
#endif
  // Molten where the cell lines run and where it is hot; crust in the cells' middles.
  float molten = smoothstep(0.09, 0.0, cells - 0.1 * heat);
  float pulse = 0.85 + 0.15 * sin(t * 1.3 + heat * 6.0);
  vec3 hot = mix(vec3(1.0, 0.22, 0.02), vec3(1.0, 0.62, 0.16), heat) * (1.8 * pulse);
  // A crust that still glows through: the floor must read as lava from across the course.
  vec3 crust = mix(vec3(0.16, 0.035, 0.012), vec3(0.75, 0.16, 0.03), heat);
#if LAVA_Q >= 2
  vec3 lit = qv_ambient;
  for (int i = 0; i < qv_light_count; ++i) lit += qv_light_color[i] * max(-qv_light_dir[i].y, 0.0) * 0.6;
  // The lights only shade the crust a little: a bright sun must not bleach it.
  crust *= 0.75 + 0.25 * min(lit, vec3(1.2));
#endif
  vec3 color = mix(crust, hot, molten) + vec3(0.3, 0.05, 0.0) * smoothstep(0.55, 1.0, heat);
  frag_color = vec4(qv_fog_mix(color, v_world), 1.0);
}
#endif

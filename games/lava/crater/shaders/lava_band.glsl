// The glowing band where the crater's lava meets its wall: a tube that rides the lava level, pulled in to the
// crater's inner radius at every height (the wall, then the narrowing cone), bright at the lava and fading
// upward. Drawn additively.
uniform float u_r_in;
uniform float u_cone_y;
uniform float u_cone_h;
uniform float u_r_top;
uniform float u_level;

float surface_r(float y) {
  float r_in = u_r_in > 0.0 ? u_r_in : 10.0;
  float cone_h = u_cone_h > 0.0 ? u_cone_h : 7.0;
  return r_in + (u_r_top - r_in) * clamp((y - u_cone_y) / cone_h, 0.0, 1.0);
}

#ifdef VERTEX
out vec3 v_world;
out float v_up;
void main() {
  vec3 p = a_position;
  float r = length(p.xz);
  if (r > 1e-4) p.xz *= (surface_r(u_level + p.y) - 0.03) / r;
  vec4 w = qv_world_model() * vec4(p, 1.0);
  v_world = w.xyz;
  v_up = clamp((a_position.y + 0.2) / 1.8, 0.0, 1.0);
  gl_Position = qv_projection * qv_view * w;
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
in float v_up;
void main() {
  float flicker = 0.85 + 0.15 * sin(qv_time * 2.1 + v_world.x * 0.9 + v_world.z * 1.3);
  float glow = pow(1.0 - v_up, 2.2) * flicker;
  vec3 color = mix(vec3(1.0, 0.3, 0.04), vec3(1.0, 0.7, 0.25), glow) * 1.6;
  frag_color = vec4(color, glow);
}
#endif

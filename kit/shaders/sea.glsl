// The sea: the flat grid is raised to the water surface by the same Gerstner sum as the wave set (four
// rounds of inversion from each vertex's place to the particle above it), coloured by the water's depth
// over the terrain, with swash, foam, ripples and caustics along the shore, the sun's glint, the sky's
// reflection, an edge fade and the world's fog. Every motion makes whole cycles in the 600 s loop of u_time.
uniform vec4 w_a[6];  // per wave: dx, dz, k, w
uniform vec4 w_b[6];  // per wave: a, q, p, 0
uniform int w_n;
uniform float u_time;
uniform float u_sea;

vec3 wave_disp(vec2 p) {
  vec3 d = vec3(0.0);
  for (int i = 0; i < w_n; ++i) {
    float phase = w_a[i].z * dot(w_a[i].xy, p) - w_a[i].w * u_time + w_b[i].z;
    float a = w_b[i].x;
    float c = cos(phase);
    d.xz += w_b[i].y * a * w_a[i].xy * c;
    d.y += a * sin(phase);
  }
  return d;
}

vec2 wave_rest(vec2 p) {
  vec2 rest = p;
  for (int k = 0; k < 4; ++k) rest = p - wave_disp(rest).xz;
  return rest;
}

vec2 wave_slope(vec2 rest) {
  float j11 = 1.0, j12 = 0.0, j21 = 0.0, j22 = 1.0;
  vec2 g0 = vec2(0.0);
  for (int i = 0; i < w_n; ++i) {
    float phase = w_a[i].z * dot(w_a[i].xy, rest) - w_a[i].w * u_time + w_b[i].z;
    float a = w_b[i].x, k = w_a[i].z;
    vec2 dir = w_a[i].xy;
    float qaks = w_b[i].y * a * k * sin(phase);
    j11 -= qaks * dir.x * dir.x;
    j12 -= qaks * dir.x * dir.y;
    j21 -= qaks * dir.y * dir.x;
    j22 -= qaks * dir.y * dir.y;
    g0 += a * k * dir * cos(phase);
  }
  float det = j11 * j22 - j12 * j21;
  if (abs(det) < 1e-3) det = det < 0.0 ? -1e-3 : 1e-3;
  return vec2(j22 * g0.x - j21 * g0.y, -j12 * g0.x + j11 * g0.y) / det;
}

#ifdef VERTEX
out vec3 v_world;
out vec3 v_normal;
out vec2 v_grid;
void main() {
  vec2 p = (qv_model * vec4(a_position, 1.0)).xz;
  vec2 rest = wave_rest(p);
  float h = wave_disp(rest).y;
  vec2 g = wave_slope(rest);
  v_world = vec3(p.x, u_sea + h, p.y);
  v_normal = normalize(vec3(-g.x, 1.0, -g.y));
  v_grid = a_position.xz;
  gl_Position = qv_projection * qv_view * vec4(v_world, 1.0);
}
#endif

#ifdef FRAGMENT
in vec3 v_world;
in vec3 v_normal;
in vec2 v_grid;

uniform float u_size;
uniform float u_n;
uniform float u_span_h;
uniform sampler2D u_height;
uniform vec3 u_shallow;
uniform vec3 u_turq;
uniform vec3 u_blue;
uniform vec3 u_deep;
uniform vec3 u_sky;
uniform vec2 u_d_turq;
uniform vec2 u_d_blue;
uniform vec2 u_d_deep;
uniform float u_foam;
uniform float u_rip;
uniform float u_caus;
uniform float u_swash_k;
uniform float u_swash_m;
uniform float u_swash_w;
uniform float u_edge_fade;
uniform vec3 u_fog_col;
uniform float u_fog_den;
uniform vec3 u_sun;

const float TAU = 6.283185307;
const float LOOP_S = 600.0;

// A phase that turns `cycles` whole times in the loop.
float looped(float cycles) {
  return TAU * cycles * u_time / LOOP_S;
}

float hash(vec2 p) {
  return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p) {
  vec2 i = floor(p), f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1, 0)), f.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), f.x), f.y);
}

void main() {
  vec2 xz = v_world.xz;
  // Texel (i, j) of the height texture sits on sample (i, j) of the field; outside it the edge continues.
  vec2 uv = (xz + 0.5 * u_size) / u_size * ((u_n - 1.0) / u_n) + 0.5 / u_n;
  float ground = texture(u_height, uv).r;
  float depth = v_world.y - ground;

  // The swash: the water's edge runs up and down the beach, out of step along the shore.
  float along = dot(xz, vec2(0.6, 0.8)) * 0.15 * u_swash_k;
  float swash = u_swash_m * sin(u_swash_w * u_time + along + 0.7 * sin(0.21 * dot(xz, vec2(-0.8, 0.6))));
  float edge_depth = depth + swash;
  if (edge_depth < 0.0) discard;

  // Ripples: small moving normals on top of the waves.
  vec2 rp = xz * 1.7;
  vec2 ripple = vec2(sin(rp.x * 1.3 + looped(700.0)) + sin(rp.y * 1.9 - looped(530.0) + rp.x * 0.7),
                     cos(rp.y * 1.1 + looped(610.0)) + cos(rp.x * 1.7 - looped(480.0) - rp.y * 0.5));
  float dist = length(qv_camera_pos - v_world);
  // Far off, ripples are finer than a pixel and would only shimmer.
  float near = 1.0 - smoothstep(15.0, 70.0, dist);
  // The grid's outer cells are wider than the shortest waves: far off, their normals would alias.
  vec3 base = normalize(mix(v_normal, vec3(0.0, 1.0, 0.0), smoothstep(40.0, 120.0, dist)));
  vec3 n = normalize(base + vec3(ripple.x, 0.0, ripple.y) * 0.035 * u_rip * near);
  vec3 v = (qv_camera_pos - v_world) / dist;

  vec3 water = u_shallow;
  water = mix(water, u_turq, smoothstep(u_d_turq.x, u_d_turq.y, depth));
  water = mix(water, u_blue, smoothstep(u_d_blue.x, u_d_blue.y, depth));
  water = mix(water, u_deep, smoothstep(u_d_deep.x, u_d_deep.y, depth));

  vec3 light = qv_ambient;
  vec3 sun_light = vec3(0.0);
  for (int i = 0; i < qv_light_count; ++i) {
    light += qv_light_color[i] * (0.55 + 0.45 * max(dot(n, -qv_light_dir[i]), 0.0));
    sun_light += qv_light_color[i];
  }
  vec3 color = water * light;

  // Caustics on the sand seen through shallow water.
  vec2 cp = xz * 0.9;
  float caustic = pow(abs(sin(cp.x + sin(cp.y * 1.3 + looped(97.0))) * sin(cp.y - sin(cp.x * 1.1 - looped(83.0)))), 3.0);
  color += u_caus * 0.35 * caustic * (1.0 - smoothstep(0.1, 2.5, depth)) * sun_light * water;

  float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(n, v), 0.0), 5.0);
  color = mix(color, u_sky * (qv_ambient + sun_light), fresnel * 0.8);
  vec3 r = reflect(-v, n);
  color += sun_light * pow(max(dot(r, u_sun), 0.0), 250.0) * 3.0;

  // Foam where the water runs thin over the sand.
  float lace = smoothstep(0.35, 0.75, noise(xz * 2.5 + vec2(looped(11.0), 0.0)) * 0.6 + noise(xz * 7.0 - vec2(0.0, looped(17.0))) * 0.4);
  float foam = u_foam * (1.0 - smoothstep(0.0, 0.09, edge_depth)) * lace;
  color = mix(color, vec3(0.92) * (qv_ambient + sun_light), clamp(foam, 0.0, 1.0) * 0.8);

  // Thin water shows the sand beneath; deeper water is its own colour.
  float alpha = smoothstep(0.0, 0.04, edge_depth) * mix(0.2, 1.0, smoothstep(0.0, 2.0, depth));
  alpha = max(alpha, clamp(foam, 0.0, 1.0) * smoothstep(0.0, 0.02, edge_depth));
  float rim = max(abs(v_grid.x), abs(v_grid.y)) / u_span_h;
  alpha *= 1.0 - u_edge_fade * smoothstep(0.82, 1.0, rim);

  float fog_d = u_fog_den * length(v_world - qv_camera_pos);
  float fog = 1.0 - exp(-fog_d * fog_d);
  vec3 fog_col = qv_fog_sky ? qv_fog_color(v_world) : u_fog_col;
  frag_color = vec4(mix(color, fog_col, clamp(fog, 0.0, 1.0)), alpha);
}
#endif

// What a 3D frame is lit and finished with: the background, the ambient light, fog, tone mapping, and the
// lights (directional, ambient and point). Colours here are sRGB as written; the renderer converts them to
// linear light.
//
// Layers: every draw sits on one or more of 32 render layers (a bit each; layer 1 by default) and every
// light has a cull mask of the layers it lights (all by default). A light lights a draw when the two share a
// bit: the avatar editor's fill lights light the doll's layer and never the ground beside it.
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

#include "engine/render/color.h"

namespace qv::render {

enum class ToneMapping {
  Linear,    // exposure only, then clipped
  Reinhard,  // c / (1 + c), with `white` mapped to 1
  Aces,      // the filmic ACES curve, with `white` mapped to 1
};

enum class Fog { Off, On };

enum class Background {
  Color,  // the flat sky_color
  Sky,    // the sky pass: a gradient from the horizon to the zenith, the sun and clouds
};

// The sky pass. Fog under it takes the sky's colour at the horizon in each direction (not fog_color), so
// that far ground melts into the sky behind it.
struct Sky {
  Color zenith = Color::from_hex("3f7fd0");
  Color horizon = Color::from_hex("bcdcf2");
  glm::vec3 sun_direction{0.0f};  // towards the sun; zero: against the frame's first light
  Color sun_color = Color::from_hex("fff1d6");
  float sun_energy = 1.0f;
  float sun_size_deg = 1.5f;    // the disc's angular radius
  float sun_glow = 0.35f;       // the halo's strength around the sun (and along the horizon beneath it)
  float sun_glow_power = 6.0f;  // higher: a tighter halo
  float clouds = 0.0f;          // cover, 0 (none) to 1
  float cloud_scale = 0.35f;    // the noise's repeats per unit of the cloud plane
  glm::vec2 cloud_wind{0.004f, 0.002f};  // drift, cloud plane units per second
  Color cloud_color = colors::WHITE;
};

struct Environment {
  Background background = Background::Color;
  Color sky_color = Color::from_hex("9fd2f5");  // the background where nothing is drawn (Background::Color)
  Sky sky;
  Color ambient_color = colors::WHITE;
  float ambient_energy = 0.2f;
  Fog fog = Fog::Off;
  Color fog_color = Color::from_hex("c8dcf0");
  float fog_density = 0.01f;  // per metre: a share of 1 - exp(-density * distance) is fog
  ToneMapping tone_mapping = ToneMapping::Linear;
  float exposure = 1.0f;  // multiplies the light before the curve
  float white = 1.0f;     // the light level the curve maps to full white (Reinhard, ACES)
};

inline constexpr uint32_t DEFAULT_LAYERS = 1u;
inline constexpr uint32_t ALL_LAYERS = 0xffffffffu;

struct DirectionalLight {
  glm::vec3 direction{0.0f, -1.0f, 0.0f};  // the way the light travels (unit)
  Color color = colors::WHITE;             // sRGB
  float energy = 1.0f;
  uint32_t cull_mask = ALL_LAYERS;
  bool shadow = false;  // casts the sun's shadow (the first such light of a frame does)
};

// Light from everywhere alike, added to the environment's ambient light on the layers it lights (the
// environment's own lights every layer).
struct AmbientLight {
  Color color = colors::WHITE;  // sRGB
  float energy = 1.0f;
  uint32_t cull_mask = ALL_LAYERS;
};

// Light shining every way from a point (a lamp, the glow over lava), casting no shadow. It lights a surface
// as a directional light of `energy` would, times the falloff (1 - (d / range)^2)^2 at distance d: full at
// the light, half at about 0.54 of the range, and fading to nothing with no edge at the range itself.
struct PointLight {
  glm::vec3 position{0.0f};     // world space
  Color color = colors::WHITE;  // sRGB
  float energy = 1.0f;
  float range = 5.0f;  // metres; nothing at or past it is lit
  uint32_t cull_mask = ALL_LAYERS;
};

}  // namespace qv::render

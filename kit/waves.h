// Waves: the sea's motion, a sum of up to six Gerstner (trochoidal) waves. Each moves every water particle
// round a small vertical ellipse (q*a to either side, a up and down), which sharpens crests and flattens
// troughs. Every frequency is rounded to a whole number of cycles in PERIOD_S and the clock runs modulo
// PERIOD_S, so the sea repeats exactly every ten minutes; the sea shader repeats the same sum.
//
// Heights are relative to the still sea level (the terrain's `sea`); times are the world clock in seconds.
// `att` scales every amplitude (1 leaves them as they are).
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/object.h"

namespace qavrin {

struct Wave {
  double dx = 1, dz = 0;  // unit direction of travel on the x-z plane
  double lambda = 10;     // wavelength, metres
  double k = 0;           // wavenumber 2*pi / lambda, radians per metre
  int n = 0;              // whole cycles in PERIOD_S
  double w = 0;           // angular frequency 2*pi*n / PERIOD_S, radians per second
  double a = 0;           // amplitude, metres
  double q = 0;           // steepness of the horizontal motion
  double p = 0;           // phase, radians
};

struct WaterSample {
  double h = 0;   // height above the still sea level
  double gx = 0;  // dh/dx
  double gz = 0;  // dh/dz
};

class Waves : public qv::Object {
 public:
  static constexpr double PERIOD_S = 600.0;
  static constexpr int ITER = 4;  // rounds of the inversion from a world position to its particle
  static constexpr int MAX_WAVES = 6;
  static constexpr double TWO_PI = 6.283185307179586;
  static constexpr double GRAVITY = 9.81;

  // Starts with the default waves.
  Waves();

  // One wave, its frequency the deep-water one rounded to whole cycles in PERIOD_S.
  static Wave mk(double dx, double dz, double lambda, double a, double q, double p);
  static std::vector<Wave> default_waves();

  // From a wave list of a sea description (an array of {"dx", "dz", "lambda", "a", "q", "p"}): each
  // direction is normalised (a zero one counts as length 1). Null or an empty list restores the defaults;
  // more than MAX_WAVES keep the first MAX_WAVES.
  void set_waves(const qv::Json& list);
  const std::vector<Wave>& waves() const { return _waves; }
  double amp_sum() const { return _amp_sum; }
  double steep_sum() const { return _steep_sum; }

  // t modulo PERIOD_S, in [0, PERIOD_S), negative times too.
  static double clock(double t);

  // Where the particle resting at (x0, z0) is at time t, relative to its rest position.
  glm::dvec3 disp(double x0, double z0, double t, double att = 1.0) const;
  // (dh/dx, dh/dz) of the surface in world coordinates, where the particle resting at (x0, z0) is.
  glm::dvec2 slope(double x0, double z0, double t, double att = 1.0) const;
  // The water height at world position (x, z): the particle above it is found by ITER rounds of inversion.
  double height(double x, double z, double t, double att = 1.0) const;
  WaterSample water_at(double x, double z, double t, double att = 1.0) const;

  // For the sea shader: per wave (dx, dz, k, w) and (a, q, p, 0), unused entries zero.
  std::array<glm::vec4, MAX_WAVES> uniform_a() const;
  std::array<glm::vec4, MAX_WAVES> uniform_b() const;

 private:
  glm::dvec2 rest_of(double x, double z, double t, double att) const;
  void sum_up();

  std::vector<Wave> _waves;
  double _amp_sum = 0;
  double _steep_sum = 0;
};

}  // namespace qavrin

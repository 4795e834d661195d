/*
 * Models water as a sum of Gerstner waves, which move each surface point sideways as well as up,
 * and answers height and slope at a world position. disp() and slope() work from a point's rest
 * position, so height() and water_at() first ask rest_of() which rest point has been carried to
 * the given x and z. The two sums are derived from the wave list, so whatever replaces the list
 * has to call sum_up() afterwards.
 */
#include "kit/waves.h"

#include <algorithm>
#include <cmath>

#include "engine/io/json_util.h"

namespace qavrin {

namespace {

// Where the horizontal motion folds over, the Jacobian's determinant crosses 0 and the slope would blow
// up; kept this far from 0, the slope stays large but finite.
constexpr double MIN_DET = 1e-3;

}  // namespace

Waves::Waves() : _waves(default_waves()) {
  sum_up();
}

Wave Waves::mk(double dx, double dz, double lambda, double a, double q, double p) {
  Wave wave;
  wave.dx = dx;
  wave.dz = dz;
  wave.lambda = lambda;
  wave.k = TWO_PI / lambda;
  // The deep-water frequency sqrt(g * k) is rounded to whole cycles per PERIOD_S. Every wave is
  // then back at its start after one period, which lets clock() wrap the time without a jump.
  wave.n = static_cast<int>(std::lround(std::sqrt(GRAVITY * wave.k) * PERIOD_S / TWO_PI));
  wave.w = TWO_PI * wave.n / PERIOD_S;
  wave.a = a;
  wave.q = q;
  wave.p = p;
  return wave;
}

std::vector<Wave> Waves::default_waves() {
  return {mk(0.8, 0.6, 13.5, 0.06, 2.5, 0.0), mk(-0.28, 0.96, 9.2, 0.045, 2.5, 1.7),
          mk(0.6, -0.8, 7.0, 0.03, 2.5, 3.1), mk(-0.96, 0.28, 5.6, 0.015, 2.5, 4.4)};
}

void Waves::set_waves(const qv::Json& list) {
  _waves.clear();
  if (list.is_array()) {
    for (const qv::Json& entry : list) {
      if (_waves.size() == MAX_WAVES) break;
      double dx = qv::io::to_double(qv::io::get_path(entry, "dx"), 0.0);
      double dz = qv::io::to_double(qv::io::get_path(entry, "dz"), 0.0);
      double length = std::hypot(dx, dz);
      // A zero direction stays (0, 0) instead of being divided by zero; such a wave has the same
      // phase everywhere and no sideways motion.
      if (!(length > 0)) length = 1;
      _waves.push_back(mk(dx / length, dz / length,
                          qv::io::to_double(qv::io::get_path(entry, "lambda"), 10.0),
                          qv::io::to_double(qv::io::get_path(entry, "a"), 0.0),
                          qv::io::to_double(qv::io::get_path(entry, "q"), 0.0),
                          qv::io::to_double(qv::io::get_path(entry, "p"), 0.0)));
    }
  }
  // Anything but a non-empty array ends up here, so the list is never left empty.
  if (_waves.empty()) _waves = default_waves();
  sum_up();
}

void Waves::sum_up() {
  _amp_sum = 0;
  _steep_sum = 0;
  for (const Wave& w : _waves) {
    // With the default waves this comes to 0.06 + 0.045 + 0.03 + 0.015 = 0.15, the most the
    // surface can rise or fall at att 1.
    _amp_sum += w.a;
    _steep_sum += w.q * w.k * w.a;
  }
}

double Waves::clock(double t) {
  // floor() rounds down for negative times too, so t = -1 becomes PERIOD_S - 1.
  double c = t - std::floor(t / PERIOD_S) * PERIOD_S;
  // Rounding can land a tiny negative t on PERIOD_S itself.
  return c >= PERIOD_S ? 0.0 : c;
}

glm::dvec3 Waves::disp(double x0, double z0, double t, double att) const {
  double tt = clock(t);
  glm::dvec3 d(0.0);
  for (const Wave& w : _waves) {
    double phase = w.k * (w.dx * x0 + w.dz * z0) - w.w * tt + w.p;
    double amp = w.a * att;
    double c = std::cos(phase);
    // The sideways shift follows the cosine and the lift the sine, so with a positive q points
    // gather towards the crests, making them narrower than the troughs.
    d.x += w.q * amp * w.dx * c;
    d.z += w.q * amp * w.dz * c;
    d.y += amp * std::sin(phase);
  }
  return d;
}

glm::dvec2 Waves::slope(double x0, double z0, double t, double att) const {
  double tt = clock(t);
  double j11 = 1, j12 = 0, j21 = 0, j22 = 1, g0x = 0, g0z = 0;
  for (const Wave& w : _waves) {
    double phase = w.k * (w.dx * x0 + w.dz * z0) - w.w * tt + w.p;
    double amp = w.a * att;
    double s = std::sin(phase), c = std::cos(phase);
    double qaks = w.q * amp * w.k * s;
    j11 -= qaks * w.dx * w.dx;
    j12 -= qaks * w.dx * w.dz;
    j21 -= qaks * w.dz * w.dx;
    j22 -= qaks * w.dz * w.dz;
    g0x += amp * w.k * w.dx * c;
    g0z += amp * w.k * w.dz * c;
  }
  double det = j11 * j22 - j12 * j21;
  if (std::abs(det) < MIN_DET) det = det < 0 ? -MIN_DET : MIN_DET;
  // g0 is the height's gradient over rest coordinates; multiplying it by the inverse transpose of
  // the Jacobian gives the slope over world x and z.
  return {(j22 * g0x - j21 * g0z) / det, (-j12 * g0x + j11 * g0z) / det};
}

glm::dvec2 Waves::rest_of(double x, double z, double t, double att) const {
  double x0 = x, z0 = z;
  // Repeats x0 = x - d(x0), starting from the world point itself. With att 0 the shift is 0 and
  // the first round is exact; steeper waves leave a larger error after ITER rounds.
  for (int round = 0; round < ITER; ++round) {
    glm::dvec3 d = disp(x0, z0, t, att);
    x0 = x - d.x;
    z0 = z - d.z;
  }
  return {x0, z0};
}

double Waves::height(double x, double z, double t, double att) const {
  glm::dvec2 rest = rest_of(x, z, t, att);
  return disp(rest.x, rest.y, t, att).y;
}

WaterSample Waves::water_at(double x, double z, double t, double att) const {
  glm::dvec2 rest = rest_of(x, z, t, att);
  glm::dvec2 g = slope(rest.x, rest.y, t, att);
  return {disp(rest.x, rest.y, t, att).y, g.x, g.y};
}

// Slots beyond the last wave stay zero, and so add no height in uniform_b() where the amplitude is
// stored.
std::array<glm::vec4, Waves::MAX_WAVES> Waves::uniform_a() const {
  std::array<glm::vec4, MAX_WAVES> out{};
  for (std::size_t i = 0; i < _waves.size() && i < out.size(); ++i) {
    const Wave& w = _waves[i];
    out[i] = glm::vec4(w.dx, w.dz, w.k, w.w);
  }
  return out;
}

std::array<glm::vec4, Waves::MAX_WAVES> Waves::uniform_b() const {
  std::array<glm::vec4, MAX_WAVES> out{};
  for (std::size_t i = 0; i < _waves.size() && i < out.size(); ++i) {
    const Wave& w = _waves[i];
    out[i] = glm::vec4(w.a, w.q, w.p, 0.0f);
  }
  return out;
}

}  // namespace qavrin

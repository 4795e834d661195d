#include "kit/qtrn.h"

#include <zlib.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace qavrin {

namespace {

constexpr std::size_t HEADER = 32;

const char* const SHORT = "qtrn: קובץ קצר מדי";
const char* const NOT_QTRN = "qtrn: לא קובץ קרקע";
const char* const VERSION = "qtrn: גרסה לא נתמכת";
const char* const LENGTH = "qtrn: אורך קובץ לא תואם";
const char* const ZERO_SIZE = "qtrn: גודל השדה אפס";
const char* const NOT_FINITE = "qtrn: גובה לא סופי בכותרת";
const char* const TOO_BIG = "qtrn: קובץ גדול מדי";

uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
float f32(std::string_view b, std::size_t at) {
  return std::bit_cast<float>(u32(b, at));
}

// Computed in 64 bits: n is up to 65535, and 4*n*n overflows 32 bits from n = 32768 on.
uint64_t expected_length(uint64_t n) {
  return HEADER + 4 * n * n;
}

bool header_names_a_field(std::string_view b) {
  return b.size() >= HEADER && b.substr(0, 4) == "QTRN" && u16(b, 4) == 1 && u16(b, 6) >= 3;
}

// Inflates a gzip stream a piece at a time, so the reader can stop as soon as it has what the header
// allows: a small hostile stream never grows past the field its own header describes.
class GzipReader {
 public:
  enum class State {
    Full,    // `want` bytes are out; more may follow
    Ended,   // the whole stream is out (fewer bytes than wanted, or exactly as many)
    Broken,  // not a gzip stream, a bad checksum, cut short, or bytes after its end
  };

  explicit GzipReader(std::string_view data) : _data(data) {
    _ok = inflateInit2(&_z, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipReader() {
    if (_ok) inflateEnd(&_z);
  }
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Inflates into `out` until it holds `want` bytes or the stream ends.
  State read_to(std::string& out, std::size_t want) {
    if (!_ok) return State::Broken;
    std::size_t produced = out.size();
    out.resize(std::max(want, produced));
    while (produced < want) {
      if (_ended) {
        out.resize(produced);
        return State::Ended;
      }
      std::size_t in_left = _data.size() - _consumed;
      std::size_t in_slice = std::min<std::size_t>(in_left, UINT_MAX);
      std::size_t out_slice = std::min<std::size_t>(want - produced, UINT_MAX);
      _z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(_data.data() + _consumed));
      _z.avail_in = static_cast<uInt>(in_slice);
      _z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      _z.avail_out = static_cast<uInt>(out_slice);
      int rc = inflate(&_z, Z_NO_FLUSH);
      std::size_t took = in_slice - _z.avail_in;
      std::size_t gave = out_slice - _z.avail_out;
      _consumed += took;
      produced += gave;
      if (rc == Z_STREAM_END) {
        if (_consumed == _data.size()) {
          _ended = true;
          continue;
        }
        // Another member may follow, as gunzip reads them; anything else after the end is broken.
        if (_data.size() - _consumed < 2 || static_cast<uint8_t>(_data[_consumed]) != 0x1f ||
            static_cast<uint8_t>(_data[_consumed + 1]) != 0x8b || inflateReset(&_z) != Z_OK) {
          return State::Broken;
        }
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return State::Broken;
      } else if (took == 0 && gave == 0) {
        return State::Broken;  // the input ran out before the stream's end
      }
    }
    out.resize(produced);
    return State::Full;
  }

 private:
  std::string_view _data;
  z_stream _z{};
  bool _ok = false;
  bool _ended = false;
  std::size_t _consumed = 0;
};

thread_local std::string t_last_error;

qv::Result<std::shared_ptr<const Qtrn>> refuse(const char* message) {
  t_last_error = message;
  return qv::fail(message);
}

}  // namespace

const std::string& Qtrn::last_error() {
  return t_last_error;
}

qv::Result<std::shared_ptr<const Qtrn>> Qtrn::from_bytes(std::string_view bytes) {
  t_last_error.clear();
  std::string inflated;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0x1f && static_cast<uint8_t>(bytes[1]) == 0x8b) {
    GzipReader reader(bytes);
    auto state = reader.read_to(inflated, HEADER);
    if (state == GzipReader::State::Full && header_names_a_field(inflated)) {
      uint64_t expected = expected_length(u16(inflated, 6));
      if (expected > QTRN_MAX_INFLATED) return refuse(TOO_BIG);
      // One byte past the expected length tells a longer file from an exact one.
      state = reader.read_to(inflated, static_cast<std::size_t>(expected) + 1);
    }
    if (state == GzipReader::State::Broken) inflated.clear();
    bytes = inflated;
  }

  if (bytes.size() < HEADER) return refuse(SHORT);
  if (bytes.substr(0, 4) != "QTRN") return refuse(NOT_QTRN);
  if (u16(bytes, 4) != 1) return refuse(VERSION);
  uint64_t n = u16(bytes, 6);
  if (n < 3 || bytes.size() != expected_length(n)) return refuse(LENGTH);
  uint32_t size_mm = u32(bytes, 8);
  if (size_mm == 0) return refuse(ZERO_SIZE);
  float h_min = f32(bytes, 12), h_max = f32(bytes, 16), sea = f32(bytes, 20);
  if (!std::isfinite(h_min) || !std::isfinite(h_max) || !std::isfinite(sea)) return refuse(NOT_FINITE);

  std::shared_ptr<Qtrn> q(new Qtrn());
  q->_n = static_cast<int>(n);
  q->_size_m = static_cast<float>(size_mm / 1000.0);
  q->_h_min = h_min;
  q->_h_max = h_max;
  q->_sea = sea;
  q->_seed = u32(bytes, 24);
  q->_half = q->_size_m / 2;
  q->_cell = q->_size_m / static_cast<float>(n - 1);
  std::size_t count = static_cast<std::size_t>(n * n);
  q->_hf.resize(count);
  double step = (static_cast<double>(h_max) - h_min) / 65535.0;
  for (std::size_t k = 0; k < count; ++k)
    q->_hf[k] = static_cast<float>(h_min + u16(bytes, HEADER + 2 * k) * step);
  const auto* paint = reinterpret_cast<const uint8_t*>(bytes.data() + HEADER + 2 * count);
  q->_paint_mat.assign(paint, paint + count);
  q->_paint_str.assign(paint + count, paint + 2 * count);
  return std::shared_ptr<const Qtrn>(std::move(q));
}

float Qtrn::at(int i, int j) const {
  i = std::clamp(i, 0, _n - 1);
  j = std::clamp(j, 0, _n - 1);
  return _hf[static_cast<std::size_t>(j) * _n + i];
}

// A position in sample spacings from the first sample, onto 0..n-1. An infinite coordinate clamps like any
// far one; NaN clamps to nothing (every comparison fails), and an index made of it would read anywhere, so
// it stands for the first sample.
double Qtrn::field_coord(float w) const {
  double f = (static_cast<double>(w) + _half) / _cell;
  if (std::isnan(f)) return 0.0;
  return std::clamp(f, 0.0, static_cast<double>(_n - 1));
}

float Qtrn::world_of_nan(float w) const {
  return std::isnan(w) ? -_half : w;
}

Qtrn::Cell Qtrn::cell_of(float x, float z) const {
  double fx = field_coord(x);
  double fz = field_coord(z);
  int i = std::min(static_cast<int>(fx), _n - 2);
  int j = std::min(static_cast<int>(fz), _n - 2);
  return {i, j, fx - i, fz - j};
}

float Qtrn::height_at(float x, float z) const {
  Cell c = cell_of(x, z);
  const float* row = &_hf[static_cast<std::size_t>(c.j) * _n + c.i];
  double a = row[0], b = row[1], cc = row[_n], d = row[_n + 1];
  return static_cast<float>(a + (b - a) * c.u + (cc - a) * c.v + (a - b - cc + d) * c.u * c.v);
}

glm::vec2 Qtrn::gradient_at(float x, float z) const {
  // Replaced before the offsets, so a NaN coordinate has the gradient of the first sample's line rather
  // than the flat 0 of two equal reads.
  x = world_of_nan(x);
  z = world_of_nan(z);
  float s = _cell;
  return {(height_at(x + s, z) - height_at(x - s, z)) / (2 * s),
          (height_at(x, z + s) - height_at(x, z - s)) / (2 * s)};
}

float Qtrn::slope_at(float x, float z) const {
  return glm::length(gradient_at(x, z));
}

glm::vec3 Qtrn::normal_at(float x, float z) const {
  glm::vec2 g = gradient_at(x, z);
  return glm::normalize(glm::vec3(-g.x, 1.0f, -g.y));
}

float Qtrn::water_depth_at(float x, float z) const {
  return std::max(0.0f, _sea - height_at(x, z));
}

float Qtrn::smooth_step(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float Qtrn::auto_wet(float h_above) {
  return (1 - smooth_step(-0.1f, 0.45f, h_above)) * smooth_step(-0.45f, -0.08f, h_above);
}

float Qtrn::wet_weight(float x, float z) const {
  float automatic = auto_wet(height_at(x, z) - _sea);
  Cell c = cell_of(x, z);
  double total = 0, wet = 0;
  for (int corner = 0; corner < 4; ++corner) {
    int di = corner & 1, dj = corner >> 1;
    std::size_t k = static_cast<std::size_t>(c.j + dj) * _n + (c.i + di);
    uint8_t code = _paint_mat[k];
    if (code < 1 || code > SURFACE_IDS.size()) continue;
    double w = (di ? c.u : 1 - c.u) * (dj ? c.v : 1 - c.v) * _paint_str[k] / 255.0;
    total += w;
    if (code == SI_WET) wet += w;
  }
  if (total <= 0) return automatic;
  if (total > 1) wet /= total;
  return static_cast<float>(automatic * (1 - std::min(1.0, total)) + wet);
}

std::string_view Qtrn::surface_at(float x, float z) const {
  return wet_weight(x, z) > 0.5f ? "wetsand" : "sand";
}

}  // namespace qavrin

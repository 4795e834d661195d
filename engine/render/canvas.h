// The 2D canvas: an immediate-mode batcher that draws into the bound target in design pixels (origin
// top-left, y down) under a transform stack, an opacity stack and nested clip rectangles.
//
// Per frame: bind the target (Window::bind_framebuffer or RenderTarget::bind), optionally clear, then
// begin(view) ... draw calls ... end(). Draw calls only build vertices; end() uploads them once and issues
// one GL draw per run of equal texture and clip. A loop that redraws a mostly still picture ends its frames
// with end_if_changed(), which draws nothing when the frame is the one the target already shows. Geometry is
// anti-aliased by a one-pixel fringe (no MSAA), colours blend premultiplied. A GL context must be current
// from create() to destruction.
//
//   canvas.begin(CanvasView::fit(window.drawable_size(), DESIGN_PORTRAIT, StretchAspect::KeepWidth));
//   canvas.draw_box({20, 20, 200, 80}, {.fill = pink, .corner_radius = CornerRadii::all(12)});
//   canvas.push_transform(Transform2D::translation({100, 300}));
//   canvas.draw_circle({0, 0}, 40, colors::WHITE);
//   canvas.pop_transform();
//   canvas.end();
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/error.h"
#include "engine/render/box_style.h"
#include "engine/render/color.h"
#include "engine/render/geometry.h"
#include "engine/render/glyph_quad.h"
#include "engine/render/image.h"
#include "engine/render/stretch.h"
#include "engine/render/tessellate.h"

namespace qv::render {

class RenderTarget;
class TextureCache;

// Where the design space lands on the target.
struct CanvasView {
  Vec2i target_size{0, 0};  // the bound framebuffer, in pixels
  PixelRect viewport{};     // target pixels (top-left origin) the design space covers; nothing draws outside
  float scale = 1;          // target pixels per design pixel
  Vec2 visible_size{0, 0};  // design pixels visible inside the viewport

  // The design space fitted to a target (the window's drawable or an offscreen target) by the stretch aspect.
  static CanvasView fit(Vec2i target_size, Vec2i design, StretchAspect aspect);
  // Design pixels are target pixels: for previews and tests.
  static CanvasView whole(Vec2i target_size);

  bool operator==(const CanvasView&) const = default;
};

struct CanvasStats {
  int draw_calls = 0;
  int vertices = 0;
  int indices = 0;
  int texture_uploads = 0;
};

class Canvas {
 public:
  static Result<std::unique_ptr<Canvas>> create();
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void begin(const CanvasView& view);
  void end();
  // Like end(), but when the frame is exactly the last one this canvas drew, into the same target (the same
  // view, clear colour, geometry and textures, no texture uploaded and no offscreen target drawn, whose
  // content may have changed unseen), it draws nothing and returns false. The target must still show that
  // frame.
  bool end_if_changed();
  // The next end_if_changed() draws, whatever the frame: the target lost what it showed (a window uncovered).
  void forget_last_frame() { _has_last = false; }
  const CanvasView& view() const { return _view; }

  // Each frame's end first clears the whole target (colour, depth and stencil) to `color`; nullopt (the
  // default): the caller clears, or draws over what is there.
  void set_clear_color(std::optional<Color> color) { _clear_color = color; }

  // --- state stacks; every push needs its pop before end() ---
  // Applies `t` inside the current transform (the current one still applies on top of it).
  void push_transform(const Transform2D& t);
  void pop_transform();
  const Transform2D& transform() const { return _transforms.back(); }
  // Multiplies alpha for everything drawn until the pop; nests multiplicatively.
  void push_opacity(float opacity);
  void pop_opacity();
  float opacity() const { return _opacities.back(); }
  // Clips to `rect` (design pixels under the current transform; a rotated rect clips to its bounds),
  // intersected with the enclosing clip.
  void push_clip(const Rect& rect);
  void pop_clip();

  // --- shapes; lengths in design pixels, angles in radians clockwise from +x ---
  void draw_rect(const Rect& rect, Color color);
  void draw_box(const Rect& rect, const BoxStyle& style);
  // Simple (not self-intersecting) polygons, convex or concave, either winding.
  void draw_polygon(std::span<const Vec2> points, Color color);
  // A convex polygon with one colour per point, blended across it (gradient cards); no anti-aliased fringe.
  // Nothing when the two spans differ in length or hold fewer than three points.
  void draw_polygon_colors(std::span<const Vec2> points, std::span<const Color> colors);
  void draw_line(Vec2 from, Vec2 to, float width, Color color, LineCap cap = LineCap::Butt);
  void draw_polyline(std::span<const Vec2> points, float width, Color color, LineCap cap = LineCap::Butt,
                     PathEnds ends = PathEnds::Open);
  void draw_circle(Vec2 center, float radius, Color color);
  void draw_ring(Vec2 center, float inner_radius, float outer_radius, Color color);
  // An arc of `width` centred on `radius`, from angle `from` to `to`.
  void draw_arc(Vec2 center, float radius, float from, float to, float width, Color color,
                LineCap cap = LineCap::Butt);

  // Multiplies what the target already shows under `rect` by `gain` (0 to 2; clamped), colour channels only:
  // a display gain pass over a finished picture. The current opacity fades the effect toward 1.
  void draw_gain(const Rect& rect, float gain);

  // --- textures; the Image is uploaded during the call on first use and again whenever its generation
  // changes, so it may change or die right after the call (what the frame shows is its last upload) ---
  void draw_image(const Image& image, const Rect& dst, Color modulate = colors::WHITE);
  // `uv` is normalized: {0, 0, 1, 1} is the whole image.
  void draw_image_region(const Image& image, const Rect& dst, const Rect& uv, Color modulate = colors::WHITE);
  // The image mapped onto a convex polygon, `uvs` (normalized) one per point: pictures cut to a rounded or
  // round outline. Nothing when the spans differ in length or hold fewer than three points.
  void draw_image_polygon(const Image& image, std::span<const Vec2> points, std::span<const Vec2> uvs,
                          Color modulate = colors::WHITE);
  // Alpha8 atlas: each quad is coverage times `color`.
  void draw_glyph_quads(const Image& atlas, std::span<const GlyphQuad> quads, Color color);
  // An offscreen target's colour (previews, portraits), right side up.
  void draw_render_target(const RenderTarget& target, const Rect& dst, Color modulate = colors::WHITE);

  // Drops the texture of an Image about to be destroyed. Optional: textures unused for a few seconds of
  // frames are dropped anyway.
  void forget(const Image& image);

  // Counts of the frame being built (until end()) and of the last finished one (what the benchmarks read).
  CanvasStats stats() const;
  const CanvasStats& last_frame_stats() const { return _last_stats; }

 private:
  Canvas() = default;

  // How a batch lands on the target: premultiplied over it, or scaling it by (1 + colour) or by the colour.
  enum class Blend : uint8_t { Over, Brighten, Darken };
  struct Batch {
    unsigned texture = 0;  // 0: colour only so far (joins any texture)
    PixelRect scissor;     // GL convention: bottom-left origin
    uint32_t first_index = 0;
    Blend blend = Blend::Over;
    bool operator==(const Batch&) const = default;
  };
  // What a drawn frame was made of, to tell whether the next one is the same.
  struct Drawn {
    CanvasView view;
    std::optional<Color> clear_color;
    int framebuffer = 0;
    Mesh2D mesh;
    std::vector<Batch> batches;
  };

  void _close_frame();
  bool _is_last_frame() const;
  void _submit();
  void _keep_as_last();

  Transform2D to_target() const;
  float pixel_scale() const;  // target pixels per design pixel under the current transform
  void use(unsigned texture);
  void textured_quad(const Rect& dst, const Rect& uv, uint32_t color, float mode);
  void transform_points(std::span<const Vec2> in, std::vector<Vec2>& out) const;
  void stroke(std::span<const Vec2> points, float width, Color color, LineCap cap, PathEnds ends);

  CanvasView _view;
  Transform2D _view_transform;
  std::vector<Transform2D> _transforms{Transform2D{}};
  std::vector<float> _opacities{1.0f};
  std::vector<PixelRect> _clips{PixelRect{}};  // top-left origin target pixels; empty outside a frame
  Mesh2D _mesh;
  std::vector<Batch> _batches;
  std::vector<Vec2> _path;     // curve points in design pixels
  std::vector<Vec2> _scratch;  // points in target pixels
  std::vector<Vec2> _scratch2;
  CanvasStats _stats;
  CanvasStats _last_stats;
  bool _in_frame = false;
  std::optional<Color> _clear_color;
  int _framebuffer = 0;        // the target bound when the frame ended
  bool _live_texture = false;  // an offscreen target was drawn this frame
  Blend _blend = Blend::Over;  // of what is drawn now
  Drawn _last;                 // swapped with the frame's buffers once drawn, so keeping it copies nothing
  bool _has_last = false;
  uint64_t _frame = 0;

  unsigned _program = 0;
  int _target_size_uniform = -1;
  unsigned _vao = 0;
  unsigned _vbo = 0;
  unsigned _ibo = 0;
  unsigned _white = 0;
  uint64_t _context = 0;  // the GL context the objects above were made under
  std::unique_ptr<TextureCache> _textures;
};

}  // namespace qv::render

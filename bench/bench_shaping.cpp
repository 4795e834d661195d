// Hebrew lines shaped per second by qv::text::Shaper with the app's two faces (Hebrew, Latin fallback):
// single lines as a line edit shapes them, the same through the layout cache as labels hit it, and a
// paragraph wrapped to a width with the cache off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/font_face.h"
#include "engine/text/shaper.h"

namespace {

// The benchmarks draw on two shared, lazily made tables, the font pair behind faces() and the
// sample texts behind lines(). Each one makes its own Shaper and Font before its timed loop, so
// loading the fonts stays out of the figures. The first two walk the sample texts with a running
// index, while the last shapes one long text again and again and counts the lines that come out.
// All three report the same lines/s counter, so their rates can be compared.
struct Faces {
  std::unique_ptr<qv::text::FontFace> hebrew;
  std::unique_ptr<qv::text::FontFace> latin;
};

const Faces& faces() {
  // Loaded once, on the first call, and kept until the process exits: the fonts hold only weak
  // references, so these objects must outlive every Font made from them.
  static const Faces loaded = [] {
    Faces f;
    const std::filesystem::path fonts = std::filesystem::path(QV_BENCH_SOURCE_DIR) / "kit/fonts";
    auto h = qv::text::FontFace::load_file(fonts / "heebo-hebrew-800-normal.woff2");
    auto l = qv::text::FontFace::load_file(fonts / "heebo-latin-800-normal.woff2");
    // A failed load leaves its pointer null and the run goes on; if both fail, only the Hebrew
    // error is printed.
    if (!h || !l) std::fprintf(stderr, "%s\n", (!h ? h.error() : l.error()).message.c_str());
    if (h) f.hebrew = std::move(*h);
    if (l) f.latin = std::move(*l);
    return f;
  }();
  return loaded;
}

qv::text::Font font(int size_px) {
  return qv::text::Font({qv::weak<const qv::text::FontFace>(faces().hebrew.get()),
                         qv::weak<const qv::text::FontFace>(faces().latin.get())},
                        size_px);
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> all = {
      "שלום לכולם",     "גרסה 0.9 · kit", "יש 12 מטבעות",        "בחרו משחק",
      "הרצפה היא לבה!", "שלב 3 מתוך 10",  "החברים שלי מחכים לי", "לחצו כאן כדי להתחיל לשחק",
      "הגדרות",         "התנתקות",        "ניקוד: 1,250",        "המשחק הבא מתחיל בעוד 5 שניות",
  };
  return all;
}

// Fits only loops that handle one line per iteration: 12,000 iterations in half a second give
// 24,000 lines/s.
void set_rate(benchmark::State& state) {
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ShapeLine(benchmark::State& state) {
  qv::text::Shaper shaper;
  const qv::text::Font f = font(28);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shaper.shape_line(f, lines()[i++ % lines().size()], qv::text::Direction::Rtl));
  }
  set_rate(state);
}
BENCHMARK(BM_ShapeLine);

void BM_LayoutCached(benchmark::State& state) {
  qv::text::Shaper shaper;
  const qv::text::Font f = font(28);
  qv::text::LayoutOptions options{.direction = qv::text::Direction::Rtl, .align = qv::text::Align::Right};
  size_t i = 0;
  // The first twelve iterations bring new texts; from the thirteenth on, each text comes back with
  // the same font and options.
  for (auto _ : state) {
    benchmark::DoNotOptimize(shaper.layout(f, lines()[i++ % lines().size()], options));
  }
  set_rate(state);
}
BENCHMARK(BM_LayoutCached);

void BM_WrapParagraph(benchmark::State& state) {
  // The paragraph never changes, so with a cache every pass after the first could be a lookup; 0
  // keeps the wrapping itself in the timing.
  qv::text::Shaper shaper(0);
  const qv::text::Font f = font(24);
  const std::string paragraph =
      "היום יצאנו לטיול ארוך ביער הגדול ומצאנו שם עץ עתיק עם ענפים רחבים מאוד וציפורים שרו לנו שירים "
      "יפים כל הדרך עד שהשמש שקעה וחזרנו הביתה עייפים ושמחים";
  qv::text::LayoutOptions options{.direction = qv::text::Direction::Rtl,
                                  .align = qv::text::Align::Right,
                                  .wrap = qv::text::Wrap::Word,
                                  .width = 300};
  size_t shaped_lines = 0;
  for (auto _ : state) {
    const qv::text::TextLayout layout = shaper.layout(f, paragraph, options);
    // Counts the lines the wrap produced, not paragraphs: a pass that yields four lines adds four.
    shaped_lines += layout.lines.size();
    benchmark::DoNotOptimize(layout);
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(shaped_lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WrapParagraph);

}  // namespace

BENCHMARK_MAIN();

/*
 * Measures the time between frames and shows it as a line of figures in a corner label. Each
 * process call hands the clock to tick, which adds the frame's duration to a sliding window and
 * calls refresh once REFRESH_MS has passed. Refresh turns the window into figures, adds the render
 * counts and sets the label; at the slower pace of LOG_MS it also sends the line to the log and to
 * a file of bounded size. The window is two queues, end times and durations, which must grow and
 * shrink together.
 */
#include "kit/meter.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/files.h"
#include "engine/io/user_data.h"
#include "engine/scene3d/world_view3d.h"
#include "kit/ui.h"

namespace qavrin {
namespace {

// Steady, so a change of the system's time can't produce a negative or huge frame.
const auto APP_START = std::chrono::steady_clock::now();

constexpr int FONT_SIZE = 20;
constexpr int OUTLINE_SIZE = 6;
constexpr float OUTLINE_OPACITY = 0.85f;
constexpr qv::render::Vec2 LABEL_POSITION{12, 8};
// "מ"ש": mem, an ASCII double quote, shin.
constexpr const char* MS = "מ\"ש";

long rounded(double value) {
  return std::lround(value);  // half away from zero
}

// Adds up the counts of the visible views at any depth. A hidden view, or one without a viewport,
// adds nothing itself, but its children are still walked.
void add_stats(const qv::Node& node, qv::render::RenderStats& sum) {
  if (const auto* view = dynamic_cast<const qv::scene3d::WorldView3D*>(&node)) {
    if (view->is_visible() && view->viewport()) {
      const qv::render::RenderStats& stats = view->viewport()->stats();
      sum.triangles += stats.triangles;
      sum.draw_calls += stats.draw_calls;
    }
  }
  for (const auto& child : node.children())
    add_stats(*child, sum);
}

}  // namespace

Meter::Meter() : qv::ui::CanvasLayer(LAYER, "Meter") {}

Meter::~Meter() = default;

int64_t Meter::clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - APP_START)
      .count();
}

void Meter::enter_tree() {
  // The label is made on the first entry only; a layer that leaves the tree and comes back keeps
  // it.
  if (!_label) {
    auto label = Ui::label("", FONT_SIZE, qv::render::colors::WHITE);
    label->set_name("Label");
    label->set_outline_size(OUTLINE_SIZE);
    label->set_outline_color(qv::render::Color{0, 0, 0, OUTLINE_OPACITY});
    // Hebrew lines start at the right: the shorter load lines end under the summary's start.
    label->set_h_align(qv::ui::HAlign::Right);
    label->set_v_align(qv::ui::VAlign::Top);
    label->set_position(LABEL_POSITION);
    _label = add_child(std::move(label));
  }
  // Starts the measuring anew, so time spent outside the tree isn't taken for a frame.
  _last_tick_us = clock_us();
}

void Meter::process(double /*dt_s*/) {
  tick(clock_us());
}

// Empties the window only. The last tick stays, so the next frame is still measured, and the old
// figures stay on show until three frames have gathered.
void Meter::reset() {
  _times_ms.clear();
  _durations_ms.clear();
}

void Meter::tick(int64_t now_us) {
  const double now_ms = static_cast<double>(now_us) / 1000.0;
  if (_last_tick_us) {
    const double duration_ms = static_cast<double>(now_us - *_last_tick_us) / 1000.0;
    // A pause of MAX_FRAME_MS or more is left out of the figures, but the last tick still moves on
    // below, so the frame after it is measured correctly.
    if (duration_ms > 0.0 && duration_ms < MAX_FRAME_MS) {
      _times_ms.push_back(now_ms);
      _durations_ms.push_back(duration_ms);
    }
  }
  _last_tick_us = now_us;
  while (!_times_ms.empty() &&
         (_times_ms.front() < now_ms - WINDOW_S * 1000.0 || _times_ms.size() > MAX_WINDOW_FRAMES)) {
    _times_ms.pop_front();
    _durations_ms.pop_front();
  }
  if (now_ms - _refresh_ms < REFRESH_MS) return;
  refresh(now_ms);
}

void Meter::refresh(double now_ms) {
  // Set before the early return, so a window with too few frames is looked at again after a full
  // interval and not at every tick.
  _refresh_ms = now_ms;
  _frames = static_cast<int>(_durations_ms.size());
  if (_frames < 3) return;
  // figures_of sorts what it gets, so it works on a copy: the queue itself must stay in time order
  // to match _times_ms.
  _scratch.assign(_durations_ms.begin(), _durations_ms.end());
  Figures figures = figures_of(std::move(_scratch));
  _med_ms = figures.med_ms;
  _worst_ms = figures.worst_ms;
  _spikes = figures.spikes;
  _avg_fps = figures.avg_fps;
  const qv::render::RenderStats stats = _stats_source ? _stats_source() : tree_stats();
  _tris_k = static_cast<double>(stats.triangles) / 1000.0;
  _calls = stats.draw_calls;
  _summary = summary_of(_med_ms, _spikes, _frames, _worst_ms, _avg_fps, _tris_k, _calls);
  if (_label) _label->set_text(_load_text.empty() ? _summary : _summary + "\n" + _load_text);
  if (now_ms - _log_ms > LOG_MS) {
    _log_ms = now_ms;
    const std::string line = perf_line(_summary, _load_text);
    // The log call takes "meter" separately, so the prefix is cut off here. perf_line puts it at
    // the start of every line, which keeps substr in range.
    qv::log_info("meter", "{}", line.substr(std::string_view("[meter] ").size()));
    write_perf(line);
  }
}

Meter::Figures Meter::figures_of(std::vector<double> durations_ms) {
  Figures out;
  out.frames = static_cast<int>(durations_ms.size());
  if (durations_ms.empty()) return out;
  std::sort(durations_ms.begin(), durations_ms.end());
  // With an even count this is the upper of the two middle values: 10, 12, 16 and 40 ms give 16.
  out.med_ms = durations_ms[durations_ms.size() / 2];
  out.worst_ms = durations_ms.back();
  out.spikes = static_cast<int>(
      std::count_if(durations_ms.begin(), durations_ms.end(), [](double d) { return d > SPIKE_MS; }));
  const double sum = std::accumulate(durations_ms.begin(), durations_ms.end(), 0.0);
  // The rate of the mean duration, not the mean of the rates: the same four frames average 19.5
  // ms, so about 51.3 per second.
  out.avg_fps = sum > 0.0 ? 1000.0 / (sum / out.frames) : 0.0;
  return out;
}

qv::render::RenderStats Meter::tree_stats() const {
  qv::render::RenderStats sum;
  const qv::SceneTree* tree = this->tree();
  if (tree) add_stats(*tree->root(), sum);
  return sum;
}

std::string Meter::summary_of(double med_ms, int spikes, int frames, double worst_ms, double avg_fps,
                              double tris_k, int calls) {
  // The rate comes from the median, so a few slow frames hardly move it: 16.7 ms gives 60. A
  // median of 0 gives 0 and avoids the division.
  const long rate = med_ms > 0.0 ? rounded(1000.0 / med_ms) : 0;
  return fmt::format(
      "{} לשנייה | חציון {:.1f} {} | קפיצות {}/{} | הגרוע {:.0f} {} | ממוצע {} | משולשים {}K | ציורים {}",
      rate, med_ms, MS, spikes, frames, worst_ms, MS, rounded(avg_fps), rounded(tris_k), calls);
}

std::string Meter::perf_line(const std::string& summary, const std::string& load_text) {
  std::string load = load_text;
  // The load text may have several lines, and bounded_append counts on one record being one line.
  std::replace(load.begin(), load.end(), '\n', ' ');
  return "[meter] " + summary + " | " + load;
}

std::string Meter::bounded_append(std::string old, const std::string& line) {
  // A line longer than the whole cap keeps only its end; nothing is ever longer than the cap.
  std::string add = line.size() + 1 > PERF_KEEP_BYTES ? line.substr(line.size() + 1 - PERF_KEEP_BYTES) : line;
  add += '\n';
  if (old.size() + add.size() > PERF_MAX_BYTES) {
    // Can't wrap below zero, since `add` with its line feed is at most PERF_KEEP_BYTES long.
    const std::size_t room = PERF_KEEP_BYTES - add.size();
    std::size_t cut = old.size() > room ? old.size() - room : 0;
    // Whole lines only: cut after the line feed at or past the cut.
    const std::size_t feed = old.find('\n', cut == 0 ? 0 : cut - 1);
    // Searching from cut - 1 saves a line that begins exactly at the cut. With room for 5 bytes,
    // three old lines of 5 bytes each give cut 10; the feed at 9 is found and the third line stays
    // whole. Without a feed, all the old text goes.
    cut = feed == std::string::npos ? old.size() : feed + 1;
    if (cut > 0) old.erase(0, cut);
  }
  old += add;
  return old;
}

void Meter::write_perf(const std::string& line) {
  const std::filesystem::path path = _perf_path.empty() ? qv::io::user_path(PERF_FILE) : _perf_path;
  // The file is read on the first write only; from then on the text in memory is what gets
  // written.
  if (!_perf_content) {
    // A file past the cap (or unreadable) starts again empty: what it held is no longer bounded.
    auto old = qv::io::read_file(path, PERF_MAX_BYTES);
    _perf_content = old ? std::move(*old) : std::string();
  }
  std::string next = bounded_append(std::move(*_perf_content), line);
  // Skipped silently when it cannot be written; the line went to the log already.
  (void)qv::io::write_file_unsynced(path, next);
  // Kept even when the write failed, so the next successful write brings this line along.
  _perf_content = std::move(next);
}

}  // namespace qavrin

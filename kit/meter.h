// Meter: the on-screen frame meter of the 3D games, a canvas layer at layer 50.
//
// It measures every frame over a sliding window of the last WINDOW_S seconds and, twice a second, shows a
// one-line Hebrew summary (median frame rate, median and worst frame time, spikes, average rate, triangles
// and draw calls of the last frame), with the owner's `load_text` under it. Every 5 s the same line, with
// `load_text` on one line, goes to the log and to "perf.txt" in the user-data folder. It measures and logs
// whether it is visible or not.
//
// The perf file grows by one line each 5 s for as long as a game runs, so it is kept to PERF_MAX_BYTES: when
// a line would pass the cap, the oldest lines go first, down to PERF_KEEP_BYTES. Each write replaces the
// whole file under a temporary name, so a reader (or a crash) never sees half a line.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/render/renderer3d.h"
#include "engine/ui/canvas_layer.h"
#include "engine/ui/label.h"

namespace qavrin {

class Meter : public qv::ui::CanvasLayer {
 public:
  static constexpr int LAYER = 50;
  static constexpr double SPIKE_MS = 33.0;
  static constexpr double WINDOW_S = 10.0;
  // Frame durations at or above this (a stall) and at or below 0 are not counted.
  static constexpr double MAX_FRAME_MS = 5000.0;
  static constexpr double REFRESH_MS = 500.0;
  static constexpr double LOG_MS = 5000.0;
  static constexpr std::size_t PERF_MAX_BYTES = 64 * 1024;
  static constexpr std::size_t PERF_KEEP_BYTES = 48 * 1024;
  // A frame window past this many entries drops its oldest (frames far shorter than a millisecond).
  static constexpr std::size_t MAX_WINDOW_FRAMES = 20000;
  static constexpr const char* PERF_FILE = "perf.txt";

  Meter();
  ~Meter() override;

  // Empties the window; the figures and the label keep their last values until a refresh with 3 frames.
  void reset();
  const std::string& load_text() const { return _load_text; }
  // Shown at the next refresh, in the label and in the log and perf lines. May hold line breaks.
  void set_load_text(std::string text) { _load_text = std::move(text); }

  double avg_fps() const { return _avg_fps; }
  double med_ms() const { return _med_ms; }
  double worst_ms() const { return _worst_ms; }
  int spikes() const { return _spikes; }
  int frames() const { return _frames; }
  double tris_k() const { return _tris_k; }
  int calls() const { return _calls; }
  const std::string& summary() const { return _summary; }
  // Null before the meter joined the tree.
  qv::ui::Label* label() const { return _label; }

  // What the renderer drew in the last frame. Default: the sum over the visible world views of the tree.
  using StatsSource = std::function<qv::render::RenderStats()>;
  void set_stats_source(StatsSource source) { _stats_source = std::move(source); }
  // Where the perf lines go; default "perf.txt" in the user-data folder.
  void set_perf_path(std::filesystem::path path) { _perf_path = std::move(path); }

  // One frame measured at `now_us` on the monotonic clock (microseconds since the app's start). What each
  // frame does with the real clock; tests hand in their own times.
  void tick(int64_t now_us);
  // Microseconds since the app's start on the monotonic clock.
  static int64_t clock_us();

  // The figures of a window of frame durations (ms), in any order; all 0 for an empty one.
  struct Figures {
    double avg_fps = 0.0;
    double med_ms = 0.0;  // the upper of the two middle values for an even count
    double worst_ms = 0.0;
    int spikes = 0;
    int frames = 0;
  };
  static Figures figures_of(std::vector<double> durations_ms);

  // The summary line for the figures (the seven segments joined by " | ").
  static std::string summary_of(double med_ms, int spikes, int frames, double worst_ms, double avg_fps,
                                double tris_k, int calls);
  // The log and perf line: "[meter] ", the summary, " | " and the load text on one line.
  static std::string perf_line(const std::string& summary, const std::string& load_text);
  // The perf file's new content: `old` with `line` and a line feed appended, oldest lines dropped past the
  // cap (see above).
  static std::string bounded_append(std::string old, const std::string& line);

 protected:
  void enter_tree() override;
  void process(double dt_s) override;

 private:
  void refresh(double now_ms);
  void write_perf(const std::string& line);
  qv::render::RenderStats tree_stats() const;

  qv::ui::Label* _label = nullptr;
  std::string _load_text;
  std::deque<double> _times_ms;      // each kept frame's end, oldest first
  std::deque<double> _durations_ms;  // and its duration
  std::vector<double> _scratch;      // reused by each refresh
  std::optional<int64_t> _last_tick_us;
  double _refresh_ms = 0.0;
  double _log_ms = 0.0;
  std::string _summary;
  double _avg_fps = 0.0;
  double _med_ms = 0.0;
  double _worst_ms = 0.0;
  int _spikes = 0;
  int _frames = 0;
  double _tris_k = 0.0;
  int _calls = 0;
  StatsSource _stats_source;
  std::filesystem::path _perf_path;
  std::optional<std::string> _perf_content;  // what the file holds, read once before the first write
};

}  // namespace qavrin

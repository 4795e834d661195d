// Dev: the island's developer harness, a scene of its own in place of the launcher ("qavrin --islanddev").
//
// It makes the island entry (Start) with switches from the command line, boots it, prints a boot report,
// applies render tweaks and then runs at most one picture series or the performance run, after which the
// app quits with 0. With none of them the island stays open to be played. Every log line is "[start] ...".
//
// Options: every argument "--name=value" (or "--name", value "1"); a later one replaces an earlier one.
//   --pack=<file.pck>                                                 a pack mounted over the app's files
//   first
//                                                                     (the island's data: the build's
//                                                                     packs/start.pck)
//   --stub --look=school --nonet --mock=<folder> --mockurl=<url>      what the entry boots with
//   --tm=linear --uni --dbgval=<x> --dbg=<n> --gain=<x> --nopost --hdr --tmode=<n> --white=<x> --sun=<x>
//   --fill=<x> --amb=<x> --exp=<x>                                     render tweaks, in this order
//   --sky=<dir> --faceshots=<dir> --dollshots=<dir> --shots=<dir> [--only=main] --perf   the first one given
//   --srgb                                                            pictures turned from linear to sRGB
// A mock folder holds "manifest.json" (injected into a fresh live client) and "files.json" (file URL to a
// local path, what the client's fetches are answered with).
#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/os/args.h"
#include "engine/render/image.h"

namespace qavrin {

class Live;
class Start;
class World;

class Dev : public qv::Node {
 public:
  // The option of the qavrin binary that runs the harness in place of the launcher.
  static constexpr std::string_view OPTION = "islanddev";
  static constexpr double STEP_S = 1.0 / 30.0;
  static constexpr int PERF_FRAMES = 180;
  static constexpr double MOCK_URL_TIMEOUT_S = 30.0;

  using Options = std::map<std::string, std::string, std::less<>>;

  // Reads its options from the user arguments when it joins the tree.
  Dev();
  ~Dev() override;

  static Options options_of(const qv::os::Args& args);
  // The school representative's look of --look=school.
  static const qv::Json& SCHOOL_REP_LOOK();
  // Which run the options ask for: "sky", "faceshots", "dollshots", "shots", "perf", or "" for none.
  static std::string_view run_of(const Options& options);
  // How far from the spawn along `forward` the sand meets the sea: from 0 in steps of 0.05 m while below
  // 60 m and the ground there is above the sea.
  static float distance_to_water(const World& world, glm::vec2 spawn, glm::vec2 forward);
  // The pixels turned from linear light to sRGB (8-bit RGBA).
  static qv::render::Image to_srgb(qv::render::Image image);

  Start* entry() const { return _entry.get(); }
  const Options& options() const { return _options; }
  // Whether the run (boot, report, tweaks and series) has ended.
  bool is_done() const { return _done; }

 protected:
  void ready() override;

 private:
  qv::Task<void> run();
  qv::Task<Live*> mock_url_live(std::string url);
  void report_boot();
  void apply_tweaks();
  qv::Task<void> frames(int count);
  void plain_steps(int count, glm::vec2 stick = {0, 0});
  void walking_steps(int count, glm::vec2 stick);
  void place_camera(glm::vec3 at, glm::vec3 look, float fov_deg);
  qv::Task<void> picture(std::string name);
  qv::Task<void> main_series();
  qv::Task<void> doll_series();
  qv::Task<void> face_series();
  qv::Task<void> sky_series();
  qv::Task<void> perf_run();
  void doll_camera();
  bool has(std::string_view name) const { return _options.contains(name); }
  std::optional<std::string> value(std::string_view name) const;
  std::optional<double> number(std::string_view name) const;
  float ground_at(glm::vec2 p) const;

  Options _options;
  qv::Weak<Start> _entry;
  std::string _folder;
  glm::vec2 _spawn{0.0f};
  float _heading = 0.0f;
  glm::vec2 _forward{0.0f, 1.0f};
  glm::vec2 _right{1.0f, 0.0f};
  float _water_d = 0.0f;
  std::optional<qv::Task<void>> _running;
  bool _done = false;
};

// The harness as the first scene of the app.
std::unique_ptr<qv::Node> make_dev_scene();

}  // namespace qavrin

// The crater tools: developer scenes of their own, started by the qavrin binary instead of the launcher.
//
//   qavrin --craterpreview --dir=PIECES [--out=PNGS] [--only=a,b]      the crater and its 21 views
//   qavrin --stonespreview --dir=PIECES [--road] [--lava_y=M] [--glow=M] [--rise=M] [--tex=DIR] [--out=PNGS]
//   qavrin --piecethumbs --dir=PIECES --out=PNGS                        a picture of every piece, _info.json
//
// Each tool reads its options as developer tools do: every argument that begins with "--" is an option, its
// name running to the first "=" and the rest its value ("1" without "="), a later repeat replacing an earlier
// one; other arguments are ignored. A picture is taken after four processed frames, at the end of the next
// drawn one, and saved as PNG.
#pragma once

#include <glm/vec3.hpp>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/task.h"
#include "engine/scene3d/camera3d.h"
#include "engine/scene3d/world_view3d.h"

namespace qavrin::crater_tools {

// The options of the qavrin binary that start each tool in place of the launcher.
inline constexpr std::string_view CRATER_PREVIEW = "craterpreview";
inline constexpr std::string_view STONES_PREVIEW = "stonespreview";
inline constexpr std::string_view PIECE_THUMBS = "piecethumbs";

using Options = std::map<std::string, std::string, std::less<>>;

Options parse_options(std::span<const std::string> args);
// The comma-separated names of "only", empty items dropped.
std::vector<std::string> only_list(const Options& options);
// Whether a view is shot: every view when "only" names none, else the views it names.
bool wanted(const std::vector<std::string>& only, std::string_view view);
// The bytes of PIECE.glb in `dir`, empty when there is none.
std::vector<uint8_t> read_piece(std::string_view dir, std::string_view piece);
// The number an option holds, or `fallback` when it is absent or not a number.
float number(const Options& options, std::string_view name, float fallback);

// The tool the command line names, to run as the first scene; null for none.
std::unique_ptr<qv::Node> make_tool(std::span<const std::string> args);

// What the tools share: their options, a camera, log lines and pictures.
class ToolScene : public qv::scene3d::WorldView3D {
 public:
  ToolScene(std::string name, Options options, std::string tag);

  const Options& options() const { return _options; }
  const std::vector<std::string>& log_lines() const { return _lines; }
  qv::scene3d::Camera3D* camera() const { return _camera.get(); }
  // Whether its run has ended (the app is then told to quit).
  bool is_done() const { return _done; }

 protected:
  void say(std::string line);
  // The tools' pictures are landscape, whatever the app's design size was.
  void fit_landscape();
  qv::scene3d::Camera3D* add_camera(float fov_deg, float far_m);
  void set_view(glm::vec3 from, glm::vec3 to, float fov_deg);
  // Waits four processed frames, then takes the next drawn frame; false when no picture came (no window).
  // The picture's size is put in `size` (0 x 0 without one).
  qv::Task<bool> shot(std::string path, glm::ivec2* size = nullptr);
  void finish();

  Options _options;

 private:
  std::string _tag;
  std::vector<std::string> _lines;
  qv::Weak<qv::scene3d::Camera3D> _camera;
  bool _done = false;
};

}  // namespace qavrin::crater_tools

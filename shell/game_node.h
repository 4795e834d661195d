// What the Shell relies on of a game node: the node a pack's "entry" names in the script registry.
//
// The Shell makes the node with no arguments, names it "Game_<pack id>", makes it pausable, hands it its
// GameApi through set_api() before the node joins the tree, and adds it as its own child. The game asks to be
// closed only through GameApi::exit(). Its canvas layers all lie below 90, where the Shell's exit button and
// rotate hint draw.
//
// A registered class that is a plain qv::Node still opens: every member below then reads as none.
//
//   class Game : public qv::Node, public qavrin::GameNode {
//    public:
//     void set_api(qavrin::GameApi* api) override { _api = api; }
//     ...
//   };
//   static const bool registered = qv::scripts().add<Game>("games/lava/game");
#pragma once

#include <optional>
#include <string>

#include "engine/core/node.h"
#include "engine/core/task.h"

namespace qavrin {

class GameApi;
class Live;

// What the Shell's debug state reads of a game's frame meter.
struct MeterFigures {
  double avg_fps = 0;  // average frames per second
  double med_ms = 0;   // median frame time, milliseconds
  double tris_k = 0;   // triangles drawn per frame, thousands
  int calls = 0;       // draw calls per frame
  int spikes = 0;      // frames far slower than the median so far
};

class GameNode {
 public:
  virtual ~GameNode() = default;

  // Called once, before the node joins the tree; the game reads it as soon as it joins. The GameApi outlives
  // the node (the Shell frees it after the node). A game that never gets one runs alone.
  virtual void set_api(GameApi* api) = 0;
  // The party entry screen while it is shown, else null.
  virtual qv::Node* entry() const { return nullptr; }
  // The lobby while it is shown (the entry screen too, while that is shown), else null.
  virtual qv::Node* lobby() const { return nullptr; }
  // "boot" while the node joins, then "menu", "loading", "ready", "play" or "won"; empty when unknown.
  virtual std::string state() const { return {}; }
  // The figures of the game's frame meter, present from the moment the node joined; none for a game without
  // one.
  virtual std::optional<MeterFigures> meter() const { return std::nullopt; }
};

// A node of a pack whose "kind" is "world". The Shell awaits boot() before it shows the exit button.
class WorldNode {
 public:
  virtual ~WorldNode() = default;

  // Builds the world, falling back to the pack's own data where live data is missing; `live` may be null or
  // offline. Implement it as a member coroutine of the node, so it ends when the node is freed.
  virtual qv::Task<qv::Node*> boot(Live* live) = 0;
};

}  // namespace qavrin

// DollRig: the child's animated avatar in a walkable world. It builds a doll from a look through the Doll
// builder, or shows the placeholder doll (DollStub) when the build fails, and then poses it every frame from
// the hero state: it picks and cross-fades the clip for standing, the four walk and run speeds, jumping,
// landing, falling, swimming and talking, sets the clip's pace, advances the animation by hand, keeps a
// breast-stroking swimmer's head at the water line, pitches a diving doll and moves the mouth while it
// speaks.
//
// The world makes one rig, starts its build without awaiting it, places and turns the rig at the hero every
// frame and then calls pose(). While the build runs nothing is shown and pose() does nothing.
//
// Lifetimes: start() is bound to the rig and the builder is the rig's own, so a rig freed while its build
// waits for a file is never resumed into; the build is dropped with it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/scene3d/animation_player.h"
#include "engine/scene3d/node3d.h"
#include "engine/scene3d/skeleton3d.h"
#include "kit/doll/doll.h"
#include "kit/doll/doll_clips.h"
#include "kit/doll/doll_stub.h"
#include "kit/live.h"

namespace qavrin::doll {

class DollRig : public qv::scene3d::Node3D {
 public:
  // Times in the clip "jumpFlat" (s): the take-off, the feet touching down again, the end of the landing.
  static constexpr float JC_LAUNCH = 1.4f;
  static constexpr float JC_TOUCH = 2.25f;
  static constexpr float JC_END = 3.0f;
  static constexpr float LAND_S = 0.3f;      // length of the landing phase
  static constexpr float WALK_HYST = 0.15f;  // m/s below a lower rung's "up" before the ladder steps down
  static constexpr float CHIN_OFF = 0.07f;   // the swimming head above the sunk water line, m
  static constexpr std::array<std::string_view, 2> EXTRA_CLIPS = {"walkD", "runD"};
  static constexpr std::array<std::string_view, 2> SWIM_CLIPS = {"clips/clips-swim", "clips/clips-breast"};
  static constexpr std::string_view TALK_CLIPS = "clips/clips-talk";
  static constexpr std::array<std::string_view, 8> SPEAK_VISEMES = {"A", "O", "E", "M", "A", "U", "E", "M"};
  static constexpr std::uint32_t FILL_LAYER = 2;
  static constexpr std::uint32_t FILL_SKY = 0xBFE0FF;
  static constexpr std::uint32_t FILL_GROUND = 0xD8C39A;

  // One rung of the walk and run ladder: the clip, the speed at which it plays at its own pace, and the
  // speed above which the ladder climbs to the next rung (m/s).
  struct Rung {
    std::string_view clip;
    float stance;
    float up;
  };
  static constexpr std::array<Rung, 4> LADDER = {{
      {"walk", 0.47f, 0.8f},
      {"walkD", 1.0f, 1.45f},
      {"runD", 1.18f, 2.1f},
      {"run", 2.62f, 99.0f},
  }};

  // A set of talk gestures (a look's "talk"): clips drawn in turn, an extra one drawn among them, the pause
  // between two clips (s) and the pointing gestures.
  struct TalkSet {
    std::string_view name;
    std::array<std::string_view, 6> clips;
    std::string_view extra;  // empty: none
    float gap_min, gap_max;
    std::string_view point_left, point_right;
  };
  static constexpr std::array<TalkSet, 2> TALK_SETS = {{
      {"lively", {"talkB", "talkC", "talkD", "talkE", "talkF", "talkA"}, "", 0.0f, 0.0f, "talkD", "talkC"},
      {"explain",
       {"explainA", "explainB", "explainC", "explainD", "explainE", "explainF"},
       "explainNod",
       0.4f,
       1.4f,
       "explainB",
       "explainC"},
  }};
  // The set of that name; any other name gives "explain".
  static const TalkSet& talk_set(std::string_view name);

  // Named "DollRig".
  DollRig();
  ~DollRig() override;

  // Builds the avatar from `look` (an empty look builds the default doll with "bob" hair in colour 2). Not
  // awaited by the world; emits `built` once when it ends. A second call is refused: it returns at once and
  // changes nothing.
  qv::Task<void> start(Live* live, qv::Json look = qv::Json::object());
  // Returns at once when start has ended, else when `built` comes; gives `ok`.
  qv::Task<bool> wait_built();

  // Once a frame, after the rig was placed at the hero and turned to its heading. dt 0 re-poses without
  // advancing time.
  void pose(const HeroMotion& hero, double dt);

  // While on, the mouth cycles through visemes and, with a talk set, talk gestures play while the doll
  // stands; off returns the mouth to "rest".
  void speak(bool on);
  void set_expression(std::string_view name, float seconds = 0.0f);
  // Queues the talk set's pointing gesture for "left" or "right"; false (nothing queued) without a player,
  // a talk set, a known side or the clip.
  bool point(std::string_view side);

  // Four shadowless fill lights named "DollFill" under `parent`, lighting only FILL_LAYER, and every mesh
  // under `root` put on render layers 1 and 2.
  static void add_fill_lights(qv::scene3d::Node3D& parent, qv::Node& root, float up = 0.11f,
                              float down = 0.06f, float side = 0.06f);

  // The rest height of the bone "head_end" times the vertical scale of the doll's child "Armature", when it
  // is a finite number strictly between 0.5 and 3 m; else `fallback`.
  static float height_of(const qv::scene3d::Node3D& doll, float fallback);
  // A clip of another file on the doll's bone paths: its position, rotation and scale tracks with every key,
  // its length and `loop`. A track of a bone that `skeleton` lacks is dropped on its own; the rest plays.
  static qv::scene3d::Animation convert_clip(const qv::scene3d::Animation& clip,
                                             const qv::scene3d::Skeleton3D* skeleton,
                                             qv::scene3d::LoopMode loop);

  // The doll's height in metres: 1.3 until a build sets it.
  float height() const { return _height; }
  // A doll was built and set up.
  bool ok() const { return _ok; }
  bool is_started() const { return _started; }
  bool is_ended() const { return _ended; }
  // The builder the build used (its events, failure lines, counters and face stay readable); null before.
  Doll* loader() const { return _loader.get(); }
  qv::scene3d::Node3D* doll() const { return _doll; }
  DollStub* stub() const { return _stub; }
  double build_ms() const { return _build_ms; }
  const std::vector<std::string>& failed() const { return _failed; }
  // What the clip adaptation returned; empty until then.
  const qv::Json& clip_info() const { return _clip_info; }
  Face* face() const { return _loader ? _loader->face.get() : nullptr; }
  qv::scene3d::Skeleton3D* skeleton() const { return _skeleton; }
  int head_bone() const { return _head; }
  qv::scene3d::AnimationPlayer* player() const { return _player; }
  bool has_breast_stroke() const { return _breast; }

  // Posing state, for the world's harness and tests.
  const std::string& current_clip() const { return _clip; }
  int rung() const { return _rung; }
  float time_scale() const { return _scale; }
  float anchor_offset() const { return _anchor; }
  float dive_pitch() const { return _pitch; }
  bool is_speaking() const { return _speaking; }
  bool is_talking() const { return _talking; }
  const std::string& talk_clip() const { return _talk_clip; }
  // Talk draws come from here; tests seed it.
  void set_seed(std::uint32_t seed) { _rng.seed(seed); }

  // Energies of the rig's own fill lights.
  float fill_up = 0.11f;
  float fill_down = 0.09f;
  float fill_side = 0.06f;

  // Emitted once, when start ends: whether a doll was built.
  qv::Signal<bool> built;

  std::string log_tag() const override { return "rig"; }

 private:
  void set_up_doll();
  qv::Task<void> add_extra_clips();
  void adapt_clips();
  bool has_clip(std::string_view name) const;
  std::string_view choose_clip(const HeroMotion& hero, double dt, float& fade, bool& forced);
  std::string_view standing_clip(double dt);
  void anchor_and_dive(const HeroMotion& hero, double dt, bool anchor_on);
  void advance_speech(double dt);
  float draw01();

  float _height = DollStub::HEIGHT;
  bool _ok = false;
  bool _started = false;
  bool _ended = false;
  std::unique_ptr<Doll> _loader;
  qv::scene3d::Node3D* _doll = nullptr;  // own child
  DollStub* _stub = nullptr;             // own child
  qv::scene3d::Skeleton3D* _skeleton = nullptr;
  qv::scene3d::AnimationPlayer* _player = nullptr;
  int _head = -1;
  double _build_ms = 0.0;
  std::vector<std::string> _failed;
  qv::Json _clip_info = qv::Json::object();
  bool _breast = false;
  std::string _talk_name;

  // Posing.
  std::string _clip;
  double _hold = 1.0;
  bool _was_air = false;
  float _land_left = 0.0f;
  int _rung = 0;
  float _scale = 1.0f;
  float _anchor = 0.0f;
  float _pitch = 0.0f;
  // Unset out of the water, so the first swimming frame never reads a stale depth as sinking.
  std::optional<float> _last_sunk;

  // Speech.
  float _viseme_left = 0.0f;
  int _viseme = 0;
  int _since_rest = 0;
  bool _rest_pending = false;
  bool _speaking = false;
  bool _talking = false;
  std::string _talk_clip;
  float _gap_left = 0.0f;
  std::string _last_talk;
  std::string _one_off;
  std::mt19937 _rng{0x5eed};
};

}  // namespace qavrin::doll

/*
 * Builds a doll asynchronously and then drives its clips, face and placement frame by frame, with
 * a stub in its place when the build yields no node. start() runs once: it awaits the loader, adds
 * and adapts further clips while the doll is hidden, and then publishes the result that
 * wait_built() hands out. From then on pose() picks a clip from the hero's motion, advances the
 * player by hand and corrects height and tilt for swimming. speak() and point() leave state for
 * later pose() calls. The rig's position must be set anew before each pose(), because the swimming
 * offset is added on top of it.
 */
#include "kit/doll/doll_rig.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/color.h"
#include "engine/scene3d/directional_light3d.h"
#include "engine/scene3d/mesh_instance3d.h"
#include "kit/doll/clips.h"

namespace qavrin::doll {

namespace {

using qv::Json;
using qv::scene3d::Animation;
using qv::scene3d::AnimationLibrary;
using qv::scene3d::AnimationPlayer;
using qv::scene3d::LoopMode;
using qv::scene3d::Node3D;
using qv::scene3d::Skeleton3D;
using qv::scene3d::TrackKind;

// Above this speed the hero counts as moving, which selects the swimming clip and the head's
// clearance over the ground.
constexpr float MOVING_SPEED = 0.2f;
// A clip must have been held longer than this before another choice replaces it, so a value
// wavering around a threshold doesn't make the doll flicker between clips.
constexpr double HOLD_S = 0.18;
constexpr double AIR_FORCE_HOLD_S = 0.1;
// Vertical speeds are positive upwards: at -3 a jump keeps its clip, at -3.5 it turns into a fall.
constexpr float FALL_VY = -3.2f;
constexpr float TAKE_OFF_VY = 0.5f;
constexpr float DEEP_SUNK = 0.3f;
constexpr float VISEME_S = 0.11f;
constexpr float REST_S = 0.12f;
constexpr int VISEMES_PER_REST = 5;

// Depth first: a child's whole subtree is searched before its next sibling. The starting node
// itself is not tested, which is why file_clips() tries the scene root separately.
template <class T>
T* first_of(const qv::Node& node) {
  for (const auto& child : node.children()) {
    if (auto* t = dynamic_cast<T*>(child.get())) return t;
    if (T* t = first_of<T>(*child)) return t;
  }
  return nullptr;
}

// The clips of a loaded file: its first player's default clip set, else its first.
const AnimationLibrary* file_clips(const qv::Node& scene) {
  const auto* player = dynamic_cast<const AnimationPlayer*>(&scene);
  if (!player) player = first_of<AnimationPlayer>(scene);
  if (!player) return nullptr;
  if (const AnimationLibrary* lib = player->clip_set("")) return lib;
  auto names = player->clip_set_names();
  return names.empty() ? nullptr : player->clip_set(names.front());
}

// Keeps what follows the last slash and then the last colon: "Armature/Skeleton:Hips" gives
// "Hips", and a bare name comes back unchanged. A path ending in either sign gives an empty name,
// which the callers skip. The result is a view into the argument's text.
std::string_view bone_of(std::string_view path) {
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path = path.substr(slash + 1);
  if (auto colon = path.rfind(':'); colon != std::string_view::npos) path = path.substr(colon + 1);
  return path;
}

// The overlay's rotation tracks in place of the clip's (or added), with all their keys.
void overlay_rotations(Animation& clip, const Animation& fix, const Skeleton3D* skeleton) {
  for (int i = 0; i < fix.track_count(); ++i) {
    const auto& t = fix.track(i);
    if (t.kind() != TrackKind::Rotation) continue;
    const std::string_view bone = bone_of(t.path());
    // With no skeleton to ask, tracks for any named bone are accepted.
    if (bone.empty() || (skeleton && skeleton->find_bone(bone) < 0)) continue;
    const std::string path = Clips::bone_path(t.path());
    // The old track goes first, so the clip doesn't end up with two rotation tracks for the same
    // bone.
    if (int old = clip.find_track(path, TrackKind::Rotation); old >= 0) clip.remove_track(old);
    auto& track = clip.add_track(TrackKind::Rotation, path);
    track.set_interpolation(t.interpolation());
    for (int k = 0; k < t.key_count(); ++k)
      track.add_key(t.key_time(k), t.key_rotation(k));
  }
}

// The same choice of set as in file_clips(), but editable: the default set if there is one, else
// the first.
AnimationLibrary* player_clips(AnimationPlayer& player) {
  if (AnimationLibrary* lib = player.clip_set_for_edit("")) return lib;
  auto names = player.clip_set_names();
  return names.empty() ? nullptr : player.clip_set_for_edit(names.front());
}

Json info_json(const ClipInfo& info) {
  return {{"base_k", info.base_k},
          {"rest_hips", {info.rest_hips.x, info.rest_hips.y, info.rest_hips.z}},
          {"relaxed", info.relaxed}};
}

// Splits 0xRRGGBB by shifting and letting the casts drop the higher bits: 0x336699 gives 0x33,
// 0x66 and 0x99.
qv::render::Color hex_color(std::uint32_t rgb) {
  return qv::render::Color::from_rgba8(static_cast<std::uint8_t>(rgb >> 16),
                                       static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
}

float approach(float from, float to, float k) {
  return from + (to - from) * k;
}

}  // namespace

// Builds a new clip and leaves the source as it was. Tracks are renamed to the doll's bone paths,
// and those for bones the skeleton lacks are dropped.
Animation DollRig::convert_clip(const Animation& src, const Skeleton3D* skeleton, LoopMode loop) {
  Animation clip;
  clip.set_length_s(src.length_s());
  clip.set_loop_mode(loop);
  for (int i = 0; i < src.track_count(); ++i) {
    const auto& t = src.track(i);
    const std::string_view bone = bone_of(t.path());
    if (bone.empty() || (skeleton && skeleton->find_bone(bone) < 0)) continue;
    auto& track = clip.add_track(t.kind(), Clips::bone_path(t.path()));
    track.set_interpolation(t.interpolation());
    for (int k = 0; k < t.key_count(); ++k) {
      // Rotation keys are read through their own accessor; the other kinds hold vectors.
      if (t.kind() == TrackKind::Rotation) {
        track.add_key(t.key_time(k), t.key_rotation(k));
      } else {
        track.add_key(t.key_time(k), t.key_vec3(k));
      }
    }
  }
  return clip;
}

const DollRig::TalkSet& DollRig::talk_set(std::string_view name) {
  for (const TalkSet& set : TALK_SETS) {
    if (set.name == name) return set;
  }
  // An unknown name falls back to the second set, so callers need no null check.
  return TALK_SETS[1];
}

DollRig::DollRig() : Node3D("DollRig") {}

DollRig::~DollRig() = default;

qv::Task<void> DollRig::start(Live* live, Json look) {
  if (_started) {
    qv::log_warning(log_tag(), "start refused: the rig was started before");
    co_return;
  }
  // Set before the first suspension, so a second call made while the build is still running is
  // refused as well.
  _started = true;
  const auto began = std::chrono::steady_clock::now();
  _loader = std::make_unique<Doll>(live);
  // Read before the look is moved into the build. A look holding just "talk" is not empty, so it
  // doesn't get the default look below.
  if (look.is_object() && look.value("talk", Json()).is_string())
    _talk_name = look["talk"].get<std::string>();
  if (!look.is_object() || look.empty()) {
    look = Doll::look_from_me(Json::object());
    look["hair"] = "bob";
    look["hair_c"] = 2;
  }

  qv::Task<std::unique_ptr<Node3D>> build = _loader->build(std::move(look));
  std::unique_ptr<Node3D> node = co_await std::move(build);
  if (node) {
    // Hidden because the loads below can suspend for several frames, during which the doll would
    // stand there without its full, adapted clips.
    node->set_visible(false);
    _doll = add_child(std::move(node));
    set_up_doll();
    qv::Task<void> extra = add_extra_clips();
    co_await std::move(extra);
    adapt_clips();
    add_fill_lights(*this, *_doll, fill_up, fill_down, fill_side);
    _doll->set_visible(true);
    // Until this is set, pose() leaves the player and the rig's position alone.
    _ok = true;
  } else {
    _stub = add_child(std::make_unique<DollStub>());
    _height = _stub->height();
  }
  _failed = _loader->failed;
  _build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  // Set before the signal goes out, so a listener that calls wait_built() gets the stored result
  // at once.
  _ended = true;
  built.emit(_ok);
}

// start() emits the signal once, so a caller arriving after that must be given the stored result;
// awaiting the signal then would not end.
qv::Task<bool> DollRig::wait_built() {
  if (_ended) co_return _ok;
  bool ok = co_await built;
  co_return ok;
}

float DollRig::height_of(const Node3D& doll, float fallback) {
  const auto* skeleton = first_of<Skeleton3D>(doll);
  const auto* armature = dynamic_cast<const Node3D*>(doll.find_child("Armature", qv::Recursive::No));
  if (!skeleton || !armature) return fallback;
  const int end = skeleton->find_bone("head_end");
  if (end < 0) return fallback;
  // The rest position is in the skeleton's own units and the armature's scale brings it to the
  // rig's: 120 at a scale of 0.01 gives 1.2.
  const float h = skeleton->global_rest(end)[3].y * armature->scale().y;
  // A broken file can give any number here; only a plausible child's height is taken.
  return std::isfinite(h) && h > 0.5f && h < 3.0f ? h : fallback;
}

void DollRig::set_up_doll() {
  _skeleton = first_of<Skeleton3D>(*_doll);
  if (_skeleton) _head = _skeleton->find_bone("Head");
  // The current height is passed as the fallback, so an unusable skeleton leaves it unchanged.
  _height = height_of(*_doll, _height);
  _player = Doll::player(_doll);
  // pose() advances the player itself; with automatic updates as well, the clips would run ahead.
  if (_player) _player->set_update_mode(qv::scene3d::UpdateMode::Manual);
}

qv::Task<void> DollRig::add_extra_clips() {
  if (!_player) co_return;
  std::vector<std::string_view> files(SWIM_CLIPS.begin(), SWIM_CLIPS.end());
  if (!_talk_name.empty()) files.push_back(TALK_CLIPS);
  for (std::string_view file : files) {
    const bool talk = file == TALK_CLIPS;
    qv::Task<std::optional<LoadedModel>> load = _loader->load_gd(std::string(file), false);
    std::optional<LoadedModel> model = co_await std::move(load);
    // A file that doesn't load is skipped and the doll does without its clips; choose_clip() and
    // pose() have fallbacks for missing ones.
    if (!model || !model->root) continue;
    const AnimationLibrary* src = file_clips(*model->root);
    AnimationLibrary* lib = player_clips(*_player);
    if (!src || !lib) continue;
    for (const std::string& name : src->animation_names()) {
      // Clips already in the set win over those of the same name in the files, and earlier files
      // win over later ones.
      if (lib->has_animation(name)) continue;
      (void)lib->add_animation(
          name, convert_clip(*src->animation(name), _skeleton, talk ? LoopMode::None : LoopMode::Loop));
    }
  }

  const std::string main_file(Clips::MAIN_FILE);
  qv::Task<std::optional<LoadedModel>> main_load = _loader->load_gd(main_file, false);
  std::optional<LoadedModel> main = co_await std::move(main_load);
  if (main && main->root) {
    const std::string fix_file(Clips::FIX_FILE);
    qv::Task<std::optional<LoadedModel>> fix_load = _loader->load_gd(fix_file, false);
    std::optional<LoadedModel> fix = co_await std::move(fix_load);
    const AnimationLibrary* src = file_clips(*main->root);
    const AnimationLibrary* fixes = fix && fix->root ? file_clips(*fix->root) : nullptr;
    AnimationLibrary* lib = player_clips(*_player);
    for (std::string_view name : EXTRA_CLIPS) {
      if (!src || !lib || lib->has_animation(name) || !src->has_animation(name)) continue;
      Animation clip = convert_clip(*src->animation(name), _skeleton, LoopMode::Loop);
      // The corrections are optional: without the file or a clip of that name, the clip is added
      // as converted.
      if (fixes && fixes->has_animation(name)) overlay_rotations(clip, *fixes->animation(name), _skeleton);
      (void)lib->add_animation(std::string(name), std::move(clip));
    }
  }
  // Both are required because choose_clip() switches between them while swimming. With one
  // missing, it uses the swimFwd and swimIdle pair instead.
  _breast = has_clip("swimBreast") && has_clip("swimTread");
}

void DollRig::adapt_clips() {
  if (!_player || !_skeleton || _loader->clip_source != "live") return;
  AnimationLibrary* lib = player_clips(*_player);
  if (!lib) return;
  if (lib->meta().contains("clip_info")) {
    // Adapted before: only the clips added since are adapted now.
    _clip_info = info_json(DollClips::process(*lib, *_skeleton));
    lib->meta_for_edit()["clip_info"] = _clip_info;
    return;
  }
  // The clips are processed in a separate library, and the mark in its meta data makes a later
  // call take the branch above.
  AnimationLibrary copy;
  for (const std::string& name : lib->animation_names())
    (void)copy.add_animation(name, *lib->animation(name));
  _clip_info = info_json(DollClips::process(copy, *_skeleton));
  copy.meta_for_edit()["clip_info"] = _clip_info;
  const std::vector<std::string> sets = _player->clip_set_names();
  // A set was found above, so there is either a default one or a first name to take. The name is
  // copied before the set is removed.
  const std::string set_name = _player->has_clip_set("") ? "" : sets.front();
  // Putting the copy back under the same name keeps lookups working. lib pointed into the removed
  // set and must not be used after this line.
  _player->remove_clip_set(set_name);
  (void)_player->add_clip_set(set_name, std::move(copy));
}

bool DollRig::has_clip(std::string_view name) const {
  return _player && _player->has_animation(name);
}

void DollRig::add_fill_lights(Node3D& parent, qv::Node& root, float up, float down, float side) {
  struct Fill {
    // The way the light travels, not where it comes from: the sky's light points down and the
    // ground's points up.
    glm::vec3 toward;
    qv::render::Color color;
    float energy;
  };
  const Fill fills[] = {
      {{0.0f, -1.0f, 0.0f}, hex_color(FILL_SKY), up},
      {{0.0f, 1.0f, 0.0f}, hex_color(FILL_GROUND), down},
      {{1.0f, -0.2f, 0.0f}, qv::render::colors::WHITE, side},
      {{-1.0f, -0.2f, 0.0f}, qv::render::colors::WHITE, side},
  };
  // Layers count from 1, so layer 3 would be bit value 4. The mask restricts these lights to
  // meshes carrying this bit, which leaves the rest of the scene unlit by them.
  const std::uint32_t fill_bit = 1u << (FILL_LAYER - 1);
  for (const Fill& f : fills) {
    auto* light = parent.add_child(std::make_unique<qv::scene3d::DirectionalLight3D>("DollFill"));
    light->set_color(f.color);
    light->set_energy(f.energy);
    light->set_shadows(qv::scene3d::Shadows::Off);
    light->set_cull_mask(fill_bit);
    // Aimed in the parent's frame, so the lights turn with it.
    light->set_rotation(DollClips::arc({0.0f, 0.0f, -1.0f}, glm::normalize(f.toward)));
  }
  // The default layers stay set, so the meshes keep being drawn and lit as before and gain the
  // fill lights on top.
  const std::uint32_t layers = qv::render::DEFAULT_LAYERS | fill_bit;
  // The lambda receives itself as an argument in order to recurse. It marks the meshes under root
  // at this moment; one added later won't get the fill light.
  auto mark = [layers](auto& self, qv::Node& node) -> void {
    if (auto* mesh = dynamic_cast<qv::scene3d::MeshInstance3D*>(&node)) mesh->set_layers(layers);
    for (const auto& child : node.children())
      self(self, *child);
  };
  mark(mark, root);
}

void DollRig::speak(bool on) {
  // Gestures need a talk set, but the mouth moves without one because _speaking follows the
  // argument alone.
  _talking = on && !_talk_name.empty();
  if (!_talking) _talk_clip.clear();
  _speaking = on;
  // advance_speech() does nothing once speaking is off, so without this the mouth would stay in
  // its last shape.
  if (!on && face()) face()->set_viseme("rest");
}

void DollRig::set_expression(std::string_view name, float seconds) {
  if (Face* f = face()) f->set_expression(name, seconds);
}

bool DollRig::point(std::string_view side) {
  if (!_player || _talk_name.empty()) return false;
  const TalkSet& set = talk_set(_talk_name);
  std::string_view clip;
  if (side == "left") {
    clip = set.point_left;
  } else if (side == "right") {
    clip = set.point_right;
  } else {
    return false;
  }
  if (!has_clip(clip)) return false;
  // Kept until standing_clip() takes it up, so a request made while walking or swimming waits
  // until the doll stands.
  _one_off = std::string(clip);
  return true;
}

float DollRig::draw01() {
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(_rng);
}

// Runs five mouth shapes of 0.11 s and then a rest of 0.12 s, about 0.67 s a round. The timer is
// set afresh at each change and one call makes at most one change, so long frames stretch the
// round rather than skip shapes.
void DollRig::advance_speech(double dt) {
  if (!_speaking) return;
  // Not tested for null here: pose() makes this call only when there is a face.
  Face* f = face();
  _viseme_left -= static_cast<float>(dt);
  if (_viseme_left > 0.0f) return;
  if (_rest_pending) {
    _rest_pending = false;
    f->set_viseme("rest");
    _viseme_left = REST_S;
    return;
  }
  f->set_viseme(SPEAK_VISEMES[static_cast<std::size_t>(_viseme)]);
  _viseme = (_viseme + 1) % static_cast<int>(SPEAK_VISEMES.size());
  _viseme_left = VISEME_S;
  if (++_since_rest >= VISEMES_PER_REST) {
    _since_rest = 0;
    _rest_pending = true;
  }
}

std::string_view DollRig::standing_clip(double dt) {
  if (!_one_off.empty()) {
    // Talk clips are added without looping, so a stopped player marks the end. The comparison with
    // _clip matters because, until pose() has switched over, the player's state still belongs to
    // the previous clip.
    if (_clip == _one_off && !_player->is_playing()) {
      _one_off.clear();
      // Cleared too, so that the way back to "stand" is not held back.
      _clip.clear();
      return "stand";
    }
    return _one_off;
  }
  if (!_talking) return "stand";
  const TalkSet& set = talk_set(_talk_name);
  if (!_talk_clip.empty() && _talk_clip == _clip && !_player->is_playing()) {
    _talk_clip.clear();
    // A random pause between the set's limits: with 1 and 3 seconds, a draw of 0.25 gives 1.5. The
    // doll stands meanwhile.
    _gap_left = set.gap_min + (set.gap_max - set.gap_min) * draw01();
  }
  if (_talk_clip.empty()) {
    if (_gap_left > 0.0f) _gap_left -= static_cast<float>(dt);
    if (_gap_left <= 0.0f) {
      std::vector<std::string_view> choice;
      for (std::string_view c : set.clips) {
        // The clip played last is left out, so the same gesture doesn't come twice in a row.
        if (has_clip(c) && c != _last_talk) choice.push_back(c);
      }
      if (!set.extra.empty() && has_clip(set.extra) && set.extra != _last_talk) choice.push_back(set.extra);
      if (!choice.empty()) {
        // Both ends of the range are included, so the list must not be empty or size() - 1 would
        // wrap round.
        const auto i = std::uniform_int_distribution<std::size_t>(0, choice.size() - 1)(_rng);
        _talk_clip = std::string(choice[i]);
        _last_talk = _talk_clip;
      }
    }
  }
  return _talk_clip.empty() ? std::string_view("stand") : std::string_view(_talk_clip);
}

// The order of the tests is the order of priority: swimming, air, landing, walking, standing. It
// also resets _scale, fade and forced on each call, so a branch sets only what differs.
std::string_view DollRig::choose_clip(const HeroMotion& hero, double dt, float& fade, bool& forced) {
  const bool moving = hero.speed > MOVING_SPEED;
  std::string_view clip = "stand";
  _scale = 1.0f;
  fade = 0.25f;
  forced = false;
  if (hero.swim) {
    // Entering water forgets the jump, so no landing plays on the way out.
    _was_air = false;
    _land_left = 0.0f;
    if (_breast) {
      clip = moving || hero.sunk > DEEP_SUNK ? "swimBreast" : "swimTread";
    } else {
      clip = moving ? "swimFwd" : "swimIdle";
    }
    fade = 0.2f;
    return clip;
  }
  if (hero.air) {
    // Only the first frame in the air counts as a take-off, and only with upward speed; walking
    // off an edge goes to "fall". The clip is started here directly, past the hold in pose(), and
    // from its launch point so that the jump isn't seen late.
    if (!_was_air && hero.vy > TAKE_OFF_VY && has_clip("jumpFlat")) {
      (void)_player->play("jumpFlat", 0.1f);
      _player->seek(JC_LAUNCH);
      _clip = "jumpFlat";
      _hold = 0.0;
    }
    _was_air = true;
    // Once "fall" has become the current clip it stays chosen for the rest of the flight, even if
    // the vertical speed rises again.
    clip = hero.vy < FALL_VY || _clip != "jumpFlat" ? "fall" : "jumpFlat";
    fade = 0.15f;
    forced = clip != _clip && _hold > AIR_FORCE_HOLD_S;
    return clip;
  }
  if (_was_air) {
    _was_air = false;
    if (_clip == "jumpFlat") {
      // Skips to the touch-down part, while max() avoids rewinding a clip that is already past it.
      _player->seek(std::max(_player->current_position_s(), JC_TOUCH));
      _land_left = LAND_S;
    }
  }
  if (_land_left > 0.0f) {
    _land_left -= static_cast<float>(dt);
    // Fits the rest of the clip into the landing time: if 0.6 s of clip had to pass in 0.3 s, the
    // scale would be 2.
    _scale = (JC_END - JC_TOUCH) / LAND_S;
    return "jumpFlat";
  }
  if (hero.walking) {
    const int last = static_cast<int>(LADDER.size()) - 1;
    // Climbing and descending use different limits. With an up of 2.0 and a WALK_HYST of 0.2, say,
    // the rung is left upwards above 2.0 and returned to below 1.8, so a speed near the limit
    // doesn't swap clips back and forth. Both loops can pass several rungs in one frame.
    while (_rung < last && hero.speed > LADDER[static_cast<std::size_t>(_rung)].up)
      ++_rung;
    while (_rung > 0 && hero.speed < LADDER[static_cast<std::size_t>(_rung - 1)].up - WALK_HYST)
      --_rung;
    const Rung& rung = LADDER[static_cast<std::size_t>(_rung)];
    clip = rung.clip;
    if (!has_clip(clip)) clip = _rung >= 2 ? "run" : "walk";
    // Matches the steps to the ground speed: 3.0 over a stance of 2.0 plays at 1.5. The limits
    // keep the legs from nearly stopping or racing.
    _scale = std::clamp(hero.speed / rung.stance, 0.4f, 2.2f);
    return clip;
  }
  _rung = 0;
  return standing_clip(dt);
}

void DollRig::pose(const HeroMotion& hero, double dt) {
  if (Face* f = face()) {
    advance_speech(dt);
    f->update(static_cast<float>(dt), !_speaking);
  }
  if (!_ok || !_player) {
    if (_stub) _stub->pose(hero, dt);
    return;
  }
  _hold += dt;
  float fade = 0.25f;
  bool forced = false;
  std::string_view clip = choose_clip(hero, dt, fade, forced);
  // Done before the comparison, so _clip records what is really played and a missing clip isn't
  // asked for again each frame.
  if (!has_clip(clip)) clip = "stand";
  // An empty _clip skips the hold; that is how the first clip, and the return from a finished
  // one-off, start at once.
  if (clip != _clip && (_clip.empty() || _hold > HOLD_S || forced)) {
    Doll::play(_doll, clip, fade);
    _clip = std::string(clip);
    _hold = 0.0;
  }
  _player->set_speed_scale(_scale);
  if (dt > 0.0) _player->advance(dt);
  // Comes after the advance because it measures the head in the new pose.
  anchor_and_dive(hero, dt, hero.swim && _breast);
}

void DollRig::anchor_and_dive(const HeroMotion& hero, double dt, bool anchor_on) {
  // Share of the remaining way covered in this frame: about 0.17 at 60 frames a second, and all of
  // it from 0.1 s upwards. A zero dt also gives 1, so the values jump straight to their targets.
  const float k = dt > 0.0 ? std::min(1.0f, 10.0f * static_cast<float>(dt)) : 1.0f;
  if (anchor_on && _skeleton && _head >= 0) {
    const bool under = hero.sunk > DEEP_SUNK;
    const bool moving = hero.speed > MOVING_SPEED;
    const float floor_gap = under ? 0.45f : moving ? 0.53f : 0.99f;
    // The head follows the water line and the dive, but not below a clearance over the ground. In
    // shallow water that clearance decides: resting at the surface over ground at 0, the head is
    // kept at 0.99 or higher.
    const float target = std::max(hero.water - hero.sunk + CHIN_OFF, hero.ground + floor_gap);
    // Read now: after the world placed the rig for this frame and after this frame's animation.
    const float head_y = _skeleton->bone_world_transform(_head)[3].y;
    // head_y is measured before this frame's offset is added, so the difference is the whole
    // offset needed, not a correction to the last one.
    _anchor = approach(_anchor, target - head_y, k);
  } else {
    _anchor = approach(_anchor, 0.0f, k);
  }
  glm::vec3 p = position();
  p.y += _anchor;
  set_position(p);

  float sink_v = 0.0f;
  if (hero.swim) {
    // Speed of sinking from the change in depth. The first swimming frame has no earlier depth and
    // counts as 0.
    if (dt > 0.0 && _last_sunk) sink_v = (hero.sunk - *_last_sunk) / static_cast<float>(dt);
    _last_sunk = hero.sunk;
    float wanted = 0.0f;
    // Near the surface and with little vertical movement the body stays level. Otherwise it tilts
    // along its path: sinking at 0.6 with no forward speed gives atan2(0.6, 0.6), about 0.79 or 45
    // degrees. The lower bound on speed keeps a slow drift from tipping the doll upright.
    if (hero.sunk > 0.15f || std::abs(sink_v) > 0.25f)
      wanted = std::clamp(std::atan2(sink_v, std::max(hero.speed, 0.6f)), -1.2f, 1.2f);
    _pitch = approach(_pitch, wanted, k);
  } else {
    // Forgotten so that the next swim doesn't compute a speed from an old depth. The tilt ends at
    // once, while the height offset above eases out.
    _last_sunk.reset();
    _pitch = 0.0f;
  }
  if (_doll) _doll->set_rotation(glm::angleAxis(_pitch, glm::vec3(1.0f, 0.0f, 0.0f)));
}

}  // namespace qavrin::doll

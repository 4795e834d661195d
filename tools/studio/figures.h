// The figures as the content host and the app's packs serve them: the body models with their face atlas,
// the garments and hair made for each body, the clip files, the baked clips and the placeholder models, each
// a GLB whose meta (mesh fingerprints, triangle counts, the body a garment was made for) the doll checks.
//
// Names the doll reads: the body's mesh node "Body"; a garment's node "wd2-<body>-<item>" carrying the
// extras hideMask and hideMaskN; a hair's node "hair-<style>-<body>" (or "hair-base-<body>") carrying bone
// and hairRGB.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "tools/studio/body.h"
#include "tools/studio/clips.h"
#include "tools/studio/garments.h"
#include "tools/studio/hair.h"

namespace qavrin::studio {

inline constexpr int FIGURE_RELEASE = 1;  // the release number of every figure asset

struct Model {
  std::string glb;
  qv::Json gd;  // {"nodes": [{"n", "t", "fp"}...]}, and "tris" for a body
};

std::string body_asset_id(std::string_view body);
// The release id the body's garments are made for: "<asset id>@<release>".
std::string body_release_id(std::string_view body);
std::string garment_node_name(std::string_view body, std::string_view key);
std::string hair_asset_name(std::string_view body,
                            std::string_view style);  // "hair-bob-ng9ze", "hair-base-ng9ze"
// The layer a garment's key falls into by its last word (the doll's push-out rule).
std::string garment_layer(std::string_view key);

Model body_model(const Body& body);
Model garment_model(const Body& body, const Garment& garment);
Model hair_model(const Body& body, const Hair& hair);
// A clip file on the clips' reference figure (see clips.h).
std::string clip_file_model(std::string_view file, const Rig& rig);
// Every clip of "clips-a" with the overlay laid over it, in the body's own units, on joint nodes of the rig.
std::string baked_clips_model(const Rig& rig);
// "character", "bot-g1", "bot-b1": a dressed body with its hair and the baked clips.
std::string placeholder_model(std::string_view name);

// The clip with an overlay's rotations laid over it, where the overlay has a clip of its name.
ClipDef with_overlay(ClipDef clip, const std::vector<ClipDef>& overlay);

}  // namespace qavrin::studio

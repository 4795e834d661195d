// The dolls a game asks for: the player's own (from the hub's me record) and other room players' (from
// what the party room shows of them), built on the live client.
#pragma once

#include <memory>

#include "engine/core/json.h"
#include "engine/core/node.h"
#include "engine/core/task.h"
#include "kit/live.h"

namespace qavrin::doll {

struct GameDoll {
  std::unique_ptr<qv::Node> doll;        // null when the build failed
  qv::Json report = qv::Json::object();  // {"events", "failed", "mask_mismatch", "hidden"}
};

// `request` is {"me": the me record} or {"player": a room player, whose "kc", "hs" and "hc" are read}.
qv::Json game_doll_look(const qv::Json& request);
// Bound to `live`: it ends with the live client.
qv::Task<GameDoll> build_game_doll(Live& live, qv::Json request);

}  // namespace qavrin::doll

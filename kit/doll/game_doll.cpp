/*
 * Turns a game's request into a look and builds a doll from it as a coroutine. game_doll_look
 * treats missing or wrongly typed fields as absent, and build_game_doll passes its result to Doll
 * and returns the node together with the build's counts.
 */
#include "kit/doll/game_doll.h"

#include "kit/doll/doll.h"

namespace qavrin::doll {

qv::Json game_doll_look(const qv::Json& request) {
  using qv::Json;
  // "player" wins when a request holds both keys.
  if (request.is_object() && request.contains("player")) {
    const Json& p = request["player"];
    Json look = Doll::look_from_me(Json::object());
    std::string kc = p.is_object() && p.value("kc", Json()).is_string() ? p["kc"].get<std::string>() : "";
    look["body"] = std::string(DollBodies::body_for_kc(kc));
    std::string hs = p.is_object() && p.value("hs", Json()).is_string() ? p["hs"].get<std::string>() : "";
    look["hair"] = hs.empty() ? "bob" : hs;
    // NaN fails the range test, and the upper bound keeps the cast within int; 3.7 becomes 3.
    if (p.is_object() && p.value("hc", Json()).is_number()) {
      double hc = p["hc"].get<double>();
      // Any colour from 0 up is passed on; the build dyes only 0 to 11.
      if (hc >= 0.0 && hc < 1e6) look["hair_c"] = static_cast<int>(hc);
    }
    return look;
  }
  const Json me =
      request.is_object() && request.value("me", Json()).is_object() ? request["me"] : Json::object();
  Json look = Doll::look_from_me(me);
  std::string kc = me.value("kc", Json()).is_string() ? me["kc"].get<std::string>() : "";
  look["body"] = std::string(DollBodies::body_for_kc(kc));
  // Only an empty record gets this hair; otherwise the choice of look_from_me stands.
  if (me.empty()) look["hair"] = "bob";
  return look;
}

qv::Task<GameDoll> build_game_doll(Live& live, qv::Json request) {
  auto doll = std::make_unique<Doll>(&live);
  qv::Json look = game_doll_look(request);
  qv::Task<std::unique_ptr<qv::scene3d::Node3D>> build = doll->build(std::move(look));
  std::unique_ptr<qv::scene3d::Node3D> node = co_await std::move(build);
  GameDoll out;
  out.doll = std::move(node);
  // Read after the await, from the Doll that this coroutine keeps alive during the build.
  out.report = {{"events", doll->events},
                {"failed", doll->failed},
                {"mask_mismatch", doll->mask_mismatch},
                {"hidden", doll->hidden_tris}};
  co_return out;
}

}  // namespace qavrin::doll

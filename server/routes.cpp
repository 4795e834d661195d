/*
 * Maps a request to its handler through one static table and turns each failure into an error
 * reply. dispatch splits the target, walks the table in order and runs the first route that this
 * server has and that fits both path and method. What it remembers on the way decides between 404
 * and 405 when none fits.
 */
#include "server/routes.h"

#include <exception>

#include "engine/core/log.h"
#include "server/account_routes.h"
#include "server/app_routes.h"
#include "server/cdn_routes.h"
#include "server/control_routes.h"
#include "server/hub_routes.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/site_routes.h"
#include "server/textfix_routes.h"
#include "server/tts_routes.h"

namespace qavrin::server {

std::span<const Route> route_table() {
  // Static because the returned span only points at the array, which must outlive the call. Order
  // matters where two rows fit the same path and method: the first one wins, so a narrower path
  // belongs above a prefix that covers it.
  static constexpr Route ROUTES[] = {
      {http::verb::get, "/api/app/update.json", Match::Exact, app_update_manifest},
      {http::verb::get, "/api/app/packs/", Match::Prefix, app_pack_file},
      {http::verb::get, "/cdn/", Match::Prefix, cdn_file},
      {http::verb::post, "/api/kid/login", Match::Exact, kid_login},
      {http::verb::post, "/api/kid/login/poll", Match::Exact, kid_login_poll},
      {http::verb::post, "/api/kid/login/code", Match::Exact, kid_login_code},
      {http::verb::post, "/api/kid/acct", Match::Exact, kid_acct},
      {http::verb::post, "/api/kid/merge", Match::Exact, kid_merge},
      {http::verb::post, "/api/kid/webcode", Match::Exact, kid_webcode},
      {http::verb::post, "/api/kid/webcode/use", Match::Exact, kid_webcode_use},
      {http::verb::post, "/api/kid/name/check", Match::Exact, kid_name_check},
      {http::verb::post, "/api/kid/open", Match::Exact, kid_open},
      {http::verb::get, "/api/tts", Match::Exact, tts_speech},
      {http::verb::post, "/api/textfix", Match::Exact, text_fix},
      {http::verb::get, "/api/party/ws", Match::Exact, party_socket_refused},
      {http::verb::get, "/", Match::Exact, site_home},
      {http::verb::get, "/parent", Match::Exact, parent_home},
      {http::verb::post, "/parent/", Match::Prefix, parent_form},
      {http::verb::get, "/__stats", Match::Exact, control_stats, Exposure::TestServer},
      {http::verb::get, "/__guest_reply", Match::Exact, test_guest_reply, Exposure::TestServer},
      {http::verb::get, "/__clan_join", Match::Exact, hub_clan_join, Exposure::TestServer},
      {http::verb::get, "/__clan_invite", Match::Exact, hub_clan_invite, Exposure::TestServer},
      {http::verb::get, "/__group_invite", Match::Exact, hub_group_invite, Exposure::TestServer},
      {http::verb::get, "/__invite", Match::Exact, hub_game_invite, Exposure::TestServer},
      {http::verb::get, "/__drop", Match::Exact, hub_drop, Exposure::TestServer},
      {http::verb::get, "/__replace", Match::Exact, hub_replace, Exposure::TestServer},
      {http::verb::get, "/__hub_push", Match::Exact, hub_push, Exposure::TestServer},
      {ANY_METHOD, "/__echo", Match::Exact, test_echo, Exposure::TestServer},
      {http::verb::get, "/__delay", Match::Exact, test_delay, Exposure::TestServer},
      {http::verb::get, "/__bytes", Match::Exact, test_bytes, Exposure::TestServer},
      {http::verb::get, "/__gzip", Match::Exact, test_gzip, Exposure::TestServer},
      {http::verb::get, "/__stall/", Match::Prefix, test_stall, Exposure::TestServer},
      {http::verb::get, "/__hops/", Match::Prefix, test_hops, Exposure::TestServer},
      {http::verb::get, "/__redirect", Match::Exact, test_redirect, Exposure::TestServer},
  };
  return ROUTES;
}

namespace {

bool matches(const Route& route, std::string_view path) {
  // A prefix row also fits its bare folder: "/cdn/" matches "/cdn/" itself and leaves an empty
  // tail for the handler to deal with.
  return route.match == Match::Exact ? path == route.path : path.starts_with(route.path);
}

}  // namespace

asio::awaitable<Response> dispatch(const Request& request, ServerState& state) {
  const Target target = split_target(request.target());
  if (!target.path.starts_with('/')) {
    co_return error_reply(request, http::status::bad_request, "bad_request");
  }
  bool path_known = false;
  const ServerMode mode = state.settings().mode;
  for (const Route& route : route_table()) {
    // Exposure is tested before path_known is set, so a route this server does not have answers
    // 404; a 405 would reveal that the path exists elsewhere.
    if (!has_route(mode, route.exposure) || !matches(route, target.path)) continue;
    path_known = true;
    // Goes on rather than answering 405 at once, because a later row may have the same path with
    // this method.
    if (route.method != ANY_METHOD && route.method != request.method()) continue;
    // Holds references and views into `request` and `state`, so both must live until the handler
    // has finished. For "/api/app/packs/kit.pck" the tail is "kit.pck"; for an exact route it is
    // empty.
    Exchange ex{request, target.path, target.query, target.path.substr(route.path.size()), state};
    // NOTE: a handler's exception (a JSON type error, an allocation) ends this request only, never the
    // server.
    try {
      // The co_await has to stay inside the try: a handler is a coroutine, and what it throws
      // while running comes out where it is awaited.
      co_return co_await route.handler(ex);
    } catch (const std::exception& e) {
      qv::log_error("http", "{} failed: {}", loggable_path(request.target()), e.what());
    } catch (...) {
      qv::log_error("http", "{} failed", loggable_path(request.target()));
    }
    // Reached only after a throw. The search ends here, since the handler may have done part of
    // its work and no second one should run for the same request.
    co_return error_reply(request, http::status::internal_server_error, "server");
  }
  if (path_known) co_return error_reply(request, http::status::method_not_allowed, "method");
  co_return error_reply(request, http::status::not_found, "not_found");
}

}  // namespace qavrin::server

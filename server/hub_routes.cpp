/*
 * Turns control requests into calls on the hub world: each hub route reads its query values,
 * answers 400 when a required one is missing or empty, and passes the rest on with the optional
 * target. The hub's yes or no then becomes the 200 or 409 reply. The party route stands apart, as
 * it refuses whatever reaches it.
 */
#include "server/hub_routes.h"

#include <optional>
#include <string>
#include <vector>

#include "server/hub_world.h"
#include "server/replies.h"
#include "server/request_target.h"

namespace qavrin::server {

namespace {

std::optional<std::string> target_of(const Exchange& ex) {
  return query_value(ex.query, "to");
}

// The view points into the given text, so callers keep that text in a named local until the hub
// call has returned.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

StringResponse done(const Exchange& ex, bool acted) {
  if (!acted) return error_reply(ex.request, http::status::conflict, "no_hub");
  return json_reply(ex.request, http::status::ok, {{"ok", true}});
}

StringResponse missing(const Exchange& ex) {
  return error_reply(ex.request, http::status::bad_request, "bad_request");
}

}  // namespace

asio::awaitable<Response> hub_clan_join(Exchange& ex) {
  const auto id = query_value(ex.query, "id");
  if (!id || id->empty()) co_return missing(ex);
  const auto to = target_of(ex);
  co_return done(ex, ex.state.hub().clan_join(view_of(to), *id));
}

asio::awaitable<Response> hub_clan_invite(Exchange& ex) {
  const auto from = query_value(ex.query, "from");
  if (!from || from->empty()) co_return missing(ex);
  const auto to = target_of(ex);
  co_return done(ex, ex.state.hub().clan_invite(view_of(to), *from));
}

asio::awaitable<Response> hub_group_invite(Exchange& ex) {
  const auto from = query_value(ex.query, "from");
  if (!from || from->empty()) co_return missing(ex);
  const auto to = target_of(ex);
  co_return done(ex, ex.state.hub().group_invite(view_of(to), *from));
}

asio::awaitable<Response> hub_game_invite(Exchange& ex) {
  const auto s = query_value(ex.query, "s");
  if (!s || s->empty()) co_return missing(ex);
  const bool soft = query_value(ex.query, "soft") == "1";
  const auto to = target_of(ex);
  co_return done(ex, ex.state.hub().game_invite(view_of(to), *s, soft));
}

asio::awaitable<Response> hub_drop(Exchange& ex) {
  const auto to = target_of(ex);
  co_return done(ex, ex.state.hub().drop(view_of(to)));
}

asio::awaitable<Response> hub_replace(Exchange& ex) {
  const auto to = target_of(ex);
  co_return done(ex, ex.state.hub().replace(view_of(to)));
}

asio::awaitable<Response> hub_push(Exchange& ex) {
  // 2 << 20 is 2097152 bytes; a count that parse_count does not accept under this limit gets a
  // 400.
  constexpr std::uint64_t MAX_BIG = std::uint64_t(2) << 20;
  std::vector<std::string> frames;
  if (const auto big = query_value(ex.query, "big")) {
    const auto n = parse_count(*big, MAX_BIG);
    if (!n) co_return missing(ex);
    frames.emplace_back(*n, 'x');
  }
  // Walks the raw query by hand because "text" may repeat: "text=a&binary=1&text=b" gives the
  // frames "a" and "b". A "big" frame, if asked for, goes before them.
  for (std::string_view rest = ex.query; !rest.empty();) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!pair.starts_with("text=")) continue;
    auto text = percent_decode(pair.substr(5));
    // One text that cannot be decoded refuses the whole request, before anything has been sent.
    if (!text) co_return missing(ex);
    frames.push_back(std::move(*text));
  }
  if (frames.empty()) co_return missing(ex);
  const auto frame = query_value(ex.query, "binary") == "1" ? HubWorld::Frame::Binary : HubWorld::Frame::Text;
  const auto to = target_of(ex);
  // After the first refused push the rest are skipped, and the reply is a 409 even if earlier
  // frames went out.
  bool acted = true;
  for (std::string& data : frames)
    acted = acted && ex.state.hub().push_raw(view_of(to), std::move(data), frame);
  co_return done(ex, acted);
}

asio::awaitable<Response> party_socket_refused(Exchange& ex) {
  // The app's server takes the upgrade on its socket route; what reaches here is no upgrade, and not
  // recorded.
  if (ex.state.settings().mode == ServerMode::TestServer)
    ex.state.store().append_stat("party", std::string(ex.query));
  co_return error_reply(ex.request, http::status::forbidden, "no_party");
}

}  // namespace qavrin::server

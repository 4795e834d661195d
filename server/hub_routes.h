// The family hub's control routes, through which a check makes things happen on the app's hub connection,
// and the party socket, which the test server never serves.
//
// Each control route is a GET without a body and acts on the hub connection of "?to=" (a hub id) when given,
// else on the most recent join still connected; it answers {"ok": true} once its message is queued, or 409
// {"ok": false, "error": "no_hub"} when there is no such connection.
#pragma once

#include "server/routes.h"

namespace qavrin::server {

// "?id=": that invited player joins my clan ("cns" with the player moved from "inv" to "ms").
asio::awaitable<Response> hub_clan_join(Exchange& ex);
// "?from=": a clan leader invites me ("cni").
asio::awaitable<Response> hub_clan_invite(Exchange& ex);
// "?from=": an invitation to the fixture group ("gii").
asio::awaitable<Response> hub_group_invite(Exchange& ex);
// "?s=" and "&soft=1" for a small card: a game invitation ("gvi"); a yes to one without "soft" gets a ticket.
asio::awaitable<Response> hub_game_invite(Exchange& ex);
// Closes the connection's socket without an error message.
asio::awaitable<Response> hub_drop(Exchange& ex);
// Sends "err" "replaced": the account signed in on another device.
asio::awaitable<Response> hub_replace(Exchange& ex);
// A test route: each "text=" of the query sent exactly as given, in order ("&binary=1": as binary messages);
// or "?big=N" for a text of N bytes (up to 2 MiB).
asio::awaitable<Response> hub_push(Exchange& ex);
// "/api/party/ws" as a plain route: on the test server the query of each attempt goes to the record's "party"
// and the upgrade is refused (403); on the app's server only a request that asks no upgrade comes here (403).
asio::awaitable<Response> party_socket_refused(Exchange& ex);

}  // namespace qavrin::server

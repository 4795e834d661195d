// Where the app's sockets go, and what their opening carries: every socket of the app (the family hub, the
// guest creation, the party rooms) takes its address from here, so all of them follow the server base.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/http_request.h"

namespace qavrin {

// The socket address of `path` (beginning with "/") on the server base: "http://" becomes "ws://" and
// "https://" "wss://". A base of any other scheme has no socket address: nullopt, and no socket is opened.
std::optional<std::string> socket_url(std::string_view path);

// The family hub's opening headers, in this order: "Origin" (the built-in web origin, also when the base is
// overridden) and "X-Qavrin-App" (the build number).
std::vector<qv::net::HttpHeader> hub_socket_headers();

}  // namespace qavrin

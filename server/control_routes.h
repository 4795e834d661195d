// Control routes: how a check reads what the server saw ("/__stats"), and test routes that make the replies a
// client must cope with: an echo of the request, a late reply, a large body, a gzip body that inflates far.
// Only the test server has them (ServerMode). Each size and delay is bounded so a stray call cannot tie the
// server up.
#pragma once

#include "server/routes.h"

namespace qavrin::server {

// GET /__stats: the test-server record.
asio::awaitable<Response> control_stats(Exchange& ex);
// Any method, /__echo: {"method", "path", "query", "headers": [[name, value], ...] in the order received,
// "body"}.
asio::awaitable<Response> test_echo(Exchange& ex);
// GET /__delay?ms=N (N up to 10000): {"ok": true} after N milliseconds.
asio::awaitable<Response> test_delay(Exchange& ex);
// GET /__bytes?n=N (N up to 4 MiB): N bytes of "b"; with "&chunked=1" sent without a length up front.
asio::awaitable<Response> test_bytes(Exchange& ex);
// GET /__gzip?n=N (N up to 256 MiB): N bytes of "a", gzip-encoded ("Content-Encoding: gzip").
asio::awaitable<Response> test_gzip(Exchange& ex);

}  // namespace qavrin::server

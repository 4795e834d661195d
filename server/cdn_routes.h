// The content host under "/cdn/": the live manifests ("m/") and the content-addressed files ("f/") of the
// folder given with --cdn=, as qavrin-publish writes it. Requests carry no app headers and none are checked.
// A client that asks for gzip gets compressible files gzip-encoded. Anything outside those two folders, or
// not there, is 404.
//
// And the test routes that the content host's client must cope with: a host that stalls, and redirects.
#pragma once

#include "server/routes.h"

namespace qavrin::server {

// GET /cdn/m/<name>, /cdn/f/<name>
asio::awaitable<Response> cdn_file(Exchange& ex);
// GET /__stall/<anything>: logs "[stall] /__stall/..." on arrival, answers 503 only after 30 s.
asio::awaitable<Response> test_stall(Exchange& ex);
// GET /__hops/<n> (n up to 20): a 302 to "/__hops/<n-1>" (a relative Location); /__hops/0 is {"ok": true}.
asio::awaitable<Response> test_hops(Exchange& ex);
// GET /__redirect?to=<url>: a 302 to that URL.
asio::awaitable<Response> test_redirect(Exchange& ex);

}  // namespace qavrin::server

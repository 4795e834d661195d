// The app's own routes under "/api/app/": the update manifest and the pack files, served from the packs
// folder.
#pragma once

#include "server/routes.h"

namespace qavrin::server {

// GET /api/app/update.json
asio::awaitable<Response> app_update_manifest(Exchange& ex);
// GET /api/app/packs/<file>: a plain file name only (no "/", "\" or ".." even when percent-encoded).
asio::awaitable<Response> app_pack_file(Exchange& ex);

}  // namespace qavrin::server

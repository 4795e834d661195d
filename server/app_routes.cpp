#include "server/app_routes.h"

#include "server/replies.h"
#include "server/request_target.h"

namespace qavrin::server {

asio::awaitable<Response> app_update_manifest(Exchange& ex) {
  co_return file_reply(ex.request, ex.state.settings().packs_folder / "update.json", "application/json");
}

asio::awaitable<Response> app_pack_file(Exchange& ex) {
  if (ex.tail.empty()) co_return error_reply(ex.request, http::status::not_found, "not_found");
  const auto name = percent_decode(ex.tail);
  if (!name || !is_plain_file_name(*name)) {
    co_return error_reply(ex.request, http::status::bad_request, "bad_request");
  }
  co_return file_reply(ex.request, ex.state.settings().packs_folder / *name, "application/octet-stream");
}

}  // namespace qavrin::server

#include "server/app_routes.h"

#include <chrono>
#include <string>

#include "engine/core/log.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/state.h"

namespace qavrin::server {

asio::awaitable<Response> app_update_manifest(Exchange& ex) {
  // A device's download approval is noted when it comes with a good token, and never asked for: the packs
  // are served to every app (the pre-boot fetch carries none).
  const std::string pid(ex.request["X-Kid-Pid"]);
  const std::string tok(ex.request["X-Kid-Tok"]);
  AccountBook& book = ex.state.store().accounts();
  if (!pid.empty() && !tok.empty() && book.account(pid) && book.check_token(pid, tok)) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The note is a record, never a condition: when it cannot be kept the packs are served all the same.
    if (auto noted = book.note_download(pid, now); !noted)
      qv::log_error("accounts", "a download approval was not kept: {}", noted.error().message);
  }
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

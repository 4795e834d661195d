#include "server/app_routes.h"

#include <chrono>
#include <string>

#include "engine/core/log.h"
#include "server/replies.h"
#include "server/request_target.h"
#include "server/state.h"

namespace qavrin::server {

namespace {

// Notes a device's download approval when it comes with a good token. The note is a record, never a
// condition: when it cannot be checked or kept, only the note is lost.
void note_download_approval(AccountBook& book, const std::string& pid, const std::string& tok) {
  if (pid.empty() || tok.empty()) return;
  auto account = book.account(pid);
  if (!account) {
    qv::log_error("accounts", "a download approval could not be checked: {}", account.error().message);
    return;
  }
  if (!*account) return;
  auto good = book.check_token(pid, tok);
  if (!good) {
    qv::log_error("accounts", "a download approval could not be checked: {}", good.error().message);
    return;
  }
  if (!*good) return;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  if (auto noted = book.note_download(pid, now); !noted)
    qv::log_error("accounts", "a download approval was not kept: {}", noted.error().message);
}

}  // namespace

asio::awaitable<Response> app_update_manifest(Exchange& ex) {
  // The packs are served to every app (the pre-boot fetch carries no approval); an approval is only noted.
  note_download_approval(ex.state.store().accounts(), std::string(ex.request["X-Kid-Pid"]),
                         std::string(ex.request["X-Kid-Tok"]));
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

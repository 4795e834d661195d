/*
 * Builds socket addresses from the configured base at each call, and the hub's headers from Config
 * constants alone.
 */
#include "shell/socket_url.h"

#include "engine/net/url.h"
#include "shell/config.h"

namespace qavrin {

std::optional<std::string> socket_url(std::string_view path) {
  auto url = qv::net::websocket_url(Config::base());
  if (!url) return std::nullopt;
  return *url + std::string(path);
}

std::vector<qv::net::HttpHeader> hub_socket_headers() {
  return {{"Origin", std::string(Config::ORIGIN)}, {"X-Qavrin-App", std::to_string(Config::APK_VERSION)}};
}

}  // namespace qavrin

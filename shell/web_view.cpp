/*
 * Chooses where a URL opens by asking the engine at each call which build it runs in: the
 * registered native view first, then the browser tab, then the system browser. open() and
 * open_external() both record the URL before anything else and pass it through is_openable()
 * before acting on it. The external path skips the native view.
 */
#include "shell/web_view.h"

#include "engine/core/log.h"
#include "engine/net/url.h"
#include "engine/os/features.h"
#include "engine/os/open_url.h"
#include "engine/os/singletons.h"
#include "engine/os/web_page.h"

namespace qavrin {
namespace {

void open_in_browser(const std::string& url) {
  if (auto ok = qv::os::open_url(url); !ok)
    qv::log_warning("webview", "לא ניתן לפתוח כתובת: {}", ok.error().message);
}

}  // namespace

bool WebView::has_native() {
  return qv::os::has_singleton(SINGLETON);
}

bool WebView::is_openable(std::string_view url) {
  for (unsigned char c : url) {
    // Checked on the raw bytes, before parsing; UTF-8 bytes from 0x80 up pass.
    if (c < 0x20 || c == 0x7f) return false;
  }
  auto parts = qv::net::parse_url(url);
  return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

void WebView::web_goto(std::string_view url) {
  if (!qv::os::has_feature("web")) return;
  qv::os::run_page_script("window.location.href = " + qv::os::script_string(url) + ";");
}

std::string WebView::open(const std::string& url) {
  opened.push_back(url);
  if (!is_openable(url)) {
    qv::log_warning("webview", "כתובת שאינה http או https נדחתה");
    return "";
  }
  if (auto native = qv::os::singleton(SINGLETON)) {
    if (!quiet) native->call("open", {url});
    return std::string(WAY_WEBVIEW);
  }
  if (qv::os::has_feature("web")) {
    if (!quiet) web_goto(url);
    return std::string(WAY_TAB);
  }
  if (!quiet) open_in_browser(url);
  return std::string(WAY_BROWSER);
}

void WebView::open_external(const std::string& url) {
  opened_external.push_back(url);
  // Comes before the URL check, so a bad URL logs nothing here while quiet; open() checks first
  // and warns either way.
  if (quiet) return;
  if (!is_openable(url)) {
    qv::log_warning("webview", "כתובת שאינה http או https נדחתה");
    return;
  }
  if (qv::os::has_feature("web")) {
    web_goto(url);
  } else {
    open_in_browser(url);
  }
}

}  // namespace qavrin

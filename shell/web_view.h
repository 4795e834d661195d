// WebView: where a web page of the site opens. Pages that belong inside the app (the school section, opened
// with a one-time app code) go to the phone's native in-app web view when the build has it; pages that must
// leave the app (the parents' page, the site's home, the installer) always go outside it. On the web build
// both kinds replace the current browser tab. Every URL asked for is recorded, and `quiet` keeps the records
// without opening anything (for the checks).
//
// The native web view is a plug-in of the phone build, registered as the engine singleton SINGLETON with one
// call, "open" (a URL). Elsewhere nothing is registered under that name, and pages open in the tab (web
// build) or the system browser, which is started with the URL as one argument, never through a shell.
//
// Only http and https URLs open; any other is recorded, logged and refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"

namespace qavrin {

class WebView : public qv::Object {
 public:
  static constexpr std::string_view SINGLETON = "QavrinWebView";
  // The answers of open(): the way the page was (or, while quiet, would have been) opened.
  static constexpr std::string_view WAY_WEBVIEW = "webview";
  static constexpr std::string_view WAY_TAB = "tab";
  static constexpr std::string_view WAY_BROWSER = "browser";

  // Records and opens nothing while set.
  bool quiet = false;
  // Every URL given to open() and to open_external(), in order, refused ones included.
  std::vector<std::string> opened;
  std::vector<std::string> opened_external;

  // The native web view is registered.
  static bool has_native();
  // An http or https URL with a host, without control characters: the only kind that opens.
  static bool is_openable(std::string_view url);
  // On the web build, makes the current tab navigate to `url` (handed to the page as a string literal, so no
  // character of it can break out); elsewhere nothing.
  static void web_goto(std::string_view url);

  // A page meant for inside the app: "webview", "tab" or "browser"; empty when the URL is refused.
  std::string open(const std::string& url);
  // A page outside the app: the tab on the web build, else the system browser; never the native web view.
  void open_external(const std::string& url);

  std::string log_tag() const override { return "webview"; }
};

}  // namespace qavrin

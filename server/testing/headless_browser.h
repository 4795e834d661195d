// HeadlessBrowser: a real browser (Debian's chromium, headless) that a test drives over the DevTools protocol
// on a pipe: open a page, run a line of script in it (to fill a form or click a button as a person would),
// wait for the page a form leads to, and take a picture of what it shows. Its profile is a temporary folder
// of its own; the browser is closed, and the folder removed, when the object goes.
//
//   auto browser = HeadlessBrowser::start();
//   if (!browser) GTEST_SKIP() << browser.error().message;
//   ASSERT_TRUE((*browser)->open(base + "/parent"));
//   ASSERT_TRUE((*browser)->run_and_wait_for_page("document.querySelector('#signup').click()"));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/error.h"
#include "engine/core/json.h"

namespace qavrin::server::testing {

class HeadlessBrowser {
 public:
  // Where the browser is looked for.
  static constexpr std::string_view PROGRAM = "/usr/bin/chromium";

  // Starts the browser with a window of `width` × `height` CSS pixels; fails, saying why, where there is no
  // browser or it does not answer.
  static qv::Result<std::unique_ptr<HeadlessBrowser>> start(int width = 720, int height = 1280);

  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Goes to `url` and waits until the page has loaded.
  qv::Result<void> open(const std::string& url);
  // The value of a script expression in the page (a text, number, flag or plain object).
  qv::Result<qv::Json> eval(const std::string& expression);
  // Runs `expression` (which submits a form or follows a link) and waits until the next page has loaded.
  qv::Result<void> run_and_wait_for_page(const std::string& expression);
  // The page's address and whole text, as shown.
  qv::Result<std::string> url();
  qv::Result<std::string> text();
  // A PNG of the whole page, the window's width and as high as the page (not only the window).
  qv::Result<std::string> screenshot_png();

 private:
  HeadlessBrowser() = default;

  // Sends a command to the page (or to the browser when `to_page` is false) and waits for its answer.
  qv::Result<qv::Json> _call(std::string_view method, qv::Json params, bool to_page = true);
  // Reads messages until the page's load event (or the limit).
  qv::Result<void> _wait_for_load();
  // Reads one message; nothing within the limit is an error.
  qv::Result<qv::Json> _read(std::chrono::steady_clock::time_point deadline);

  pid_t _pid = -1;
  int _to_browser = -1;
  int _from_browser = -1;
  std::string _pending;
  int _next_id = 1;
  std::string _session;
  int _width = 0;
  int _height = 0;
  bool _loaded = false;  // a load event came while waiting for something else
  std::filesystem::path _profile;
};

}  // namespace qavrin::server::testing

/*
 * Keeps one process-wide page, an origin and a query string behind a mutex, which set_page() fills
 * and page_origin() and page_query() read as copies. Scripts take a separate path:
 * run_page_script() hands them to the innermost live recorder, or else to the browser on the web
 * build.
 */
#include "engine/os/web_page.h"

#include <mutex>

#include "engine/core/json.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace qv::os {
namespace {

struct Page {
  std::mutex mutex;
  std::string origin;
  std::string query;
};

Page& page() {
  static Page p;
  return p;
}

PageScriptRecorder*& recorder() {
  static PageScriptRecorder* current = nullptr;
  return current;
}

}  // namespace

std::string page_origin() {
  std::lock_guard lock(page().mutex);
  return page().origin;
}

// The first match wins: with "game=lava&dbg=1", "dbg" gives "1". A bare name without '=' gives an
// empty string, not nullopt.
std::optional<std::string> page_query(std::string_view name) {
  std::lock_guard lock(page().mutex);
  std::string_view q = page().query;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

void set_page(std::string origin, std::string query) {
  std::lock_guard lock(page().mutex);
  page().origin = std::move(origin);
  page().query = std::move(query);
}

void clear_page() {
  set_page({}, {});
}

void run_page_script(std::string_view script) {
  if (PageScriptRecorder* r = recorder()) {
    r->_scripts.emplace_back(script);
    return;
  }
#if defined(__EMSCRIPTEN__)
  // The copy supplies the terminating null that a string_view need not have.
  emscripten_run_script(std::string(script).c_str());
#endif
}

// Invalid UTF-8 becomes U+FFFD instead of making dump() throw.
std::string script_string(std::string_view text) {
  // JSON's string form with every non-ASCII character escaped is also a valid script literal; the escaping
  // takes care of U+2028 and U+2029, which end a line in older script engines.
  return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
}

PageScriptRecorder::PageScriptRecorder() : _previous(recorder()) {
  recorder() = this;
}

// Recorders must end in reverse order of construction, or recorder() would be left pointing at a
// dead one.
PageScriptRecorder::~PageScriptRecorder() {
  recorder() = _previous;
}

}  // namespace qv::os

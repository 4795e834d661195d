// The web page the app runs in, on the web build: its origin, its query parameters and the browser's script
// bridge (navigating the tab, setting a page global). This desktop build has no page; tests set one to walk
// the web build's paths, and record the scripts the app would run in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

// The page's origin ("https://example.org"), empty when there is no page.
std::string page_origin();
// A query parameter of the page's URL; nullopt when absent or when there is no page.
std::optional<std::string> page_query(std::string_view name);

// For tests: a page with this origin and query ("game=lava&dbg=1"); clear_page() removes it.
void set_page(std::string origin, std::string query);
void clear_page();

// Runs `script` in the page. Only the web build has a page to run it in; elsewhere nothing happens.
void run_page_script(std::string_view script);
// `text` as a script string literal: quoted, and every character that could end the literal or the line
// escaped (everything outside printable ASCII by its code), so no text can break out of it.
std::string script_string(std::string_view text);

// For tests: while one lives, run_page_script records each script instead. Recorders nest; the innermost
// records.
class PageScriptRecorder {
 public:
  PageScriptRecorder();
  ~PageScriptRecorder();
  PageScriptRecorder(const PageScriptRecorder&) = delete;
  PageScriptRecorder& operator=(const PageScriptRecorder&) = delete;

  const std::vector<std::string>& scripts() const { return _scripts; }

 private:
  friend void run_page_script(std::string_view script);
  std::vector<std::string> _scripts;
  PageScriptRecorder* _previous = nullptr;
};

}  // namespace qv::os

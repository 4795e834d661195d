// The site's pages as HTML: Hebrew, right to left, plain forms that work without script. Every text that
// comes from a person (names) is escaped here; the callers hand over raw values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qavrin::server {

// A short word in the address after a form ("?m=linked") names which note the page shows; the note's text is
// the page's, never the address's.
std::string_view site_note_text(std::string_view word);

struct HomeView {
  std::string child_name;  // signed in from the app with an app code; empty: nobody
  std::string section;     // the section the app asked for ("school"), when signed in
  std::string note;        // a word for site_note_text
};

struct DeviceView {
  std::string label;  // a short, stable name of the device (never its whole id)
  std::int64_t since = 0;
};

struct WaitingView {
  std::string rid;
  std::string parent_code;
  std::string device_label;
  std::int64_t asked_at = 0;
};

struct ChildView {
  std::string name;
  std::vector<WaitingView> waiting;
  std::vector<DeviceView> devices;
};

struct ParentView {
  std::string name;  // empty: signed out
  std::string csrf;
  std::string note;
  std::vector<ChildView> children;
};

std::string home_page(const HomeView& view);
std::string parent_page(const ParentView& view);
// A page that says the request was refused (a form from elsewhere, a body too large).
std::string refusal_page(std::string_view text);

}  // namespace qavrin::server

// The web page the app runs in, on the web build: its origin and its query parameters. This desktop build has
// no page; tests set one to walk the web build's paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::os {

// The page's origin ("https://example.org"), empty when there is no page.
std::string page_origin();
// A query parameter of the page's URL; nullopt when absent or when there is no page.
std::optional<std::string> page_query(std::string_view name);

// For tests: a page with this origin and query ("game=lava&dbg=1"); clear_page() removes it.
void set_page(std::string origin, std::string query);
void clear_page();

}  // namespace qv::os

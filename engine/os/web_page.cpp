#include "engine/os/web_page.h"

#include <mutex>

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

}  // namespace

std::string page_origin() {
  std::lock_guard lock(page().mutex);
  return page().origin;
}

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

}  // namespace qv::os

#include "server/store.h"

#include <string>
#include <utility>

namespace qavrin::server {

void MemoryStore::append_stat(std::string_view field, qv::Json entry) {
  qv::Json& list = _stats[std::string(field)];
  if (!list.is_array()) list = qv::Json::array();
  list.push_back(std::move(entry));
}

void MemoryStore::set_stat(std::string_view field, qv::Json value) {
  _stats[std::string(field)] = std::move(value);
}

}  // namespace qavrin::server

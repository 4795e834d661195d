#include "server/store.h"

#include <string>
#include <utility>

namespace qavrin::server {

namespace {

// The first `max` bytes of `text`, without the start of a letter it would cut in two.
std::string cut_text(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

class Copier {
 public:
  explicit Copier(const RecordBounds& bounds)
      : _text_bytes(bounds.text_bytes), _depth(bounds.depth), _values_left(bounds.values) {}

  // NOTE: the value itself was counted by its container (or is the entry); its members are counted here.
  qv::Json copy(const qv::Json& value, int depth) {
    switch (value.type()) {
      case qv::Json::value_t::string:
        return cut_text(value.get_ref<const std::string&>(), _text_bytes);
      case qv::Json::value_t::object: {
        qv::Json out = qv::Json::object();
        if (depth >= _depth) return out;
        // NOTE: a key cut to the same text as an earlier one keeps the earlier value.
        auto& members = out.get_ref<qv::Json::object_t&>();
        for (auto it = value.begin(); it != value.end() && _take(); ++it)
          members.emplace(cut_text(it.key(), RECORD_KEY_BYTES), copy(it.value(), depth + 1));
        return out;
      }
      case qv::Json::value_t::array: {
        qv::Json out = qv::Json::array();
        if (depth >= _depth) return out;
        for (auto it = value.begin(); it != value.end() && _take(); ++it)
          out.push_back(copy(*it, depth + 1));
        return out;
      }
      default:
        return value;
    }
  }

 private:
  bool _take() {
    if (_values_left == 0) return false;
    --_values_left;
    return true;
  }

  std::size_t _text_bytes;
  int _depth;
  std::size_t _values_left;
};

}  // namespace

qv::Json bounded_copy(const qv::Json& value, std::size_t text_bytes) {
  return bounded_copy(value, RecordBounds{.text_bytes = text_bytes});
}

qv::Json bounded_copy(const qv::Json& value, const RecordBounds& bounds) {
  return Copier(bounds).copy(value, 0);
}

void StatsRecord::append(std::string_view field, qv::Json entry) {
  qv::Json& list = _stats[std::string(field)];
  if (!list.is_array()) list = qv::Json::array();
  auto& items = list.get_ref<qv::Json::array_t&>();
  if (items.size() >= RECORD_LIST_ENTRIES)
    items.erase(items.begin(), items.end() - (RECORD_LIST_ENTRIES - 1));
  items.push_back(std::move(entry));
}

void StatsRecord::set(std::string_view field, qv::Json value) {
  _stats[std::string(field)] = std::move(value);
}

}  // namespace qavrin::server

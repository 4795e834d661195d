// A map that keeps at most `capacity` entries and forgets the one used least recently.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace qv::text {

template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
 public:
  explicit LruCache(size_t capacity) : _capacity(capacity) {}

  // Null when absent. The pointer is good until the next put() or clear().
  const Value* find(const Key& key) {
    auto it = _index.find(key);
    if (it == _index.end()) return nullptr;
    _order.splice(_order.begin(), _order, it->second);
    return &it->second->second;
  }

  void put(Key key, Value value) {
    if (_capacity == 0) return;
    auto it = _index.find(key);
    if (it != _index.end()) {
      it->second->second = std::move(value);
      _order.splice(_order.begin(), _order, it->second);
      return;
    }
    if (_order.size() >= _capacity) {
      _index.erase(_order.back().first);
      _order.pop_back();
    }
    _order.emplace_front(std::move(key), std::move(value));
    _index.emplace(_order.front().first, _order.begin());
  }

  void clear() {
    _index.clear();
    _order.clear();
  }
  size_t size() const { return _order.size(); }
  size_t capacity() const { return _capacity; }

 private:
  using Entry = std::pair<Key, Value>;
  size_t _capacity;
  std::list<Entry> _order;  // most recent first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> _index;
};

}  // namespace qv::text

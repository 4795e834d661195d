#include "shell/word_rule.h"

#include <cstdint>
#include <memory>
#include <set>

namespace qavrin::WordRule {
namespace {

// Keyed by each button's liveness token, so a freed button drops out by itself and its address can be reused.
using Marks = std::set<std::weak_ptr<const qv::Liveness>, std::owner_less<>>;

Marks& marks() {
  static Marks m;
  return m;
}

void walk(const qv::Node& node, std::vector<const qv::ui::Button*>& out) {
  if (const auto* b = dynamic_cast<const qv::ui::Button*>(&node)) {
    if (!has_hebrew_letter(b->text()) && !is_titled(*b)) out.push_back(b);
  }
  for (const auto& child : node.children())
    walk(*child, out);
}

}  // namespace

bool has_hebrew_letter(std::string_view text) {
  // Hebrew letters are the two-byte sequences D7 90 to D7 AA.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const auto next = static_cast<uint8_t>(text[i + 1]);
    if (lead == 0xD7 && next >= 0x90 && next <= 0xAA) return true;
  }
  return false;
}

void mark_titled(const qv::ui::Button& button) {
  Marks& m = marks();
  std::erase_if(m, [](const auto& token) { return token.expired(); });
  m.insert(button.liveness());
}

bool is_titled(const qv::ui::Button& button) {
  return marks().contains(button.liveness());
}

std::vector<const qv::ui::Button*> unworded(const qv::Node& root) {
  std::vector<const qv::ui::Button*> out;
  walk(root, out);
  return out;
}

}  // namespace qavrin::WordRule

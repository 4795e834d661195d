/*
 * Judges a parsed command line against the declared options and writes the texts a program prints
 * when it stops early. early_exit ties the parts together: it answers a declared "--help" first,
 * then asks problem() for the first complaint, and puts the usage under either. The declarations
 * sit in one vector whose order is also the order of the usage. They have to be added before a
 * command line is judged, since an option not yet added counts as unknown.
 */
#include "engine/os/options.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

namespace qv::os {
namespace {

// Arguments are shown back inside one line of an error: control characters would break it, and a pasted
// megabyte would bury it.
constexpr size_t SHOWN_BYTES = 80;

// Copies byte by byte and cuts once 80 bytes are out and more input remains, so a text of exactly
// 80 bytes comes back whole, without dots. The dots come on top of the limit.
std::string shown(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= SHOWN_BYTES) {
      // Cut before a UTF-8 continuation byte would split a letter.
      while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
      // The loop above stops at the letter's lead byte, which means nothing alone and goes too.
      // With 79 ASCII bytes and then a two-byte letter, the lead byte is number 80; it is dropped
      // and 79 bytes stay.
      if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
      return out + "...";
    }
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c == 0x7F ? '?' : text[i];
  }
  return out;
}

std::string as_given(const Args::Option& option) {
  std::string arg = "--" + option.name;
  if (option.value) arg += "=" + *option.value;
  return shown(arg);
}

// Both usage() passes and the "needs a value" message build on this text, so the measured width
// and the printed width cannot differ.
std::string left_column(const OptionSpec& spec) {
  std::string left = "  --" + spec.name;
  const std::string value_name = spec.value_name.empty() ? "VALUE" : spec.value_name;
  if (spec.value == OptionValue::Required) left += "=" + value_name;
  if (spec.value == OptionValue::Optional) left += "[=" + value_name + "]";
  return left;
}

}  // namespace

int EarlyExit::print() const {
  std::FILE* out = code == 0 ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return code;
}

void OptionRegistry::add(OptionSpec spec) {
  assert(!find(spec.name) && "this option is declared already; one module declares each option");
  assert(!spec.name.empty() && !spec.name.starts_with("-") && "declare the name without its dashes");
  _options.push_back(std::move(spec));
}

// The pointer leads into the vector: a later add() may move the elements and leave it dangling.
const OptionSpec* OptionRegistry::find(std::string_view name) const {
  auto it =
      std::find_if(_options.begin(), _options.end(), [&](const OptionSpec& o) { return o.name == name; });
  return it == _options.end() ? nullptr : &*it;
}

std::optional<std::string> OptionRegistry::problem(const Args& args) const {
  // Looked up over the whole command line before any argument is judged, so an undeclared option
  // is also let through when it stands before the option that frees the rest.
  const bool rest_is_free = std::any_of(args.given().begin(), args.given().end(), [&](const Args::Option& o) {
    const OptionSpec* spec = find(o.name);
    return spec && spec->leaves_the_rest;
  });
  for (const auto& option : args.given()) {
    const OptionSpec* spec = find(option.name);
    if (!spec) {
      if (rest_is_free) continue;
      return "unknown option " + as_given(option);
    }
    if (spec->value == OptionValue::None && option.value) return "--" + spec->name + " takes no value";
    // The left column starts with two spaces; substr(1) keeps one of them as the gap after the
    // colon: "--game needs a value: --game=ID".
    if (spec->value == OptionValue::Required && !option.value)
      return "--" + spec->name + " needs a value:" + left_column(*spec).substr(1);
    // The check runs only on a value that was given, so an Optional option without one passes
    // unchecked.
    if (option.value && spec->check) {
      if (std::string why = spec->check(*option.value); !why.empty()) return as_given(option) + ": " + why;
    }
  }
  // Options are judged first: a stray positional argument is reported only when no option has a
  // problem.
  if (!rest_is_free && !args.positional().empty())
    return "unexpected argument " + shown(args.positional().front());
  return std::nullopt;
}

std::string OptionRegistry::usage(std::string_view head, std::string_view tail) const {
  size_t width = 0;
  for (const auto& spec : _options)
    width = std::max(width, left_column(spec).size());
  // Two spaces part the longest left column from its help text, which also keeps the subtraction
  // below from going under zero.
  width += 2;
  std::string text(head);
  for (const auto& spec : _options) {
    std::string left = left_column(spec);
    text += left;
    text.append(width - left.size(), ' ');
    for (char c : spec.help) {
      text += c;
      if (c == '\n') text.append(width, ' ');
    }
    text += '\n';
  }
  text += tail;
  return text;
}

std::optional<EarlyExit> OptionRegistry::early_exit(const Args& args, std::string_view program,
                                                    std::string_view head, std::string_view tail) const {
  // Without a declared "help" the word falls through to problem() like other undeclared options.
  if (find("help") && args.has("help")) return EarlyExit{0, usage(head, tail)};
  if (auto why = problem(args)) {
    std::string text = std::string(program) + ": " + *why + "\n\n" + usage(head, tail);
    return EarlyExit{2, std::move(text)};
  }
  return std::nullopt;
}

}  // namespace qv::os

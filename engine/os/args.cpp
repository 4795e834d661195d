/*
 * Sorts command-line arguments into options and positionals and answers lookups by name. Both
 * parse() overloads feed add() one argument at a time, sharing a flag that turns true at a lone
 * "--". Lookups go through find().
 */
#include "engine/os/args.h"

#include <algorithm>

namespace qv::os {
namespace {

// Built on first use, so user_args() works, and is empty, before anything is set.
Args& process_args() {
  static Args args;
  return args;
}

// Strips one leading "--" only: "--port" becomes "port", but "----port" becomes "--port".
std::string_view bare_name(std::string_view name) {
  if (name.starts_with("--")) name.remove_prefix(2);
  return name;
}

}  // namespace

Args Args::parse(int argc, const char* const* argv) {
  Args args;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i]) args.add(argv[i], options_ended);
  }
  return args;
}

Args Args::parse(std::span<const std::string> list) {
  Args args;
  bool options_ended = false;
  for (const auto& arg : list)
    args.add(arg, options_ended);
  return args;
}

void Args::add(std::string_view arg, bool& options_ended) {
  _all.emplace_back(arg);
  if (options_ended || !arg.starts_with("--")) {
    _positional.emplace_back(arg);
    return;
  }
  // The separator itself is recorded only in _all; a second "--" is positional.
  if (arg == "--") {
    options_ended = true;
    return;
  }
  std::string_view body = arg.substr(2);
  // Only the first '=' splits, so "--url=a?c=d" gives "url" and "a?c=d". Without one, substr(0,
  // npos) takes the whole body as the name.
  auto equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  if (name.empty()) {  // "--=x" names nothing; keep it rather than drop what the user typed
    _positional.emplace_back(arg);
    return;
  }
  std::optional<std::string> value;
  if (equals != std::string_view::npos) value = std::string(body.substr(equals + 1));
  _given.push_back(Option{std::string(name), value});
  // _given keeps repeats, while _options holds one entry per name: after "--mode=x --mode" the
  // value is gone and "mode" is a flag.
  std::erase_if(_options, [&](const Option& o) { return o.name == name; });
  _options.push_back(Option{std::string(name), std::move(value)});
}

const Args::Option* Args::find(std::string_view name) const {
  name = bare_name(name);
  auto it = std::find_if(_options.begin(), _options.end(), [&](const Option& o) { return o.name == name; });
  return it == _options.end() ? nullptr : &*it;
}

bool Args::has(std::string_view name) const {
  return find(name) != nullptr;
}

std::optional<std::string> Args::value(std::string_view name) const {
  const Option* o = find(name);
  return o ? o->value : std::nullopt;
}

std::string Args::value_or(std::string_view name, std::string_view fallback) const {
  const Option* o = find(name);
  return o && o->value ? *o->value : std::string(fallback);
}

std::optional<std::string> Args::first_with_prefix(std::string_view prefix) const {
  for (const auto& arg : _all) {
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return std::nullopt;
}

const Args& user_args() {
  return process_args();
}

void set_user_args(Args args) {
  process_args() = std::move(args);
}

}  // namespace qv::os

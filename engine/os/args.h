// Command-line options. "--name=value" sets an option, a bare "--name" sets a flag, everything else is a
// positional argument, kept in order; after a lone "--" every argument is positional. A value is only ever
// joined with '=' ("--port 8480" is the flag "port" and the positional "8480"). The last of repeated options
// wins. Single-dash arguments ("-v", "-") are positional.
//
// The app's run modes read the options from anywhere through user_args(); main() sets them once with
// set_user_args(Args::parse(argc, argv)), and tests set their own.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::os {

class Args {
 public:
  struct Option {
    std::string name;
    std::optional<std::string> value;
  };

  Args() = default;

  // argv[0], the program, is skipped.
  static Args parse(int argc, const char* const* argv);
  // Arguments without the program name.
  static Args parse(std::span<const std::string> args);

  // Names are given without the leading "--" ("port"); with it they work too.
  bool has(std::string_view name) const;
  // nullopt for a flag or an absent name; "" for "--name=".
  std::optional<std::string> value(std::string_view name) const;
  std::string value_or(std::string_view name, std::string_view fallback) const;
  const std::vector<std::string>& positional() const { return _positional; }
  // Every argument as given, in order.
  const std::vector<std::string>& all() const { return _all; }
  // The rest of the first argument that begins with `prefix` ("--base=" gives the URL after it); nullopt when
  // no argument does. Unlike value(), the first match wins: the app reads its own options this way.
  std::optional<std::string> first_with_prefix(std::string_view prefix) const;
  // Every option in the order given, repeats included (a lone "--" is none).
  const std::vector<Option>& given() const { return _given; }

 private:
  const Option* find(std::string_view name) const;
  void add(std::string_view arg, bool& options_ended);

  std::vector<Option> _options;
  std::vector<Option> _given;
  std::vector<std::string> _positional;
  std::vector<std::string> _all;
};

// The process-wide options; empty until set_user_args().
const Args& user_args();
// Not thread-safe: call from main() before threads start, or from a test.
void set_user_args(Args args);

}  // namespace qv::os

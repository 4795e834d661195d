// The options a program reads, declared in one registry by the modules that read them. The usage lists every
// declared option, and a command line with an unknown option, a value where none belongs (or none where one
// must be) or a value its option refuses stops the program before it starts, with one line that says which
// argument and why, instead of being ignored.
//
//   qv::os::OptionRegistry options;
//   options.add({.name = "help", .help = "print this text and exit"});
//   options.add({.name = "base", .value = qv::os::OptionValue::Required, .value_name = "URL",
//                .help = "talk to the server at URL", .check = check_base});
//   if (auto stop = options.early_exit(args, "qavrin", USAGE_HEAD)) return stop->print();
//
// The registry only judges and describes the command line; modules still read their values through Args.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/os/args.h"

namespace qv::os {

enum class OptionValue {
  None,      // "--name" only
  Required,  // "--name=value" only; the value may be empty unless `check` refuses it
  Optional,  // either
};

struct OptionSpec {
  // Without the leading "--": "base".
  std::string name = {};
  OptionValue value = OptionValue::None;
  // What the value is, in the usage: "URL" gives "--base=URL" (and "--shot[=URL]" for an optional value).
  std::string value_name = {};
  // One line, or several joined by '\n'; the usage indents them under each other.
  std::string help = {};
  // Why a given value cannot be used, in a few words ("is not an http or https URL"); empty when it can.
  // Unset: every value can.
  std::function<std::string(std::string_view value)> check = {};
  // The option starts a run that reads further arguments of its own and ignores those it does not know: when
  // it is given, undeclared options and positional arguments are left to that run.
  bool leaves_the_rest = false;
};

// What a program prints before it exits at once: the usage for "--help" (code 0, standard output), or the
// one-line problem with the command line followed by the usage (code 2, standard error).
struct EarlyExit {
  int code = 0;
  std::string text;

  // Writes the text where its code says; returns the code, for main() to return.
  int print() const;
};

class OptionRegistry {
 public:
  // Declares an option. NOTE: every name is declared by one module only; a second declaration is a mistake.
  void add(OptionSpec spec);
  const OptionSpec* find(std::string_view name) const;
  const std::vector<OptionSpec>& options() const { return _options; }

  // The first problem of the command line as one line ("unknown option --bsae=x"), or nullopt when every
  // argument is a declared option in the form its declaration allows. Positional arguments are problems too:
  // the programs that use a registry take none.
  std::optional<std::string> problem(const Args& args) const;

  // `head` ("Usage: qavrin [options]\n\n"), one line per declared option in declaration order with the help
  // texts in one column, then `tail`.
  std::string usage(std::string_view head, std::string_view tail = {}) const;

  // nullopt when the program should run. With "--help" (declared by the program) the usage, whatever else the
  // command line holds; otherwise, with a problem, "<program>: <problem>", a blank line and the usage.
  std::optional<EarlyExit> early_exit(const Args& args, std::string_view program, std::string_view head,
                                      std::string_view tail = {}) const;

 private:
  std::vector<OptionSpec> _options;
};

}  // namespace qv::os

// The command-line options that the shell reads: "--base=" (Config), "--game=" and those of the run modes and
// picture modes (Shell), declared here so the app's usage lists them and a mistyped one stops the app
// instead of being ignored.
#pragma once

#include <string>
#include <string_view>

#include "engine/os/options.h"

namespace qavrin {

void declare_shell_options(qv::os::OptionRegistry& options);

// Why `url` cannot be the server base, or empty when it can: an http or https URL with a host. An empty value
// (or only slashes) is fine, as Config counts it as absent.
std::string base_problem(std::string_view url);

}  // namespace qavrin

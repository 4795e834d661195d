#include "app/app_options.h"

#include "shell/shell_options.h"

namespace qavrin {

qv::os::OptionRegistry app_options() {
  qv::os::OptionRegistry options;
  declare_shell_options(options);
  options.add({.name = "help", .help = "print this text and exit"});
  return options;
}

}  // namespace qavrin

/*
 * Start-up runs as one coroutine begun when the node is ready: a temporary Net serves the
 * time-limited pack update, the stored packs are mounted, and the Shell comes last.
 */
#include "shell/boot.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "shell/net.h"
#include "shell/packs.h"
#include "shell/shell.h"

namespace qavrin {

Boot::Boot() : qv::Node("Boot") {}

void Boot::ready() {
  _start();
}

qv::Task<> Boot::_start() {
  _packs = add_child(std::make_unique<Packs>());
  _packs->set_name("Packs");
  Net* preboot_net = add_child(std::make_unique<Net>());
  _packs->set_services({.net = preboot_net});

  co_await _packs->preboot(PREBOOT_LIMIT_S);

  // The pre-boot's Net goes now; the Shell hands Packs its own.
  _packs->set_services({});
  remove_child(preboot_net).reset();

  // Runs whatever the pre-boot managed to fetch, so a timeout still leads on to a Shell.
  const int mounted = _packs->apply_cached();
  qv::log_info("boot", "חבילות שהוחלו: {} [{}]", mounted, fmt::join(_packs->loaded(), ", "));

  auto shell = std::make_unique<Shell>();
  shell->set_packs(_packs);
  _shell = add_child(std::move(shell));
}

}  // namespace qavrin

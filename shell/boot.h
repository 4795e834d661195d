// Boot: the app's first scene. It brings the packs up to date and mounts them before anything else of the app
// is made, then makes the Shell.
#pragma once

#include "engine/core/node.h"
#include "engine/core/task.h"

namespace qavrin {

class Packs;
class Shell;

class Boot : public qv::Node {
 public:
  // How long the pre-boot may take before the app goes on with what is stored.
  static constexpr double PREBOOT_LIMIT_S = 4.0;

  Boot();

  Packs* packs() const { return _packs; }
  // Null until the packs are mounted.
  Shell* shell() const { return _shell; }

 protected:
  void ready() override;

 private:
  qv::Task<> _start();

  Packs* _packs = nullptr;
  Shell* _shell = nullptr;
};

}  // namespace qavrin

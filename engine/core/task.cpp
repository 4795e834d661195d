#include "engine/core/task.h"

namespace qv {

void resume(Resumable r) {
  if (!r) return;
  if (r.promise->can_resume()) {
    r.handle.resume();
  } else {
    cancel(r);
  }
}

void cancel(Resumable r) {
  if (!r) return;
  PromiseBase* p = r.promise;
  if (p->_cancelled || p->_done) return;
  p->_cancelled = true;
  Resumable next = std::exchange(p->_continuation, {});
  // NOTE: a cancelled frame whose Task is still held is freed by that Task; only an orphan frees itself here.
  if (p->_detached) r.handle.destroy();
  cancel(next);
}

void PromiseBase::log_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    log_error(_tag, "a task ended by an exception: {}", e.what());
  } catch (...) {
    log_error(_tag, "a task ended by an unknown exception");
  }
}

}  // namespace qv

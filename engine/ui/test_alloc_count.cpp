#include "engine/ui/test_alloc_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long t_allocations = 0;
thread_local int t_guards = 0;

}  // namespace

// NOTE: AddressSanitizer brings its own operator new; replacing it there mixes allocators inside the GL
// driver, so a sanitizer build counts nothing (AllocationCount::is_available() says so).
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t n) {
  if (t_guards > 0) t_allocations++;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
#endif

namespace qv::ui {

AllocationCount::AllocationCount() : _start(t_allocations) {
  t_guards++;
}

AllocationCount::~AllocationCount() {
  t_guards--;
}

bool AllocationCount::is_available() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

long AllocationCount::allocations() const {
  return t_allocations - _start;
}

}  // namespace qv::ui

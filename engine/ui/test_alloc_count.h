// For tests: counts the heap allocations of this thread while a guard lives (the test binary that links
// test_alloc_count.cpp replaces the global operator new).
#pragma once

namespace qv::ui {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  long allocations() const;
  // False in a sanitizer build, where the global operator new stays the sanitizer's.
  static bool is_available();

 private:
  long _start;
};

}  // namespace qv::ui

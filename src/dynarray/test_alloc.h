// dynarray/test_alloc.h -- test helper: an allocator for the seam in
// alloc_hook.h that fails on demand. Included by the module's tests only.
#ifndef VELTO_DYNARRAY_TEST_ALLOC_H_
#define VELTO_DYNARRAY_TEST_ALLOC_H_

#include <cstdlib>

#include "dynarray/alloc_hook.h"

// While one exists, allocation number fail_at (1 = the next one) fails, and
// so does every later one when fail_all_after is set; counts what was asked.
class failing_alloc {
 public:
  explicit failing_alloc(int fail_at, bool fail_all_after = false) {
    fail_at_ = fail_at;
    fail_all_after_ = fail_all_after;
    calls_ = 0;
    dynarray_realloc = &failing_alloc::realloc;
  }
  ~failing_alloc() { dynarray_realloc = std::realloc; }
  failing_alloc(const failing_alloc&) = delete;
  failing_alloc& operator=(const failing_alloc&) = delete;

  int calls() const { return calls_; }

 private:
  static void* realloc(void* ptr, std::size_t size) {
    ++calls_;
    if (calls_ == fail_at_ || (fail_all_after_ && calls_ > fail_at_)) {
      return nullptr;
    }
    return std::realloc(ptr, size);
  }
  static inline int fail_at_ = 0;
  static inline bool fail_all_after_ = false;
  static inline int calls_ = 0;
};

#endif  // VELTO_DYNARRAY_TEST_ALLOC_H_

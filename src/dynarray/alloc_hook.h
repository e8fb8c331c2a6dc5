// dynarray/alloc_hook.h -- the one allocation seam of dynarray/. Private to
// the module and its tests: every byte of storage, and every temporary
// buffer, is obtained through dynarray_realloc, so a test can make any chosen
// allocation fail and check that the array survives it. Storage is released
// with std::free.
#ifndef VELTO_DYNARRAY_ALLOC_HOOK_H_
#define VELTO_DYNARRAY_ALLOC_HOOK_H_

#include <cstddef>

// realloc's contract: a nullptr ptr asks for new storage; nullptr comes back
// on failure and ptr is then left as it was. size is never 0.
using dynarray_realloc_fn = void* (*)(void* ptr, std::size_t size);

// std::realloc unless a test has put its own allocator here.
extern dynarray_realloc_fn dynarray_realloc;

#endif  // VELTO_DYNARRAY_ALLOC_HOOK_H_

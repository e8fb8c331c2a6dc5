// srchstr/alloc_hook.h -- the one allocation seam of srchstr/. Private to the
// module and its tests: every table of a program is obtained through
// srh_allocate, so a test can make any chosen allocation fail and check that
// compiling gives nullptr with nothing left allocated. Freed with std::free.
#ifndef VELTO_SRCHSTR_ALLOC_HOOK_H_
#define VELTO_SRCHSTR_ALLOC_HOOK_H_

#include <cstddef>

// malloc's contract: nullptr on failure. size is never 0.
using srh_allocate_fn = void* (*)(std::size_t size);

// std::malloc unless a test has put its own allocator here.
extern srh_allocate_fn srh_allocate;

#endif  // VELTO_SRCHSTR_ALLOC_HOOK_H_

// Temporary: forwards the scratch searches to the program's own state.
#include "regex/regex.h"

// Gives callers a heap-allocated handle that holds no search state; both searches ignore it and
// return the result of the program's own search.
struct re_scratch_struct {
  int unused;
};
re_scratch_t* re_scratch_create() { return new re_scratch_struct{0}; }
void re_scratch_destroy(re_scratch_t* scratch) { delete scratch; }
std::ptrdiff_t re_search_with(re_scratch_t*, const re_prog_t* program,
                              const unsigned char* string) {
  // The cast is needed because re_search takes a non-const program, keeping its registers in that
  // program's default scratch.
  return re_search(const_cast<re_prog_t*>(program), string);
}
std::ptrdiff_t re_search_unanchored_with(re_scratch_t*, const re_prog_t* program,
                                         const unsigned char* string, std::ptrdiff_t* offset) {
  return re_search_unanchored(const_cast<re_prog_t*>(program), string, offset);
}

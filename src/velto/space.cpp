// velto/space.cpp -- the one way a run ends early, and the allocation check.
#include <cstdio>

#include "velto/global.h"

void end_run(exit_code code) { throw run_end{code}; }

void check_space(const void* pointer) {
  if (pointer != nullptr) return;
  std::fputs("Insufficent memory\n", stderr);
  end_run(exit_memory);
}

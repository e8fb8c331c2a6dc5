// velto/main.cpp -- the program's entry: a run, and the one place where a
// run that ends early is caught and turned into the exit code.
#include <cstdio>
#include <new>

#include "regex/regex.h"
#include "velto/global.h"
#include "velto/run.h"

int main(int argc, char** argv) {
  guard_standard_streams();
  int code = exit_done;
  try {
    run_velto(argc, argv);
  } catch (const run_end& end) {
    code = end.code;
  } catch (const re_internal_error&) {
    code = exit_setup;  // the machine has written its message
  } catch (const std::bad_alloc&) {
    std::fputs("Insufficent memory\n", stderr);
    code = exit_memory;
  }
  return finish_run(code);
}

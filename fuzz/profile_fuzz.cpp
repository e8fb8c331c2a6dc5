// fuzz/profile_fuzz.cpp -- build_profile on arbitrary text.
// Every input ends either in a model, which is then freed, or in a profile
// fault (a run_end with its exit code); nothing may crash, hang, read
// outside a buffer or leak. The faults' messages would flood the log, so
// the target asks libFuzzer to silence the input's standard error
// (-close_fd_mask=2); libFuzzer and the sanitizers keep their own copy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "profile/profile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char silence[] = "-close_fd_mask=2";
  fuzz_support::add_flag(argc, argv, silence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A read-only memory stream over the input itself, so a read past its
  // end is caught as one.
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (in == nullptr) return 0;
  profile_fn = "fuzz.pro";
  try {
    build_profile(in);
  } catch (const run_end& end) {
    if (end.code != exit_profile) std::abort();
  }
  std::fclose(in);
  free_descriptions(descr);
  reset_globals();
  return 0;
}

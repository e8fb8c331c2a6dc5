// tests/memory_limit_test.cpp -- a run under a limit of its address space:
// when the regular expression machine's stack cannot grow, the run ends as
// every other allocation failure does, instead of counting a comment that
// did not match as code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct limited_result {
  int exit_code;
  std::string out, err;
};

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts `source` (as big.x) with a profile whose comment marker repeats a
// choice, so the machine saves one entry per byte of the comment, in a
// child whose address space is limited to `megabytes`.
limited_result count_limited(const std::string& source, rlim_t megabytes) {
  char pattern[] = "/tmp/velto-limit-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) return {-1, "", "mkdtemp failed"};
  const fs::path dir = made;
  std::ofstream(dir / "velto.pro") << "x$: LINE = <> ... <\\n>\n"
                                      "    COMMENTS = <#(a|b)*> ... <\\n>\n";
  std::ofstream(dir / "names") << "big.x\n";
  std::ofstream(dir / "big.x", std::ios::binary) << source;
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    const rlimit limit{megabytes << 20, megabytes << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(122);
    execl(VELTO_BINARY, VELTO_BINARY, "-p", "velto.pro", "-i", "names",
          static_cast<char*>(nullptr));
    _exit(123);
  }
  int status = 0;
  waitpid(child, &status, 0);
  limited_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"),
                   slurp(dir / "err")};
  fs::remove_all(dir);
  return r;
}

const std::string banner =
    "\nVELTO Source Line Counter\n"
    "    Counts physical lines, comment lines and code lines.\n"
    "    Compiled for OS/2.  VELTO Version 4.2.\n"
    "    A single argument ? lists the options.\n\n"
    "Processing language description file.\n"
    "Counting source lines in big.x\n";

TEST(memory_limit, machine_stack_that_cannot_grow_ends_the_run) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
  // A comment of 20 MB needs far more stack than 300 MB leave.
  const limited_result big =
      count_limited("#" + std::string(20 << 20, 'a') + "\nint b;\n", 300);
  EXPECT_EQ(big.exit_code, 3);
  EXPECT_EQ(big.err, banner + "Insufficent memory\n");
  EXPECT_EQ(big.out, "Detailed VELTO Report\n");
  // The same limit counts a comment of 1 MB.
  const limited_result small =
      count_limited("#" + std::string(1 << 20, 'a') + "\nint b;\n", 300);
  EXPECT_EQ(small.exit_code, 0);
  EXPECT_EQ(small.err, banner);
  EXPECT_NE(small.out.find("   Lines of Comments: 1\n"), std::string::npos) << small.out;
  EXPECT_NE(small.out.find("   Number of Statements: 1\n"), std::string::npos) << small.out;
}

}  // namespace

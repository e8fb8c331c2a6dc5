// End-to-end tests of an installed velto: an install tree that was moved
// after `cmake --install`, and the Debian package that `make package`
// builds, unpacked with dpkg-deb. Both must find their profile and
// templates beside their bin/ directory, with no -p and no velto.pro in
// the working directory.
#include <gtest/gtest.h>

#include "harness.h"

#if !defined(VELTO_BUILD_DIR) || !defined(VELTO_CMAKE) || !defined(VELTO_CPACK)
#error "VELTO_BUILD_DIR, VELTO_CMAKE and VELTO_CPACK must be defined"
#endif

namespace {

const std::string build_dir = VELTO_BUILD_DIR;

// Installs into a directory beside the working one, then moves it.
const std::string moved_install =
    "'" VELTO_CMAKE "' --install '" + build_dir + "' --prefix '{dir}/../first' && "
    "mv '{dir}/../first' '{dir}/../moved'";

// Builds the package into a directory of its own, then unpacks it.
const std::string unpacked_package =
    "'" VELTO_CPACK "' -G DEB --config '" + build_dir + "/CPackConfig.cmake' -B '{dir}/../deb' && "
    "dpkg-deb -x '{dir}'/../deb/velto_*.deb '{dir}/../root'";

const text_pairs one_file = {{"a.c", "int a; /* one */\n"}, {"names", "a.c\n"}};

std::string c_block() {
  return "C\nTotal Number of Files: 1\n   Physical Lines: 1\n"
         "   Lines of Comments: 1\n   Number of Source Lines of Code: 1\n";
}

const e2e_case install_cases[] = {
    {"a moved install tree finds its profile and its templates",
     {.args = {"-z", "-r", "by-language.tpl", "-i", "names"},
      .files = one_file, .profile = false, .setup = moved_install,
      .binary = "{dir}/../moved/bin/velto"},
     {.out_has = {c_block()}}},
    {"the unpacked package counts a file",
     {.args = {"-db", "-i", "names"},
      .files = one_file, .profile = false, .setup = unpacked_package,
      .binary = "{dir}/../root/usr/bin/velto"},
     {.out = "a.c\t1\t1\t1\n"}},
};

TEST(install, finds_its_data) {
  for (const e2e_case& c : install_cases) check_case(c);
}

}  // namespace

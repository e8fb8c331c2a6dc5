// file/ignore_none.cpp -- ignore_rules for a build without libgit2
// (-DVELTO_GIT_IGNORE=OFF, as the aarch64 cross build is made): no work
// tree is ever found, so a walk passes over nothing git would ignore.
#include "file/ignore.h"

ignore_rules::ignore_rules(const std::string&) {}

ignore_rules::~ignore_rules() = default;

bool ignore_rules::ignored(const std::string&, bool) { return false; }

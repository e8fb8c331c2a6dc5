// profile/profile.cpp -- placeholder until the reader lands: reads nothing.
#include "profile/profile.h"

void build_profile(std::FILE*) {}

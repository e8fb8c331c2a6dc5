// profile/profile.cpp -- placeholder; replaced as the module lands.

// regex/regex.cpp -- placeholder; replaced as the module lands.

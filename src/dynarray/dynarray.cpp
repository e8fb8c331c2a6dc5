// dynarray/dynarray.cpp -- placeholder; replaced as the module lands.

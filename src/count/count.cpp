// count/count.cpp -- placeholder; replaced as the module lands.

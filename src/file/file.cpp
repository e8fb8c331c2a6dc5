// file/file.cpp -- placeholder; replaced as the module lands.

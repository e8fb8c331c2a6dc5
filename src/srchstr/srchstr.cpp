// srchstr/srchstr.cpp -- placeholder; replaced as the module lands.

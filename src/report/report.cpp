// report/report.cpp -- placeholder; replaced as the module lands.

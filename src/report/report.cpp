// report/report.cpp -- placeholder until the template report lands.
#include "report/report.h"

void print_report(std::FILE*) { std::fputc('\f', output); }

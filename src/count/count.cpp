// count/count.cpp -- placeholder until counting lands: counts nothing.
#include "count/count.h"

void record_count(sym_list*) {}

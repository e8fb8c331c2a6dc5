// report/report.h -- the summary shaped by a report template.
#ifndef VELTO_REPORT_REPORT_H_
#define VELTO_REPORT_REPORT_H_

#include <cstdio>

#include "velto/global.h"

// Reads the template `fp` to its end and writes the summary, ended by a form
// feed, to `output`.
void print_report(std::FILE* fp);

// 1 when the pattern (the text behind a line's sign) selects `name`, else 0.
int match(const char* pattern, const char* name);

#endif  // VELTO_REPORT_REPORT_H_

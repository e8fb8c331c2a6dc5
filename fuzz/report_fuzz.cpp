// fuzz/report_fuzz.cpp -- print_report and match on arbitrary templates.
// The input's first line holds file names separated by '|'; the rest is the
// template. The names go on `counts` with counts derived from their
// position, and the report goes to a memory stream that is then dropped.
// An input of odd length writes the report with -z.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string names_line =
      eol == std::string::npos ? input : input.substr(0, eol);
  const std::string tpl =
      eol == std::string::npos ? std::string() : input.substr(eol + 1);

  std::vector<std::string> names;
  for (std::size_t from = 0;;) {
    const std::size_t bar = names_line.find('|', from);
    names.push_back(names_line.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  std::vector<sym_list> entries(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // NUL bytes end a name early; that is what a C string name does.
    entries[i] = {i + 1 < names.size() ? &entries[i + 1] : nullptr,
                  names[i].data(), UINT64_MAX / (i + 2), 3 * i, 7 * i};
  }
  counts = entries.data();
  counts_tail = &entries.back();

  // Every name also goes against the template's text as one pattern.
  for (const std::string& name : names) match(tpl.c_str(), name.c_str());

  std::FILE* in = std::tmpfile();
  if (in == nullptr) return 0;
  std::fwrite(tpl.data(), 1, tpl.size(), in);
  std::rewind(in);
  char* buf = nullptr;
  std::size_t len = 0;
  output = open_memstream(&buf, &len);
  skip_empty = size % 2;
  if (output != nullptr) {
    print_report(in);
    std::fclose(output);
  }
  std::free(buf);
  std::fclose(in);
  reset_globals();
  return 0;
}

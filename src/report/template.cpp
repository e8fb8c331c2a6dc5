// report/template.cpp -- the summary shaped by a report template.
// Text lines of the template are copied to `output`; each run of pattern
// lines ('+' adds, '-' subtracts the counts of every file a pattern selects)
// becomes one block of subtotals, written when the run ends.
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "report/report.h"
#include "velto/text_line.h"

namespace {

// Reads one line of the template into `line`, its line feed included
// when it has one (read_text_line); false at the end of the template. A
// line longer than text_line_room ends the run.
bool read_template_line(std::FILE* fp, std::string& line, uint64_t& number) {
  ++number;
  switch (read_text_line(fp, line)) {
    case text_line_read:
      return true;
    case text_line_none:
      return false;
    case text_line_too_long:
      break;
  }
  end_run_line_too_long(number, report_fn.value_or(""), exit_setup);
}

bool is_pattern_line(const std::string& line) {
  return !line.empty() && (line[0] == '+' || line[0] == '-');
}

// Subtotals of one block, printed as signed 64-bit numbers: '-' lines may
// take them below zero. They are kept unsigned so that adding and taking
// away wrap instead of overflowing; no real tree comes near 2^63 lines.
struct subtotals {
  uint64_t files = 0;
  uint64_t lines = 0;
  uint64_t comments = 0;
  uint64_t code = 0;
  bool selected = false;  // some pattern line of the block matched a file
};

// Applies one pattern line to every entry of `counts`: an entry selected
// twice by a block's lines counts twice.
void apply_pattern_line(const std::string& line, subtotals& sub) {
  const bool add = line[0] == '+';
  const char* pattern = line.c_str() + 1;
  for (const sym_list* entry = counts; entry != nullptr; entry = entry->next) {
    if (match(pattern, entry->name) != 1) continue;
    sub.selected = true;
    if (add) {
      sub.files += 1;
      sub.lines += entry->lines;
      sub.comments += entry->comments;
      sub.code += entry->code;
    } else {
      sub.files -= 1;
      sub.lines -= entry->lines;
      sub.comments -= entry->comments;
      sub.code -= entry->code;
    }
  }
}

void write_subtotals(const subtotals& sub) {
  std::fprintf(output, "Total Number of Files: %" PRId64 "\n",
               static_cast<int64_t>(sub.files));
  std::fprintf(output, "   Physical Lines: %" PRId64 "\n",
               static_cast<int64_t>(sub.lines));
  std::fprintf(output, "   Lines of Comments: %" PRId64 "\n",
               static_cast<int64_t>(sub.comments));
  std::fprintf(output, "   Number of Source Lines of Code: %" PRId64 "\n",
               static_cast<int64_t>(sub.code));
}

// True where the pattern text ends: the end of the string or of its line.
bool pattern_ends(char c) { return c == '\0' || c == '\n'; }

bool same_char(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) ==
         std::tolower(static_cast<unsigned char>(b));
}

// True when all of `name` matches the pattern part [p, pend). This is the
// usual wildcard match with a single backtracking point: the latest '*' and
// the name position it was last tried from. On a mismatch that star takes one
// more character and the rest is tried again. Keeping only the latest star is
// enough, because whatever an earlier star could absorb the latest one can
// absorb too, so the work stays within part length times name length
// however many stars there are.
bool matches_whole(const char* p, const char* pend, const char* name) {
  const char* n = name;
  const char* star_p = nullptr;  // pattern just behind the latest '*'
  const char* star_n = nullptr;  // name position that star was last tried at
  while (*n != '\0') {
    if (p < pend && *p == '*') {
      while (p < pend && *p == '*') ++p;
      star_p = p;
      star_n = n;
      continue;
    }
    if (p < pend && (*p == '?' || same_char(*p, *n))) {
      ++p;
      ++n;
      continue;
    }
    if (star_p == nullptr) return false;
    p = star_p;
    n = ++star_n;
  }
  while (p < pend && *p == '*') ++p;
  return p == pend;
}

}  // namespace

// While the name lasts a space is compared like any other character, and
// once it is used up the pattern may stop at a space or at its end. So the
// pattern selects the name when the name matches, as a whole, the pattern's
// text up to one of its spaces or up to its end. Each such part is tried,
// shortest first ("*a ab" selects "a a" through its part "*a").
int match(const char* pattern, const char* name) {
  for (const char* k = pattern;; ++k) {
    if (*k != ' ' && !pattern_ends(*k)) continue;
    if (matches_whole(pattern, k, name)) return 1;
    if (pattern_ends(*k)) return 0;
  }
}

// With skip_empty a block that selected no file is left out: its
// subtotals, the text line just before it (its heading), and the line that
// ends it when that line is empty. So each text line is held back until
// the next line shows whether a block that is left out follows it.
void print_report(std::FILE* fp) {
  std::string line;
  uint64_t number = 0;
  std::string held;  // a text line not written yet, or empty (a line read
                     // always holds a character)
  const auto release = [&held] {
    std::fwrite(held.data(), 1, held.size(), output);
    held.clear();
  };
  bool have = read_template_line(fp, line, number);
  while (have) {
    if (is_pattern_line(line)) {
      subtotals sub;
      while (have && is_pattern_line(line)) {
        apply_pattern_line(line, sub);
        have = read_template_line(fp, line, number);
      }
      if (skip_empty && !sub.selected) {
        held.clear();
        if (have && line == "\n") {
          have = read_template_line(fp, line, number);
          continue;
        }
      } else {
        release();
        write_subtotals(sub);
      }
      if (!have) break;
    }
    // A text line: one read on its own, or the one that ended a block.
    release();
    if (skip_empty) {
      held = line;
    } else {
      std::fwrite(line.data(), 1, line.size(), output);
    }
    have = read_template_line(fp, line, number);
  }
  release();
  std::fputc('\f', output);
}

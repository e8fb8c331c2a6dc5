// srchstr/srchstr.h -- Boyer-Moore search for a fixed byte string, exact
// (srh_) or ignoring case (srhi_). A pattern is compiled once and searched
// for in many texts; the program refers to the caller's pattern bytes,
// which must outlive it. Nothing here prints or ends the run.
#ifndef VELTO_SRCHSTR_SRCHSTR_H_
#define VELTO_SRCHSTR_SRCHSTR_H_

#include <cstddef>
#include <cstdint>

using byte_t = unsigned char;

struct srh_prog_struct {
  const byte_t* pattern;       // the caller's pattern bytes (not owned)
  byte_t* lower_pattern;       // tolower of the pattern (srhi_ only)
  std::size_t pattern_length;  // m, the number of pattern bytes
  std::size_t* delta1;         // bad-character shift, 256 entries
  std::size_t* delta2;         // good-suffix shift, m + 1 entries
};
using srh_prog_t = srh_prog_struct;

srh_prog_t* srh_compile(const byte_t* pattern, std::size_t pat_len);
srh_prog_t* srhi_compile(const byte_t* pattern, std::size_t pat_len);
// Offset of the leftmost occurrence in the first text_len bytes, or -1.
std::ptrdiff_t srh_search(const srh_prog_t* prog, const byte_t* text,
                          std::size_t text_len);
std::ptrdiff_t srhi_search(const srh_prog_t* prog, const byte_t* text,
                           std::size_t text_len);
void srh_destroy(srh_prog_t* prog);
void srhi_destroy(srh_prog_t* prog);
std::ptrdiff_t strsrh(const char* text, const char* pattern);
std::ptrdiff_t strsrhi(const char* text, const char* pattern);

#endif  // VELTO_SRCHSTR_SRCHSTR_H_

// srchstr/srchstr.h -- Boyer-Moore search for a fixed byte string, exact
// (srh_) or ignoring case (srhi_). A pattern is compiled once and searched
// for in many texts; the program refers to the caller's pattern bytes,
// which must outlive it. Nothing here prints or ends the run.
#ifndef VELTO_SRCHSTR_SRCHSTR_H_
#define VELTO_SRCHSTR_SRCHSTR_H_

#include <cstddef>
#include <cstdint>

using byte_t = unsigned char;

// A compiled pattern: made by srh_compile or srhi_compile, freed by the
// destroy function of the same family, never changed in between, so any
// number of searches may share it.
struct srh_prog_struct {
  const byte_t* pattern;       // the caller's pattern bytes (not owned)
  byte_t* lower_pattern;       // tolower of the pattern (srhi_ only)
  std::size_t pattern_length;  // m, the number of pattern bytes
  std::size_t* delta1;         // bad-character shift, 256 entries
  std::size_t* delta2;         // good-suffix shift, m + 1 entries
};
using srh_prog_t = srh_prog_struct;

// Compiles the pat_len bytes at pattern (any bytes, NUL included; the empty
// pattern is valid) for exact search. Returns a new program, or nullptr with
// nothing left allocated when an allocation fails or pat_len exceeds
// PTRDIFF_MAX / 2.
srh_prog_t* srh_compile(const byte_t* pattern, std::size_t pat_len);
// As srh_compile, for a search that ignores case (tolower/toupper).
srh_prog_t* srhi_compile(const byte_t* pattern, std::size_t pat_len);
// Offset of the leftmost occurrence in the first text_len bytes, or -1; 0 for
// the empty pattern. Reads no byte when text_len is below the pattern's
// length. prog comes from srh_compile. Allocates nothing.
std::ptrdiff_t srh_search(const srh_prog_t* prog, const byte_t* text,
                          std::size_t text_len);
// As srh_search, ignoring case; prog comes from srhi_compile.
std::ptrdiff_t srhi_search(const srh_prog_t* prog, const byte_t* text,
                           std::size_t text_len);
// Frees the program and its tables (not the pattern); nullptr is ignored.
void srh_destroy(srh_prog_t* prog);
void srhi_destroy(srh_prog_t* prog);
// One-shot search of NUL-terminated strings: the offset of pattern in text,
// or -1 (also when compiling fails).
std::ptrdiff_t strsrh(const char* text, const char* pattern);
// As strsrh, ignoring case.
std::ptrdiff_t strsrhi(const char* text, const char* pattern);

#endif  // VELTO_SRCHSTR_SRCHSTR_H_

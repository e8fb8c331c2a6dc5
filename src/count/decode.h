// count/decode.h -- the bytes of a file to be counted, as UTF-8 text.
// Private to count/ and its tests. A file that begins with a UTF-16
// byte-order mark (FF FE little-endian, FE FF big-endian) is decoded to
// UTF-8 as it is read; a UTF-8 byte-order mark at the start is dropped;
// every other file is handed on byte for byte.
#ifndef VELTO_COUNT_DECODE_H_
#define VELTO_COUNT_DECODE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads one open file. Made per file by the counter; owns nothing but its
// buffer of undecoded UTF-16 bytes, and never closes the descriptor.
class text_source {
 public:
  // `size`: the file's size when it was opened, or -1.
  explicit text_source(int fd, std::int64_t size = -1) : fd_(fd), size_(size) {}

  // As read(2) does: stores up to `room` bytes of text at `to` and returns
  // their number, 0 at the end of the file, or -1 with errno set. `room`
  // must be at least 4 (one decoded character). Interrupted reads are
  // retried. A read that stops short of `room` with the file's bytes read
  // up to `size` is taken to have met the end: the read that would answer
  // 0 is spared, one system call a file. A file that grew since it was
  // opened fills `room` or reads past `size`, and is read to its end.
  ssize_t read(unsigned char* to, std::size_t room);

 private:
  enum encoding { enc_unknown, enc_bytes, enc_utf16le, enc_utf16be };

  ssize_t read_start(unsigned char* to, std::size_t room);
  ssize_t decode(unsigned char* to, std::size_t room);
  ssize_t read_raw(unsigned char* to, std::size_t room);

  int fd_;
  std::int64_t size_;
  std::int64_t taken_ = 0;  // bytes read from the file
  bool at_end_ = false;     // a short read met `size_`
  encoding encoding_ = enc_unknown;
  std::vector<unsigned char> raw_;  // UTF-16 bytes read, not yet decoded:
  std::size_t raw_begin_ = 0;       // [raw_begin_, raw_end_)
  std::size_t raw_end_ = 0;
  bool raw_eof_ = false;            // the file has no more bytes
};

#endif  // VELTO_COUNT_DECODE_H_

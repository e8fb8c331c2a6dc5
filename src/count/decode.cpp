// count/decode.cpp -- byte-order marks and UTF-16 decoding for the counter.
#include "count/decode.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Turns a file's bytes into what the counter scans: UTF-16 with a byte-order mark becomes UTF-8,
// and other input passes through unchanged except that a UTF-8 mark is dropped. The first read
// settles the encoding, and later reads go straight to the descriptor or through the decoder. The
// decoder keeps unconverted bytes in raw_ between calls, so a pair split across two reads is still
// joined. As with the system call, 0 means the end and -1 an error.
constexpr std::size_t raw_block = 64 * 1024;  // UTF-16 bytes read at a time
constexpr unsigned replacement = 0xFFFD;      // for a unit that pairs wrongly

// Stores `code` as UTF-8 at `to` and returns the bytes written (1 to 4).
std::size_t put_utf8(unsigned code, unsigned char* to) {
  if (code < 0x80) {
    to[0] = static_cast<unsigned char>(code);
    return 1;
  }
  // U+00E9 gives C3 A9: the top bits 3 join 0xC0, the low six bits 0x29 join 0x80.
  if (code < 0x800) {
    to[0] = static_cast<unsigned char>(0xC0 | code >> 6);
    to[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    to[0] = static_cast<unsigned char>(0xE0 | code >> 12);
    to[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
    to[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  to[0] = static_cast<unsigned char>(0xF0 | code >> 18);
  to[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
  to[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
  to[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

ssize_t text_source::read_raw(unsigned char* to, std::size_t room) {
  if (at_end_) return 0;
  ssize_t got;
  do {
    got = ::read(fd_, to, room);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    taken_ += got;
    // A short read that reaches the known size proves the end, which spares one more system call;
    // with size -1 only a read of 0 bytes tells.
    at_end_ = static_cast<std::size_t>(got) < room && taken_ == size_;
  }
  return got;
}

ssize_t text_source::read(unsigned char* to, std::size_t room) {
  switch (encoding_) {
    case enc_unknown:
      return read_start(to, room);
    case enc_bytes:
      return read_raw(to, room);
    case enc_utf16le:
    case enc_utf16be:
      return decode(to, room);
  }
  return -1;
}

// The first read: enough bytes to see a byte-order mark, then the choice.
ssize_t text_source::read_start(unsigned char* to, std::size_t room) {
  std::size_t have = 0;
  // One read may return fewer than three bytes, so it repeats until a mark can be recognised or
  // the input ends.
  while (have < 3 && have < room) {
    const ssize_t got = read_raw(to + have, room - have);
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have >= 2 && ((to[0] == 0xFF && to[1] == 0xFE) || (to[0] == 0xFE && to[1] == 0xFF))) {
    encoding_ = to[0] == 0xFF ? enc_utf16le : enc_utf16be;
    raw_.resize(have > raw_block ? have : raw_block);
    raw_end_ = have - 2;
    std::memcpy(raw_.data(), to + 2, raw_end_);
    raw_eof_ = have < 3;  // a short first read met the end
    return decode(to, room);
  }
  encoding_ = enc_bytes;
  if (have >= 3 && to[0] == 0xEF && to[1] == 0xBB && to[2] == 0xBF) {
    have -= 3;
    std::memmove(to, to + 3, have);
    // Returning 0 here would pass for end of file although text may follow the mark.
    if (have == 0) return read_raw(to, room);
  }
  return static_cast<ssize_t>(have);
}

ssize_t text_source::decode(unsigned char* to, std::size_t room) {
  for (;;) {
    std::size_t out = 0;
    // Four bytes is the longest UTF-8 form, so room must be at least 4 for anything to be
    // converted.
    while (out + 4 <= room && raw_end_ - raw_begin_ >= 2) {
      const unsigned char* p = raw_.data() + raw_begin_;
      const auto unit_at = [this](const unsigned char* q) {
        return encoding_ == enc_utf16le ? unsigned{q[0]} | unsigned{q[1]} << 8
                                        : unsigned{q[0]} << 8 | unsigned{q[1]};
      };
      const unsigned unit = unit_at(p);
      unsigned code = unit;
      std::size_t used = 2;
      if (is_high_surrogate(unit)) {
        if (raw_end_ - raw_begin_ < 4 && !raw_eof_) break;  // its pair is not read yet
        // At the end of input 0 stands in for the missing unit; it is no low surrogate, so the
        // lone high one is replaced.
        const unsigned next = raw_end_ - raw_begin_ >= 4 ? unit_at(p + 2) : 0;
        if (is_low_surrogate(next)) {
          // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
          used = 4;
        } else {
          // Only two bytes are used up, so the unit that failed to pair is decoded in its own
          // right next.
          code = replacement;
        }
      } else if (is_low_surrogate(unit)) {
        code = replacement;
      }
      out += put_utf8(code, to + out);
      raw_begin_ += used;
    }
    // A last odd byte is half a unit.
    if (raw_eof_ && raw_end_ - raw_begin_ == 1 && out + 4 <= room) {
      out += put_utf8(replacement, to + out);
      ++raw_begin_;
    }
    if (out > 0) return static_cast<ssize_t>(out);
    if (raw_eof_) return 0;
    // Keep the unfinished unit or pair, and read behind it.
    const std::size_t left = raw_end_ - raw_begin_;
    std::memmove(raw_.data(), raw_.data() + raw_begin_, left);
    raw_begin_ = 0;
    raw_end_ = left;
    const ssize_t got = read_raw(raw_.data() + raw_end_, raw_.size() - raw_end_);
    if (got < 0) return -1;
    // The loop runs once more, now turning a leftover half pair or odd byte into a replacement
    // character before 0 is returned.
    if (got == 0) raw_eof_ = true;
    raw_end_ += static_cast<std::size_t>(got);
  }
}

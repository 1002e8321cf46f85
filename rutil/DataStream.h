#pragma once
// An output stream that appends to a Data as it is written (no buffering to flush).
#include <ostream>
#include <streambuf>

#include "rutil/Data.h"

namespace resip {

class DataBuffer : public std::streambuf {
 public:
  explicit DataBuffer(Data& target) : mData(&target) {}
  Data& target() const { return *mData; }
  void retarget(Data& target) { mData = &target; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) *mData += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    mData->append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  Data* mData;
};

class DataStream final : public std::ostream {
 public:
  explicit DataStream(Data& target) : std::ostream(nullptr), mBuf(target) { rdbuf(&mBuf); }
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // What has been written so far: the target itself, since nothing is buffered.
  Data& target() const { return mBuf.target(); }

  // Appends to another target from now on, with the state of a new stream (a stream is
  // costly to make: a locale and its facets each time).
  void retarget(Data& target) {
    mBuf.retarget(target);
    clear();
    flags(std::ios_base::skipws | std::ios_base::dec);
    width(0);
    precision(6);
    fill(' ');
  }

 private:
  DataBuffer mBuf;
};

// Whether a stream's sentry has nothing to do for an output (good, no tied stream to flush
// first, no flush after every output) and a formatted output no padding: the encoders
// write many small pieces, and each sentry costs more than the piece.
inline bool isPlainStream(const std::ostream& os) {
  return os.good() && os.tie() == nullptr && !(os.flags() & std::ios_base::unitbuf) &&
         os.width() == 0;
}

// What os.write(bytes, n) does.
inline std::ostream& writeBytes(std::ostream& os, const char* bytes, std::streamsize n) {
  if (isPlainStream(os)) {
    if (os.rdbuf()->sputn(bytes, n) != n) os.setstate(std::ios_base::badbit);
    return os;
  }
  return os.write(bytes, n);
}

// What os << c does.
inline std::ostream& writeChar(std::ostream& os, char c) {
  if (isPlainStream(os)) {
    using Traits = std::ostream::traits_type;
    if (Traits::eq_int_type(os.rdbuf()->sputc(c), Traits::eof())) os.setstate(std::ios_base::badbit);
    return os;
  }
  return os << c;
}

// The decimal text of a number as the stream's << writes it with its starting flags, as one
// block and without the locale's number formatting (a port or count in every header).
inline std::ostream& writeDecimal(std::ostream& stream, long long value) {
  char digits[24];
  char* p = digits + sizeof(digits);
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return writeBytes(stream, p, digits + sizeof(digits) - p);
}

}  // namespace resip

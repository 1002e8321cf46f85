#pragma once
// An output stream that appends to a Data as it is written (no buffering to flush).
#include <ostream>
#include <streambuf>

#include "rutil/Data.h"

namespace resip {

class DataBuffer : public std::streambuf {
 public:
  explicit DataBuffer(Data& target) : mData(target) {}
  Data& target() const { return mData; }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) mData += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    mData.append(s, static_cast<size_t>(n));
    return n;
  }

 private:
  Data& mData;
};

class DataStream : public std::ostream {
 public:
  explicit DataStream(Data& target) : std::ostream(nullptr), mBuf(target) { rdbuf(&mBuf); }
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // What has been written so far: the target itself, since nothing is buffered.
  Data& target() const { return mBuf.target(); }

 private:
  DataBuffer mBuf;
};

}  // namespace resip

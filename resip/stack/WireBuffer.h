#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "rutil/Data.h"
#include "rutil/DataStream.h"

namespace resip
{

// Where a message's wire text is appended. Raw bytes are copied straight into the target's
// storage, which is sized ahead; what must be written from parsed fields goes through one
// stream over the same target, made on first need. The target holds its true length again
// before every stream write and when the buffer goes.
class WireBuffer
{
public:
   explicit WireBuffer(Data& out) : mOut(out), mText(out.str()) {}
   ~WireBuffer() { settle(); }
   WireBuffer(const WireBuffer&) = delete;
   WireBuffer& operator=(const WireBuffer&) = delete;

   // Room for at least n more bytes without growing.
   void reserve(std::size_t n)
   {
      if (n > static_cast<std::size_t>(mLimit - mCursor))
      {
         makeRoom(n);
      }
   }

   void append(const char* bytes, std::size_t length)
   {
      if (length == 0)
      {
         return;
      }
      reserve(length);
      std::memcpy(mCursor, bytes, length);
      mCursor += length;
   }
   void append(const Data& text) { append(text.data(), text.size()); }
   void append(char c)
   {
      reserve(1);
      *mCursor++ = c;
   }
   // Decimal text of a count.
   void appendNumber(unsigned long value)
   {
      char digits[24];
      char* p = digits + sizeof(digits);
      do
      {
         *--p = static_cast<char>('0' + value % 10);
         value /= 10;
      } while (value != 0);
      append(p, static_cast<std::size_t>(digits + sizeof(digits) - p));
   }

   std::ostream& stream()
   {
      settle();
      if (!mStream)
      {
         mStream.emplace(mOut);
      }
      return *mStream;
   }

private:
   void settle()
   {
      if (mCursor != nullptr)
      {
         mText.resize(static_cast<std::size_t>(mCursor - &mText[0]));
         mCursor = nullptr;
         mLimit = nullptr;
      }
   }

   void makeRoom(std::size_t n)
   {
      const std::size_t used =
         mCursor != nullptr ? static_cast<std::size_t>(mCursor - &mText[0]) : mText.size();
      std::size_t size = mText.capacity();
      if (used + n > size)
      {
         size = used + n > 2 * size ? used + n : 2 * size;
      }
      mText.resize(size);
      mCursor = &mText[0] + used;
      mLimit = &mText[0] + mText.size();
   }

   Data& mOut;
   std::string& mText;
   // While set, mText's length is its capacity and the bytes written end at mCursor.
   char* mCursor = nullptr;
   char* mLimit = nullptr;
   std::optional<DataStream> mStream;
};

}  // namespace resip

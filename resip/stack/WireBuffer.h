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
   explicit WireBuffer(Data& out) : mOut(out) {}
   ~WireBuffer()
   {
      settle();
      if (mLent != nullptr)
      {
         mLent->inUse = false;
         mLent->stream.retarget(mLent->idle);
      }
   }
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

   // Bytes written so far, the target's own included.
   std::size_t size() const
   {
      return mOut.size() + (mCursor != nullptr ? static_cast<std::size_t>(mCursor - mRoom) : 0);
   }

   std::ostream& stream()
   {
      settle();
      if (mLent != nullptr)
      {
         return mLent->stream;
      }
      if (!mStream)
      {
         mLent = lend();
         if (mLent != nullptr)
         {
            mLent->stream.retarget(mOut);
            return mLent->stream;
         }
         mStream.emplace(mOut);
      }
      return *mStream;
   }

private:
   // Each thread keeps a few streams and lends one to a buffer that needs one; buffers
   // alive at once beyond those make their own.
   struct LentStream
   {
      Data idle;
      DataStream stream{idle};
      bool inUse = false;
   };
   static LentStream* lend()
   {
      static thread_local LentStream streams[4];
      for (LentStream& s : streams)
      {
         if (!s.inUse)
         {
            s.inUse = true;
            return &s;
         }
      }
      return nullptr;
   }

   void settle()
   {
      if (mCursor != nullptr)
      {
         mOut.commitAppend(static_cast<std::size_t>(mCursor - mRoom));
         mCursor = nullptr;
         mLimit = nullptr;
      }
   }

   void makeRoom(std::size_t n)
   {
      settle();
      std::size_t room = mOut.isBorrowed() ? 0 : mOut.capacity() - mOut.size();
      if (n > room)
      {
         room = n > mOut.size() ? n : mOut.size();
      }
      mRoom = mOut.appendRoom(room);
      mCursor = mRoom;
      mLimit = mRoom + room;
   }

   Data& mOut;
   // While set, the bytes from mRoom to mCursor are written after mOut's text but not yet
   // part of it.
   char* mRoom = nullptr;
   char* mCursor = nullptr;
   char* mLimit = nullptr;
   LentStream* mLent = nullptr;
   std::optional<DataStream> mStream;
};

}  // namespace resip

#pragma once

#include <iosfwd>

namespace resip
{

class PoolBase;

// One raw header value: borrowed bytes (kept alive by the message's receive buffers) or an
// owned copy.
class HeaderFieldValue
{
public:
   enum CopyPaddingEnum
   {
      CopyPadding
   };
   enum NoOwnershipEnum
   {
      NoOwnership
   };

   // Zero bytes after the data of a padded copy, as the header scanner's buffers have.
   static constexpr unsigned int PaddingBytes = 5;

   static const HeaderFieldValue& Empty();

   constexpr HeaderFieldValue() = default;
   HeaderFieldValue(const char* field, unsigned int length)
      : mField(field), mFieldLength(length), mMine(false)
   {
   }
   HeaderFieldValue(const HeaderFieldValue& other);
   HeaderFieldValue(HeaderFieldValue&& other) noexcept
      : mField(other.mField), mFieldLength(other.mFieldLength), mMine(other.mMine)
   {
      other.mField = nullptr;
      other.mFieldLength = 0;
      other.mMine = false;
   }
   HeaderFieldValue(const HeaderFieldValue& other, CopyPaddingEnum);
   HeaderFieldValue(const HeaderFieldValue& other, NoOwnershipEnum);
   HeaderFieldValue& operator=(const HeaderFieldValue& other);
   HeaderFieldValue& operator=(HeaderFieldValue&& other) noexcept;
   ~HeaderFieldValue()
   {
      if (mMine)
      {
         freeOwned();
      }
   }

   // Owned padded copy; a length of 0 leaves no buffer.
   void copyWithPadding(const HeaderFieldValue& other);
   // A copy whose bytes the pool keeps (borrowed: they live as long as the pool, so as the
   // message of the pool); an owned copy when there is no pool or it keeps no more. A
   // length of 0 leaves no buffer.
   void copyInto(const HeaderFieldValue& other, PoolBase* pool);
   // Replaces the value; an owned buffer must come from allocateBuffer or new char[] (it is
   // freed with freeBuffer).
   void init(const char* field, unsigned int length, bool own)
   {
      if (mMine)
      {
         freeOwned();
      }
      mField = field;
      mFieldLength = length;
      mMine = own;
   }
   // Borrows field instead, without freeing an owned buffer: that one is returned (null
   // when nothing was owned) for the caller to keep while anything may still point into it.
   char* rebase(const char* field, unsigned int length)
   {
      char* owned = mMine ? const_cast<char*>(mField) : nullptr;
      mField = field;
      mFieldLength = length;
      mMine = false;
      return owned;
   }
   void clear()
   {
      if (mMine)
      {
         freeOwned();
      }
      mField = nullptr;
      mFieldLength = 0;
      mMine = false;
   }
   void swap(HeaderFieldValue& other) noexcept;

   const char* getBuffer() const { return mField; }
   unsigned int getLength() const { return mFieldLength; }
   bool isOwned() const { return mMine; }

   std::ostream& encode(std::ostream& stream) const;

   // A buffer of size bytes followed by PaddingBytes zero bytes, freed with freeBuffer. A
   // large one is mapped of its own (rutil/LargeBlock.h): freed, it goes back to the system.
   static char* allocateBuffer(unsigned int size);
   // Frees a buffer of allocateBuffer's, or a new char[] array.
   static void freeBuffer(char* buffer) noexcept;
   // The buffer of allocateBuffer's grown to newSize (its first oldSize bytes kept, the
   // padding after newSize); a large one is moved by the kernel rather than copied.
   static char* resizeBuffer(char* buffer, unsigned int oldSize, unsigned int newSize);

private:
   void freeOwned();

   const char* mField = nullptr;
   unsigned int mFieldLength = 0;
   bool mMine = false;
};

std::ostream& operator<<(std::ostream& stream, const HeaderFieldValue& hfv);

}  // namespace resip

#pragma once

#include <iosfwd>

namespace resip
{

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
   HeaderFieldValue(const char* field, unsigned int length);
   HeaderFieldValue(const HeaderFieldValue& other);
   HeaderFieldValue(HeaderFieldValue&& other) noexcept;
   HeaderFieldValue(const HeaderFieldValue& other, CopyPaddingEnum);
   HeaderFieldValue(const HeaderFieldValue& other, NoOwnershipEnum);
   HeaderFieldValue& operator=(const HeaderFieldValue& other);
   HeaderFieldValue& operator=(HeaderFieldValue&& other) noexcept;
   ~HeaderFieldValue();

   // Owned padded copy; a length of 0 leaves no buffer.
   void copyWithPadding(const HeaderFieldValue& other);
   // Replaces the value; an owned buffer must come from allocateBuffer or new char[].
   void init(const char* field, unsigned int length, bool own);
   void clear();
   void swap(HeaderFieldValue& other) noexcept;

   const char* getBuffer() const { return mField; }
   unsigned int getLength() const { return mFieldLength; }
   bool isOwned() const { return mMine; }

   std::ostream& encode(std::ostream& stream) const;

   // A buffer of size bytes followed by PaddingBytes zero bytes, freed with delete[].
   static char* allocateBuffer(unsigned int size);

private:
   const char* mField = nullptr;
   unsigned int mFieldLength = 0;
   bool mMine = false;
};

std::ostream& operator<<(std::ostream& stream, const HeaderFieldValue& hfv);

}  // namespace resip

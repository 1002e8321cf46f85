#include "resip/stack/HeaderFieldValue.h"

#include <cstring>
#include <ostream>
#include <utility>

#include "rutil/LargeBlock.h"
#include "rutil/PoolBase.h"

namespace resip
{

namespace
{

char* copyBytes(const char* field, unsigned int length)
{
   char* buf = LargeBlock::isLarge(length) ? LargeBlock::allocateTracked(length) : new char[length];
   std::memcpy(buf, field, length);
   return buf;
}

}  // namespace

const HeaderFieldValue& HeaderFieldValue::Empty()
{
   static const HeaderFieldValue& empty = *new HeaderFieldValue();
   return empty;
}

char* HeaderFieldValue::allocateBuffer(unsigned int size)
{
   const std::size_t bytes = std::size_t{size} + PaddingBytes;
   char* buf = LargeBlock::isLarge(bytes) ? LargeBlock::allocateTracked(bytes) : new char[bytes];
   std::memset(buf + size, 0, PaddingBytes);
   return buf;
}

void HeaderFieldValue::freeBuffer(char* buffer) noexcept
{
   if (!LargeBlock::releaseTracked(buffer))
   {
      delete[] buffer;
   }
}

char* HeaderFieldValue::resizeBuffer(char* buffer, unsigned int oldSize, unsigned int newSize)
{
   const std::size_t bytes = std::size_t{newSize} + PaddingBytes;
   char* resized = nullptr;
   if (LargeBlock::isLarge(bytes) && LargeBlock::isTracked(buffer))
   {
      resized = LargeBlock::resizeTracked(buffer, bytes);
   }
   else
   {
      resized = allocateBuffer(newSize);
      if (buffer != nullptr)
      {
         std::memcpy(resized, buffer, oldSize < newSize ? oldSize : newSize);
      }
      freeBuffer(buffer);
   }
   std::memset(resized + newSize, 0, PaddingBytes);
   return resized;
}

HeaderFieldValue::HeaderFieldValue(const HeaderFieldValue& other)
   : mFieldLength(other.mFieldLength)
{
   if (mFieldLength > 0 && other.mField != nullptr)
   {
      mField = copyBytes(other.mField, mFieldLength);
      mMine = true;
   }
   else
   {
      mFieldLength = 0;
   }
}

HeaderFieldValue::HeaderFieldValue(const HeaderFieldValue& other, CopyPaddingEnum)
   : mFieldLength(other.mFieldLength), mMine(true)
{
   char* buf = allocateBuffer(mFieldLength);
   if (mFieldLength > 0)
   {
      std::memcpy(buf, other.mField, mFieldLength);
   }
   mField = buf;
}

HeaderFieldValue::HeaderFieldValue(const HeaderFieldValue& other, NoOwnershipEnum)
   : mField(other.mField), mFieldLength(other.mFieldLength), mMine(false)
{
}

HeaderFieldValue& HeaderFieldValue::operator=(const HeaderFieldValue& other)
{
   if (this != &other)
   {
      HeaderFieldValue copy(other);
      swap(copy);
   }
   return *this;
}

HeaderFieldValue& HeaderFieldValue::operator=(HeaderFieldValue&& other) noexcept
{
   if (this != &other)
   {
      clear();
      swap(other);
   }
   return *this;
}

void HeaderFieldValue::copyWithPadding(const HeaderFieldValue& other)
{
   if (this == &other)
   {
      return;
   }
   clear();
   if (other.mFieldLength > 0)
   {
      char* buf = allocateBuffer(other.mFieldLength);
      std::memcpy(buf, other.mField, other.mFieldLength);
      mField = buf;
      mFieldLength = other.mFieldLength;
      mMine = true;
   }
}

void HeaderFieldValue::copyInto(const HeaderFieldValue& other, PoolBase* pool)
{
   if (this == &other)
   {
      return;
   }
   void* kept = pool != nullptr && other.mFieldLength > 0 && other.mField != nullptr
                   ? pool->allocateKept(other.mFieldLength)
                   : nullptr;
   if (kept == nullptr)
   {
      *this = other;
      return;
   }
   std::memcpy(kept, other.mField, other.mFieldLength);
   init(static_cast<const char*>(kept), other.mFieldLength, false);
}

void HeaderFieldValue::freeOwned()
{
   freeBuffer(const_cast<char*>(mField));
   mField = nullptr;
   mMine = false;
}

void HeaderFieldValue::swap(HeaderFieldValue& other) noexcept
{
   std::swap(mField, other.mField);
   std::swap(mFieldLength, other.mFieldLength);
   std::swap(mMine, other.mMine);
}

std::ostream& HeaderFieldValue::encode(std::ostream& stream) const
{
   if (mFieldLength > 0)
   {
      stream.write(mField, static_cast<std::streamsize>(mFieldLength));
   }
   return stream;
}

std::ostream& operator<<(std::ostream& stream, const HeaderFieldValue& hfv)
{
   return hfv.encode(stream);
}

}  // namespace resip

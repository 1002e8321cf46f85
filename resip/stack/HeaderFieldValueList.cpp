#include "resip/stack/HeaderFieldValueList.h"

#include <new>
#include <ostream>
#include <utility>

#include "resip/stack/Embedded.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/ParserContainerBase.h"
#include "resip/stack/WireBuffer.h"
#include "rutil/AsanPoison.h"
#include "rutil/DataStream.h"

namespace resip
{

const HeaderFieldValueList& HeaderFieldValueList::Empty()
{
   static const HeaderFieldValueList& empty = *new HeaderFieldValueList();
   return empty;
}

HeaderFieldValueList::HeaderFieldValueList(PoolBase* pool) : mPool(pool), mParserContainer(nullptr)
{
}

HeaderFieldValueList::HeaderFieldValueList(const HeaderFieldValueList& rhs)
   : mPool(nullptr), mParserContainer(nullptr)
{
   copyFrom(rhs);
}

HeaderFieldValueList::HeaderFieldValueList(const HeaderFieldValueList& rhs, PoolBase* pool)
   : mPool(pool), mParserContainer(nullptr)
{
   copyFrom(rhs);
}

HeaderFieldValueList& HeaderFieldValueList::operator=(const HeaderFieldValueList& rhs)
{
   if (this != &rhs)
   {
      clear();
      copyFrom(rhs);
   }
   return *this;
}

HeaderFieldValueList::~HeaderFieldValueList()
{
   // Nothing is reset: mFirst goes by its own destructor.
   if (mParserContainer != nullptr)
   {
      deleteParserContainer();
   }
   if (mMore != nullptr)
   {
      for (unsigned int i = 0; i < mSize; ++i)
      {
         mMore[i].~HeaderFieldValue();
      }
      ::operator delete(static_cast<void*>(mMore), mPool);
   }
}

void HeaderFieldValueList::copyFrom(const HeaderFieldValueList& rhs)
{
   if (rhs.mParserContainer != nullptr)
   {
      if (mPool != nullptr)
      {
         setPooledParserContainer(rhs.mParserContainer->clone(*mPool));
      }
      else
      {
         setParserContainer(rhs.mParserContainer->clone());
      }
      return;
   }
   reserve(rhs.mSize);
   for (const HeaderFieldValue& v : rhs)
   {
      push_back(nullptr, 0, false);
      back()->copyInto(v, mPool);
   }
}

void HeaderFieldValueList::grow(size_t capacity)
{
   // The values of the line being scanned are the arena's latest block: it grows in place.
   if (mMore != nullptr && mPool != nullptr &&
       mPool->extend(mMore, this->capacity() * sizeof(HeaderFieldValue),
                     capacity * sizeof(HeaderFieldValue)))
   {
      setCapacity(capacity);
      poisonSpare();
      return;
   }
   void* block = mPool != nullptr ? mPool->allocate(capacity * sizeof(HeaderFieldValue))
                                  : ::operator new(capacity * sizeof(HeaderFieldValue));
   HeaderFieldValue* values = static_cast<HeaderFieldValue*>(block);
   if (mMore == nullptr)
   {
      // The inline value is left empty by the move and stays a member.
      if (mSize > 0)
      {
         new (values) HeaderFieldValue(std::move(mFirst));
      }
   }
   else
   {
      for (unsigned int i = 0; i < mSize; ++i)
      {
         new (values + i) HeaderFieldValue(std::move(mMore[i]));
         mMore[i].~HeaderFieldValue();
      }
      ::operator delete(static_cast<void*>(mMore), mPool);
   }
   mMore = values;
   setCapacity(capacity);
   poisonSpare();
}

// The array's slots past the values hold no object: under the address sanitizer they are
// poisoned (a value kept across its removal is reported), each unpoisoned when it takes one.
void HeaderFieldValueList::poisonSpare()
{
   asanPoison(mMore + mSize, (capacity() - mSize) * sizeof(HeaderFieldValue));
}

void HeaderFieldValueList::reserve(size_t n)
{
   if (n > capacity())
   {
      grow(n);
   }
}

void HeaderFieldValueList::pushMore(const char* field, unsigned int length, bool owned)
{
   if (mSize == capacity())
   {
      grow(capacity() < 4 ? 4 : 2 * static_cast<size_t>(capacity()));
   }
   HeaderFieldValue* slot = data() + mSize;
   if (mMore != nullptr)
   {
      asanUnpoison(slot, sizeof(HeaderFieldValue));
      new (slot) HeaderFieldValue();
   }
   slot->init(field, length, owned);
   ++mSize;
}

void HeaderFieldValueList::pop_back()
{
   if (mSize == 0)
   {
      return;
   }
   --mSize;
   HeaderFieldValue* last = data() + mSize;
   if (mMore != nullptr)
   {
      last->~HeaderFieldValue();
      asanPoison(last, sizeof(HeaderFieldValue));
   }
   else
   {
      last->clear();
   }
}

void HeaderFieldValueList::freeValues()
{
   if (mMore != nullptr)
   {
      for (unsigned int i = 0; i < mSize; ++i)
      {
         mMore[i].~HeaderFieldValue();
      }
      asanPoison(mMore, mSize * sizeof(HeaderFieldValue));
   }
   else
   {
      mFirst.clear();
   }
   mSize = 0;
}

void HeaderFieldValueList::clear()
{
   freeParserContainer();
   freeValues();
}

void HeaderFieldValueList::deleteParserContainer()
{
   if (containerPooled())
   {
      poolDelete(mParserContainer, mPool);
   }
   else
   {
      delete mParserContainer;
   }
}

void HeaderFieldValueList::releaseParserContainer()
{
   deleteParserContainer();
   mParserContainer = nullptr;
   setContainerPooled(false);
}

bool HeaderFieldValueList::parsedEmpty() const
{
   return mParserContainer != nullptr ? mParserContainer->empty() : mSize == 0;
}

void HeaderFieldValueList::setParserContainer(ParserContainerBase* container)
{
   if (container != mParserContainer)
   {
      freeParserContainer();
      mParserContainer = container;
      setContainerPooled(false);
   }
}

void HeaderFieldValueList::setPooledParserContainer(ParserContainerBase* container)
{
   if (container != mParserContainer)
   {
      freeParserContainer();
      mParserContainer = container;
      setContainerPooled(container != nullptr && mPool != nullptr);
   }
}

std::ostream& HeaderFieldValueList::encode(int headerType, std::ostream& stream) const
{
   return encode(headerType, Headers::getHeaderName(headerType), stream);
}

std::ostream& HeaderFieldValueList::encode(int headerType, const Data& name,
                                           std::ostream& stream) const
{
   if (mParserContainer != nullptr)
   {
      return mParserContainer->encode(name, stream);
   }
   return encodeRaw(name, Headers::isCommaEncoding(static_cast<Headers::Type>(headerType)),
                    stream);
}

std::ostream& HeaderFieldValueList::encode(const Data& name, std::ostream& stream) const
{
   if (mParserContainer != nullptr)
   {
      return mParserContainer->encode(name, stream);
   }
   return encodeRaw(name, true, stream);
}

void HeaderFieldValueList::encode(int headerType, const Data& name, WireBuffer& out) const
{
   if (mParserContainer != nullptr)
   {
      mParserContainer->encode(name, out);
      return;
   }
   encodeRaw(name, Headers::isCommaEncoding(static_cast<Headers::Type>(headerType)), out);
}

void HeaderFieldValueList::encode(const Data& name, WireBuffer& out) const
{
   if (mParserContainer != nullptr)
   {
      mParserContainer->encode(name, out);
      return;
   }
   encodeRaw(name, true, out);
}

std::ostream& HeaderFieldValueList::encodeRaw(const Data& name, bool comma,
                                              std::ostream& stream) const
{
   Data text;
   {
      WireBuffer out(text);
      encodeRaw(name, comma, out);
   }
   return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void HeaderFieldValueList::encodeRaw(const Data& name, bool comma, WireBuffer& out) const
{
   if (!name.empty())
   {
      out.append(name);
      out.append(": ", 2);
   }
   bool first = true;
   for (const HeaderFieldValue& v : *this)
   {
      if (!first)
      {
         if (comma)
         {
            out.append(", ", 2);
         }
         else
         {
            out.append("\r\n", 2);
            out.append(name);
            out.append(": ", 2);
         }
      }
      first = false;
      out.append(v.getBuffer(), v.getLength());
   }
   out.append("\r\n", 2);
}

std::ostream& HeaderFieldValueList::encodeEmbedded(const Data& name, std::ostream& stream) const
{
   if (mParserContainer != nullptr)
   {
      return mParserContainer->encodeEmbedded(name, stream);
   }
   bool first = true;
   for (const HeaderFieldValue& v : *this)
   {
      if (!first)
      {
         stream << '&';
      }
      first = false;
      Data text(v.getBuffer(), v.getLength());
      stream << name << '=' << Embedded::encode(text);
   }
   return stream;
}

}  // namespace resip

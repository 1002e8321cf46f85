#include "resip/stack/HeaderFieldValueList.h"

#include <ostream>

#include "resip/stack/Embedded.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/ParserContainerBase.h"
#include "rutil/DataStream.h"

namespace resip
{

const HeaderFieldValueList& HeaderFieldValueList::Empty()
{
   static const HeaderFieldValueList empty;
   return empty;
}

HeaderFieldValueList::HeaderFieldValueList(PoolBase* pool)
   : mHeaders(StlPoolAllocator<HeaderFieldValue>(pool)), mPool(pool), mParserContainer(nullptr)
{
}

HeaderFieldValueList::HeaderFieldValueList(const HeaderFieldValueList& rhs)
   : mHeaders(StlPoolAllocator<HeaderFieldValue>(nullptr)),
     mPool(nullptr),
     mParserContainer(nullptr)
{
   copyFrom(rhs);
}

HeaderFieldValueList::HeaderFieldValueList(const HeaderFieldValueList& rhs, PoolBase* pool)
   : mHeaders(StlPoolAllocator<HeaderFieldValue>(pool)), mPool(pool), mParserContainer(nullptr)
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
   clear();
}

void HeaderFieldValueList::copyFrom(const HeaderFieldValueList& rhs)
{
   if (rhs.mParserContainer != nullptr)
   {
      mParserContainer = rhs.mParserContainer->clone();
      return;
   }
   mHeaders.reserve(rhs.mHeaders.size());
   for (const HeaderFieldValue& v : rhs.mHeaders)
   {
      mHeaders.push_back(HeaderFieldValue(v));  // owned copy
   }
}

void HeaderFieldValueList::push_back(const char* field, unsigned int length, bool owned)
{
   mHeaders.emplace_back();
   mHeaders.back().init(field, length, owned);
}

void HeaderFieldValueList::clear()
{
   freeParserContainer();
   mHeaders.clear();
}

void HeaderFieldValueList::freeParserContainer()
{
   delete mParserContainer;
   mParserContainer = nullptr;
}

bool HeaderFieldValueList::parsedEmpty() const
{
   return mParserContainer != nullptr ? mParserContainer->empty() : mHeaders.empty();
}

void HeaderFieldValueList::setParserContainer(ParserContainerBase* container)
{
   if (container != mParserContainer)
   {
      delete mParserContainer;
      mParserContainer = container;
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

std::ostream& HeaderFieldValueList::encodeRaw(const Data& name, bool comma,
                                              std::ostream& stream) const
{
   if (!name.empty())
   {
      stream << name << ": ";
   }
   if (mHeaders.empty())
   {
      return stream << "\r\n";
   }
   bool first = true;
   for (const HeaderFieldValue& v : mHeaders)
   {
      if (!first)
      {
         if (comma)
         {
            stream << ", ";
         }
         else
         {
            stream << "\r\n" << name << ": ";
         }
      }
      first = false;
      v.encode(stream);
   }
   return stream << "\r\n";
}

std::ostream& HeaderFieldValueList::encodeEmbedded(const Data& name, std::ostream& stream) const
{
   if (mParserContainer != nullptr)
   {
      return mParserContainer->encodeEmbedded(name, stream);
   }
   bool first = true;
   for (const HeaderFieldValue& v : mHeaders)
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

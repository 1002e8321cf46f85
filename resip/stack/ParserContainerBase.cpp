#include "resip/stack/ParserContainerBase.h"

#include <ostream>

#include "resip/stack/Embedded.h"
#include "resip/stack/ParserCategory.h"
#include "resip/stack/WireBuffer.h"
#include "rutil/DataStream.h"

namespace resip
{

const ParserContainerBase::HeaderKit& ParserContainerBase::HeaderKit::Empty()
{
   static const HeaderKit& empty = *new HeaderKit();
   return empty;
}

void ParserContainerBase::Entries::grow(std::size_t capacity)
{
   const std::size_t bytes = capacity * sizeof(HeaderKit);
   HeaderKit* array = static_cast<HeaderKit*>(mPool != nullptr ? mPool->allocate(bytes)
                                                               : ::operator new(bytes));
   for (unsigned int i = 0; i < mSize; ++i)
   {
      new (array + i) HeaderKit(std::move(mData[i]));
      mData[i].~HeaderKit();
   }
   if (mData == inlineKit())
   {
      asanPoison(mInline, sizeof(mInline));
   }
   releaseArray();
   mData = array;
   mCapacity = static_cast<unsigned int>(capacity);
   asanPoison(mData + mSize, (mCapacity - mSize) * sizeof(HeaderKit));
}

void ParserContainerBase::Entries::releaseArray()
{
   if (mData != inlineKit())
   {
      if (mPool != nullptr)
      {
         mPool->release(mData);
      }
      else
      {
         ::operator delete(static_cast<void*>(mData));
      }
   }
}

void ParserContainerBase::Entries::erase(HeaderKit* at)
{
   for (HeaderKit* k = at; k + 1 < end(); ++k)
   {
      *k = std::move(k[1]);
   }
   pop_back();
}

ParserContainerBase::ParserContainerBase(Headers::Type type)
   : mType(type), mParsers(nullptr), mPool(nullptr)
{
}

ParserContainerBase::ParserContainerBase(Headers::Type type, PoolBase& pool)
   : mType(type), mParsers(&pool), mPool(&pool)
{
}

ParserContainerBase::ParserContainerBase(const ParserContainerBase& other)
   : mType(other.mType), mParsers(nullptr), mPool(nullptr)
{
   copyEntries(other);
}

ParserContainerBase::ParserContainerBase(const ParserContainerBase& other, PoolBase& pool)
   : mType(other.mType), mParsers(&pool), mPool(&pool)
{
   copyEntries(other);
}

ParserContainerBase& ParserContainerBase::operator=(const ParserContainerBase& other)
{
   if (this != &other)
   {
      clear();
      mType = other.mType;
      copyEntries(other);
   }
   return *this;
}

ParserContainerBase::~ParserContainerBase()
{
   // The entries themselves go with mParsers.
   PoolBase* const pool = mPool;
   for (HeaderKit& kit : mParsers)
   {
      poolDelete(kit.pc, pool);
   }
}

void ParserContainerBase::copyEntries(const ParserContainerBase& other)
{
   mParsers.reserve(mParsers.size() + other.mParsers.size());
   // By index: other may be this container, whose entries the loop adds to.
   const std::size_t count = other.mParsers.size();
   for (std::size_t i = 0; i < count; ++i)
   {
      mParsers.push_back(copyOf(other.mParsers[i]));
   }
}

ParserContainerBase::HeaderKit ParserContainerBase::copyOf(const HeaderKit& kit) const
{
   HeaderKit copy;
   if (kit.pc != nullptr)
   {
      copy.pc = kit.pc->clone(mPool);
      // An object made over the entry's bytes has copied them: when the pool keeps that
      // copy, the entry shares it rather than taking a second one.
      const HeaderFieldValue& copied = copy.pc->getHeaderField();
      if (copied.getBuffer() != nullptr && !copied.isOwned() &&
          kit.pc->getHeaderField().getBuffer() == kit.hfv.getBuffer() &&
          copied.getLength() == kit.hfv.getLength())
      {
         copy.hfv.init(copied.getBuffer(), copied.getLength(), false);
         return copy;
      }
   }
   copy.hfv.copyInto(kit.hfv, mPool);
   return copy;
}

void ParserContainerBase::freeParser(HeaderKit& kit)
{
   if (kit.pc != nullptr)
   {
      poolDelete(kit.pc, mPool);
      kit.pc = nullptr;
   }
}

void ParserContainerBase::pop_front()
{
   if (!mParsers.empty())
   {
      freeParser(mParsers.front());
      mParsers.erase(mParsers.begin());
   }
}

void ParserContainerBase::pop_back()
{
   if (!mParsers.empty())
   {
      freeParser(mParsers.back());
      mParsers.pop_back();
   }
}

void ParserContainerBase::clear()
{
   freeParsers();
   mParsers.clear();
}

void ParserContainerBase::append(const ParserContainerBase& other)
{
   copyEntries(other);
}

void ParserContainerBase::freeParsers()
{
   for (HeaderKit& kit : mParsers)
   {
      freeParser(kit);
   }
}

char* ParserContainerBase::rebaseRaw(std::size_t i, const char* text, unsigned int length)
{
   HeaderKit& kit = mParsers[i];
   if (kit.pc != nullptr)
   {
      kit.pc->rebaseRaw(text, length);
   }
   return kit.hfv.rebase(text, length);
}

std::ostream& ParserContainerBase::encode(const Data& name, std::ostream& stream) const
{
   Data text;
   {
      WireBuffer out(text);
      encode(name, out);
   }
   return stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void ParserContainerBase::encode(const Data& name, WireBuffer& out) const
{
   if (mParsers.empty())
   {
      return;
   }
   if (!name.empty())
   {
      out.append(name);
      out.append(": ", 2);
   }
   const bool comma = Headers::isCommaEncoding(mType);
   bool first = true;
   for (const HeaderKit& kit : mParsers)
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
      if (kit.pc != nullptr)
      {
         kit.pc->encode(out);
      }
      else
      {
         out.append(kit.hfv.getBuffer(), kit.hfv.getLength());
      }
   }
   out.append("\r\n", 2);
}

std::ostream& ParserContainerBase::encodeEmbedded(const Data& name, std::ostream& stream) const
{
   bool first = true;
   for (const HeaderKit& kit : mParsers)
   {
      if (!first)
      {
         stream << '&';
      }
      first = false;
      Data text;
      {
         DataStream ds(text);
         if (kit.pc != nullptr)
         {
            kit.pc->encode(ds);
         }
         else
         {
            kit.hfv.encode(ds);
         }
      }
      stream << name << '=' << Embedded::encode(text);
   }
   return stream;
}

}  // namespace resip

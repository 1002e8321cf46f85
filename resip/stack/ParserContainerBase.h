#pragma once

#include <cstddef>
#include <iosfwd>
#include <new>
#include <utility>

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderTypes.h"
#include "rutil/AsanPoison.h"
#include "rutil/Data.h"
#include "rutil/PoolBase.h"

namespace resip
{

class ParserCategory;
class WireBuffer;

// The parsed values of one header. Each entry holds the raw value and, once reached, its
// category object.
class ParserContainerBase
{
public:
   class HeaderKit
   {
   public:
      static const HeaderKit& Empty();

      HeaderKit() = default;
      explicit HeaderKit(const HeaderFieldValue& raw) : hfv(raw, HeaderFieldValue::NoOwnership) {}
      HeaderKit(HeaderKit&& other) noexcept : pc(other.pc), hfv(std::move(other.hfv))
      {
         other.pc = nullptr;
      }
      HeaderKit& operator=(HeaderKit&& other) noexcept
      {
         std::swap(pc, other.pc);
         hfv.swap(other.hfv);
         return *this;
      }
      HeaderKit(const HeaderKit&) = delete;
      HeaderKit& operator=(const HeaderKit&) = delete;

      ParserCategory* pc = nullptr;
      HeaderFieldValue hfv;
   };

   // The entries in order: the first inside the container (most headers have one value),
   // more in one array from the pool. Under the address sanitizer the room past the
   // entries is poisoned, so an entry kept across its removal is reported.
   class Entries
   {
   public:
      using iterator = HeaderKit*;
      using const_iterator = const HeaderKit*;

      explicit Entries(PoolBase* pool) : mData(inlineKit()), mPool(pool)
      {
         asanPoison(mInline, sizeof(mInline));
      }
      Entries(const Entries&) = delete;
      Entries& operator=(const Entries&) = delete;
      ~Entries()
      {
         for (HeaderKit* kit = mData; kit != mData + mSize; ++kit)
         {
            kit->~HeaderKit();
         }
         releaseArray();
         asanUnpoison(mInline, sizeof(mInline));
      }

      HeaderKit* begin() const { return mData; }
      HeaderKit* end() const { return mData + mSize; }
      std::size_t size() const { return mSize; }
      bool empty() const { return mSize == 0; }
      HeaderKit& front() const { return mData[0]; }
      HeaderKit& back() const { return mData[mSize - 1]; }
      HeaderKit& operator[](std::size_t i) const { return mData[i]; }

      void reserve(std::size_t n)
      {
         if (n > mCapacity)
         {
            grow(n);
         }
      }
      template <class... Args>
      void emplace_back(Args&&... args)
      {
         if (mSize == mCapacity)
         {
            grow(2 * mCapacity);
         }
         asanUnpoison(mData + mSize, sizeof(HeaderKit));
         new (mData + mSize) HeaderKit(std::forward<Args>(args)...);
         ++mSize;
      }
      void push_back(HeaderKit&& kit) { emplace_back(std::move(kit)); }
      void pop_back()
      {
         mData[--mSize].~HeaderKit();
         asanPoison(mData + mSize, sizeof(HeaderKit));
      }
      void erase(HeaderKit* at);
      void clear()
      {
         while (mSize > 0)
         {
            pop_back();
         }
      }

   private:
      HeaderKit* inlineKit() { return reinterpret_cast<HeaderKit*>(mInline); }
      void grow(std::size_t capacity);
      void releaseArray();

      HeaderKit* mData;
      unsigned int mSize = 0;
      unsigned int mCapacity = 1;
      PoolBase* mPool;
      alignas(HeaderKit) unsigned char mInline[sizeof(HeaderKit)];
   };

   explicit ParserContainerBase(Headers::Type type);
   ParserContainerBase(Headers::Type type, PoolBase& pool);
   ParserContainerBase(const ParserContainerBase& other);
   ParserContainerBase(const ParserContainerBase& other, PoolBase& pool);
   ParserContainerBase& operator=(const ParserContainerBase& other);
   virtual ~ParserContainerBase();

   virtual ParserContainerBase* clone() const = 0;
   // Reaches and parses every entry.
   virtual void parseAll() = 0;
   // A copy placed in the pool, its entries and parsed objects from the pool too.
   virtual ParserContainerBase* clone(PoolBase& pool) const = 0;

   size_t size() const { return mParsers.size(); }
   bool empty() const { return mParsers.empty(); }
   // The entry at i (below size()), as it stands: its parsed object may be null.
   const HeaderKit& entry(std::size_t i) const { return mParsers[i]; }

   void pop_front();
   void pop_back();
   void clear();
   // Appends copies of other's entries (parsed objects cloned).
   void append(const ParserContainerBase& other);
   // Frees every parsed object; the raw values stay.
   void freeParsers();
   // Entry i's raw text, in the entry and in its parsed object (whose fields stay), becomes
   // text (borrowed: it must outlive the container). Returns the entry's old bytes when they
   // were its own: the parsed object's fields may point into them, so the caller keeps them.
   char* rebaseRaw(std::size_t i, const char* text, unsigned int length);

   std::ostream& encode(const Data& name, std::ostream& stream) const;
   void encode(const Data& name, WireBuffer& out) const;
   std::ostream& encodeEmbedded(const Data& name, std::ostream& stream) const;

   Headers::Type getType() const { return mType; }
   PoolBase* getPool() const { return mPool; }

protected:
   void copyEntries(const ParserContainerBase& other);
   // A copy of kit in this container's pool.
   HeaderKit copyOf(const HeaderKit& kit) const;
   void freeParser(HeaderKit& kit);

   Headers::Type mType;
   mutable Entries mParsers;
   PoolBase* mPool;
};

}  // namespace resip

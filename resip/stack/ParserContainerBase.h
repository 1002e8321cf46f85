#pragma once

#include <iosfwd>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/HeaderTypes.h"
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

   using Entries = std::vector<HeaderKit, StlPoolAllocator<HeaderKit>>;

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

   void pop_front();
   void pop_back();
   void clear();
   // Appends copies of other's entries (parsed objects cloned).
   void append(const ParserContainerBase& other);
   // Frees every parsed object; the raw values stay.
   void freeParsers();

   std::ostream& encode(const Data& name, std::ostream& stream) const;
   void encode(const Data& name, WireBuffer& out) const;
   std::ostream& encodeEmbedded(const Data& name, std::ostream& stream) const;

   Headers::Type getType() const { return mType; }
   PoolBase* getPool() const { return mPool; }

protected:
   void copyEntries(const ParserContainerBase& other);
   void freeParser(HeaderKit& kit);

   Headers::Type mType;
   mutable Entries mParsers;
   PoolBase* mPool;
};

}  // namespace resip

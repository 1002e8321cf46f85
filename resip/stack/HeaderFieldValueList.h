#pragma once

#include <iosfwd>

#include "resip/stack/HeaderFieldValue.h"
#include "rutil/Data.h"
#include "rutil/PoolBase.h"

namespace resip
{

class ParserContainerBase;
class WireBuffer;

// The raw values of one header in a message. Once a container has been made over them it
// is the truth for the header: encoding, emptiness and copying use it. The first value is
// held inline (most headers have one); more values live in one array from the pool.
class HeaderFieldValueList
{
public:
   using iterator = HeaderFieldValue*;
   using const_iterator = const HeaderFieldValue*;

   static const HeaderFieldValueList& Empty();

   explicit HeaderFieldValueList(PoolBase* pool = nullptr);
   HeaderFieldValueList(const HeaderFieldValueList& rhs);
   HeaderFieldValueList(const HeaderFieldValueList& rhs, PoolBase* pool);
   HeaderFieldValueList& operator=(const HeaderFieldValueList& rhs);
   ~HeaderFieldValueList();

   void push_back(const char* field, unsigned int length, bool owned)
   {
      if (mMore == nullptr && mSize == 0)
      {
         mFirst.init(field, length, owned);
         mSize = 1;
         return;
      }
      pushMore(field, length, owned);
   }
   void pop_back();
   HeaderFieldValue* front() { return data(); }
   HeaderFieldValue* back() { return data() + mSize - 1; }
   const HeaderFieldValue* front() const { return data(); }
   const HeaderFieldValue* back() const { return data() + mSize - 1; }
   size_t size() const { return mSize; }
   bool empty() const { return mSize == 0; }
   iterator begin() { return data(); }
   iterator end() { return data() + mSize; }
   const_iterator begin() const { return data(); }
   const_iterator end() const { return data() + mSize; }
   void reserve(size_t n);

   // Frees the container and all raw values.
   void clear();
   void freeParserContainer()
   {
      if (mParserContainer != nullptr)
      {
         releaseParserContainer();
      }
   }
   bool parsedEmpty() const;

   ParserContainerBase* getParserContainer() const { return mParserContainer; }
   // Takes ownership of a container on the general heap.
   void setParserContainer(ParserContainerBase* container);
   // Takes ownership of a container placed in this list's pool (new (getPool()) ...).
   void setPooledParserContainer(ParserContainerBase* container);

   // A header line with the type's current printed name.
   std::ostream& encode(int headerType, std::ostream& stream) const;
   // The same with a name the caller chose (e.g. the compact form for a message whose
   // profile asks for compact headers); the comma rule is the type's.
   std::ostream& encode(int headerType, const Data& name, std::ostream& stream) const;
   // Extension headers: values always joined by ", ".
   std::ostream& encode(const Data& name, std::ostream& stream) const;
   std::ostream& encodeEmbedded(const Data& name, std::ostream& stream) const;
   // The same lines appended to a message's wire text.
   void encode(int headerType, const Data& name, WireBuffer& out) const;
   void encode(const Data& name, WireBuffer& out) const;

   PoolBase* getPool() const { return mPool; }

private:
   HeaderFieldValue* data() { return mMore != nullptr ? mMore : &mFirst; }
   const HeaderFieldValue* data() const { return mMore != nullptr ? mMore : &mFirst; }
   void grow(size_t capacity);
   void poisonSpare();
   void pushMore(const char* field, unsigned int length, bool owned);
   void freeValues();
   void releaseParserContainer();
   void deleteParserContainer();
   std::ostream& encodeRaw(const Data& name, bool comma, std::ostream& stream) const;
   void encodeRaw(const Data& name, bool comma, WireBuffer& out) const;
   void copyFrom(const HeaderFieldValueList& rhs);

   // The capacity and, in its top bit, whether the container lives in the pool: a list
   // is made for every header of every message, so it is kept to 48 bytes.
   static constexpr unsigned int kContainerPooled = 0x80000000u;
   unsigned int capacity() const { return mCapacityAndFlag & ~kContainerPooled; }
   bool containerPooled() const { return (mCapacityAndFlag & kContainerPooled) != 0; }
   void setCapacity(size_t capacity)
   {
      mCapacityAndFlag = static_cast<unsigned int>(capacity) | (mCapacityAndFlag & kContainerPooled);
   }
   void setContainerPooled(bool pooled)
   {
      mCapacityAndFlag = capacity() | (pooled ? kContainerPooled : 0u);
   }

   HeaderFieldValue mFirst;
   // Null while the values fit in mFirst; then every value, mFirst left empty.
   HeaderFieldValue* mMore = nullptr;
   unsigned int mSize = 0;
   unsigned int mCapacityAndFlag = 1;
   PoolBase* mPool;
   ParserContainerBase* mParserContainer;
};

}  // namespace resip

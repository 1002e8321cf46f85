#pragma once

#include <iosfwd>
#include <vector>

#include "resip/stack/HeaderFieldValue.h"
#include "rutil/Data.h"
#include "rutil/PoolBase.h"

namespace resip
{

class ParserContainerBase;

// The raw values of one header in a message. Once a container has been made over them it
// is the truth for the header: encoding, emptiness and copying use it.
class HeaderFieldValueList
{
public:
   using Values = std::vector<HeaderFieldValue, StlPoolAllocator<HeaderFieldValue>>;
   using iterator = Values::iterator;
   using const_iterator = Values::const_iterator;

   static const HeaderFieldValueList& Empty();

   explicit HeaderFieldValueList(PoolBase* pool = nullptr);
   HeaderFieldValueList(const HeaderFieldValueList& rhs);
   HeaderFieldValueList(const HeaderFieldValueList& rhs, PoolBase* pool);
   HeaderFieldValueList& operator=(const HeaderFieldValueList& rhs);
   ~HeaderFieldValueList();

   void push_back(const char* field, unsigned int length, bool owned);
   void pop_back() { mHeaders.pop_back(); }
   HeaderFieldValue* front() { return &mHeaders.front(); }
   HeaderFieldValue* back() { return &mHeaders.back(); }
   const HeaderFieldValue* front() const { return &mHeaders.front(); }
   const HeaderFieldValue* back() const { return &mHeaders.back(); }
   size_t size() const { return mHeaders.size(); }
   bool empty() const { return mHeaders.empty(); }
   iterator begin() { return mHeaders.begin(); }
   iterator end() { return mHeaders.end(); }
   const_iterator begin() const { return mHeaders.begin(); }
   const_iterator end() const { return mHeaders.end(); }
   void reserve(size_t n) { mHeaders.reserve(n); }

   // Frees the container and all raw values.
   void clear();
   void freeParserContainer();
   bool parsedEmpty() const;

   ParserContainerBase* getParserContainer() const { return mParserContainer; }
   // Takes ownership (the container is on the general heap).
   void setParserContainer(ParserContainerBase* container);

   // A header line with the type's current printed name.
   std::ostream& encode(int headerType, std::ostream& stream) const;
   // The same with a name the caller chose (e.g. the compact form for a message whose
   // profile asks for compact headers); the comma rule is the type's.
   std::ostream& encode(int headerType, const Data& name, std::ostream& stream) const;
   // Extension headers: values always joined by ", ".
   std::ostream& encode(const Data& name, std::ostream& stream) const;
   std::ostream& encodeEmbedded(const Data& name, std::ostream& stream) const;

   PoolBase* getPool() const { return mPool; }

private:
   std::ostream& encodeRaw(const Data& name, bool comma, std::ostream& stream) const;
   void copyFrom(const HeaderFieldValueList& rhs);

   Values mHeaders;
   PoolBase* mPool;
   ParserContainerBase* mParserContainer;
};

}  // namespace resip

#pragma once

#include <type_traits>

#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/ParserContainer.h"

namespace resip
{

class SipMessage;

// Base of the process-wide header objects (h_Vias, h_CallID ...). Header objects hold no
// data and are constant-initialised, so they exist before any code of the library runs.
class HeaderBase
{
public:
   virtual Headers::Type getTypeNum() const = 0;
   // Copies source's values of this header into target: appended for a list header,
   // replacing target's value for a single-value one; nothing when source lacks it.
   // Defined with the message.
   void merge(SipMessage& target, const SipMessage& source) const;
   // The container of the header's category over the raw values, on the general heap.
   virtual ParserContainerBase* makeContainer(HeaderFieldValueList* values) const = 0;
   // The same placed in the pool, for HeaderFieldValueList::setPooledParserContainer.
   virtual ParserContainerBase* makeContainer(HeaderFieldValueList* values,
                                              PoolBase& pool) const = 0;

   // The registered object of a type 0..89; null for any other value.
   static const HeaderBase* getInstance(int type);

protected:
   constexpr HeaderBase() = default;
   ~HeaderBase() = default;
};

// The header object of type T whose values are of category C. Its list flag is the
// table's; the message's typed accessors hand out ValueType (the container of a list
// header, the category object of a single-value one).
template <Headers::Type T, class C>
class TypedHeader : public HeaderBase
{
public:
   using Type = C;
   using ContainerType = ParserContainer<C>;
   static constexpr Headers::Type typeNum = T;
   static constexpr bool isMulti = Headers::multiFlag(T);
   using ValueType = std::conditional_t<isMulti, ContainerType, C>;

   constexpr TypedHeader() = default;

   Headers::Type getTypeNum() const override { return T; }

   ParserContainerBase* makeContainer(HeaderFieldValueList* values) const override
   {
      PoolBase* pool = values != nullptr ? values->getPool() : nullptr;
      if (pool != nullptr)
      {
         return new ContainerType(values, T, *pool);
      }
      return new ContainerType(values, T);
   }
   ParserContainerBase* makeContainer(HeaderFieldValueList* values, PoolBase& pool) const override
   {
      return new (&pool) ContainerType(values, T, pool);
   }
};

}  // namespace resip

#pragma once

#include <algorithm>
#include <iterator>

#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/ParserCategory.h"
#include "resip/stack/ParserContainerBase.h"

namespace resip
{

// The list of parsed values of one header, made over its raw values. An entry's object is
// made on first reach (from the container's pool, with the container's header type); it is
// parsed on its own first accessor call. T is a ParserCategory with the constructors
// T(const HeaderFieldValue&, Headers::Type, PoolBase*) and T(const T&, PoolBase*).
template <class T>
class ParserContainer : public ParserContainerBase
{
public:
   template <class Value, class KitIter>
   class Iter
   {
   public:
      using iterator_category = std::bidirectional_iterator_tag;
      using value_type = T;
      using difference_type = std::ptrdiff_t;
      using pointer = Value*;
      using reference = Value&;

      Iter(KitIter it, const ParserContainer* owner) : mIt(it), mOwner(owner) {}
      Value& operator*() const { return *mOwner->ensureParser(*mIt); }
      Value* operator->() const { return mOwner->ensureParser(*mIt); }
      Iter& operator++()
      {
         ++mIt;
         return *this;
      }
      Iter operator++(int)
      {
         Iter old = *this;
         ++mIt;
         return old;
      }
      Iter& operator--()
      {
         --mIt;
         return *this;
      }
      Iter operator--(int)
      {
         Iter old = *this;
         --mIt;
         return old;
      }
      bool operator==(const Iter& o) const { return mIt == o.mIt; }
      bool operator!=(const Iter& o) const { return mIt != o.mIt; }

   private:
      KitIter mIt;
      const ParserContainer* mOwner;
   };

   using value_type = T;
   using iterator = Iter<T, typename Entries::iterator>;
   using const_iterator = Iter<const T, typename Entries::iterator>;

   ParserContainer() : ParserContainerBase(Headers::NONE) {}
   explicit ParserContainer(PoolBase& pool) : ParserContainerBase(Headers::NONE, pool) {}

   ParserContainer(HeaderFieldValueList* values, Headers::Type type, PoolBase& pool)
      : ParserContainerBase(type, pool)
   {
      addEntries(values);
   }
   ParserContainer(HeaderFieldValueList* values, Headers::Type type)
      : ParserContainerBase(type)
   {
      addEntries(values);
   }

   ParserContainer(const ParserContainer& other) : ParserContainerBase(other) {}
   ParserContainer(const ParserContainer& other, PoolBase& pool)
      : ParserContainerBase(other, pool)
   {
   }
   ParserContainer& operator=(const ParserContainer& other)
   {
      ParserContainerBase::operator=(other);
      return *this;
   }

   T& front() { return *ensureParser(mParsers.front()); }
   const T& front() const { return *ensureParser(mParsers.front()); }
   T& back() { return *ensureParser(mParsers.back()); }
   const T& back() const { return *ensureParser(mParsers.back()); }

   iterator begin() { return iterator(mParsers.begin(), this); }
   iterator end() { return iterator(mParsers.end(), this); }
   const_iterator begin() const { return const_iterator(mParsers.begin(), this); }
   const_iterator end() const { return const_iterator(mParsers.end(), this); }

   void push_back(const T& value)
   {
      HeaderKit kit;
      kit.pc = value.clone(mPool);
      mParsers.push_back(std::move(kit));
   }

   ParserContainerBase* clone() const override { return new ParserContainer(*this); }
   ParserContainerBase* clone(PoolBase& pool) const override
   {
      return new (&pool) ParserContainer(*this, pool);
   }

   void parseAll() override
   {
      for (HeaderKit& kit : mParsers)
      {
         ensureParser(kit)->checkParsed();
      }
   }

   // Whether some entry equals value, reaching entries in order until one does.
   bool find(const T& value) const
   {
      for (HeaderKit& kit : mParsers)
      {
         if (*ensureParser(kit) == value)
         {
            return true;
         }
      }
      return false;
   }

   // A copy with the entries in reverse order.
   ParserContainer reversed() const
   {
      ParserContainer copy(*this);
      std::reverse(copy.mParsers.begin(), copy.mParsers.end());
      return copy;
   }

private:
   void addEntries(HeaderFieldValueList* values)
   {
      if (values == nullptr)
      {
         return;
      }
      mParsers.reserve(values->size());
      for (const HeaderFieldValue& hfv : *values)
      {
         mParsers.emplace_back(hfv);
      }
   }

   T* ensureParser(HeaderKit& kit) const
   {
      if (kit.pc == nullptr)
      {
         kit.pc = new (mPool) T(kit.hfv, mType, mPool);
      }
      return static_cast<T*>(kit.pc);
   }
};

}  // namespace resip

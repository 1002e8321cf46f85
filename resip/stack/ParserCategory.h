/*
 * Declares the base of header values that carry parameters, together with the typed access that
 * concrete categories add to it through two macros. A call such as param(p_x) in a category checks
 * at compile time that the descriptor belongs to that class, then goes to typedParam or its
 * siblings, which parse on demand and search the known list by type number. Parameters without a
 * typed entry live in a second list and are reached by name through ExtensionParameter. Both lists
 * store bare pointers, and the category, not the list, deletes what they point to.
 */
#pragma once

#include <bitset>
#include <iosfwd>
#include <set>
#include <type_traits>
#include <vector>

#include "resip/stack/DataParameter.h"
#include "resip/stack/ExistsParameter.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/LazyParser.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/QValueParameter.h"
#include "resip/stack/RportParameter.h"
#include "resip/stack/UInt32Parameter.h"
#include "resip/stack/UnknownParameter.h"
#include "rutil/BaseException.h"
#include "rutil/PoolBase.h"

namespace resip
{

// A lazily parsed header value with a parameter list; the base of every header value
// category. Categories take (const HeaderFieldValue&, Headers::Type, PoolBase*) so that
// containers can make them, and declare their typed parameter access with
// RESIP_PARAMETER_ACCESSORS and RESIP_PARAMETER_FACTORY (below).
class ParserCategory : public LazyParser
{
public:
   // Thrown by the const param calls when the parameter asked for is absent.
   class Exception : public BaseException
   {
   public:
      Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
      const char* name() const noexcept override { return "ParserCategory::Exception"; }
   };

   // Parameters in order: the first inside the list (most values have at most one of each
   // kind), more in one array from the pool.
   class ParameterList
   {
   public:
      using value_type = Parameter*;
      using iterator = Parameter**;
      using const_iterator = Parameter* const*;

      // mData starts at the inline slot, so a list with one parameter allocates no array. A null
      // pool makes later arrays come from the heap.
      explicit ParameterList(PoolBase* pool) : mData(&mFirst), mPool(pool) {}
      // Copying is ruled out because a copied mData could point at the other list's inline slot,
      // or at an array that both lists would then release.
      ParameterList(const ParameterList&) = delete;
      ParameterList& operator=(const ParameterList&) = delete;
      // Frees the array only. The parameters must already have been deleted by the owning
      // category.
      ~ParameterList() { releaseArray(); }

      iterator begin() { return mData; }
      iterator end() { return mData + mSize; }
      const_iterator begin() const { return mData; }
      const_iterator end() const { return mData + mSize; }
      std::size_t size() const { return mSize; }
      bool empty() const { return mSize == 0; }

      // Grows to exactly n, without rounding up, and never shrinks. A request of 0 or 1 does
      // nothing, as the inline slot already provides for it.
      void reserve(std::size_t n)
      {
         if (n > mCapacity)
         {
            grow(n);
         }
      }
      void push_back(Parameter* p)
      {
         if (mSize == mCapacity)
         {
            // Doubling starts from 1, so the second, third and fifth parameters bring arrays of 2,
            // 4 and 8 pointers. Growth invalidates iterators, but the Parameter objects themselves
            // do not move.
            grow(2 * mCapacity);
         }
         mData[mSize++] = p;
      }
      // The iterator must point at an existing entry and not at end(), since at + 1 is taken as
      // the start of the tail.
      iterator erase(iterator at) { return erase(at, at + 1); }
      // Returns the position of the first entry after the gap, or the new end() if the tail was
      // empty.
      iterator erase(iterator first, iterator last);
      // Forgets the pointers without deleting the parameters, and keeps the array and its
      // capacity.
      void clear() { mSize = 0; }

   private:
      void grow(std::size_t capacity);
      void releaseArray();

      // Points either at mFirst or at a separate array; comparing it with &mFirst is how
      // releaseArray tells the two apart.
      Parameter** mData;
      unsigned int mSize = 0;
      // Starts at 1 to count the inline slot. It must not be 0, or doubling in push_back would
      // never get anywhere.
      unsigned int mCapacity = 1;
      PoolBase* mPool;
      // Used only until the list first grows; after that the storage is never switched back to it.
      Parameter* mFirst = nullptr;
   };

   // The list pool and the category pool are the same one, fixed at construction and not altered
   // by assignment.
   ParserCategory(const HeaderFieldValue& headerFieldValue, Headers::Type type, PoolBase* pool);
   ParserCategory(const char* buffer, int length, Headers::Type type, PoolBase* pool);
   explicit ParserCategory(PoolBase* pool = nullptr);
   // The new object uses the pool given here and not that of rhs; with the default it has none.
   ParserCategory(const ParserCategory& rhs, PoolBase* pool = nullptr);
   ParserCategory& operator=(const ParserCategory& rhs);
   ~ParserCategory() override;

   virtual ParserCategory* clone() const = 0;
   // The category's parameter factory; null when it does not take the type.
   virtual Parameter* createParam(ParameterTypes::Type type, ParseBuffer& pb,
                                  const std::bitset<256>& terminators, PoolBase* pool);
   virtual ParserCategory* clone(void* location) const = 0;
   virtual ParserCategory* clone(PoolBase* pool) const = 0;

   // The header type's printed name.
   const Data& errorContext() const override;

   static const std::set<ParameterTypes::Type>& EmptyParameterTypeSet();

   void clear();

   // Unknown parameters by name.
   bool exists(const ExtensionParameter& param) const;
   const Data& param(const ExtensionParameter& param) const;
   // The reference points into the stored parameter, so it is valid only until that parameter is
   // removed, replaced or cleared.
   Data& param(const ExtensionParameter& param);
   void remove(const ExtensionParameter& param);
   void clearUnknownParameters();

   // Known parameters.
   void remove(const ParamBase& param);
   // The caller does not own the result, which stays in the list and dies with it. The lists must
   // have been filled by parsing beforehand, as this call does not see to it.
   Parameter* getParameterByEnum(ParameterTypes::Type type) const;
   void removeParameterByEnum(ParameterTypes::Type type);
   // Called without an argument, this strips every known parameter and leaves the unknown ones.
   void removeParametersExcept(
      const std::set<ParameterTypes::Type>& keep = EmptyParameterTypeSet());
   // Stores a clone in place of the first entry of the same type, or adds it if there is none. The
   // pointer must not be null.
   void setParameter(const Parameter* parameter);

   Parameter* getParameterByData(const Data& name) const;
   void removeParameterByData(const Data& name);

   // Meant to be called while a value is being parsed, with the buffer at the point where
   // parameters may begin. Finding none is not an error, and the buffer then stays where it was.
   void parseParameters(ParseBuffer& pb);
   // Writes the lists as they stand, without parsing first, and puts a ';' before each parameter,
   // so the caller adds no separator.
   std::ostream& encodeParameters(std::ostream& stream) const;
   // Independent of the parameters' order; lr is left out.
   Data commutativeParameterHash() const;

   Headers::Type getHeaderType() const { return mHeaderType; }
   PoolBase* getPool() const { return mPool; }

   // The terminators of parameter values: space, tab, CR, LF, ";", "?" and ">".
   static const std::bitset<256>& paramTerminators();

protected:
   // The two overloads treat absence differently: this one inserts the parameter, while the const
   // one throws.
   template <class D>
   typename D::KindType::Value& typedParam(const D& descriptor);
   template <class D>
   const typename D::KindType::Value& typedParam(const D& descriptor) const;
   bool typedExists(ParameterTypes::Type type) const;
   void typedRemove(ParameterTypes::Type type);
   // Being noreturn, it lets the const typedParam go on after its null check without another
   // return.
   [[noreturn]] void throwMissing(ParameterTypes::Type type) const;

   void freeParameters();
   // Appends to the present lists, so they should be empty when it is called.
   void copyParametersFrom(const ParserCategory& rhs);

   // Parameters whose type the factory accepted, plus those added by typedParam or setParameter.
   // There is normally one per type, and lookups take the first.
   ParameterList mParameters;
   // Holds UnknownParameter objects, and the name-based accessors cast to that type without a
   // check. Nothing of another class may be put here.
   ParameterList mUnknownParameters;
   // Used both to create and to delete parameters, so it has to stay the same while the lists hold
   // any.
   PoolBase* mPool;
   Headers::Type mHeaderType;

private:
   // Deletes every parameter and leaves the lists as they are.
   void deleteParameters();
};

// Parses when needed, then writes.
std::ostream& operator<<(std::ostream& stream, const ParserCategory& category);

template <class D>
typename D::KindType::Value& ParserCategory::typedParam(const D& descriptor)
{
   using Kind = typename D::KindType;
   // Parsing has to come before the search. Otherwise a parameter still in the raw text would be
   // taken for missing, and a second one would be added.
   checkParsedAndMark();
   Parameter* p = getParameterByEnum(descriptor.getTypeNum());
   if (p == nullptr)
   {
      // The new parameter starts with the default value of its Kind and is in the list before the
      // caller assigns anything to it.
      p = new (mPool) Kind(descriptor.getTypeNum());
      mParameters.push_back(p);
   }
   // The cast is unchecked: the object stored under a type number must be of the Kind that the
   // descriptor names. The category's factory and its descriptors therefore have to agree.
   return static_cast<Kind*>(p)->value();
}

// Leaves the list unchanged, so the reference refers to a parameter that was parsed or set
// earlier.
template <class D>
const typename D::KindType::Value& ParserCategory::typedParam(const D& descriptor) const
{
   using Kind = typename D::KindType;
   checkParsed();
   const Parameter* p = getParameterByEnum(descriptor.getTypeNum());
   if (p == nullptr)
   {
      throwMissing(descriptor.getTypeNum());
   }
   return static_cast<const Kind*>(p)->value();
}

}  // namespace resip

// Typed parameter access of a category: param(p_x), exists(p_x) and remove(p_x) for the
// rows whose descriptor derives from Param<Class>; other rows do not compile. The const
// param throws ParserCategory::Exception "Missing parameter <name>" when it is absent; the
// non-const one adds it with its default value.
#define RESIP_PARAMETER_ACCESSORS(Class)                                                     \
public:                                                                                      \
   using ::resip::ParserCategory::exists;                                                    \
   using ::resip::ParserCategory::param;                                                     \
   using ::resip::ParserCategory::remove;                                                    \
   template <class D>                                                                        \
   typename D::KindType::Value& param(const D& descriptor)                                   \
   {                                                                                         \
      static_assert(std::is_base_of<::resip::Param<Class>, D>::value,                        \
                    "parameter not recognised by " #Class);                                  \
      return typedParam(descriptor);                                                         \
   }                                                                                         \
   template <class D>                                                                        \
   const typename D::KindType::Value& param(const D& descriptor) const                       \
   {                                                                                         \
      static_assert(std::is_base_of<::resip::Param<Class>, D>::value,                        \
                    "parameter not recognised by " #Class);                                  \
      return typedParam(descriptor);                                                         \
   }                                                                                         \
   template <class D>                                                                        \
   bool exists(const D& descriptor) const                                                    \
   {                                                                                         \
      static_assert(std::is_base_of<::resip::Param<Class>, D>::value,                        \
                    "parameter not recognised by " #Class);                                  \
      return typedExists(descriptor.getTypeNum());                                           \
   }                                                                                         \
   template <class D>                                                                        \
   void remove(const D& descriptor)                                                          \
   {                                                                                         \
      static_assert(std::is_base_of<::resip::Param<Class>, D>::value,                        \
                    "parameter not recognised by " #Class);                                  \
      typedRemove(descriptor.getTypeNum());                                                  \
   }

// The category's parameter factory through its table of the parameter table.
#define RESIP_PARAMETER_FACTORY(Class)                                                       \
public:                                                                                      \
   ::resip::Parameter* createParam(::resip::ParameterTypes::Type type,                       \
                                   ::resip::ParseBuffer& pb,                                 \
                                   const std::bitset<256>& terminators,                      \
                                   ::resip::PoolBase* pool) override                         \
   {                                                                                         \
      return ::resip::ParameterTypes::createParam(::resip::ParamClassOf<Class>::value, type, \
                                                  pb, terminators, pool);                    \
   }

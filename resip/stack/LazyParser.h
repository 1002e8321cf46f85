#pragma once

#include <exception>
#include <iosfwd>

#include "resip/stack/HeaderFieldValue.h"
#include "rutil/Data.h"

namespace resip
{

class ParseBuffer;
class PoolBase;
class WireBuffer;

// An object parsed from its raw bytes on first access and written back as those bytes
// until it is changed through a non-const accessor; from then on it is written from its
// fields. Derived accessors call checkParsed() (const) or checkParsedAndMark() (non-const).
// A failed parse leaves the fields half filled, so it sticks: every later access throws
// its exception again, until the object is assigned a new value.
class LazyParser
{
public:
   // Ordered so that one comparison tells the states an accessor must stop in.
   enum State
   {
      WellFormed = 0,
      Parsing = 1,  // under way: the parse's own accessors read the fields as they are
      Dirty = 2,    // no raw value, or changed: written from the fields
      NotParsed = 3,
      Malformed = 4  // failed: accessors throw its exception again
   };

   explicit LazyParser(const HeaderFieldValue& headerFieldValue);
   LazyParser(const HeaderFieldValue& headerFieldValue, HeaderFieldValue::CopyPaddingEnum);
   LazyParser(const char* buffer, int length);
   LazyParser();
   LazyParser(const LazyParser& rhs);
   // The raw bytes copied into the pool (HeaderFieldValue::copyInto).
   LazyParser(const LazyParser& rhs, PoolBase* pool);
   LazyParser(const LazyParser& rhs, HeaderFieldValue::CopyPaddingEnum);
   LazyParser& operator=(const LazyParser& rhs);
   // Assignment with the raw bytes copied into the pool.
   void assign(const LazyParser& rhs, PoolBase* pool);
   // Assignment with the raw bytes copied with padding, as the CopyPadding constructor does.
   void assign(const LazyParser& rhs, HeaderFieldValue::CopyPaddingEnum);
   // Inline: every header value goes through it, and the check is one comparison.
   virtual ~LazyParser()
   {
      if (mState == Malformed)
      {
         dropFailure();
      }
   }

   virtual std::ostream& encodeParsed(std::ostream& stream) const = 0;
   virtual void parse(ParseBuffer& pb) = 0;
   virtual const Data& errorContext() const = 0;

   // Parses the raw bytes; a ParseException propagates and leaves the object Malformed.
   // On a Malformed object it throws that exception again.
   void doParse() const;
   // Parses if needed, without throwing a ParseException.
   bool isWellFormed() const;
   bool isParsed() const { return mState != NotParsed; }
   State getState() const { return mState; }
   // Written from its fields already: marking it changed again alters nothing.
   bool isWrittenFromFields() const { return mState == Dirty; }

   // Raw bytes unless Dirty.
   std::ostream& encode(std::ostream& stream) const;
   void encode(WireBuffer& out) const;

   const HeaderFieldValue& getHeaderField() const { return mHeaderField; }
   // The raw bytes become text (borrowed: it must outlive this object) and the state stays:
   // for a caller that changes the fields to match the new text. Own old bytes are freed
   // (fields never borrow from an own copy).
   void rebaseRaw(const char* text, unsigned int length)
   {
      HeaderFieldValue::freeBuffer(mHeaderField.rebase(text, length));
   }

   void checkParsed() const
   {
      if (mState >= NotParsed)
      {
         doParse();
      }
   }
   void checkParsedAndMark()
   {
      checkParsed();
      mState = Dirty;
   }
   // A Malformed object stays so: its fields are no value to write.
   void markDirty()
   {
      if (mState != Malformed)
      {
         mState = Dirty;
      }
   }

protected:
   // Frees an owned raw value and empties it.
   void clear();

private:
   // The exception of a Malformed object, kept aside (LazyParser.cpp says why).
   void keepFailure(std::exception_ptr failure) const;
   std::exception_ptr keptFailure() const;
   [[noreturn]] void throwFailure() const;
   void dropFailure() const;
   // Both assignments; copyField(to, from) copies the raw bytes, into a pool or with padding.
   template <class CopyField>
   void assignWith(const LazyParser& rhs, CopyField copyField);

   HeaderFieldValue mHeaderField;
   mutable State mState;
};

std::ostream& operator<<(std::ostream& stream, const LazyParser& lp);

}  // namespace resip

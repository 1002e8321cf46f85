#pragma once

#include <iosfwd>

#include "resip/stack/HeaderFieldValue.h"
#include "rutil/Data.h"

namespace resip
{

class ParseBuffer;
class WireBuffer;

// An object parsed from its raw bytes on first access and written back as those bytes
// until it is changed through a non-const accessor; from then on it is written from its
// fields. Derived accessors call checkParsed() (const) or checkParsedAndMark() (non-const).
class LazyParser
{
public:
   enum State
   {
      NotParsed = 0,
      WellFormed = 1,
      Malformed = 2,  // failed, or under way
      Dirty = 3       // no raw value, or changed: written from the fields
   };

   explicit LazyParser(const HeaderFieldValue& headerFieldValue);
   LazyParser(const HeaderFieldValue& headerFieldValue, HeaderFieldValue::CopyPaddingEnum);
   LazyParser(const char* buffer, int length);
   LazyParser();
   LazyParser(const LazyParser& rhs);
   LazyParser(const LazyParser& rhs, HeaderFieldValue::CopyPaddingEnum);
   LazyParser& operator=(const LazyParser& rhs);
   virtual ~LazyParser();

   virtual std::ostream& encodeParsed(std::ostream& stream) const = 0;
   virtual void parse(ParseBuffer& pb) = 0;
   virtual const Data& errorContext() const = 0;

   // Parses the raw bytes; a ParseException propagates and leaves the object Malformed.
   void doParse() const;
   // Parses if needed, without throwing.
   bool isWellFormed() const;
   bool isParsed() const { return mState != NotParsed; }
   State getState() const { return mState; }
   // Written from its fields already: marking it changed again alters nothing.
   bool isWrittenFromFields() const { return mState == Dirty; }

   // Raw bytes unless Dirty.
   std::ostream& encode(std::ostream& stream) const;
   void encode(WireBuffer& out) const;

   const HeaderFieldValue& getHeaderField() const { return mHeaderField; }

   void checkParsed() const
   {
      if (mState == NotParsed)
      {
         doParse();
      }
   }
   void checkParsedAndMark()
   {
      checkParsed();
      mState = Dirty;
   }
   void markDirty() { mState = Dirty; }

protected:
   // Frees an owned raw value and empties it.
   void clear();

private:
   HeaderFieldValue mHeaderField;
   mutable State mState;
};

std::ostream& operator<<(std::ostream& stream, const LazyParser& lp);

}  // namespace resip

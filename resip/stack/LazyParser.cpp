#include "resip/stack/LazyParser.h"

#include <ostream>

#include "resip/stack/WireBuffer.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

LazyParser::LazyParser(const HeaderFieldValue& headerFieldValue)
   : mHeaderField(headerFieldValue, HeaderFieldValue::NoOwnership),
     mState(mHeaderField.getBuffer() == nullptr ? Dirty : NotParsed)
{
}

LazyParser::LazyParser(const HeaderFieldValue& headerFieldValue,
                       HeaderFieldValue::CopyPaddingEnum)
   : mHeaderField(headerFieldValue, HeaderFieldValue::CopyPadding),
     mState(headerFieldValue.getBuffer() == nullptr ? Dirty : NotParsed)
{
}

LazyParser::LazyParser(const char* buffer, int length)
   : mHeaderField(buffer, length > 0 ? static_cast<unsigned int>(length) : 0u),
     mState(buffer == nullptr ? Dirty : NotParsed)
{
}

LazyParser::LazyParser() : mState(Dirty)
{
}

LazyParser::LazyParser(const LazyParser& rhs) : mState(rhs.mState)
{
   if (rhs.mState != Dirty)
   {
      mHeaderField = rhs.mHeaderField;
   }
}

LazyParser::LazyParser(const LazyParser& rhs, HeaderFieldValue::CopyPaddingEnum)
   : mState(rhs.mState)
{
   if (rhs.mState != Dirty)
   {
      mHeaderField.copyWithPadding(rhs.mHeaderField);
   }
}

LazyParser& LazyParser::operator=(const LazyParser& rhs)
{
   if (this != &rhs)
   {
      clear();
      mState = rhs.mState;
      if (rhs.mState != Dirty)
      {
         mHeaderField = rhs.mHeaderField;
      }
   }
   return *this;
}

LazyParser::~LazyParser() = default;

void LazyParser::clear()
{
   mHeaderField.clear();
}

void LazyParser::doParse() const
{
   mState = Malformed;
   ParseBuffer pb(mHeaderField.getBuffer(), mHeaderField.getLength(), errorContext(),
                  ParseBuffer::BorrowContext);
   // Borrowed raw bytes (a message's receive buffer or header list) outlive this object
   // already, so its fields may point into them instead of copying; an own copy of the
   // bytes goes with clear() and assignment, so fields never borrow from one.
   pb.setBorrowing(!mHeaderField.isOwned());
   // Parsing fills the fields even when reached through a const accessor.
   const_cast<LazyParser*>(this)->parse(pb);
   mState = WellFormed;
}

bool LazyParser::isWellFormed() const
{
   if (mState == NotParsed)
   {
      try
      {
         doParse();
      }
      catch (const ParseException&)
      {
      }
   }
   return mState != Malformed;
}

std::ostream& LazyParser::encode(std::ostream& stream) const
{
   if (mState == Dirty)
   {
      return encodeParsed(stream);
   }
   return mHeaderField.encode(stream);
}

void LazyParser::encode(WireBuffer& out) const
{
   if (mState == Dirty)
   {
      encodeParsed(out.stream());
      return;
   }
   out.append(mHeaderField.getBuffer(), mHeaderField.getLength());
}

std::ostream& operator<<(std::ostream& stream, const LazyParser& lp)
{
   return lp.encode(stream);
}

}  // namespace resip

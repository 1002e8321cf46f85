/*
 * Implements parsing on first access, with the state deciding what each operation does. Accessors
 * reach doParse() through checkParsed(); it runs the derived parse() and ends in WellFormed or
 * Malformed. Exceptions of failed parses sit in a mutex-guarded table keyed by object address, so
 * copying, assignment and destruction must keep that table in step with mState. The mutex guards
 * the table alone, not the objects themselves.
 */
#include "resip/stack/LazyParser.h"

#include <mutex>
#include <ostream>
#include <unordered_map>

#include "resip/stack/WireBuffer.h"
#include "rutil/ParseBuffer.h"
#include "rutil/ParseException.h"

namespace resip
{

namespace
{

// What the failed parses threw, by object. Kept outside the objects: nearly every value
// parses, and a member would make each one larger on the parser's hot path.
struct Failures
{
   std::mutex mutex;
   std::unordered_map<const LazyParser*, std::exception_ptr> byObject;
};

Failures& failures()
{
   static Failures& table = *new Failures();  // objects may outlive static destruction
   return table;
}

}  // namespace

// Must not throw: doParse() calls it while handling the parse's exception, and a second one would
// replace the original. A null failure, from a source whose own was not kept, stores nothing.
void LazyParser::keepFailure(std::exception_ptr failure) const
{
   if (!failure)
   {
      return;
   }
   try
   {
      Failures& table = failures();
      std::lock_guard<std::mutex> lock(table.mutex);
      table.byObject[this] = std::move(failure);
   }
   catch (...)
   {
      // Not kept: later accesses throw a plain ParseException instead.
   }
}

// Returns a counted reference taken under the lock, so the exception stays alive even if the entry
// is erased afterwards, and rethrowing happens with the mutex released.
std::exception_ptr LazyParser::keptFailure() const
{
   Failures& table = failures();
   std::lock_guard<std::mutex> lock(table.mutex);
   auto it = table.byObject.find(this);
   return it == table.byObject.end() ? std::exception_ptr() : it->second;
}

void LazyParser::throwFailure() const
{
   if (std::exception_ptr failure = keptFailure())
   {
      std::rethrow_exception(failure);
   }
   throw ParseException("Value did not parse", errorContext(), __FILE__, __LINE__);
}

// Needed before a Malformed object goes away or takes a new value, since another object may later
// live at the same address.
void LazyParser::dropFailure() const
{
   Failures& table = failures();
   std::lock_guard<std::mutex> lock(table.mutex);
   table.byObject.erase(this);
}

// A null buffer means there is nothing to parse, so the object starts Dirty and is written from
// its fields.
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

// A negative length counts as 0. A non-null buffer of length 0 is still NotParsed, so parse() will
// run on empty input.
LazyParser::LazyParser(const char* buffer, int length)
   : mHeaderField(buffer, length > 0 ? static_cast<unsigned int>(length) : 0u),
     mState(buffer == nullptr ? Dirty : NotParsed)
{
}

LazyParser::LazyParser() : mState(Dirty)
{
}

LazyParser::LazyParser(const LazyParser& rhs) : LazyParser(rhs, nullptr)
{
}

// A Dirty source's raw bytes are out of date and are not copied. For a Malformed source the
// exception is stored again under this object's address, so the copy throws the same one.
LazyParser::LazyParser(const LazyParser& rhs, PoolBase* pool) : mState(rhs.mState)
{
   if (rhs.mState != Dirty)
   {
      mHeaderField.copyInto(rhs.mHeaderField, pool);
      if (rhs.mState == Malformed)
      {
         keepFailure(rhs.keptFailure());
      }
   }
}

LazyParser::LazyParser(const LazyParser& rhs, HeaderFieldValue::CopyPaddingEnum)
   : mState(rhs.mState)
{
   if (rhs.mState != Dirty)
   {
      mHeaderField.copyWithPadding(rhs.mHeaderField);
      if (rhs.mState == Malformed)
      {
         keepFailure(rhs.keptFailure());
      }
   }
}

LazyParser& LazyParser::operator=(const LazyParser& rhs)
{
   assign(rhs, nullptr);
   return *this;
}

template <class CopyField>
void LazyParser::assignWith(const LazyParser& rhs, CopyField copyField)
{
   // Self-assignment has to be skipped, because clear() would free the very bytes about to be
   // copied.
   if (this != &rhs)
   {
      clear();
      // Tests the old state, so it must come before mState is overwritten.
      if (mState == Malformed)
      {
         dropFailure();
      }
      mState = rhs.mState;
      if (rhs.mState != Dirty)
      {
         copyField(mHeaderField, rhs.mHeaderField);
         if (rhs.mState == Malformed)
         {
            keepFailure(rhs.keptFailure());
         }
      }
   }
}

void LazyParser::assign(const LazyParser& rhs, PoolBase* pool)
{
   assignWith(rhs, [pool](HeaderFieldValue& to, const HeaderFieldValue& from)
              { to.copyInto(from, pool); });
}

void LazyParser::assign(const LazyParser& rhs, HeaderFieldValue::CopyPaddingEnum)
{
   assignWith(rhs, [](HeaderFieldValue& to, const HeaderFieldValue& from)
              { to.copyWithPadding(from); });
}

void LazyParser::clear()
{
   mHeaderField.clear();
}

void LazyParser::doParse() const
{
   if (mState == Malformed)
   {
      throwFailure();
   }
   // Set before parse() runs, so that accessors used inside it pass checkParsed() instead of
   // starting the parse again.
   mState = Parsing;
   ParseBuffer pb(mHeaderField.getBuffer(), mHeaderField.getLength(), errorContext(),
                  ParseBuffer::BorrowContext);
   // Borrowed raw bytes (a message's receive buffer or header list) outlive this object
   // already, so its fields may point into them instead of copying; an own copy of the
   // bytes goes with clear() and assignment, so fields never borrow from one.
   pb.setBorrowing(!mHeaderField.isOwned());
   try
   {
      // Parsing fills the fields even when reached through a const accessor.
      const_cast<LazyParser*>(this)->parse(pb);
   }
   catch (...)
   {
      // Applies to every exception type, not just ParseException.
      mState = Malformed;
      keepFailure(std::current_exception());
      throw;
   }
   // Also overrides a Dirty set by non-const accessors during the parse, so an unchanged value is
   // still written as its raw bytes.
   mState = WellFormed;
}

// Exceptions other than ParseException still propagate. Dirty counts as well formed, while a call
// made during the parse itself returns false.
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
   return mState == WellFormed || mState == Dirty;
}

// Never triggers a parse: NotParsed and even Malformed values go out byte for byte as they came
// in.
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

#include "resip/stack/CallID.h"

#include <cstring>
#include <ostream>

#include "resip/stack/SafeHeaderText.h"
#include "rutil/DataStream.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{

// Stops of the searches below.
constexpr ParseBuffer::CharSet kToSpaceTabCrLfSemi{" \t\r\n;"};

}  // namespace

CallID::CallID() : ParserCategory(nullptr)
{
}

CallID::CallID(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

CallID::CallID(const CallID& rhs, PoolBase* pool) : ParserCategory(rhs, pool)
{
   // An identifier too long for the text itself (most are) is kept by the message's pool
   // when it can, not on the heap: the copies the user's thread makes are deleted on the
   // stack thread. A change to the value makes it a copy of its own.
   void* kept = pool != nullptr && rhs.mValue.size() > mValue.capacity()
                   ? pool->allocateKept(rhs.mValue.size())
                   : nullptr;
   if (kept != nullptr)
   {
      std::memcpy(kept, rhs.mValue.data(), rhs.mValue.size());
      mValue.borrow(static_cast<const char*>(kept), rhs.mValue.size());
   }
   else
   {
      mValue = rhs.mValue;
   }
}

CallID& CallID::operator=(const CallID& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mValue = rhs.mValue;
   }
   return *this;
}

ParserCategory* CallID::clone() const
{
   return new CallID(*this);
}

ParserCategory* CallID::clone(void* location) const
{
   return new (location) CallID(*this);
}

ParserCategory* CallID::clone(PoolBase* pool) const
{
   return new (pool) CallID(*this, pool);
}

Data& CallID::value()
{
   checkParsedAndMark();
   return mValue;
}

const Data& CallID::value() const
{
   checkParsed();
   return mValue;
}

bool CallID::operator==(const CallID& rhs) const
{
   return value() == rhs.value();
}

void CallID::parse(ParseBuffer& pb)
{
   pb.skipWhitespace();
   const char* mark = pb.position();
   pb.skipToOneOf(kToSpaceTabCrLfSemi);
   pb.data(mValue, mark);
   parseParameters(pb);
}

std::ostream& CallID::encodeParsed(std::ostream& stream) const
{
   return writeRefusingLineBreaks(stream, errorContext(), [&](std::ostream& ds) {
      ds << mValue;
      encodeParameters(ds);
   });
}

}  // namespace resip

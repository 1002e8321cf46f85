/*
 * Implements a header value of two numbers and a method that is parsed on first access. The
 * accessors make sure parsing has happened before they touch a field, and the non-const ones also
 * mark the value as changed, since the caller may write through the reference. Reading and writing
 * the text are both left to the sequenceAndMethod helpers.
 */
#include "resip/stack/RAckCategory.h"

#include <ostream>

#include "resip/stack/SequenceAndMethod.h"

namespace resip
{

RAckCategory::RAckCategory()
   : ParserCategory(nullptr), mUnknownMethodName(getMethodName(UNKNOWN))
{
}

RAckCategory::RAckCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

// The base state and the fields are copied together, so a source already parsed or edited gives a
// copy with the same values.
RAckCategory::RAckCategory(const RAckCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool),
     mMethod(rhs.mMethod),
     mUnknownMethodName(rhs.mUnknownMethodName),
     mRSequence(rhs.mRSequence),
     mCSequence(rhs.mCSequence)
{
}

RAckCategory& RAckCategory::operator=(const RAckCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mMethod = rhs.mMethod;
      mUnknownMethodName = rhs.mUnknownMethodName;
      mRSequence = rhs.mRSequence;
      mCSequence = rhs.mCSequence;
   }
   return *this;
}

ParserCategory* RAckCategory::clone() const
{
   return new RAckCategory(*this);
}

ParserCategory* RAckCategory::clone(void* location) const
{
   // Builds in the caller's storage, which must be large enough and aligned; the caller ends the
   // object with an explicit destructor call.
   return new (location) RAckCategory(*this);
}

ParserCategory* RAckCategory::clone(PoolBase* pool) const
{
   // The pool is passed twice: once for the object's own memory, once to the constructor for the
   // base class.
   return new (pool) RAckCategory(*this, pool);
}

MethodTypes& RAckCategory::method()
{
   // Must come before the reference is handed out, or a later parse could overwrite what the
   // caller stores.
   checkParsedAndMark();
   return mMethod;
}

MethodTypes RAckCategory::method() const
{
   checkParsed();
   return mMethod;
}

Data& RAckCategory::unknownMethodName()
{
   checkParsedAndMark();
   return mUnknownMethodName;
}

const Data& RAckCategory::unknownMethodName() const
{
   checkParsed();
   return mUnknownMethodName;
}

unsigned int& RAckCategory::rSequence()
{
   checkParsedAndMark();
   return mRSequence;
}

unsigned int RAckCategory::rSequence() const
{
   checkParsed();
   return mRSequence;
}

unsigned int& RAckCategory::cSequence()
{
   checkParsedAndMark();
   return mCSequence;
}

unsigned int RAckCategory::cSequence() const
{
   checkParsed();
   return mCSequence;
}

bool RAckCategory::operator==(const RAckCategory& rhs) const
{
   // The names go in beside the enum values, because two methods that are both UNKNOWN can only be
   // told apart by name.
   return sequenceAndMethod::sameMethod(mMethod, mUnknownMethodName, rhs.mMethod,
                                        rhs.mUnknownMethodName) &&
          mRSequence == rhs.mRSequence && mCSequence == rhs.mCSequence;
}

void RAckCategory::parse(ParseBuffer& pb)
{
   // The list gives the order in the text: "7 1 INVITE" sets mRSequence to 7 and mCSequence to 1.
   // encodeParsed() must keep the same order.
   sequenceAndMethod::parse(pb, {&mRSequence, &mCSequence}, mMethod, mUnknownMethodName);
}

std::ostream& RAckCategory::encodeParsed(std::ostream& stream) const
{
   return sequenceAndMethod::encode(stream, {mRSequence, mCSequence}, mMethod, mUnknownMethodName,
                                    errorContext());
}

}  // namespace resip

/*
 * Holds the sequence number and method of a CSeq value. The accessors call checkParsed() or
 * checkParsedAndMark() before they touch a field, while parse() and encodeParsed() pass the fields
 * to the sequenceAndMethod helpers, which take the numbers as a list, here of one. The comparisons
 * read the fields directly, so an accessor must have been called on both sides first for the
 * header text to count.
 */
#include "resip/stack/CSeqCategory.h"

#include <ostream>

#include "resip/stack/SequenceAndMethod.h"

namespace resip
{

// Starts as UNKNOWN with that method's own name as text, so the two method fields agree before
// either is set.
CSeqCategory::CSeqCategory()
   : ParserCategory(nullptr), mUnknownMethodName(getMethodName(UNKNOWN))
{
}

CSeqCategory::CSeqCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool)
   : ParserCategory(hfv, type, pool)
{
}

CSeqCategory::CSeqCategory(const CSeqCategory& rhs, PoolBase* pool)
   : ParserCategory(rhs, pool),
     mMethod(rhs.mMethod),
     mUnknownMethodName(rhs.mUnknownMethodName),
     mSequence(rhs.mSequence)
{
}

CSeqCategory& CSeqCategory::operator=(const CSeqCategory& rhs)
{
   if (this != &rhs)
   {
      ParserCategory::operator=(rhs);
      mMethod = rhs.mMethod;
      mUnknownMethodName = rhs.mUnknownMethodName;
      mSequence = rhs.mSequence;
   }
   return *this;
}

ParserCategory* CSeqCategory::clone() const
{
   return new CSeqCategory(*this);
}

ParserCategory* CSeqCategory::clone(void* location) const
{
   return new (location) CSeqCategory(*this);
}

ParserCategory* CSeqCategory::clone(PoolBase* pool) const
{
   return new (pool) CSeqCategory(*this, pool);
}

// The caller may write through the reference, so the value is marked as well as parsed; the const
// overload only parses.
MethodTypes& CSeqCategory::method()
{
   checkParsedAndMark();
   return mMethod;
}

MethodTypes CSeqCategory::method() const
{
   checkParsed();
   return mMethod;
}

Data& CSeqCategory::unknownMethodName()
{
   checkParsedAndMark();
   return mUnknownMethodName;
}

const Data& CSeqCategory::unknownMethodName() const
{
   checkParsed();
   return mUnknownMethodName;
}

unsigned int& CSeqCategory::sequence()
{
   checkParsedAndMark();
   return mSequence;
}

unsigned int CSeqCategory::sequence() const
{
   checkParsed();
   return mSequence;
}

bool CSeqCategory::operator==(const CSeqCategory& rhs) const
{
   return sequenceAndMethod::sameMethod(mMethod, mUnknownMethodName, rhs.mMethod,
                                        rhs.mUnknownMethodName) &&
          mSequence == rhs.mSequence;
}

// The method text decides before the number is looked at: INVITE 2 sorts before REGISTER 1.
bool CSeqCategory::operator<(const CSeqCategory& rhs) const
{
   if (mUnknownMethodName < rhs.mUnknownMethodName)
   {
      return true;
   }
   if (rhs.mUnknownMethodName < mUnknownMethodName)
   {
      return false;
   }
   return mSequence < rhs.mSequence;
}

void CSeqCategory::parse(ParseBuffer& pb)
{
   sequenceAndMethod::parse(pb, {&mSequence}, mMethod, mUnknownMethodName);
}

std::ostream& CSeqCategory::encodeParsed(std::ostream& stream) const
{
   return sequenceAndMethod::encode(stream, {mSequence}, mMethod, mUnknownMethodName,
                                    errorContext());
}

}  // namespace resip

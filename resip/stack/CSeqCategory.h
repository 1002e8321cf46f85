#pragma once

#include "resip/stack/MethodTypes.h"
#include "resip/stack/ParserCategory.h"

namespace resip
{

// The CSeq value: sequence number and method. No parameters.
class CSeqCategory : public ParserCategory
{
public:
   CSeqCategory();
   CSeqCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   CSeqCategory(const CSeqCategory& rhs, PoolBase* pool = nullptr);
   CSeqCategory& operator=(const CSeqCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   MethodTypes& method();
   MethodTypes method() const;
   // The method as written, kept for every method.
   Data& unknownMethodName();
   const Data& unknownMethodName() const;
   unsigned int& sequence();
   unsigned int sequence() const;

   // Both compare the fields as they stand, without parsing.
   bool operator==(const CSeqCategory& rhs) const;
   bool operator!=(const CSeqCategory& rhs) const { return !(*this == rhs); }
   bool operator<(const CSeqCategory& rhs) const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   MethodTypes mMethod = UNKNOWN;
   Data mUnknownMethodName;
   unsigned int mSequence = 0;
};

}  // namespace resip

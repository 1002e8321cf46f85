/*
 * Declares a lazily parsed value whose fields can be read or edited in place. Const accessors only
 * trigger parsing, while non-const ones also mark the value as changed, so code that just reads
 * should go through a const reference.
 */
#pragma once

#include "resip/stack/MethodTypes.h"
#include "resip/stack/ParserCategory.h"

namespace resip
{

// The RAck value: the RSeq acknowledged, the CSeq number and the method.
class RAckCategory : public ParserCategory
{
public:
   RAckCategory();
   RAckCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   // With the pool defaulted this is also the copy constructor, which the two clones without a
   // pool use.
   RAckCategory(const RAckCategory& rhs, PoolBase* pool = nullptr);
   RAckCategory& operator=(const RAckCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   MethodTypes& method();
   MethodTypes method() const;
   Data& unknownMethodName();
   const Data& unknownMethodName() const;
   unsigned int& rSequence();
   unsigned int rSequence() const;
   unsigned int& cSequence();
   unsigned int cSequence() const;

   // Compares the fields as they stand, without parsing.
   bool operator==(const RAckCategory& rhs) const;
   bool operator!=(const RAckCategory& rhs) const { return !(*this == rhs); }

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   // Until parsing has run, the fields hold only these defaults, which is why the accessors check
   // first.
   MethodTypes mMethod = UNKNOWN;
   Data mUnknownMethodName;
   unsigned int mRSequence = 0;
   unsigned int mCSequence = 0;
};

}  // namespace resip

#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// An unsigned number with an optional parenthesised comment and parameters (Max-Forwards,
// Min-Expires, Retry-After, Flow-Timer, RSeq, Content-Length).
class UInt32Category : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(UInt32Category)
   RESIP_PARAMETER_FACTORY(UInt32Category)

   UInt32Category();
   UInt32Category(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   UInt32Category(const UInt32Category& rhs, PoolBase* pool = nullptr);
   UInt32Category& operator=(const UInt32Category& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   unsigned int& value();
   unsigned int value() const;
   // Without the parentheses.
   Data& comment();
   const Data& comment() const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   unsigned int mValue = 0;
   Data mComment;
};

}  // namespace resip

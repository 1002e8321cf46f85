#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// Call-ID and the headers that name a dialog by it (In-Reply-To, Replaces, Join,
// Target-Dialog): the identifier and, for the latter, from-tag, to-tag and early-only.
class CallID : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(CallID)
   RESIP_PARAMETER_FACTORY(CallID)

   CallID();
   CallID(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   CallID(const CallID& rhs, PoolBase* pool = nullptr);
   CallID& operator=(const CallID& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& value();
   const Data& value() const;

   // Values byte for byte; parameters are not compared.
   bool operator==(const CallID& rhs) const;
   bool operator!=(const CallID& rhs) const { return !(*this == rhs); }

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   Data mValue;
};

}  // namespace resip

#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// Expires, Session-Expires and Min-SE: seconds, with refresher for Session-Expires.
class ExpiresCategory : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(ExpiresCategory)
   RESIP_PARAMETER_FACTORY(ExpiresCategory)

   ExpiresCategory();
   ExpiresCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   ExpiresCategory(const ExpiresCategory& rhs, PoolBase* pool = nullptr);
   ExpiresCategory& operator=(const ExpiresCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   unsigned int& value();
   unsigned int value() const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   unsigned int mValue = 0;
};

}  // namespace resip

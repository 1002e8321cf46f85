#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// A Warning value: three-digit code, agent and quoted text. No parameters.
class WarningCategory : public ParserCategory
{
public:
   WarningCategory();
   WarningCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   WarningCategory(const WarningCategory& rhs, PoolBase* pool = nullptr);
   WarningCategory& operator=(const WarningCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   unsigned int& code();
   unsigned int code() const;
   Data& hostname();
   const Data& hostname() const;
   // Without the quotes; escapes are kept as written.
   Data& text();
   const Data& text() const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   unsigned int mCode = 0;
   Data mHostname;
   Data mText;
};

}  // namespace resip

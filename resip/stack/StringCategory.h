#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// A header value kept as text (Server, User-Agent, Subject ... and every extension header).
class StringCategory : public ParserCategory
{
public:
   StringCategory();
   // Throws ParseException when the value holds CR, LF or NUL.
   explicit StringCategory(const Data& value);
   StringCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   StringCategory(const StringCategory& rhs, PoolBase* pool = nullptr);
   StringCategory& operator=(const StringCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& value();
   const Data& value() const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   Data mValue;
};

}  // namespace resip

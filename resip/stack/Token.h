#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// A header value made of one token and parameters (Supported, Event, Reason ...).
class Token : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(Token)
   RESIP_PARAMETER_FACTORY(Token)

   Token();
   // Throws ParseException when the value holds CR, LF or NUL.
   explicit Token(const Data& value);
   Token(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   Token(const Token& rhs, PoolBase* pool = nullptr);
   Token& operator=(const Token& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& value();
   const Data& value() const;

   // Values byte for byte; parameters are not compared.
   bool isEqual(const Token& rhs) const;
   bool operator==(const Token& rhs) const { return isEqual(rhs); }
   bool operator!=(const Token& rhs) const { return !isEqual(rhs); }
   bool operator<(const Token& rhs) const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   Data mValue;
};

}  // namespace resip

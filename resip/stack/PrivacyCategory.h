#pragma once

#include <vector>

#include "resip/stack/ParserCategory.h"

namespace resip
{

// The Privacy value: privacy tokens joined by ";" (RFC 3323).
class PrivacyCategory : public ParserCategory
{
public:
   PrivacyCategory();
   // Parses the text at once; a ParseException leaves the constructor.
   explicit PrivacyCategory(const Data& text);
   PrivacyCategory(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   PrivacyCategory(const PrivacyCategory& rhs, PoolBase* pool = nullptr);
   PrivacyCategory& operator=(const PrivacyCategory& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   std::vector<Data>& value();
   const std::vector<Data>& value() const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   std::vector<Data> mValue;
};

}  // namespace resip

#pragma once

#include "resip/stack/ParserCategory.h"

namespace resip
{

// A media type (Content-Type, Accept). Compared and ordered without regard to ASCII case;
// parameters play no part in either.
class Mime : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(Mime)
   RESIP_PARAMETER_FACTORY(Mime)

   Mime();
   // Taken as given. Writing it fails (ParseException) if either holds CR, LF or NUL.
   Mime(const Data& type, const Data& subType);
   Mime(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool = nullptr);
   Mime(const Mime& rhs, PoolBase* pool = nullptr);
   Mime& operator=(const Mime& rhs);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& type();
   const Data& type() const;
   Data& subType();
   const Data& subType() const;

   bool isEqual(const Mime& rhs) const;
   bool operator==(const Mime& rhs) const { return isEqual(rhs); }
   bool operator!=(const Mime& rhs) const { return !isEqual(rhs); }
   bool operator<(const Mime& rhs) const;

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   Data mType;
   Data mSubType;
};

}  // namespace resip

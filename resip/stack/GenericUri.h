#pragma once

#include <iosfwd>

#include "resip/stack/ParserCategory.h"
#include "rutil/Data.h"

namespace resip
{

// A URI in angle brackets with parameters (Alert-Info, Call-Info, Error-Info,
// Identity-Info); the URI is kept as text and not parsed.
class GenericUri : public ParserCategory
{
public:
   RESIP_PARAMETER_ACCESSORS(GenericUri)
   RESIP_PARAMETER_FACTORY(GenericUri)

   GenericUri(const HeaderFieldValue& hfv, Headers::Type type, PoolBase* pool);
   GenericUri(const GenericUri& other, PoolBase* pool = nullptr);
   GenericUri& operator=(const GenericUri& other);

   ParserCategory* clone() const override;
   ParserCategory* clone(void* location) const override;
   ParserCategory* clone(PoolBase* pool) const override;

   Data& uri();
   const Data& uri() const;

   void parse(ParseBuffer& pb) override;
   // Throws ParseException, writing nothing, when the text would hold CR, LF or NUL.
   std::ostream& encodeParsed(std::ostream& stream) const override;

private:
   Data mUri;
};

}  // namespace resip

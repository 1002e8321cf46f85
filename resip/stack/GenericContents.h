#pragma once

#include "resip/stack/PlainContents.h"

namespace resip
{

// A text body of whatever media type its creator gives (XML documents and the like); it
// has no factory of its own.
class GenericContents : public PlainContents
{
public:
   GenericContents();
   explicit GenericContents(const Data& text);
   GenericContents(const Data& text, const Mime& contentsType);
   GenericContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   GenericContents(const GenericContents& rhs);
   GenericContents& operator=(const GenericContents& rhs);
   ~GenericContents() override;

   Contents* clone() const override;
};

}  // namespace resip

#include "resip/stack/GenericContents.h"

namespace resip
{

GenericContents::GenericContents() = default;

GenericContents::GenericContents(const Data& text) : PlainContents(text)
{
}

GenericContents::GenericContents(const Data& text, const Mime& contentsType)
   : PlainContents(text, contentsType)
{
}

GenericContents::GenericContents(const HeaderFieldValue& hfv, const Mime& contentsType)
   : PlainContents(hfv, contentsType)
{
}

GenericContents::GenericContents(const GenericContents& rhs) = default;

GenericContents& GenericContents::operator=(const GenericContents& rhs)
{
   PlainContents::operator=(rhs);
   return *this;
}

GenericContents::~GenericContents() = default;

Contents* GenericContents::clone() const
{
   return new GenericContents(*this);
}

}  // namespace resip

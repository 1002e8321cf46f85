#include "resip/stack/Cookie.h"

#include <ostream>

namespace resip
{

Cookie::Cookie(const Data& name, const Data& value)
   : mName(name.urlDecoded()), mValue(value.urlDecoded())
{
}

bool Cookie::operator==(const Cookie& rhs) const
{
   return mName == rhs.mName && mValue == rhs.mValue;
}

bool Cookie::operator<(const Cookie& rhs) const
{
   return (mName + mValue) < (rhs.mName + rhs.mValue);
}

std::ostream& operator<<(std::ostream& stream, const Cookie& cookie)
{
   return stream << cookie.name() << '=' << cookie.value();
}

}  // namespace resip

#pragma once

#include <iosfwd>
#include <vector>

#include "rutil/Data.h"

namespace resip
{

// A cookie of a WebSocket handshake: name and value, stored percent-decoded.
class Cookie
{
public:
   Cookie() = default;
   Cookie(const Data& name, const Data& value);

   Data& name() { return mName; }
   const Data& name() const { return mName; }
   Data& value() { return mValue; }
   const Data& value() const { return mValue; }

   bool operator==(const Cookie& rhs) const;
   // Orders by name followed directly by value.
   bool operator<(const Cookie& rhs) const;

private:
   Data mName;
   Data mValue;
};

using CookieList = std::vector<Cookie>;

// name=value, unescaped.
std::ostream& operator<<(std::ostream& stream, const Cookie& cookie);

}  // namespace resip

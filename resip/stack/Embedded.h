#pragma once

#include "rutil/Data.h"

namespace resip
{

// Escaping of header text for the headers embedded in a URI.
class Embedded
{
public:
   static Data encode(const Data& text);
   // A new byte array (owned by the caller, delete[]); count receives its length.
   static char* decode(const Data& text, unsigned int& count);
};

}  // namespace resip

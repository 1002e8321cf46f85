#pragma once

#include "resip/stack/LazyParser.h"

namespace resip
{

// The first line of a message: a request line or a status line, held in place inside
// the message.
class StartLine : public LazyParser
{
public:
   using LazyParser::LazyParser;

   virtual StartLine* clone() const = 0;
   // A copy constructed in the given memory.
   virtual StartLine* clone(void* location) const = 0;
};

}  // namespace resip

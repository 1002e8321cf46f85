#pragma once

#include "rutil/Data.h"

namespace resip
{

enum MethodTypes
{
   UNKNOWN = 0,
   ACK,
   BYE,
   CANCEL,
   INVITE,
   NOTIFY,
   OPTIONS,
   REFER,
   REGISTER,
   SUBSCRIBE,
   RESPONSE,
   MESSAGE,
   INFO,
   PRACK,
   PUBLISH,
   SERVICE,
   UPDATE,
   MAX_METHODS
};

// Text of a method; any value outside 0..16 gives "UNKNOWN".
const Data& getMethodName(MethodTypes type);

// Value of a method text (case-sensitive), or UNKNOWN.
MethodTypes getMethodType(const Data& name);
MethodTypes getMethodType(const char* name, int len);

// Compares exactly n bytes after C tolower on each; NUL does not end the comparison.
int strncasecmp(const char* a, const char* b, int n);

}  // namespace resip

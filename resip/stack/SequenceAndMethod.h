#pragma once

#include <initializer_list>
#include <iosfwd>

#include "resip/stack/MethodTypes.h"
#include "rutil/Data.h"

namespace resip
{

class ParseBuffer;

// What CSeq ("1 INVITE") and RAck ("776656 1 INVITE") share: sequence numbers, then a
// method token, kept as a known method or UNKNOWN with its text.
namespace sequenceAndMethod
{

void parse(ParseBuffer& pb, std::initializer_list<unsigned int*> numbers, MethodTypes& method,
           Data& unknownName);
// Written with one blank between the parts, after the header-value check.
std::ostream& encode(std::ostream& stream, std::initializer_list<unsigned int> numbers,
                     MethodTypes method, const Data& unknownName, const Data& context);
// Unknown methods compare by their text.
bool sameMethod(MethodTypes a, const Data& aName, MethodTypes b, const Data& bName);

}  // namespace sequenceAndMethod

}  // namespace resip

#pragma once

#include <iosfwd>

#include "rutil/Data.h"

namespace resip
{

// A value written into a header line must stay on that line: CR or LF would let text from
// the host or a peer start a header (or a body) of its own, and NUL ends the line for many
// readers.
bool hasLineBreakOrNul(const Data& text);

// Throws ParseException ("CR, LF or NUL in header value") with the given context when the
// text holds one of them.
void checkHeaderText(const Data& text, const Data& context);

// Writes a value encoded from its fields after the same check, so a refused value writes
// nothing at all.
std::ostream& writeHeaderText(std::ostream& stream, const Data& text, const Data& context);

}  // namespace resip

/*
 * Formats exceptions as text; streaming goes through the virtual encode(), so a derived kind
 * prints its own form even through a base reference.
 */
#include "rutil/BaseException.h"

#include <ostream>

#include "rutil/ParseException.h"

namespace resip {

std::ostream& BaseException::encode(std::ostream& os) const {
  return os << name() << " " << mMessage << " @ " << mFileName << ":" << mLine;
}

std::ostream& ParseException::encode(std::ostream& os) const {
  os << name() << " " << mMessage;
  // Without a context the phrase is dropped.
  if (!mContext.empty()) os << " in context " << mContext;
  return os << " @ " << mFileName << ":" << mLine;
}

std::ostream& operator<<(std::ostream& os, const BaseException& e) { return e.encode(os); }

}  // namespace resip

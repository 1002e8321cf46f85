#pragma once
// The headers of a received message that the call side reads. A request whose header of
// these does not parse is refused with 400 where it arrives; a response has the header
// removed, so that every later read finds it absent instead of throwing.
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/siputil/SipUtil.h"

namespace callheaders {

// Calls f with the header descriptors.
template <class F>
auto WithCallHeaders(F f) {
  return f(resip::h_ContentType, resip::h_Contacts, resip::h_RecordRoutes,
           resip::h_PAssertedIdentities, resip::h_ReferredBy, resip::h_ReferTo, resip::h_Replaces,
           resip::h_AcceptContacts, resip::h_SessionExpires, resip::h_MinSE, resip::h_RSeq,
           resip::h_RAck, resip::h_RetryAfter, resip::h_Event, resip::h_Expires);
}

// The names of those that are present and do not parse; empty when all read.
inline std::string Unreadable(const resip::SipMessage& msg) {
  return WithCallHeaders(
      [&](const auto&... headers) { return resiputils::UnreadableHeaders(msg, headers...); });
}

// Removes those that do not parse; their names.
inline std::string DropUnreadable(resip::SipMessage& msg) {
  return WithCallHeaders(
      [&](const auto&... headers) { return resiputils::DropUnreadableHeaders(msg, headers...); });
}

}  // namespace callheaders

#pragma once
// Values read out of one header family of a received message, kept as plain numbers and text
// so that the messaging sessions can hand them on. Each is filled by its constructor from a
// parsed message (only read, not kept); a header that is absent, empty or malformed leaves
// the defaults and is only logged.
#include <string>

namespace resip {
class SipMessage;
}

// Retry-After and the user of the first Contact of an error response.
class RetryHdr {
 public:
  explicit RetryHdr(resip::SipMessage* msg);

  int mRetryAfter;  // seconds, -1 when absent
  std::string mContactUser;
};

// The first Warning.
class WarningHdr {
 public:
  explicit WarningHdr(resip::SipMessage* msg);

  int mCode;  // -1 when absent
  std::string mAgent;
  std::string mText;  // without the quotes
};

// Cause and text of the first Reason of a BYE or CANCEL.
class ReasonHdr {
 public:
  explicit ReasonHdr(resip::SipMessage* msg);

  int mCause;  // -1 when absent
  std::string mText;
};

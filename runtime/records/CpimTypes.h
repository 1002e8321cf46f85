#pragma once
// CPIM value types carried by the messaging records; copied and moved by value.
#include <map>
#include <set>
#include <string>
#include <vector>

// One IMDN record route: the text before its first '<' and the rest from that '<' on.
struct ImdnRecRoute {
  std::string mDisplay;
  std::string mNameAddr;
};

// One declared CPIM name space: prefix, URI from '<' on, and its headers keyed by the
// lower-cased local header name (values of one name keep their order).
struct CpimNamespace {
  std::string mPrefix;
  std::string mUri;
  std::multimap<std::string, std::string> mHeaders;
};

namespace cpmim {
// Disposition kinds: requested in a CPIM envelope, reported by an IMDN document.
enum ImNotificationStatus : int {
  POSITIVE_DELIVERY = 0,
  DISPLAY = 1,
  INTERWORKING_SMS = 2,
  INTERWORKING_MMS = 3,
};
}  // namespace cpmim

// One received disposition notification.
struct ImdnData {
  std::string mMessageId;
  std::string mDateTime;
  std::set<cpmim::ImNotificationStatus> mStatuses;
  std::vector<ImdnRecRoute> mRecRoutes;
  std::string mStr1;
  std::string mStr2;
};

// A composing indication (RFC 3994): state "active" or "idle", the content type being
// composed, the refresh interval in seconds (0: none) and the last-active date-time.
struct ComposingStatus {
  std::string mContentType;
  int mRefresh = 0;  // seconds; written and read only while active
  bool mActive = false;
};

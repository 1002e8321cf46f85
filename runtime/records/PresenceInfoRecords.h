#pragma once
// Notification 13001: what one presence NOTIFY says of each contact and its services.
#include <memory>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

struct ZEL_EXPORT PresenceServiceStatus {
  std::string mServiceId;
  std::string mVersion;
  std::string mBasicStatus;             // "open", "closed"
  std::vector<std::string> mCapabilities;  // "audio", "video", "duplex" in that order
};

struct ZEL_EXPORT ContactInfo {
  std::string mUri;
  std::string mState;  // "active", "pending", "terminated"
  std::string mReason;
  std::vector<std::unique_ptr<PresenceServiceStatus>> mServices;  // one per tuple
  std::string mDocument;  // the whole presence document, for operator 3 only
};

class ZEL_EXPORT NewPresenceInfo : public ImsData {
 public:
  static constexpr int ID = 13001;
  NewPresenceInfo(int uaHandle, std::string subscriptionId);
  ~NewPresenceInfo() override;
  NewPresenceInfo(const NewPresenceInfo&) = delete;
  NewPresenceInfo& operator=(const NewPresenceInfo&) = delete;

  int mUaHandle;
  std::string mSubscriptionId;
  std::vector<std::unique_ptr<ContactInfo>> mContacts;  // in the order met
};

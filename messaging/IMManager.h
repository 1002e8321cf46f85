#pragma once
// RCS chat, file transfer and standalone messages.
#include <string>
#include <utility>
#include <vector>

#include "ua/BaseManager.h"

class EventMessage;
class ImsUserProfile;
class ZelIms;

// A dedicated bearer the network set up: its PDN, its state (1 and 2 carry traffic) and the
// local port ranges it covers (a range starting at 0 covers every port).
struct DedicatedBearer {
  std::string mPdn;
  int mState = 0;
  std::vector<std::pair<int, int>> mPortRanges;
};

class IMManager : public BaseManager {
 public:
  static constexpr int EVENT_START_IM_SESSION = 101;
  static constexpr int EVENT_CLOSE_IM_SESSION = 102;
  static constexpr int EVENT_SEND_IM_MSG = 104;
  static constexpr int EVENT_ACCEPT_IM_SESSION = 105;
  static constexpr int EVENT_START_IM_MEDIA = 106;
  static constexpr int EVENT_SEND_NOTI_STATUS = 108;
  static constexpr int EVENT_SEND_COMPOSING_STATUS = 109;
  static constexpr int EVENT_REJECT_IM_SESSION = 110;
  static constexpr int EVENT_UPDATE_PARTICIPANTS = 111;
  static constexpr int EVENT_SEND_IM_SLM_MSG = 120;
  static constexpr int EVENT_SEND_SLM_FILE = 121;
  static constexpr int EVENT_CANCEL_SLM_SESSION = 122;
  static constexpr int EVENT_ACCEPT_SLM_LMM_SESSION = 123;
  static constexpr int EVENT_REJECT_SLM_LMM_SESSION = 124;
  static constexpr int EVENT_START_MEDIA = 107;
  static constexpr int EVENT_START_FT_SESSION = 150;
  static constexpr int EVENT_ACCEPT_FT_SESSION = 151;
  static constexpr int EVENT_START_FT_MEDIA = 152;
  static constexpr int EVENT_CANCEL_FT_SESSION = 153;
  static constexpr int EVENT_RELEASE_DONE = 302;
  static constexpr int EVENT_TRY_SUBSCRIPTION_GROUPLIST = 308;
  static constexpr int EVENT_TRY_SUBSCRIPTION_GROUPINFO = 309;
  static constexpr int EVENT_SEND_MSG_REVOKE_REQUEST = 311;
  static constexpr int EVENT_SET_MORE_INFO_TO_SIP_UA = 312;

  explicit IMManager(ZelIms* root);
  ~IMManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "IM-MGR"; }

  // The text the host asked to append to the User-Agent of messaging requests; empty until
  // set.
  const std::string& GetMoreInfoToSipUA() const { return mMoreInfoToSipUA; }
  void SetMoreInfoToSipUA(const std::string& text) { mMoreInfoToSipUA = text; }

  // Whether MSRP traffic on that port may start: true unless the profile waits for a
  // dedicated bearer on LTE "ims" and no carrying bearer covers the port.
  bool IsDedicatedBearerEnabled(ImsUserProfile* profile, int port);
  std::vector<DedicatedBearer>& GetDedicatedBearers() { return mDedicatedBearers; }

 private:
  std::string mMoreInfoToSipUA;
  std::vector<DedicatedBearer> mDedicatedBearers;
};

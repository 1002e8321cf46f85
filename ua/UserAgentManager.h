#pragma once
// User agents and their profiles, created and updated by the host.
#include <atomic>
#include <map>

#include "ua/BaseManager.h"

class EventMessage;
class ImsUserProfile;
class Request;
class UAProfileData;
class ZelIms;

class UserAgentManager : public BaseManager {
 public:
  static constexpr int EVENT_UA_CREATION = 101;
  static constexpr int EVENT_UA_DELETION = 102;
  static constexpr int EVENT_UPDATE_PANI = 104;
  static constexpr int EVENT_UPDATE_FEATURE_TAG = 105;
  static constexpr int EVENT_UPDATE_VCE_CONFIG = 106;
  static constexpr int EVENT_UPDATE_AUDIO_INTERFACE = 107;
  static constexpr int EVENT_UPDATE_GEOLOCATION = 108;
  static constexpr int EVENT_UPDATE_RAT = 109;
  static constexpr int EVENT_UPDATE_TIME_IN_PLANI = 110;

  explicit UserAgentManager(ZelIms* root);
  ~UserAgentManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "UA-MGR"; }

  // The profile of a handle, null when there is none.
  ImsUserProfile* GetUserProfile(int handle);

  // A new profile from the host's record; the caller owns it.
  ImsUserProfile* CreateUserProfile(UAProfileData* record);
  // The host's creation request: a second identical user agent is refused, else a profile is
  // made and the answer carries its handle.
  void DoCreateUa(Request* request);

  // The current access is Wi-Fi (the modem voice engine is not in use then). Read from the
  // stack thread as well.
  bool IsWifi() const { return mIsWifi.load(); }
  void SetWifi(bool wifi) { mIsWifi.store(wifi); }

 private:
  std::atomic<bool> mIsWifi{false};
  std::map<int, ImsUserProfile*> mProfiles;
  int mHandleCounter = 4;
};

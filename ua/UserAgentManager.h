#pragma once
// The user agents: their profiles by handle, created, updated and deleted by the host, the
// identity records with the protected ports of their security agreements, and the lookup of
// the profile a received message belongs to. Never a transaction user of the stack: it gets
// no SIP messages. Scheduler thread, except the Wi-Fi flag.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/Singleton.h"
#include "ua/BaseManager.h"
#include "ua/UserIdentity.h"

namespace resip {
class Tuple;
}
class EventMessage;
class ImsUserProfile;
class Request;
class UAProfileData;
class ZelIms;

class UserAgentManager : public BaseManager, public Singleton<UserAgentManager> {
 public:
  static constexpr int EVENT_UA_CREATION = 101;
  static constexpr int EVENT_UA_DELETION = 102;
  static constexpr int EVENT_UA_CREATION_DONE = 103;
  static constexpr int EVENT_UPDATE_PANI = 104;
  static constexpr int EVENT_UPDATE_FEATURE_TAG = 105;
  static constexpr int EVENT_UPDATE_VCE_CONFIG = 106;
  static constexpr int EVENT_UPDATE_AUDIO_INTERFACE = 107;
  static constexpr int EVENT_UPDATE_GEOLOCATION = 108;
  static constexpr int EVENT_UPDATE_RAT = 109;
  static constexpr int EVENT_UPDATE_TIME_IN_PLANI = 110;

  // Protected port bases run 6100, 6200, ... 9900 and then from 6100 again.
  static constexpr unsigned kFirstBasePort = 6000;
  static constexpr unsigned kBasePortStep = 100;
  static constexpr unsigned kBasePortEnd = 10000;
  static constexpr unsigned kRegiIdStep = 1000;
  // Given for an IMEI that is not 15 characters long.
  static constexpr const char* kFallbackImeiUrn = "<urn:gsma:imei:00000000-000000-0>";

  explicit UserAgentManager(ZelIms* root);
  ~UserAgentManager() override;

  // The handler's own: the manager does not register with the stack.
  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "UA-MGR"; }
  bool ProcessSipMessage(resip::SipMessage* msg) override;

  // The profile of a handle, null when there is none.
  ImsUserProfile* GetUserProfile(int handle);
  // The profile a message from `source` belongs to: its P-CSCF with the protected port, its
  // P-CSCF on any port (on `interfaceName` when one is given), then the carrier rules for
  // networks whose requests come from elsewhere; null when none.
  ImsUserProfile* GetUserProfile(const resip::Tuple& source, const std::string& interfaceName);
  // Destroys the profile of the handle (the registration side calls it once its session is
  // gone); -1 for an unknown handle. The identity record stays.
  int DeleteUa(int handle);
  // Tells the stack the P-CSCFs of every profile, so that their requests always find room
  // in its server budget (whatever other sources send); the stack hears of changes only.
  void ReservePcscfSources();
  void DumpTuple(const resip::Tuple& tuple);

  UserIdentity* AllocateUserIdentity(const std::string& pdn, const std::string& impu,
                                     const std::string& impi);
  std::string AllocateInstanceId(const std::string& imei);
  std::string AllocateInstanceId();
  unsigned AllocateRegiId();
  unsigned AllocateBasePort();

  // A new profile from the host's record; the caller owns it.
  ImsUserProfile* CreateUserProfile(UAProfileData* record);

  // Host requests; each is answered once.
  void DoCreateUa(Request* request);
  void DoDeleteUa(Request* request);
  int UpdatePani(Request* request);
  int UpdateTimeInPlani(Request* request);
  int UpdateRat(Request* request);
  int UpdateAudioInterface(Request* request);
  int UpdateFeatureTag(Request* request);
  int UpdateVceConfig(Request* request);
  int UpdateGeolocation(Request* request);

  // The device reaches the IMS over Wi-Fi (the modem voice engine is not in use then). Read
  // on the stack thread as well.
  bool IsWifi() const { return mIsWifiAccess.load() != 0; }
  void SetWifi(bool wifi) { mIsWifiAccess.store(wifi ? 1 : 0); }
  uint64_t GetTimeInPlani() const { return mTimeInPlani; }
  const std::vector<UserIdentity*>& GetUserIdentities() const { return mUserIdentities; }

 private:
  void Answer(Request* request, int value, bool success, int reason);
  // Whether a live profile holds the record.
  bool IsIdentityInUse(const UserIdentity* identity) const;

  // Reached through the managers above this layer (defined with the root).
  int GetActiveCallCount();
  void RequestRegiSessionDeletion(int handle);
  void RequestDialogSubscription(int handle, bool subscribe);
  void RequestAudioInterfaceUpdate(int handle, const std::string& mode);

  std::map<unsigned, ImsUserProfile*> mProfiles;
  std::vector<UserIdentity*> mUserIdentities;
  unsigned mNextRegiId = 1;
  unsigned mBasePort = kFirstBasePort;
  unsigned mHandleCounter = 4;
  std::atomic<int> mIsWifiAccess{0};
  uint64_t mTimeInPlani = 0;
};

#pragma once
// RCS chat, file transfer and standalone messages.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ua/BaseManager.h"

class DedicatedBearerData;
class EventMessage;
namespace resip {
class SipMessage;
}
class FTSession;
class ImsUserProfile;
class Request;
class ZelIms;

// A dedicated bearer the network set up: its PDN, its state (1 and 2 carry traffic), the
// remote port ranges its filters cover (a range starting at 0 covers every port) and its id.
struct DedicatedBearer {
  std::string mPdn;
  int mState = 0;
  std::vector<std::pair<int, int>> mPortRanges;
  int mBearerId = -1;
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
  // Posted by the MSRP session to its owning messaging session.
  static constexpr int EVENT_MSRP_SEND_COMPLETE = 200;
  static constexpr int EVENT_MSRP_RECEIVE_COMPLETE = 201;
  static constexpr int EVENT_MSRP_TRANSFER_PROGRESS = 202;
  static constexpr int EVENT_MSRP_CONNECTED = 203;
  static constexpr int EVENT_MSRP_SOCKET_FAILURE = 204;
  static constexpr int EVENT_MSRP_CANCELED = 205;
  static constexpr int EVENT_MSRP_REMOTE_CANCELED = 206;
  static constexpr int EVENT_MSRP_SOCKET_READ_TIMEOUT = 207;
  static constexpr int EVENT_MSRP_REPORT_RECEIVED = 209;
  static constexpr int EVENT_MSRP_REPORT_TIMEOUT = 210;
  static constexpr int EVENT_MSRP_RESPONSE_TIMEOUT = 211;
  static constexpr int EVENT_MSRP_CLOSED = 212;
  static constexpr int EVENT_MSRP_RECEIVED_TOO_MUCH = 213;
  static constexpr int EVENT_DEREGISTERED = 300;
  static constexpr int EVENT_DEDICATED_BEARER = 301;
  static constexpr int EVENT_RELEASE_DONE = 302;
  static constexpr int EVENT_FT_SESSION_RELEASED = 304;
  static constexpr int EVENT_REFRESH_TIMER = 305;
  static constexpr int EVENT_RETRANSMISSION_TIMER = 306;
  static constexpr int EVENT_RETRANSMISSION_MAX_TIMEOUT = 307;
  static constexpr int EVENT_TRY_SUBSCRIPTION_GROUPLIST = 308;
  static constexpr int EVENT_TRY_SUBSCRIPTION_GROUPINFO = 309;
  static constexpr int EVENT_SEND_MSG_REVOKE_REQUEST = 311;
  static constexpr int EVENT_SET_MORE_INFO_TO_SIP_UA = 312;

  explicit IMManager(ZelIms* root);
  ~IMManager() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "IM-MGR"; }

  // A file-transfer session of a profile that supports file transfer, listed under its
  // session handle and added to the scheduler; null otherwise.
  FTSession* AllocateFTSession(int profileHandle, const std::string& sessionKey);
  FTSession* FindFTSession(int sessionHandle) const;
  size_t GetFTSessionCount() const { return mFtSessions.size(); }

  // The text the host asked to append to the User-Agent of messaging requests; empty until
  // set.
  const std::string& GetMoreInfoToSipUA() const { return mMoreInfoToSipUA; }
  void SetMoreInfoToSipUA(const std::string& text) { mMoreInfoToSipUA = text; }

  // Whether MSRP traffic on that port may start: true unless the profile waits for a
  // dedicated bearer on LTE "ims" and no carrying bearer covers the port.
  bool IsDedicatedBearerEnabled(ImsUserProfile* profile, int port);
  std::vector<DedicatedBearer>& GetDedicatedBearers() { return mDedicatedBearers; }
  // Asks the modem engine, once per process, for its bearer reports (as event 301), when the
  // profile of the handle uses preconditions.
  void RegisterForDedicatedBearer(int profileHandle);
  // A bearer report: one set up or changed joins the list (newest first), one released
  // leaves it with every entry of its PDN and id; only bearers that may carry MSRP count.
  void OnDedicatedBearer(DedicatedBearerData* bearer);
  static bool IsMsrpBearer(const DedicatedBearerData& bearer);

 private:
  void DoStartFTSession(Request* request);
  void DoAcceptFTSession(Request* request);
  void DoCancelFTSession(Request* request);
  // A new INVITE routed here: a file offer gets a session of its own (488 when none can be
  // made); other invitations are not taken yet.
  void OnIncomingRequest(EventMessage& message);
  static bool IsFileTransferOffer(resip::SipMessage& invite);
  void OnDeregistered(int profileHandle);
  void OnFtSessionReleased(FTSession* session);

  std::map<int, FTSession*> mFtSessions;
  std::string mMoreInfoToSipUA;
  std::vector<DedicatedBearer> mDedicatedBearers;
};

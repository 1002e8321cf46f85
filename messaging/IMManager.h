#pragma once
// RCS chat, file transfer and standalone messages.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ua/BaseManager.h"

class BaseIMSession;
class DedicatedBearerData;
class EventMessage;
class Handler;
namespace resip {
class NameAddr;
class SipMessage;
}
class FTSession;
class IMSession;
class SlmIMSession;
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
  static constexpr int EVENT_CLOSE_IM_SESSION_INTERNAL = 103;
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
  // A standalone session's MSRP connection is ready for the message.
  static constexpr int EVENT_START_MSRP_TRANSFER = 170;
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
  static constexpr int EVENT_IM_SESSION_RELEASED = 303;
  static constexpr int EVENT_FT_SESSION_RELEASED = 304;
  static constexpr int EVENT_REFRESH_TIMER = 305;
  static constexpr int EVENT_RETRANSMISSION_TIMER = 306;
  static constexpr int EVENT_RETRANSMISSION_MAX_TIMEOUT = 307;
  static constexpr int EVENT_TRY_SUBSCRIPTION_GROUPLIST = 308;
  static constexpr int EVENT_TRY_SUBSCRIPTION_GROUPINFO = 309;
  static constexpr int EVENT_SUBSCRIPTION_TERMINATED = 310;
  static constexpr int EVENT_SEND_MSG_REVOKE_REQUEST = 311;
  static constexpr int EVENT_SET_MORE_INFO_TO_SIP_UA = 312;

  explicit IMManager(ZelIms* root);
  ~IMManager() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "IM-MGR"; }

  // A chat of a profile with the CPM session or the chat IARI; a standalone-message session
  // of a profile with standalone messaging. Listed under the session id and added to the
  // scheduler; null otherwise.
  IMSession* AllocateIMSession(int profileHandle, const std::string& sessionKey,
                               const std::string& featureParam);
  SlmIMSession* AllocateSlmSession(int profileHandle, const std::string& sessionKey);
  BaseIMSession* FindIMSession(int sessionHandle) const;
  size_t GetIMSessionCount() const { return mImSessions.size(); }
  size_t GetRevokeCount() const { return mRevokes.size(); }

  // A file-transfer session of a profile that supports file transfer, listed under its
  // session handle and added to the scheduler; null otherwise.
  FTSession* AllocateFTSession(int profileHandle, const std::string& sessionKey);
  FTSession* FindFTSession(int sessionHandle) const;
  size_t GetFTSessionCount() const { return mFtSessions.size(); }

  // Makes the group-list (type 6) or group-info (type 7) subscription of a handle and target;
  // installed by the presence side at start, so that messaging does not depend on it.
  using SubscriptionFactory =
      std::function<Handler*(int handle, const std::string& target, int type, IMManager* manager)>;
  void SetSubscriptionFactory(SubscriptionFactory factory) { mSubscriptionFactory = std::move(factory); }
  // The subscription of that handle and target: the listed one, else a new one added to the
  // scheduler; null without a factory.
  Handler* AllocateSubscribeSession(int handle, const std::string& target, int type);
  size_t GetSubscriptionCount() const { return mSubscriptions.size(); }

  // The text the host asked to append to the User-Agent of messaging requests; empty until
  // set.
  const std::string& GetMoreInfoToSipUA() const { return mMoreInfoToSipUA; }
  void SetMoreInfoToSipUA(const std::string& text) { mMoreInfoToSipUA = text; }

  // The INVITE offers a file over MSRP: file-transfer-id and file-selector present, and a
  // file name, if any, in double quotes.
  static bool IsFtMsrpMsg(resip::SipMessage& invite);
  // The Accept-Contact value names an enriched-calling service.
  static bool IsEnrichedCallService(const resip::NameAddr& value);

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
  // Host requests: each hands the request to its session or answers it with failure, so
  // that every request is answered once.
  int DoStartIMSession(Request* request);
  int DoCloseImSession(Request* request);
  int DoAcceptIMSession(Request* request);
  int DoSendIMMsg(Request* request);
  int DoSendNotiStatus(Request* request);
  int DoSendComposingStatus(Request* request);
  int DoRejectIMSession(Request* request);
  int DoUpdateParticipants(Request* request);
  int DoStartFTSession(Request* request);
  int DoAcceptFTSession(Request* request);
  int DoCancelFTSession(Request* request);
  int DoSendSlmMsg(Request* request);
  int DoSendSlmFile(Request* request);
  int DoAcceptSlmLMMSession(Request* request);
  int DoRejectSlmLMMSession(Request* request);
  int DoCancelSlmSession(Request* request);
  int DoSendMsgRevokeRequest(Request* request);
  int DoStartMedia(Request* request);
  void SetMoreInfoToSipUA(Request* request);
  int TrySubscribe(Request* request, int type);
  int ProcessTerminatedSubscribeSession(EventMessage& message);
  // Posts the request to the session; false when the event could not be posted.
  bool Forward(Handler* session, int what, Request* request);
  // A session that was made for a request but could not take it.
  void ReleaseUnstarted(BaseIMSession* session);
  void ReleaseUnstarted(FTSession* session);
  // Hands a host request to the session its record names: 0 when it went. Otherwise -1
  // (logged under `method`), and the host is answered with the record that `refusal` makes of
  // the request identifier and the request's record (null when it carried none).
  template <typename Record, typename Session, typename Refusal>
  int ForwardToSession(const char* method, Request* request, int what,
                       Session* (IMManager::*find)(int) const, Refusal refusal);
  // Hands a host request to the session made for it: 0 when it went. Otherwise -1, the session
  // goes again, and the host is answered with the record `refusal` makes of the request
  // identifier.
  template <typename Session, typename Refusal>
  int ForwardToNewSession(const char* method, Request* request, int what, Session* session,
                          Refusal refusal);
  // A new session in its table and on the event scheduler.
  template <typename Session, typename Table>
  Session* Enlist(const char* method, Table& table, Session* session);

  // Received SIP messages.
  int ProcessSipMessage(EventMessage& message);
  int ProcessInviteReq(std::unique_ptr<resip::SipMessage> invite);
  // A CANCEL the router hands on before the session made for its INVITE registered the
  // dialog: to that session (it reads the INVITE first), else answered 481.
  int ProcessCancelReq(std::unique_ptr<resip::SipMessage> cancel);
  int ProcessMessageReq(std::unique_ptr<resip::SipMessage> message);
  int ProcessMessageResponse(std::unique_ptr<resip::SipMessage> response);
  void SendMessageResp(resip::SipMessage& message, int code);
  // A MESSAGE no messaging service takes: 415 with the types the MESSAGE router takes.
  void SendUnsupportedMessageResp(resip::SipMessage& message);
  int SendImdnMessage(Request* request);
  ImsUserProfile* ProfileOfSource(resip::SipMessage& msg);

  int OnDeregistered(int profileHandle);
  void OnImSessionReleased(BaseIMSession* session);
  void OnFtSessionReleased(FTSession* session);

  std::map<int, BaseIMSession*> mImSessions;
  std::map<int, FTSession*> mFtSessions;
  // The session made for each received INVITE, by the INVITE's Call-ID and From tag, until
  // the session is released.
  std::map<std::pair<std::string, std::string>, int> mOfferedSessions;
  void ForgetOffered(int sessionHandle);
  // SIP transaction id of each revoke MESSAGE not yet finally answered, to the message id.
  std::map<std::string, std::string> mRevokes;
  std::map<std::pair<int, std::string>, Handler*> mSubscriptions;
  SubscriptionFactory mSubscriptionFactory;
  std::string mMoreInfoToSipUA;
  std::vector<DedicatedBearer> mDedicatedBearers;
};

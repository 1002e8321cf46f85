#pragma once
// A chat session: the outgoing set-up (INVITE, its provisional, success and error answers,
// the cancel while ringing, the BYE at once for a chat the host wants set up only) and the
// incoming one (180, what the INVITE tells the host, the host's accept or reject, ACK,
// CANCEL) on its own states; once the dialog stands, the MSRP connection (after the dedicated
// bearer where one is used) and the group chat's conference subscription; the established
// chat's sends, closes and failures, the session timer and our 200 sent again until the ACK.
// A host request the current state does not take is refused with its failure record.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "messaging/BaseIMSession.h"
#include "messaging/ImSessionRecords.h"

class CpimWrapper;
class IMMsgCreator;
class ImReferData;
class Request;
class ImStartSessionData;
class RequestAcceptImSession;
template <typename T>
class PrimitiveData;
namespace msrp {
class MsrpIncomingResponse;
class MsrpIncomingSendRequest;
class MsrpReportRequest;
}
namespace resip {
class Contents;
class Mime;
class MultipartMixedContents;
class Uri;
}

// 1 when part occurs in text, case ignored (an empty part always does), else 0.
int ContainsIgnoreCase(std::string text, std::string part);

class IMSession : public BaseIMSession {
 public:
  // From the group-chat conference subscription.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIBE_INFO = 400;
  // Argument 1 established, 2 terminated.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIBED = 401;
  // Argument: the SIP status code.
  static constexpr int EVENT_GROUP_CHAT_SUBSCRIPTION_FAILED = 403;
  // Payload: the chat's close request; the close goes on.
  static constexpr int EVENT_GROUP_CHAT_UNSUBSCRIBED = 404;
  // Argument: the key of a group-chat update waiting to be referred again after a 491.
  static constexpr int EVENT_GROUP_CHAT_REFER_RETRY = 405;

  // Host notifications of a chat.
  static constexpr int NOTIFY_SESSION_STARTED = 11001;
  static constexpr int NOTIFY_SESSION_CLOSED = 11002;
  static constexpr int NOTIFY_SESSION_ESTABLISHED = 11003;
  static constexpr int NOTIFY_SESSION_PROGRESS = 11012;

  enum StateKey {
    INITIAL = 0,
    UAC_STARTING = 1,
    UAS_STARTING = 2,
    STARTED = 3,
    ESTABLISHED = 4,
    CLOSING = 5,
    CLOSED = 6,
  };

  // sessionKey: the host's key of an outgoing chat; featureParam: the feature parameter the
  // answer to an enriched-calling invitation repeats.
  IMSession(const std::string& sessionKey, int handle, const std::string& featureParam,
            BaseManager* manager, ZelIms* root);
  IMSession(int handle, BaseManager* manager, ZelIms* root);
  ~IMSession() override;

  const char* GetName() override { return mName; }
  bool HandleEvent(EventMessage& message) override;
  void OpenMsrpSession() override;

  const std::string& GetSessionKey() const { return mSessionKey; }
  const std::string& GetFeatureParam() const { return mFeatureParam; }
  int GetStateKey() const;
  bool IsConferenceSession() const { return mIsConferenceSession; }
  bool ClosesAfterSetup() const { return mCloseAfterSetup; }
  const std::string& GetRemoteUri() const { return mRemoteUri; }
  const std::string& GetUserAlias() const { return mUserAlias; }
  // The Reason the next BYE carries: what a close stored, else none (cause -1).
  ReasonHdr GetCloseReason() const { return MakeReasonHdr(mCloseReason.mCause, mCloseReason.mText); }
  // The CPIM sender of a group chat.
  resip::Uri GetFromUriForCpimWrapper();

  class BaseImState : public BaseState {
   public:
    explicit BaseImState(IMSession* session) : BaseState(session), mSession(session) {}
    int ProcessEvent(EventMessage& message) override;

   protected:
    IMSession* mSession;
  };
  class InitialState;
  class UacStartingState;
  class UasStartingState;
  class StartedState;
  class EstablishedState;
  class ClosingState;
  class ClosedState;

  // The group-chat conference subscription of a chat (a presence session), made for its
  // owner; installed by the presence side, so that messaging does not depend on it.
  using ConferenceSubscriptionFactory = std::function<Handler*(IMSession* owner)>;
  static void SetConferenceSubscriptionFactory(ConferenceSubscriptionFactory factory);
  Handler* GetConferenceSubscription() const { return mConfSubscription; }

  // A complete MSRP message from the peer, for the host (IMSessionReceive.cpp).
  void HandleIncomingMsrpSendrequest(msrp::MsrpIncomingSendRequest* request);
  // The peer's answer to a send, a report of one, and the end of a report wait.
  void HandleMsrpResponse(msrp::MsrpIncomingResponse* response);
  void HandleMsrpReport(msrp::MsrpReportRequest* report);
  void HandleMsrpReportTimeout(PrimitiveData<std::string>* id);
  // The first part of that type of the multipart body; null when there is none.
  static resip::Contents* GetContents(const resip::Mime& type,
                                      resip::MultipartMixedContents* container);

  // Group-chat updates as REFERs to the focus (IMSessionGroupChat.cpp).
  void HandleUpdateParticipants(Request* request);
  // Takes every REFER response of the dialog.
  int HandleReferResponse(std::unique_ptr<resip::SipMessage> response);
  void OnReferRetry(int key);
  // Answers every update still waiting for its REFER with the error.
  void ReleasePendingRefers(ImError error);
  size_t PendingReferCount() const { return mPendingRefers.size() + mReferRetryWaits.size(); }

 protected:
  // Tells the manager the session is gone; the event deletes it.
  void ReportReleased();
  // The least answer of a session that does not take the event: a received request is
  // answered 503, a host request gets its failure record.
  bool RefuseEvent(EventMessage& message);
  void RefuseInvite(resip::SipMessage* invite);
  void OnInviteReceived(std::unique_ptr<resip::SipMessage> invite);
  // The chat message an offered chat's INVITE carries in CPIM; empty without one.
  std::unique_ptr<ImMessage> FirstMessage(const std::string& instance);
  // False when no response could be made (for a 200: no SDP answer, no MSRP port free).
  bool SendInviteResponse(int status, const WarningHdr& warning, RequestAcceptImSession* accept);
  // answered: our 200 went out already.
  void OnCancelReceived(std::unique_ptr<resip::SipMessage> cancel, bool answered);
  // The peer's BYE before the chat is set up: while it rings, or after our 200 when it
  // overtakes the ACK. Answered, the INVITE ended, the host told unless it closed first.
  void OnByeWhileStarting(std::unique_ptr<resip::SipMessage> bye, bool answered);

  int StartSession(Request* request);
  int SendInvite(ImStartSessionData* data);
  void SendCancel(bool newVia);
  void SendBye(const ReasonHdr& reason);
  int Process200OkResponse(resip::SipMessage* response);
  void ProcessProvisionalResponse(resip::SipMessage* response);
  void ProcessErrorResponse(resip::SipMessage* response);
  void AnswerClose(Request* request);
  void NotifyClosed(ImError error, const ReasonHdr& reason);
  void TransitionTo(int key) { mStateMachine.TransitionTo(key); }

  // Once the dialog stands (IMSessionStarted.cpp).
  static State* MakeStartedState(IMSession* session);
  // Tells the host the chat closed, ends the dialog with the reason and waits for the end.
  void Close(const ImError& error, const ReasonHdr& reason);
  void SendByeResp(resip::SipMessage* bye);
  void NotifyEstablished();
  void TryGroupChatSubscribe();
  bool GroupChatSubscribeEnabled() const;
  void OnGroupChatSubscribeInfoReceived(const EventMessage& message);
  void OnGroupChatSubscribed(const EventMessage& message);
  void ResetSubscribeSession();
  // The passive end listens from its 200: what MSRP reports before the ACK waits for the
  // started state.
  void KeepEarlyMsrpEvent(EventMessage& message);
  void ReplayEarlyMsrpEvents();
  bool IsCmccProfile() const;
  void ApplyCmccRule(ImMessage& message, const CpimWrapper& cpim, bool wrapped);
  // A group chat's sender from the CPIM From; unchanged when it does not read.
  void GroupChatSender(const CpimWrapper& cpim, std::string& sender, std::string& displayName);
  void DoAddParticipants(Request* request);
  void DoRemoveParticipants(Request* request);
  void DoChangeGCLeader(Request* request);
  void DoChangeGCSubject(Request* request);
  void DoChangeUserAlias(Request* request);
  void SendRefer(Request* request, ImReferData* refer);
  void AnswerUpdate(Request* request, ImError error);
  std::unique_ptr<ImReferData> MakeReferData(const std::string& referTo,
                                             const std::vector<std::string>& participants,
                                             const std::string& subject, const std::string& alias,
                                             const std::string& leader, int kind);
  std::string FocusUri() const;
  std::string OwnUri() const;
  struct PendingRefer {
    Request* mRequest = nullptr;
    int mRetries = 0;
  };

  // Established chat: the host's sends over MSRP and the notification sent before it.
  State* NewEstablishedState();
  // The last two states (IMSessionClosing.cpp).
  State* NewClosingState();
  State* NewClosedState();
  void SendImMessage(Request* request);
  void SendNotiStatus(Request* request);
  void SendComposingStatus(Request* request);
  int SendImdnMessage(Request* request);
  // A host request this session cannot serve gets its own failure record; false when the
  // event has none here.
  bool AnswerRefused(Request* request, int what);
  // Answers every pending host send with the error and forgets the report waits.
  void ReleasePendingRequests(ImError error);
  // The host's close once the dialog stands: its reason on the BYE.
  void CloseByHost(Request* request);
  // A group chat left with cause 200 on a UP 1.0 (or operator 8) profile goes through its
  // conference subscription first; false when the close goes on at once.
  bool LeaveThroughSubscription(Request* request);

  // Session timer.
  void HandleSessionExpireRequest(resip::SipMessage* request);
  void HandleSessionExpireResponse(resip::SipMessage* response);
  void SendSessionRefreshResp(resip::SipMessage* request);
  void StartRefreshTimer(int interval, bool isRefresher);
  void CancelRefreshTimer();
  void HandleRefreshTimer(bool isRefresher);

  // Retransmission of our INVITE responses until the ACK.
  void StartRetransmissionTimer(int status, int interval);
  void HandleRetransmissionTimer(int status);
  void HandleRetransmissionMaxTimeout(int status);
  void CancelRetransmissionTimer(int status, bool withLimit);
  // The ACK of our 200: retransmission stops, and a BYE held for it goes.
  void OnAckOfOk();
  // A close after our 200: the BYE waits for the ACK or the give-up.
  void ByeAfterAck(const ReasonHdr& reason);
  // Timers, report waits and pending sends a deleted session leaves.
  void DropSessionWork();

  friend struct ImSessionProbe;

  // A host send waiting for its MSRP response: the request (null for a notification, which
  // is answered at once), the request kind and the IMDN id.
  struct PendingSend {
    Request* mRequest = nullptr;
    int mKind = 0;
    std::string mImdnId;
  };
  // A sent message waiting for its report; the time-out event is made, not yet posted.
  struct ReportWait {
    std::string mImdnId;
    bool mIsChatMessage = false;
    EventMessage* mTimeout = nullptr;
    bool mArmed = false;  // posted: the scheduler owns the time-out
  };
  void ArmReportTimer(const std::string& id, int status);
  void DropReportWait(std::map<std::string, ReportWait>::iterator wait);

  std::string mSessionKey;
  std::string mFeatureParam;
  std::string mRemoteUri;
  bool mIsConferenceSession = false;
  std::string mContributionId;
  std::string mConversationId;
  std::string mInReplyToContributionId;
  std::string mUserAlias;
  std::string mConferenceUri;
  ReasonHdr mCloseReason = MakeReasonHdr(-1, "");
  // The host's chat ends with a BYE as soon as its 200 OK has come.
  bool mCloseAfterSetup = false;
  int mRefreshTimerId = -1;
  // Status code to (alarm id, current interval in ms), and to the give-up alarm id.
  std::map<int, std::pair<int, int>> mRetransmissionTimers;
  std::map<int, int> mRetransmissionLimits;
  std::map<int, std::unique_ptr<resip::SipMessage>> mSentResponses;
  std::map<std::string, PendingSend> mPendingSends;
  std::map<std::string, ReportWait> mReportWaits;
  std::unique_ptr<ReasonHdr> mByeAfterAck;
  IMMsgCreator* mMsgCreator = nullptr;
  bool mReleased = false;
  // The MSRP session is being closed on the release worker: the end waits for its event.
  bool mReleasePending = false;
  Handler* mConfSubscription = nullptr;  // owned
  std::vector<EventMessage*> mEarlyMsrpEvents;  // owned until posted
  // SIP transaction id of a REFER to the update it carries out.
  std::map<std::string, PendingRefer> mPendingRefers;
  // Updates waiting out a 491: retry key to request, and the tries made so far.
  std::map<int, Request*> mReferRetryWaits;
  std::map<Request*, int> mReferRetries;
  int mReferRetryKey = 0;
  // The closing notice the host gets on entering the closed state, once.
  std::unique_ptr<SessionClosedNotify> mClosedNotify;
};

#pragma once
// One call: the signalling state of a voice, video or text call with its legs, dialogs, timers
// and media sessions, or (session 20) the focus leg of a conference. Scheduler thread only.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/AudioSession.h"
#include "media/SyncHandler.h"
#include "media/TextSession.h"
#include "media/VideoSession.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/Uri.h"
#include "runtime/PayloadData.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/ConfSubscribeInfo.h"
#include "sdp/CallSdpTypes.h"
#include "ua/BaseSession.h"

namespace resip {
class ConnectionTerminated;
class SipMessage;
}  // namespace resip

class AudioInterface;
class AudioInterfaceData;
class CallDialog;
class CallManager;
class CallUacSession;
class CallUasSession;
class DedicatedBearerData;
class DialogEventData;
class EventMessage;
class Object;
class Request;
class SubscribeSession;
class VideoData;
class ZelIms;

enum CALL_SESSION_STATE : int {
  IDLE = 0,
  WAIT_UAC_SESSION = 1,
  WAIT_CANCEL = 2,
  WAIT_UAS_SESSION = 3,
  CONNECTED = 4,
  REFRESHING = 5,
  TERMINATING = 6,
  WAIT_UAC_MODIFY = 7,
  WAIT_REFER = 8,
  WAIT_SUBSCRIBE = 9,
  WAIT_UAS_MODIFY = 10,
  TRANSFERRING = 11,
  WAIT_BYE = 12,
  REDIALING = 13,
  // Media stopped, back to IDLE after a while; has no printed name.
  WAIT_RELEASE = 14,
};

// Progress of adding this call to a conference, and the conference's last such event.
enum ConfParticipantAddStatus : int {
  NOT_INITIATED = 0,
  INITIATED = 1,
  PREMATURE_END = 2,
  SUCCESS = 3,
  FAIL = 4,
  PARTICIPANT_ADD_NOT_INITIATED = NOT_INITIATED,
};

// Direction of a participant's own call: 1 incoming, 0 outgoing.
enum CallSessionType : int {};

// The class of a SIP message of a call, by its CSeq method and, for a response, its status.
enum SIP_EVENT : int {
  EVT_UNKNOWN = 0,
  EVT_INVITE_REQ = 1,
  EVT_INVITE_100 = 2,
  EVT_INVITE_180 = 3,
  EVT_INVITE_181 = 4,
  EVT_INVITE_182 = 5,
  EVT_INVITE_183 = 6,
  EVT_INVITE_200 = 7,
  EVT_INVITE_OTHER = 8,
  EVT_PRACK_REQ = 9,
  EVT_PRACK_100 = 10,
  EVT_PRACK_200 = 11,
  EVT_PRACK_708 = 12,
  EVT_PRACK_OTHER = 13,
  EVT_UPDATE_REQ = 14,
  EVT_UPDATE_200 = 15,
  EVT_UPDATE_408 = 16,
  EVT_UPDATE_481 = 17,
  EVT_UPDATE_491 = 18,
  EVT_UPDATE_503 = 19,
  EVT_UPDATE_708 = 20,
  EVT_UPDATE_OTHER = 21,
  EVT_CANCEL_REQ = 22,
  EVT_CANCEL_200 = 23,
  EVT_CANCEL_OTHER = 24,
  EVT_ACK_REQ = 25,
  EVT_BYE_REQ = 26,
  EVT_BYE_RESP = 27,
  EVT_REFER_REQ = 28,
  EVT_REFER_100 = 29,
  EVT_REFER_202 = 30,
  EVT_REFER_400 = 31,
  EVT_REFER_403 = 32,
  EVT_REFER_404 = 33,
  EVT_REFER_405 = 34,
  EVT_REFER_486 = 35,
  EVT_REFER_488 = 36,
  EVT_NOTIFY_REQ = 37,
  EVT_NOTIFY_200 = 38,
  EVT_SUBSCRIBE_100 = 39,
  EVT_SUBSCRIBE_403 = 40,
  EVT_SUBSCRIBE_200 = 41,
  EVT_MESSAGE = 42,
  EVT_INFO_REQ = 43,
  EVT_INFO_200 = 44,
  EVT_INFO_OTHER = 45,
  EVT_OPTIONS_REQ = 46,
};

class CallSession : public BaseSession {
 public:
  // Session events (the payload of host-request events is the pooled Request).
  static constexpr int EVENT_TCP_RESET = 90;
  static constexpr int EVENT_SIP = 100;
  static constexpr int EVENT_MAKE_CALL = 1000;
  static constexpr int EVENT_REDIAL = 1001;
  static constexpr int EVENT_DEDICATED_BEARER = 1002;
  static constexpr int EVENT_PROGRESS_INCOMING_CALL = 1004;
  static constexpr int EVENT_ACCEPT_CALL = 1006;
  static constexpr int EVENT_CALL_HOLD = 1008;
  static constexpr int EVENT_CALL_RESUME = 1009;
  static constexpr int EVENT_VIDEO_HOLD = 1010;
  static constexpr int EVENT_VIDEO_RESUME = 1011;
  static constexpr int EVENT_MAKE_REFER = 1012;
  static constexpr int EVENT_REJECT_CALL = 1014;
  static constexpr int EVENT_SEND_DTMF = 1015;
  static constexpr int EVENT_MODIFY_CALL_TYPE = 1016;
  static constexpr int EVENT_REPLY_MODIFY_CALL_TYPE = 1017;
  static constexpr int EVENT_START_CAMERA = 1018;
  static constexpr int EVENT_STOP_CAMERA = 1019;
  static constexpr int EVENT_MODIFY_VIDEO_QUALITY = 1020;
  static constexpr int EVENT_END_CALL = 1100;
  static constexpr int EVENT_DEREGISTERED = 1101;
  static constexpr int EVENT_UPDATE_CALL = 1102;
  static constexpr int EVENT_END_CALL_SILENT = 1103;
  static constexpr int EVENT_REJECT_MODIFY_CALL_TYPE = 1104;
  static constexpr int EVENT_REFER_DONE = 1105;
  static constexpr int EVENT_EXTEND_TO_CONFERENCE = 1106;
  static constexpr int EVENT_SEND_INFO = 1107;
  static constexpr int EVENT_SEND_TEXT = 1108;
  static constexpr int EVENT_START_VIDEO_EARLYMEDIA = 1109;
  static constexpr int EVENT_UPDATE_LORET_PCM = 1110;
  static constexpr int EVENT_RTP_RTCP = 1200;
  static constexpr int EVENT_CREATE_INVITE_BY_488 = 1201;
  static constexpr int EVENT_PLAY_HOLD_TONE_BY_NETWORK = 1202;
  static constexpr int EVENT_RTCP_FRAMETIME = 1203;
  static constexpr int EVENT_TRANSFER_CALL = 1300;
  static constexpr int EVENT_ACCEPT_TRANSFER_CALL = 1301;
  static constexpr int EVENT_PULLING_CALL = 1302;
  static constexpr int EVENT_CONSULTATIVE_TRANSFER_CALL = 1303;
  static constexpr int EVENT_CANCEL_TRANSFER_CALL = 1304;
  static constexpr int EVENT_UPDATE_AUDIO_INTERFACE = 1400;
  static constexpr int EVENT_VIDEO_STATE = 2000;
  static constexpr int EVENT_FAKE_SIP = 2001;
  static constexpr int EVENT_CLEAR_VIDEO_SESSIONS = 2002;
  static constexpr int EVENT_NOTIFY = 4000;
  static constexpr int EVENT_REFRESH_TIMER = 5000;
  static constexpr int EVENT_DBR_TIMER = 5001;
  static constexpr int EVENT_RETRANSMISSION_TIMER = 5002;
  static constexpr int EVENT_RETRANSMISSION_MAX_TIMER = 5003;
  static constexpr int EVENT_100_TRYING_TIMER = 5004;
  static constexpr int EVENT_RELEASE_TIMER = 5005;
  static constexpr int EVENT_LIP_SYNC_TIMER = 5006;
  static constexpr int EVENT_18X_RINGING_TIMER = 5007;
  static constexpr int EVENT_MT_CALL_SETUP_TIMER = 5008;
  static constexpr int EVENT_IGNORE_RTP_TIMEOUT_TIMER = 5009;
  static constexpr int EVENT_491_SESSION_TIMER = 5010;
  static constexpr int EVENT_DELAYED_BYE = 5011;
  static constexpr int EVENT_DBR_REESTABLISH_TIMER = 5012;
  static constexpr int EVENT_MAKE_CONF_CALL = 7000;
  static constexpr int EVENT_UPDATE_CONF_CALL = 7001;
  static constexpr int EVENT_PARTICIPANT_ADDING = 7002;
  static constexpr int EVENT_ADD_CONF_PARTICIPANT = 7003;
  static constexpr int EVENT_PARTICIPANT_DELETED = 7004;
  static constexpr int EVENT_REMAKE_CONF_CALL = 7005;
  static constexpr int EVENT_CONF_SUBSCRIBE_INFO = 8000;
  static constexpr int EVENT_CONF_SUBSCRIBED = 8001;
  static constexpr int EVENT_CONF_UNSUBSCRIBED = 8002;
  static constexpr int EVENT_CONF_SUBSCRIPTION_FAILED = 8003;
  static constexpr int EVENT_RESET_SUBSCRIBE_SESSION = 8004;
  static constexpr int EVENT_TRANSPORT_RESUME = 9000;
  static constexpr int EVENT_ECC_WAIT_CANCEL_TIMER = 9002;
  static constexpr int EVENT_ACCEPTED_NO_ACTION = 105;
  static constexpr int EVENT_SEND_DELAYED_INVITE_RESPONSE = 9001;
  // The incoming leg's kept UPDATE is due for its answer.
  static constexpr int EVENT_UAS_KEPT_UPDATE_TIMER = 9010;
  static constexpr int EVENT_CONF_DELETED_PARTICIPANT = 7004;

  static constexpr int kConfSessionId = 20;
  static constexpr int kReleaseDelayMs = 30000;
  static constexpr int kResetSubscribeDelayMs = 2000;

  CallSession(int sessionId, ZelIms* root);
  CallSession(const CallSession&) = delete;
  CallSession& operator=(const CallSession&) = delete;
  ~CallSession() override;

  int Initialize() override;
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return mName; }

  // States and lifecycle.
  void SetState(CALL_SESSION_STATE state);
  CALL_SESSION_STATE GetState() const { return mState; }
  static std::string GetStateName(CALL_SESSION_STATE state);
  void Reset();
  void confReset();
  int StopAllMedia();

  // The answer of a host call request: success for code 0 or below, failure above it, with the
  // Call-ID of the call. A null request is only logged.
  void OnResponse(Request* request, int profileHandle, int sessionId, int code);
  // Host requests held by the session; each answered at most once.
  void HandleRequestPending();
  // Moves a request into a member: one the member already holds is answered 7 first.
  void HoldRequest(Request*& member, Request* request);

  void CancelRetransmissionTimer(int code, bool alsoMaxTimer);
  // The incoming leg's timer for its kept UPDATE: the alarm id.
  int StartUasKeptUpdateTimer(int ms);
  void CancelRefreshTimer();
  void CancelDbrReEstablishTimer();
  int CancelSession491Timer();
  // Starts the reliable-response retransmission of a code (and its give-up timer).
  void StartRetransmissionTimer(int code, int intervalMs);

  // The SDP body of a message, the SDP part of a multipart body, or null.
  resip::SdpContents* GetSdpContents(resip::SipMessage* message);
  // Whether the message carries an SDP body or part at all, readable or not: where this holds,
  // a null from GetSdpContents is an offer that cannot be read, not the lack of one.
  static bool CarriesSdp(const resip::SipMessage& message);

  void ReleaseUsedPort(CallDialog* dialog);
  void ReleaseUsedVideoPort(CallDialog* dialog);
  void ReleaseAllPort();
  void ClearAllUac();
  void ClearUas();
  void clearDedicatedBearerData();

  // Legs.
  CallUacSession* AllocateUac(resip::SipMessage* message);
  void ClearOneUac(const resip::Data& tag);
  void CreateUas();
  bool RemoteVideoCapa(resip::SipMessage* message);

  // Reports to the host.
  void NotifyStatusChanged(int status, int code, std::string reasonText,
                           std::unique_ptr<AdditionalContents> contents, std::string text,
                           int extra);
  void NotifyIncomingCall();
  DialogEventData* createDialogEventDataForTest(const std::string& callId, const std::string& state,
                                                const std::string& event, int code);
  std::string GetPAssertedIdentity();
  std::string GetPAssertedIdentityForSipTelUri();
  std::string GetOrigUri() const { return mConfFactoryUri; }
  void setConfSubscribeNeeded(bool needed) { mEventSubscribe = needed; }
  bool isConfSubscribeNeeded() const { return mEventSubscribe; }
  void setConfUnsubscribeNeeded(bool needed) { mConfUnsubscribeNeeded = needed; }
  bool isConfUnsubscribeNeeded() const { return mConfUnsubscribeNeeded; }
  void NotifyModifyCallCnfm(CallType callType);
  void NotifyModifyVideo(int direction, bool held);
  void NotifyVideoEvent(const VideoData* data);
  void NotifyForCallEvent(Object* object);
  void SetConfParticipantAddStatus(ConfParticipantAddStatus status);
  ConfParticipantAddStatus GetParticipantToConfStatus() const {
    return mParticipantAddToConfStatus;
  }

  // Outgoing call set-up and the senders: every SIP message of the call leaves through
  // SendSipMsg. SendInvite and SendUpdate give -1, having sent nothing, when the offer or the
  // message cannot be built.
  void DoMakeCall(const EventMessage& message);
  int DoMakeCall(Request* request, CallSetupData* data);
  int SendInvite(SESSION_MODIFY_TYPE type, CallSetupData* data, CallPullingData* pulling);
  void SendSipMsg(const resip::SipMessage& msg);
  int SendUpdate(SESSION_MODIFY_TYPE type, CallDialog* dialog, CallSetupData* data);
  void SendCancel(CallEndData::Reason* reason);
  void SendBye(CallEndData::Reason* reason);
  void SendByeResp(resip::SipMessage* bye);
  void SendUpdateRespPreprocess(CallDialog* candidate);
  void OnDelayedBye();

  // SIP intake: every message of the call, then the handler of the state.
  SIP_EVENT SipToEvent(const resip::SipMessage* msg);
  void OnSip(std::unique_ptr<resip::SipMessage> msg);
  void OnSip_Idle(std::unique_ptr<resip::SipMessage> msg);
  void OnSip_WaitUacSession(resip::SipMessage* msg);
  // The connect steps of an answered INVITE that wait for the muted ring-back tone.
  void OnConnectAfterMute();

  // Connected calls: the in-call requests and answers, the refresh UPDATE in flight and the
  // wait for the BYE's answer.
  void OnSip_Connected(std::unique_ptr<resip::SipMessage> msg);
  void OnSip_Refreshing(std::unique_ptr<resip::SipMessage> msg);
  void OnSip_Terminating(resip::SipMessage* msg);
  // Session timers: the values of received requests and 2xx responses, the refresh timer and
  // what it does when it fires.
  void StartRefreshTimer(int sessionInterval, bool isRefresher);
  void HandleRefreshTimer(bool isRefresher);
  void HandleSessionExpireRequest(resip::SipMessage* request, CallDialog* dialog);
  void HandleSessionExpireResponse(resip::SipMessage* response, CallDialog* dialog);
  void HandleRefreshEventPending();
  bool OnRefreshTimerEvent(EventMessage& message);
  // The waits for one exchange: our CANCEL, our REFER, a SUBSCRIBE, a transfer, the
  // transferor's BYE.
  void OnSip_WaitCancel(resip::SipMessage* msg);
  void OnSip_WaitRefer(resip::SipMessage* msg);
  void OnSip_WaitSubscirbe(resip::SipMessage* msg);
  void OnSip_Transferring(resip::SipMessage* msg);
  void OnSip_WaitBye(resip::SipMessage* msg);
  // Transfers sent and received, the pull, REFER answers and progress, participants added and
  // removed.
  bool OnTransferEvent(EventMessage& message);
  bool HasEstablishedDialog() const;
  void DoMakeRefer(EventMessage const& ev);
  void DoMakeRefer(CallReferData* data);
  void DoTransferCall(Request* req);
  void DoConsultativeTransferCall(Request* req, int targetSessionId);
  void DoCancelTransferCall(Request* req);
  void DoPullingCall(Request* req);
  void DoAcceptTransferCall(Request* req);
  std::string TransferReferredBy(const CallTransferData& data);
  bool SendTransferRefer(const resip::Uri& referTo, const std::string& referredBy,
                         const std::string& associatedFrom, const std::string& targetDialog,
                         const std::string& remoteTarget);
  void AnswerRefer(const resip::SipMessage& refer, int code, const std::string& reason);
  void AnswerReferNotify(const resip::SipMessage& notify, int code, const std::string& reason,
                         bool pani);
  void AnswerReInviteDuringRefer(resip::SipMessage* invite);
  void ReportReferStatus(int code);
  void EndPlainRefer(int code);
  void RemovalRefused(int code);
  void DoAddConfParticipant();
  void OnConfParticipantAdded();
  void OnCallSessionReferDone(EventMessage& event);
  void OnParticipantAddingToConf(EventMessage& event);
  void ProcessReferNotify487();
  void DoRemoveConfParticipant();
  void OnConfParticipantDeleted();
  void endParticipantSession(int sessionId);
  bool OnConfReferEvent(EventMessage& message);
  // A merged call's own REFER reports to the conference session; an extension's REFER is out.
  bool mReportReferToConf = false;
  bool mExtendToConfPending = false;
  void OnSip_ReferReceived(std::unique_ptr<resip::SipMessage> refer);
  void ProcessReferNotify(resip::SipMessage* msg);
  void ProcessRefer202(resip::SipMessage* msg);
  void ProcessRefer400(resip::SipMessage* msg);
  void ProcessRefer403(resip::SipMessage* msg);
  void ProcessRefer404(resip::SipMessage* msg);
  void ProcessRefer405(resip::SipMessage* msg);
  void ProcessRefer486(resip::SipMessage* msg);
  void ProcessRefer488(resip::SipMessage* msg);
  void ProcessReferUnhandled(resip::SipMessage* msg);
  // Modifications: the host's hold, resume, update, call-type and video changes, camera and
  // INFO; the transactions they start, glare and the retry after 491, the peer's re-INVITE
  // and the local-only video change. A request is held only once its message went out.
  void DoModifyCall(const EventMessage& message);
  void DoUpdateCall(const EventMessage& message);
  bool IsAudioHold();
  void DoModifyCallType(Request* request);
  void DoReplyModifyCallType(const EventMessage& message);
  void DoRejectModifyCallType(const EventMessage& message);
  void DoModifyVideoQuality(Request* request);
  void DoModifyVideo(const EventMessage& message);
  void DoStartCamera(const EventMessage& message);
  void DoStopCamera(const EventMessage& message);
  void DoSendInfo(const EventMessage& message);
  void OnSip_WaitUasModify(resip::SipMessage* msg);
  void OnSip_WaitUacModify(resip::SipMessage* msg);
  void HandleRetransmissionReinvite();
  void OnFakeSip(int direction);
  void OnSip_FakeUacModify(int direction);
  // A call status record of a modification (width and height -1: the video frame's); the
  // status the host saw last stays the session's.
  void SendModifyReport(int status, int code, const std::string& text, CallType type,
                        int width = -1, int height = -1);
  // The random source of the 491 retry delay; tests replace it.
  static int (*sReinviteRandom)();
  // A call status record sent whatever status was reported last.
  void SendStatusRecord(int status, int code, std::string reasonText,
                        std::unique_ptr<AdditionalContents> contents, std::string text, int extra);
  void AnswerPeerUpdate(resip::SipMessage* update);
  void AnswerOptions(resip::SipMessage* request);
  void AnswerInfo(resip::SipMessage* info);
  void OnInfoRequest(resip::SipMessage* info);
  void LogDtmfRelay(const std::string& body);
  static constexpr int kMinSessionInterval = 90;
  static constexpr int kPendingRefreshDelayMs = 200;

  // De-registration and transport recovery.
  void OnDeregistered();
  void OnTransportResume(PrimitiveData<int>* data);
  void HandleCreateInviteBy488(const EventMessage& event);

  // Checks of the call set-up: which final responses' Retry-After counts, glare, MMTEL.
  bool IsRetryAfterAllowedResp(int status);
  bool HandleGlare(resip::SipMessage* msg);
  bool RemoteMmtelCapa(resip::SipMessage* msg);
  void ProcessEarlymedia(CallUacSession* uac, resip::SipMessage* msg);

  // Glare retry, delayed actions and what the outgoing leg hands over from a 2xx.
  int GetSession491TimerInterval();
  void Start491SessionTimer(long ms, CallType callType);
  void Handle491SessionTimer(CallType callType);
  int SendDelayedInviteResp(int code);
  void SetRemoteSessionId(resip::Data& id);
  bool On491SessionTimerEvent(EventMessage& message);
  // The random source of the glare interval; tests replace it.
  static int (*sGlareRandom)();
  std::string mServiceUrn;
  int mIsDuringVideoCrbt = 0;
  // A closed early dialog that had reported ringing reports calling again, whatever came since.
  bool mNotifyCallingAgain = false;

  static constexpr int EVENT_CONNECT_AFTER_MUTE = 5013;
  // The cancelled INVITE's final response is overdue (RFC 3261 9.1: 64*T1 after the CANCEL).
  static constexpr int EVENT_CANCEL_GUARD_TIMER = 5014;
  static constexpr int kMaxUacLegs = 16;
  // Redials of one call for a 422 (RFC 4028 7.4): each must raise the interval; a path whose
  // proxies ask for more rounds than this keeps the call from ever ending.
  static constexpr int kMaxIntervalRedials = 3;
  static constexpr int kMuteRingBackPauseMs = 50;

  // Incoming calls: answering, rejecting and progressing, the incoming set-up, the call
  // timers and the end of a call.
  void DoAcceptCall(const EventMessage& message);
  void DoRejectCall(const EventMessage& message);
  void DoProgressIncomingCall(const EventMessage& message);
  void StopMtCallSetupTimer();
  void Cancel100TryingTimer();
  void OnSip_WaitUasSession(resip::SipMessage* msg);
  // A leg that refused the INVITE by itself ends the call.
  void EndIfLegFailed();
  void HandleRetransmissionTimer(int code);
  void HandleRetransmissionMaxTimeout(int code);
  void Start18XRingingTimer(long ms);
  void Cancel18XRingingTimer();
  void Start100TryingTimer();
  void Handle100TryingTimer();
  void StartMtCallSetupTimer();
  void HandleMtCallSetupTimer();
  void StartECCWaitCancelTimer();
  void CancelECCWaitCancelTimer();
  void HandleECCWaitCancelTimer();
  // Armed by every CANCEL of the call's INVITE, by the session or a leg; ends a call still
  // waiting for that INVITE's final response when it fires.
  void StartCancelGuard();
  void HandleCancelGuard();
  void OnTcpReset(resip::ConnectionTerminated* notice);
  // Every response to the call's INVITE that leaves is kept by code, so that a retransmission
  // resends the bytes first sent.
  void KeepSentInviteResponse(const resip::SipMessage& msg);
  void DoEndCall(const EventMessage& message);
  void DoEndCallSilent(const EventMessage& message);
  int DoConfUnSubscribe();
  static std::string GetParticipantToConfStatus(int status);
  // The first transmission of each retransmitted response code.
  std::map<int, std::unique_ptr<resip::SipMessage>> mRetransMsgs;
  std::map<int, std::unique_ptr<resip::SipMessage>> mSentInviteResps;
  bool OnTcpResetEvent(EventMessage& message);
  bool OnProgressIncomingCallEvent(EventMessage& message);
  bool OnAcceptCallEvent(EventMessage& message);
  bool OnRejectCallEvent(EventMessage& message);
  bool OnEndCallEvent(EventMessage& message);
  bool OnEndCallSilentEvent(EventMessage& message);
  bool OnRetransmissionTimerEvent(EventMessage& message);
  bool OnRetransmissionMaxTimerEvent(EventMessage& message);
  bool On100TryingTimerEvent(EventMessage& message);
  bool OnMtCallSetupTimerEvent(EventMessage& message);
  bool OnECCWaitCancelTimerEvent(EventMessage& message);
  bool OnCancelGuardTimerEvent(EventMessage& message);
  int mCancelGuardTimerId = -1;
  // The last SendBye sent nothing (no dialog, or no BYE could be built from it).
  bool mByeUnsent = false;
  // Handed out by the manager for a call whose request has not reached the session yet.
  bool mHandedOut = false;

  // Predicates.
  bool isSessionIdle() const { return mState == IDLE; }
  // Idle and not handed out: a session handed out stays idle until the call it was handed out
  // for reaches it, and requests queued before that must not get it too.
  bool IsFree() const { return mState == IDLE && !mHandedOut; }
  void SetHandedOut(bool on) { mHandedOut = on; }
  bool isEmergencySessionOnGoing() const { return mState != IDLE && mState != TERMINATING; }
  bool isEmergencyCallSession() const;
  bool isConferenceSession() const { return mConfType == 0 || mConfType == 1; }
  static bool IsVideoCallType(int callType);
  static bool IsEmergencyCallType(int callType);
  static bool IsRttCallType(int callType);
  static bool IsTTyCallType(int callType);
  bool HasAnotherCall(unsigned int handle);
  bool IsSecondCall(unsigned int handle);
  std::string GetSessionUri() const { return mSessionUri; }
  void SetSessionUri(const std::string& uri) { mSessionUri = uri; }
  CallDialog* GetSessionDialog() const { return mSessionDialog; }
  void SetProfileHandle(int handle);
  int GetSessionId() const { return mSessionId; }
  int GetCallStatus() const { return mCallStatus; }
  CallType GetCallType() const { return mCallType; }

  using EventHandler = bool (CallSession::*)(EventMessage&);

  // ---- Call media: call type, engine choice, audio, video and text channels, dedicated
  // bearers, SDP offer and answer. Scheduler thread only.
  // Call type.
  CallType GetCallTypeFromSdp(resip::SdpContents* sdp);
  // noVideoUpdate: set-up and pull, before a dialog exists; localOnly: a local-only video
  // direction change, which neither starts nor stops video.
  void SetCallType(CallType callType, bool noVideoUpdate, bool localOnly);
  SdpDirectionType GetVideoDirectionFromSdp(resip::SdpContents* sdp);
  // Engine choice.
  AudioInterface* SelectAudioInterface();
  void DoUpdateAudioInterface(const AudioInterfaceData* data);
  // Audio.
  int GetAudioChannel();
  void InitializeAudioSession(AudioInterface* interface);
  int StartAudio(AudioInterface* interface);
  int StopAudio();
  // The audio channel brought in line with the dialog's SDP; false when it could not be
  // restarted, the BYE is out and the session is TERMINATING.
  bool UpdateAudioDirection(bool forceUpdate, int sipEvent);
  void UpdateAudioRcvingMedia();
  void NotifyAudioDirectionChanged();
  std::string GetAudioCodecName(CallDialog* dialog);
  // Video and text.
  int StartVideo(SdpDirectionType direction);
  int StopVideo();
  void InitializeTextSession(AudioInterface* interface);
  int StartText(AudioInterface* interface);
  int StopText();
  void UpdateTextDirection();
  void UpdateTextDirection(SdpDirectionType direction);
  void UpdateTextRcvingMedia();
  // Answered incoming call and the established dialog.
  int StartAllMediaForUAS(CallDialog* dialog);
  void UpdateSessionDialog(CallDialog* dialog, bool keepDialog);
  // Dedicated bearers and QoS.
  void OnDedicatedBearer(DedicatedBearerData* record);
  CallType CheckRttMediaTypeByDbr(DedicatedBearerData* record, CallDialog* dialog, int* state);
  void UpdateQos(CallDialog* dialog, CallType mediaType);
  void UpdateQos(CallDialog* dialog);
  // True when the wait runs (none without a configured wait, none on Wi-Fi where so set).
  bool StartDbrTimer(int delayMs, int mediaType);
  void StartDbrReEstablishTimer(DedicatedBearerData* record, long delayMs, CallType mediaType);
  void CancelDbrTimer(CallType mediaType);
  void HandleDbrTimer(CallType mediaType);
  void HandleDbrReEstablishTimer(DedicatedBearerData* record, CallType mediaType);
  int CheckPreviousDedicatedBearer(CallDialog* dialog);
  // SDP offer and answer.
  int HandleSdpOffer(resip::SdpContents* offer, CallDialog* dialog);
  void HandleSdpAnswer(resip::SdpContents* answer, CallDialog* dialog);
  bool checkIfEarlyMediaChanged(CallDialog* current, CallDialog* next);
  // The event rows served by the call media.
  static void AddMediaEventRows(std::map<int, EventHandler>& table);
  static void AddModifyEventRows(std::map<int, EventHandler>& table);
  static void AddTransferEventRows(std::map<int, EventHandler>& table);
  bool OnDedicatedBearerEvent(EventMessage& message);
  bool OnUpdateAudioInterfaceEvent(EventMessage& message);
  bool OnDbrTimerEvent(EventMessage& message);
  bool OnDbrReEstablishTimerEvent(EventMessage& message);
  // Media peers' addresses in the profile's route table: only a unicast address of the PDN's
  // family enters it, never the P-CSCF's own.
  void AddMediaRoute(const std::string& address);
  void RemoveMediaRoute(const std::string& address);

  // Conference set-up on the conference session, and the focus test of an ordinary call.
  bool OnConfSetupEvent(EventMessage& message);
  int DoMakeConfCall(Request* request, ConfCallSetupData* data);
  bool prepareConferenceInfo(ConfCallSetupData* data);
  static std::string GetConfCallType(int type);
  void OnConfCallEstablished();
  int DoConfSubscribe(int event);
  void resetSubscribeSession();
  bool SetIsMtConfParticipant();
  void OnConfReInviteDone(int mno);
  bool OnConfUpdateEvent(EventMessage& message);
  void DoExtendToConference(Request* request, ConfCallSetupData* data);
  void DoUpdateConfCall(Request* request, ConfCallUpdateSession* data);
  int AddSetupParticipant(const std::string& uri, int sessionId);
  bool mAnonymousParticipantUpdate = false;
  bool mWaitConfReInvite = false;
  // The conference subscription's outcome and its conference-info documents (8000, 8001,
  // 8003), and the participant table kept from them.
  bool OnConfSubscriptionEvent(EventMessage& message);
  void OnSubscribeInfoReceived(const EventMessage& message);
  bool validateSubscrInfo(ConfSubscribeInfo& info);
  void updateConfSubsrInfoPartial(ConfSubscribeInfo& info);
  void OnConfSubscribed(const EventMessage& message);
  void OnConfSubscriptionFailed(const EventMessage& message);
  // A conference NOTIFY in this call's dialog: the subscription held here answers it.
  bool IsConfSubscriptionNotify(const resip::SipMessage& notify);
  // False when the document is discarded without being stored.
  bool updateConfSubsrInfoFull(const ConfSubscribeInfo& info);
  void updateParticipantStatus(const ConfSubscribeInfo& info);
  int updateConfUserList(std::map<std::string, confUser>& users, int userCount);
  int updateConfUser(confUser& stored, confUser& newUser, int userCount);
  void notifyConfSubscribeStatus(const confUser& user, int userCount);
  bool mResubscribeForFull = false;
  // A refused SUBSCRIBE was sent again; the next refusal goes on without the subscription.
  bool mConfSubscribeRetried = false;
  std::string mConfHostUri;
  // Early media on the early dialog, RTP supervision, lip sync, and the host's in-call DTMF,
  // text and PCM requests (each answered once).
  int StartEarlyMedia(SdpDirectionType direction, AudioInterface* interface);
  int StartVideoEarlyMedia(SdpDirectionType direction, int crbtType);
  void DoStartVideoEarlymedia(const EventMessage& event);
  void OnRtpRtcpTimeout(int type);
  void OnRtpRtcpTimeoutClear(int type);
  void OnFirstRtpRxReceived(int type);
  void HandlePlayHoldToneByNetwork(const EventMessage& event);
  void HandleRtcpFrametimeNoti(const EventMessage& event);
  int SyncAudioVideo();
  void DoSendDtmf(const EventMessage& event);
  void DoSendText(const EventMessage& event);
  void DoUpdateLoretPcm(const EventMessage& event);
  // The audio channel made on the engine from one dialog's SDP pair.
  int CreateAudioChannel(const resip::SdpContents& local, const resip::SdpContents& remote,
                         bool offerer, bool xq);
  static void AddEarlyMediaEventRows(std::map<int, EventHandler>& table);
  bool OnStartVideoEarlymediaEvent(EventMessage& message);
  bool OnPlayHoldToneByNetworkEvent(EventMessage& message);
  bool OnRtcpFrametimeEvent(EventMessage& message);
  bool OnLipSyncTimerEvent(EventMessage& message);
  bool OnSendDtmfEvent(EventMessage& message);
  bool OnSendTextEvent(EventMessage& message);
  bool OnUpdateLoretPcmEvent(EventMessage& message);
  // The answer to an in-call media request: success for result 0, else failure (reason 4).
  void AnswerMediaRequest(const EventMessage& event, int result);

  // Conference data (the conference session 20): the participant table, its lookups by
  // status, REFER, leg, session and address, the reports to the host and the Refer-To of the
  // conference REFERs. Ids are looked up, never indexed: no lookup or builder adds a
  // participant, and an id that is not in the table gives the empty result. A text that is
  // no URI gives an empty address, an empty URI or no match.
  int GetParticipantIdFromList(ConfParticipantStatus status);
  int GetSessionIdByStatus(ConfParticipantStatus status);
  int GetParticipantIdFromReferId(int referId);
  // The party of a list conference whose REFER a NOTIFY with this refer id (-1 none) answers.
  int ListReferParticipant(int referId);
  int GetParticipantIdByLegId(int legId);
  void SetParticipantStatus(int id, ConfParticipantStatus status);
  void SetReferId(int id, int referId);
  // Binds a leg id to the first participant of that address still without one; a leg id is
  // bound at most once.
  void UpdateParticipantLegId(const std::string& address, int legId);
  std::string DumpConfParticipants();
  // The dump as every log line shows it: the same layout, each address masked.
  std::string LoggedConfParticipants();
  bool isParticipantPrematerEnded() const { return mPrematureEnded; }

  // The user part of a URI cut at its first ";" (the number of a tel URI).
  std::string GetParticipantAoRFromUri(std::string uri);
  int GetParticipantIdByAor(const std::string& aor);
  std::vector<int> GetParticipantIdListByAor(const std::string& uri);
  // The entity of the stored conference-info user with that endpoint leg id, or matching the
  // address; empty before the first full document.
  std::string GetParticipantUriFromSubscribeInfo(int legId);
  std::string GetParticipantUriFromSubscribeInfo(const std::string& uri);
  int GetParticipantIdBySessionId(int sessionId);
  ConfParticipantStatus GetParticipantStatusFromId(int id);
  static std::string GetConfCallEventType(ConfCallEvent event);
  static std::string GetConfParticipantStatus(ConfParticipantStatus status);

  // One conference report to the host: every participant for status 0, else those in status.
  void NotifyConfCallEvent(ConfCallEvent event, ConfParticipantStatus status);

  // Scheme, user, host and port of a URI.
  std::string GetParticipantUri(std::string uri);
  std::string GetParticipantUriFromList(ConfParticipantStatus status);
  resip::Uri getAdhocConfAddReferTo(int participantId, CallSessionType type);
  resip::Uri generateAdhocListReferTo(CallDialog* dialog, int participantId);
  resip::Uri getAdhocConfRemoveReferTo(int participantId, CallSessionType type);
  resip::Uri generateAdhocMergeRemoveReferTo(CallDialog* dialog, int participantId,
                                             CallSessionType type);
  static bool isTwoToNine(char c);
  static bool isNanp(std::string number);
  static bool isOneNanp(std::string number);

  std::map<int, ConfParticipant> mConfParticipants;
  int mNextParticipantId = 0;
  // 0 when the conference asked for SIP URIs only.
  int mTelUriAllowed = 1;
  bool mReferToByAssertedId = false;
  // Participant id to the P-Asserted-Identity of the incoming call that became it.
  std::map<int, std::string> mParticipantAssertedIds;
  bool mFullInfoReceived = false;
  bool mPrematureEnded = false;

  // Members of the call media.
  // Our first offer, kept at the first usable answer; a copy goes to every new channel.
  std::unique_ptr<resip::SdpContents> mInitialLocalSdp;
  // The text channel's copy of the first offer (the text session only points at it).
  std::unique_ptr<resip::SdpContents> mTextLocalSdp;
  bool mAudioStoppedForSwitch = false;
  int mSavedAudioDir = -1;
  // ---- end of call media

  // Members read and written by the handlers of the call (scheduler thread only).
  std::unique_ptr<EventMessage> mPendingRefreshEvent;
  int mRefreshTimerId = -1;
  int mDbrTimerId[3] = {-1, -1, -1};
  int m18xRingingTimerId = -1;
  int mSession491TimerId = -1;
  int mDbrReEstablishTimerId = -1;
  // At most one place holds a host request at a time: the handler that got it, then one of
  // these four members. A member is cleared in the step that answers it.
  Request* mPendingReq = nullptr;
  int m100TryingTimerId = -1;
  int mECCWaitCancelTimerId = -1;
  int mMtCallSetupTimerId = -1;
  std::string mSessionUri;
  int mIsIncomingCall = 0;
  CallDialog* mDialog = nullptr;
  CallDialog* mSessionDialog = nullptr;
  CallDialog* mEarlyMediaDialog = nullptr;
  std::unique_ptr<resip::SipMessage> mInviteMsg;
  std::unique_ptr<resip::SipMessage> mReferMsg;
  CallSetupData mCallSetupData;
  std::string mOrigSetupNumber;
  Request* mModifyCallTypeReq = nullptr;
  Request* mInfoReq = nullptr;
  Request* mModifyReq = nullptr;
  int mModifyType = 0;
  unsigned char mRcvingMedia = 0;
  bool mIgnoreRtpTimeout = false;
  bool mRtpTimeoutReported = false;
  bool mRtcpTimeoutReported = false;
  std::unique_ptr<DedicatedBearerData> mVoiceDbr;
  std::unique_ptr<DedicatedBearerData> mVideoDbr;
  std::unique_ptr<DedicatedBearerData> mTextDbr;
  CALL_SESSION_STATE mState = IDLE;
  CallType mCallType = static_cast<CallType>(0);
  int mDefaultVideoHeight = 0;
  int mDefaultVideoWidth = 0;
  std::list<CallUacSession*> mUacList;
  std::unique_ptr<CallUasSession> mUas;
  std::list<std::string> mKeptHeaders;
  int mCallStatus = 0;
  int mSessionId;
  AudioSession mAudioSession;
  VideoSession mVideoSession;
  TextSession mTextSession;
  SyncHandler mSyncHandler;
  bool mRemoteVideoCapa = false;
  bool mRemoteMmtelCapa = false;
  std::string mConfText;
  std::string mCallStatusText;
  std::string mAlertInfoText;
  int mConfType = -1;
  int mUpdateConfCmd = -1;
  bool mConfInitDone = false;
  std::string mConfFactoryUri;
  std::string mConfParticipantText;
  std::unique_ptr<CallEndData::Reason> mPendingByeReason;
  std::map<std::string, int> mParticipantUriMap;
  // The P-Asserted-Identity entries of the incoming INVITE, as text.
  std::list<std::string> mInviteHeaders;
  int mReferPending = 0;
  SubscribeSession* mConfSubscribeSession = nullptr;
  bool mSubscInDialog = false;
  bool mEventSubscribe = false;
  bool mConfUnsubscribeNeeded = true;
  bool mConfInfoAnonymized = false;
  ConfSubscribeInfo mConfSubscribeInfo;
  int mResetSubscribeTimerId = -1;
  int mNumberOfDeletedUser = 0;
  int mVoiceNwkBearerId = -1;
  int mRttNwkBearerId = -1;
  int mExtendToConf = 0;
  ConfCallSetupData mConfCallSetupData;
  bool mIsMtConfParticipant = false;
  ConfParticipantAddStatus mParticipantAddToConfStatus = PARTICIPANT_ADD_NOT_INITIATED;
  int mConfReferCount = 0;
  bool mConfUpdated = false;
  bool mReinviteRetransmitted = false;
  std::string mEndReasonText;
  bool mConfSubscribed = false;
  bool mContactRetried = false;
  int mIntervalRedials = 0;
  bool mPlayHoldTone = true;
  std::string mUacInfoText;
  bool mCvoEnabled = true;
  // Response code to (timer id, interval ms), and to the give-up timer id.
  std::map<int, std::pair<int, int>> mRetransTimers;
  std::map<int, int> mRetransMaxTimers;
  bool mEndCallSilent = false;
  bool mRingingReceived = false;
  bool mRtpTimeoutHandled = false;
  bool mAudioInterfaceChanging = false;
  int mNewAudioInterface = -1;
  int mVideoEarlymediaState = 0;
  int mVideoEarlymediaDir = -1;
  bool mTcpResetHandled = false;
  bool mRefreshUpdate = true;
  // The leg whose 200 OK waits for the muted ring-back tone before the call connects; events
  // for the call that arrive meanwhile wait with it.
  bool mConnectPending = false;
  std::list<std::unique_ptr<EventMessage>> mDeferredEvents;
  std::unique_ptr<resip::SipMessage> mConnectResponse;
  // Call-ID and To tag of the 2xx answers from other dialogs that were ended with BYE.
  std::list<std::string> mEndedStrayDialogs;
  // The Record-Route list of the last 200 of the call's INVITE: the BYE's route set when not
  // empty. "1" when the peer marked the call as a video conference.
  BaseDialog::NameAddrs mSavedRoutes;
  std::string mVideoConfIndication;

  // Event dispatch: the handler of each event number the session serves; a number without a
  // row goes to BaseSession::HandleEvent and is reported unhandled.
  static const std::map<int, EventHandler>& GetEventTable();
  bool OnMakeCallEvent(EventMessage& message);
  bool OnRedialEvent(EventMessage& message);
  bool OnDeregisteredEvent(EventMessage& message);
  bool OnTransportResumeEvent(EventMessage& message);
  bool OnCreateInviteBy488Event(EventMessage& message);
  bool OnDelayedByeEvent(EventMessage& message);
  bool OnConnectAfterMuteEvent(EventMessage& message);
  // A received SIP message; whatever the handler does not keep is deleted on return.

 protected:
  // The rows of the dispatch table that are served here.
  bool OnSipEvent(EventMessage& message);
  bool OnAcceptedEvent(EventMessage& message);
  bool OnMediaEvent(EventMessage& message);
  bool OnVideoStateEvent(EventMessage& message);
  bool OnClearVideoSessionsEvent(EventMessage& message);
  bool OnNotifyEvent(EventMessage& message);
  bool OnReleaseTimerEvent(EventMessage& message);
  bool OnRingingTimerEvent(EventMessage& message);
  bool OnIgnoreRtpTimeoutTimerEvent(EventMessage& message);
  bool OnResetSubscribeSessionEvent(EventMessage& message);
  bool OnDelayedInviteRespEvent(EventMessage& message);
  bool OnUasKeptUpdateTimerEvent(EventMessage& message);
  // A host request this session cannot serve (yet) is refused with 7, so its slot comes back.
  bool RefuseRequest(EventMessage& message);
  // Answers and forgets the request a member holds; false when it held none.
  bool AnswerHeld(Request*& held, int code);
  // The delayed message to this session; its identifier, -1 when it was not posted.
  int PostDelayed(int event, int delayMs, Object* payload = nullptr, int arg = 0);
  // Cancels the timer whose identifier the member holds and sets the member to -1.
  void CancelTimer(int& timerId);
  CallManager* GetCallManager();
  // The profile's operator identifier, -1 without a profile.
  int GetMno();

 private:
  // The dialog of the call that an in-dialog request names by its tags, or null.
  CallDialog* DialogOfRequest(const resip::SipMessage& msg);
  // A request whose CSeq is below the last one of its dialog (out of order or late); any other
  // request of a dialog advances the dialog's remote CSeq.
  bool IsStaleInDialogRequest(const resip::SipMessage& msg);
  void AnswerStaleRequest(const resip::SipMessage& msg);
  // In-dialog CSeq numbers are below 2^31 (RFC 3261 8.1.1.5).
  static constexpr uint32_t kCSeqLimit = 0x80000000u;
  void RefuseCSeqOutOfRange(const resip::SipMessage& msg);
  // The methods the legs of a call being set up answer themselves.
  static bool TakenInEarlyDialog(resip::MethodTypes method);
  // The methods the handler of the current state takes.
  bool TakenInState(resip::MethodTypes method) const;
  void AnswerUntakenRequest(resip::SipMessage* request);
  // A request whose To tag is none of the call's dialogs: answered 481.
  bool NamesOtherDialog(const resip::SipMessage& msg);
  void AnswerNoSuchDialog(const resip::SipMessage& msg);
  bool IsStrayInviteSuccess(const resip::SipMessage& msg);
  void EndStrayDialog(const resip::SipMessage& response);
  void AnswerUpdateDuringModify(resip::SipMessage* update);
  void OnByeRequest(resip::SipMessage* bye);
  void OnUacProgress(CallUacSession* uac, resip::SipMessage* msg, SIP_EVENT event);
  void EndAfterCancelledAnswer(CallUacSession* uac, resip::SipMessage* msg);
  void OnUacEstablished(CallUacSession* uac, resip::SipMessage* msg);
  void ConnectSteps(resip::SipMessage* response);
  void OnUacFailed(CallUacSession* uac, resip::SipMessage* msg);
  // The Session-Expires of the INVITE in flight, 0 without one.
  uint32_t OfferedInterval() const;
  void ReleaseAfterFailure(bool retry);
  void ReplayDeferredEvents();
  // A request for this call that arrives while the connect steps wait; true when it waits.
  bool DeferWhileConnecting(EventMessage& message);

  // Steps of the modification handlers.
  std::unique_ptr<CallSetupData> ModifySetupRecord(CallType callType);
  void RefuseModify(Request* request, const char* text);
  bool PostponeOrRefuseModify(Request* request);
  bool ReplyStateValid();
  bool FollowTextChange(CallType oldType);
  void CheckCvo();
  bool OnModifyEvent(EventMessage& message);

  bool mConnectEarlyMark = false;
  char mName[31];
};

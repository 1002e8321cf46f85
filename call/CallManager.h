#pragma once
// Voice and video calls.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/ToneGenerator.h"
#include "platform/android/audio_types.h"
#include "runtime/Registrant.h"
#include "ua/BaseManager.h"
#include "ua/ImsUserProfile.h"

class AudioInterface;
class AudioInterfaceData;
class CallSession;
class DedicatedBearerData;
class DtmfData;
class RrcConnectionData;
class RtcpFrametimeData;
class RtpLossRateData;
class RtpRtcpTimeoutData;
class RtpStatsData;
class TextData;
template <typename T>
class PrimitiveData;
class EventMessage;
class Object;
class PublishSession;
class LocalRingBackToneData;
class Request;
class ZelIms;

class CallManager : public BaseManager {
 public:
  static constexpr int EVENT_MAKE_CALL = 101;
  static constexpr int EVENT_CALL_HOLD = 102;
  static constexpr int EVENT_CALL_RESUME = 103;
  static constexpr int EVENT_CALL_HOLD_DONE = 104;
  static constexpr int EVENT_CALL_RESUME_DONE = 105;
  static constexpr int EVENT_MAKE_CONF_CALL = 106;
  static constexpr int EVENT_ACCEPT_CALL = 109;
  static constexpr int EVENT_END_CALL = 110;
  static constexpr int EVENT_TRANSFER_CALL = 111;
  static constexpr int EVENT_ACCEPT_TRANSFER_CALL = 112;
  static constexpr int EVENT_DEDICATED_BEARER = 113;
  static constexpr int EVENT_REJECT_CALL = 114;
  static constexpr int EVENT_SEND_DTMF = 115;
  static constexpr int EVENT_UPDATE_CONF_CALL = 116;
  // Payload AudioInterfaceData: the voice engine mode for the calls of a handle.
  static constexpr int EVENT_UPDATE_AUDIO_INTERFACE = 117;
  static constexpr int EVENT_MODIFY_CALL_TYPE = 118;
  static constexpr int EVENT_DEREGISTERED = 119;
  static constexpr int EVENT_UPDATE_CALL = 120;
  static constexpr int EVENT_REPLY_MODIFY_CALL_TYPE = 121;
  static constexpr int EVENT_PROGRESS_INCOMING_CALL = 122;
  static constexpr int EVENT_VIDEO_HOLD = 123;
  static constexpr int EVENT_VIDEO_RESUME = 124;
  static constexpr int EVENT_REJECT_MODIFY_CALL_TYPE = 125;
  static constexpr int EVENT_EXTEND_TO_CONFERENCE = 126;
  static constexpr int EVENT_EXTEND_TO_CONF_SUCCESS = 127;
  static constexpr int EVENT_START_CAMERA = 128;
  static constexpr int EVENT_PULLING_CALL = 129;
  static constexpr int EVENT_STOP_CAMERA = 130;
  static constexpr int EVENT_CANCEL_TRANSFER_CALL = 131;
  static constexpr int EVENT_SEND_INFO = 132;
  static constexpr int EVENT_START_LOCAL_RING_BACK_TONE = 133;
  static constexpr int EVENT_STOP_LOCAL_RING_BACK_TONE = 134;
  static constexpr int EVENT_MODIFY_VIDEO_QUALITY = 135;
  static constexpr int EVENT_SEND_TEXT = 136;
  static constexpr int EVENT_START_VIDEO_EARLYMEDIA = 137;
  static constexpr int EVENT_UPDATE_LORET_PCM = 138;
  static constexpr int EVENT_UPDATE_SIM_INFO = 139;
  static constexpr int EVENT_RETRY_SIM_INFO = 140;
  static constexpr int EVENT_RTP_RTCP_TIMEOUT_DROMO = 200;
  static constexpr int EVENT_DTMF_RECEIVE_DROMO = 201;
  static constexpr int EVENT_RTP_STATS_NOTI_DROMO = 202;
  static constexpr int EVENT_RRC_CONNECTION = 204;
  static constexpr int EVENT_RTCP_FRAMETIME_NOTI = 206;
  static constexpr int EVENT_VOLTE_SIM_INFO = 207;
  static constexpr int EVENT_RTP_RTCP_TIMEOUT_KVO = 300;
  static constexpr int EVENT_DTMF_RECEIVE_KVO = 301;
  static constexpr int EVENT_RTP_STATS_NOTI_KVO = 302;
  // The application-processor engine's RTP loss rate; no exported name.
  static constexpr int kEventRtpLossRateKvo = 303;
  static constexpr int EVENT_TEXT_RECEIVE_NURT = 304;
  static constexpr int EVENT_RTP_RTCP_TIMEOUT_NURT = 305;
  static constexpr int EVENT_PUBLISH_DIALOG = 400;
  // Payload PrimitiveData<int>, the profile handle: its dialog publication has ended.
  static constexpr int EVENT_PUBLISH_DIALOG_TERMINATED = 401;

  // Call sessions 7, 8 and 9; 20 is the conference session.
  static constexpr int kFirstSessionId = 7;
  static constexpr int kLastSessionId = 9;
  static constexpr int kConfSessionId = 20;

  explicit CallManager(ZelIms* root);
  ~CallManager() override;

  // The session pool, the engine events and the de-registration event; 0, or -1.
  int Initialize() override;
  // Releases the local tone players.
  int Finalize() override;
  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "CALL-MGR"; }

  // Local tones. The DTMF player lives on the DTMF stream (8) from a call's audio start to its
  // stop; the ring-back player plays the tone the host asks for while a call alerts.
  void InitToneGenerator(audio_stream_type_t stream, int volume);
  void DeinitToneGenerator(audio_stream_type_t stream);
  int DoStartLocalRingBackTone(Request* request);
  // A null request stops the tone without answering.
  int DoStopLocalRingBackTone(Request* request);
  // 1 when a ring-back player exists and was muted, else 0.
  int SetMuteLocalRingBackTone();

  // The handler hears `event` when a call ends; 0, or -1 for a null handler.
  int RegisterForCallEndEvent(Handler* handler, int event);
  void UnRegisterForCallEndEvent(Handler* handler);

  void NotifyForCallEndEvent(Object* object);

  // Sessions.
  CallSession* GetCallSession(int sessionId);
  CallSession* GetConfSession() { return mConfSession; }
  static bool isConfCall(int sessionId) { return sessionId == kConfSessionId; }
  // The next idle call session in turn, given the handle and the number; null when all are busy.
  CallSession* AllocateCallSession(int profileHandle, std::string number);
  PublishSession* AllocatePublishSession(int profileHandle);
  AudioInterface* GetAudioInterface();
  // The generic answer of a host call request: success for code 0 or below, else failure.
  int OnCallRequestDone(Request* request, int profileHandle, int sessionId, int code);
  void OnNotify(ImsData* record);

  // Counts over the pool.
  // Call sessions of the handle that are not idle (-1: every handle), and the conference
  // session when it is not idle.
  int GetActiveCallCount(int handle);
  int GetCallCountByStatus(int status);
  bool isEmergencyCallOngoing();
  bool isEmergencyCallOngoing(int handle);
  bool isNormalCallOngoing(int handle);
  int GetActiveSessionId();
  int GetActiveSessionIdExceptConf();
  // Copies the existing bearers of the other calls into the session's records: voice, and video
  // or text when its call type has them. True when every bearer the call needs was found.
  bool CheckPreviousDedicatedBearer(int sessionId);
  // The last connected call session whose number contains `number`; -1 for none or for an
  // empty number.
  int GetSessionIdByNumber(const std::string& number);
  // 1 when calls are allowed, 0 inside the profile's retry-after period.
  int CheckRetryAfterTime(ImsUserProfile* profile);

  // Incoming calls: event 100 carries a new INVITE, or the MESSAGE with the called party.
  using BaseManager::ProcessSipMessage;
  void ProcessSipMessage(EventMessage& message);
  virtual void ProcessInviteReq(std::unique_ptr<resip::SipMessage> invite);
  virtual void ProcessCdpnReq(std::unique_ptr<resip::SipMessage> message);
  // Korean operators' checks of a new INVITE; false when it was refused (answered here).
  bool isValidSipMsg(resip::SipMessage* msg, ImsUserProfile* profile);
  bool isRequestUriMatchedToUser(resip::SipMessage* msg, ImsUserProfile* profile);
  bool CheckCallWaiting(int handle);
  bool CheckCallWaitingIndicator(int handle, resip::SipMessage* msg, ImsUserProfile::MNO mno);

  // Host call requests; 0 when handed to a session, -1 otherwise (answered here then).
  int DoMakeCall(Request* request);
  int DoAcceptCall(Request* request);
  int DoRejectCall(Request* request);
  int DoProgressIncomingCall(Request* request);
  int DoEndCall(Request* request);
  int DoCallHold(Request* request);
  int DoCallResume(Request* request);
  int DoVideoHold(Request* request);
  int DoStartCamera(Request* request);
  int DoStopCamera(Request* request);
  int DoVideoResume(Request* request);
  int DoMakeConfCall(Request* request);
  int DoUpdateConfCall(Request* request);
  int DoTransferCall(Request* request);
  int DoCancelTransferCall(Request* request);
  int DoPullingCall(Request* request);
  int DoPublishDialog(Request* request);
  // Removes and deletes the dialog publication of the handle; -1 when it has none.
  int OnPublishDialogTerminated(int profileHandle);
  int DoSendDtmf(Request* request);
  int DoSendText(Request* request);
  int DoUpdateLoretPcm(Request* request);
  int DoAcceptTransferCall(Request* request);
  int DoModifyVideoQuality(Request* request);
  int DoModifyCallType(Request* request);
  int DoReplyModifyCallType(Request* request);
  int DoRejectModifyCallType(Request* request);
  int DoUpdateCall(Request* request);
  int DoSendInfo(Request* request);
  int DoStartVideoEarlymedia(Request* request);
  int DoExtendToConference(Request* request);
  // SIM information for the modem engine; answered here.
  int DoUpdateSimInfo(Request* request);
  void DoRetrySimInfo(int phoneId);
  // The modem's SIM-information report (-1 is a failure).
  void OnVoLTESimInfoEvent(int value);
  // The retry of the SIM information, a second later.
  virtual void onSetImsIpcFailed();
  // Engine and bearer reports, the de-registration and the engine change: each to the calls
  // it concerns and, where the host hears of it, into its notification.
  bool HandleEngineEvent(EventMessage& message);
  virtual void OnDedicatedBearerEvent(DedicatedBearerData* record);
  virtual int OnRrcConnectionEvent(RrcConnectionData* record);
  virtual void OnDeregistered(PrimitiveData<int>* data);
  // Moves the calls of the record's handle to its engine mode.
  virtual void DoUpdateAudioInterface(AudioInterfaceData* data);
  virtual void OnRtpRtcpTimeout(RtpRtcpTimeoutData* record, int event);
  virtual void OnDtmfReceive(DtmfData* record);
  virtual void OnTextReceive(TextData* record);
  virtual void OnRtpStatsNotify(RtpStatsData* record);
  virtual void OnRtcpFrametimeNotify(RtcpFrametimeData* record, int arg);
  virtual void OnRtpLossRateNotify(RtpLossRateData* record);
  // The conference session (when not idle) and the call sessions whose audio channel it is.
  std::vector<CallSession*> SessionsOwningChannel(int channel);

 private:
  // Hands the request to the session as `event` (with `arg`); answers fail(failId) when there is
  // no session or the post fails. 0 when handed over.
  int HandOver(Request* request, CallSession* session, int event, int failId, int arg = 0);
  // fail(id): the generic failure answer.
  void Fail(Request* request, int id);
  void InitModemForCall(CallSession* session);

  std::string mAudioEngineName = "DROMO";
  AudioInterface* mDromoInterface;
  AudioInterface* mKvoInterface;
  AudioInterface* mNurtInterface;
  android::ToneGenerator* mDtmfToneGenerator = nullptr;
  android::ToneGenerator* mRingBackToneGenerator = nullptr;
  std::unique_ptr<LocalRingBackToneData> mRingBackToneData;
  std::map<int, CallSession*> mCallSessions;
  CallSession* mConfSession = nullptr;
  Registrant mCallEndRegistrant;
  std::map<int, PublishSession*> mPublishSessions;
  int mNextSessionId = 6;
  int mSimInfoRetryCount = 0;
  bool mSimInfoRetrying = false;
  int mSimPhoneId = 0;
};

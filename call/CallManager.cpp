/*
 * Takes the host's call requests and the media engines' events on one handler and passes them to
 * the session they concern. Initialize must run first: it fills the pool of call sessions, makes
 * the separate conference session and registers for the events. A request goes from HandleEvent to
 * a Do method, which checks its record, picks the session and posts an event carrying the request;
 * once that is queued the session answers, and otherwise the failure is answered here. Ring-back
 * tones, SIM information with its retries and the dialog publications, one session per profile
 * handle, are kept here as well.
 */
#include "call/CallManager.h"

#include <vector>

#include "call/CallSession.h"
#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "media/AudioInterfaceFactory.h"
#include "media/WexInterface.h"
#include "platform/android/AudioSystem.h"
#include "presence/PublishSession.h"
#include "resip/stack/NameAddr.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/CallRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/records/UAProfileData.h"
#include "ua/ImsUserProfile.h"

namespace {
constexpr float kDtmfToneVolume = 85.0f;
// The limit counts failures in a row that lead to another try, with the delay below between tries;
// the next failure after that is reported to the host.
constexpr int kSimInfoRetries = 3;
constexpr int kSimInfoRetryDelayMs = 1000;

// Null both for a missing request and for a record of another type, so callers need a single
// check.
template <typename T>
T* RecordOf(Request* request) {
  return request ? dynamic_cast<T*>(request->GetData()) : nullptr;
}
}  // namespace

// The engines are looked up by name, and the code below tests each pointer before using it. They
// are not deleted with the manager.
CallManager::CallManager(ZelIms* root)
    : BaseManager(root),
      mDromoInterface(AudioInterfaceFactory::GetAudioInterface("DROMO")),
      mKvoInterface(AudioInterfaceFactory::GetAudioInterface("KVO")),
      mNurtInterface(AudioInterfaceFactory::GetAudioInterface("NURT")) {
  // The call sessions' video engine adapter is made here too, with the root: made later, it
  // would be gone at exit while the scheduler thread still runs the sessions.
  WexInterface::GetInstance();
}

CallManager::~CallManager() {
  delete mDtmfToneGenerator;
  mDtmfToneGenerator = nullptr;
  if (mRingBackToneGenerator) mRingBackToneGenerator->stopTone();
  delete mRingBackToneGenerator;
  // A session deleted below with its audio still up stops its tones here again.
  mRingBackToneGenerator = nullptr;
  // Only at process exit. The sessions leave the pool before they go, so that none of them
  // counts the others while it is being deleted.
  std::vector<Handler*> sessions;
  // Call, conference and publication sessions are gathered as plain handlers, so that one loop can
  // take them out of the scheduler and delete them.
  for (auto& entry : mCallSessions) sessions.push_back(entry.second);
  if (mConfSession) sessions.push_back(mConfSession);
  for (auto& entry : mPublishSessions) sessions.push_back(entry.second);
  mCallSessions.clear();
  mConfSession = nullptr;
  mPublishSessions.clear();
  EventScheduler* scheduler = GetEventScheduler();
  for (Handler* session : sessions) {
    // The scheduler must let go of a session before it is deleted, or it would keep a pointer to
    // freed memory.
    if (scheduler) scheduler->RemoveHandler(session);
    delete session;
  }
}

// Can run again: sessions that exist are kept. It returns -1 if the base start or the first
// session's clear event fails.
int CallManager::Initialize() {
  IMS_LOG(2, "%s()", "Initialize");
  if (BaseManager::Initialize() != 0) {
    IMS_LOG(1, "BaseManager::Initialize() failed.");
    return -1;
  }
  EventScheduler* scheduler = GetEventScheduler();
  for (int id = kFirstSessionId; id <= kLastSessionId; ++id) {
    if (mCallSessions.count(id) != 0) continue;  // a second start keeps the pool
    auto* session = new CallSession(id, mRoot);
    mCallSessions[id] = session;
    if (scheduler) scheduler->AddHandler(session);
    // Sent just once, through the first session and only when that session is new. A failure ends
    // the start here, before the conference session is made and any event is registered.
    if (id == kFirstSessionId && SendEventMessage(CreateEventMessage(
                                     session, CallSession::EVENT_CLEAR_VIDEO_SESSIONS)) != 0) {
      IMS_LOG(1, "%s(): clear failed", "Initialize");
      return -1;
    }
  }
  mDtmfToneGenerator = nullptr;
  mRingBackToneGenerator = nullptr;
  mSimInfoRetryCount = 0;
  mSimInfoRetrying = false;
  mSimPhoneId = 0;
  // The conference session is not in the pool map, so each search or count that should include it
  // has to look at it separately.
  if (!mConfSession) {
    mConfSession = new CallSession(kConfSessionId, mRoot);
    if (scheduler) scheduler->AddHandler(mConfSession);
  }
  // The engine events registered here arrive at HandleEvent. The SIM information has a case of its
  // own there; the others fall to the default branch and HandleEngineEvent.
  if (mDromoInterface) {
    mDromoInterface->RegisterForDedicatedBearer(this, EVENT_DEDICATED_BEARER);
    mDromoInterface->RegisterForRrcConnectionEvent(this, EVENT_RRC_CONNECTION);
    mDromoInterface->RegisterForRtpRtcpTimeout(this, EVENT_RTP_RTCP_TIMEOUT_DROMO);
    mDromoInterface->RegisterForDtmfReceive(this, EVENT_DTMF_RECEIVE_DROMO);
    mDromoInterface->RegisterForRtpStatsNoti(this, EVENT_RTP_STATS_NOTI_DROMO);
    mDromoInterface->RegisterForRtcpFrametimeNoti(this, EVENT_RTCP_FRAMETIME_NOTI);
    mDromoInterface->RegisterForVoLTESimInfo(this, EVENT_VOLTE_SIM_INFO);
  }
  if (mKvoInterface) {
    mKvoInterface->RegisterForRtpRtcpTimeout(this, EVENT_RTP_RTCP_TIMEOUT_KVO);
    mKvoInterface->RegisterForDtmfReceive(this, EVENT_DTMF_RECEIVE_KVO);
    mKvoInterface->RegisterForRtpStatsNoti(this, EVENT_RTP_STATS_NOTI_KVO);
    mKvoInterface->RegisterForRtpLossRateNoti(this, kEventRtpLossRateKvo);
  }
  if (mNurtInterface) {
    mNurtInterface->RegisterForTextReceive(this, EVENT_TEXT_RECEIVE_NURT);
    mNurtInterface->RegisterForRtpRtcpTimeout(this, EVENT_RTP_RTCP_TIMEOUT_NURT);
  }
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

// Releases both tone players before the base class finishes. The null request means that stopping
// the ring-back tone answers nobody. The sessions stay until the destructor.
int CallManager::Finalize() {
  DeinitToneGenerator(AUDIO_STREAM_DTMF);
  DoStopLocalRingBackTone(nullptr);
  return BaseManager::Finalize();
}

bool CallManager::HandleEvent(EventMessage& message) {
  const int event = message.GetWhat();
  // Null when the payload is not a request. The Do methods accept that, since reading a record
  // from a null request gives null.
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (event) {
    case 100:
      IMS_LOG(4, "%s: Receive SIP Message from N/W", GetName());
      ProcessSipMessage(message);
      return true;
    case EVENT_MAKE_CALL:
      IMS_LOG(4, "%s: Receive MAKE CALL Event form F/W", GetName());
      DoMakeCall(request);
      return true;
    case EVENT_CALL_HOLD:
      IMS_LOG(4, "%s: Received CALL_HOLD", GetName());
      DoCallHold(request);
      return true;
    case EVENT_CALL_RESUME: DoCallResume(request); return true;
    case EVENT_MAKE_CONF_CALL: DoMakeConfCall(request); return true;
    case EVENT_ACCEPT_CALL: DoAcceptCall(request); return true;
    case EVENT_END_CALL: DoEndCall(request); return true;
    case EVENT_TRANSFER_CALL: DoTransferCall(request); return true;
    case EVENT_ACCEPT_TRANSFER_CALL: DoAcceptTransferCall(request); return true;
    case EVENT_REJECT_CALL: DoRejectCall(request); return true;
    case EVENT_SEND_DTMF: DoSendDtmf(request); return true;
    case EVENT_UPDATE_CONF_CALL: DoUpdateConfCall(request); return true;
    case EVENT_MODIFY_CALL_TYPE: DoModifyCallType(request); return true;
    case EVENT_UPDATE_CALL: DoUpdateCall(request); return true;
    case EVENT_REPLY_MODIFY_CALL_TYPE: DoReplyModifyCallType(request); return true;
    case EVENT_PROGRESS_INCOMING_CALL: DoProgressIncomingCall(request); return true;
    case EVENT_VIDEO_HOLD: DoVideoHold(request); return true;
    case EVENT_VIDEO_RESUME: DoVideoResume(request); return true;
    case EVENT_REJECT_MODIFY_CALL_TYPE: DoRejectModifyCallType(request); return true;
    case EVENT_EXTEND_TO_CONFERENCE: DoExtendToConference(request); return true;
    case EVENT_EXTEND_TO_CONF_SUCCESS:
      IMS_LOG(4, "Received EXTEND TO CONFERENCE SUCCESS");
      return true;
    case EVENT_START_CAMERA: DoStartCamera(request); return true;
    case EVENT_PULLING_CALL: DoPullingCall(request); return true;
    case EVENT_STOP_CAMERA: DoStopCamera(request); return true;
    case EVENT_CANCEL_TRANSFER_CALL: DoCancelTransferCall(request); return true;
    case EVENT_SEND_INFO: DoSendInfo(request); return true;
    case EVENT_START_LOCAL_RING_BACK_TONE: DoStartLocalRingBackTone(request); return true;
    case EVENT_STOP_LOCAL_RING_BACK_TONE: DoStopLocalRingBackTone(request); return true;
    case EVENT_MODIFY_VIDEO_QUALITY: DoModifyVideoQuality(request); return true;
    case EVENT_SEND_TEXT: DoSendText(request); return true;
    case EVENT_START_VIDEO_EARLYMEDIA: DoStartVideoEarlymedia(request); return true;
    case EVENT_UPDATE_LORET_PCM:
      IMS_LOG(4, "%s: Received EVENT_INJECT_PCM", GetName());
      DoUpdateLoretPcm(request);
      return true;
    case EVENT_UPDATE_SIM_INFO: DoUpdateSimInfo(request); return true;
    // The timer's event carries no SIM slot, so the one remembered by the last DoUpdateSimInfo is
    // used.
    case EVENT_RETRY_SIM_INFO: DoRetrySimInfo(mSimPhoneId); return true;
    case EVENT_VOLTE_SIM_INFO:
      IMS_LOG(4, "%s: Received EVENT_VOLTE_SIM_INFO", GetName());
      // A payload of another type is ignored, yet the event counts as handled.
      if (auto* data = dynamic_cast<VoLTESimInfoData*>(message.GetPayload()))
        OnVoLTESimInfoEvent(data->mValue);
      return true;
    case EVENT_PUBLISH_DIALOG: DoPublishDialog(request); return true;
    case EVENT_PUBLISH_DIALOG_TERMINATED:
      if (auto* handle = dynamic_cast<PrimitiveData<int>*>(message.GetPayload()))
        OnPublishDialogTerminated(handle->GetValue());
      return true;
    default:
      // Engine events are tried first; what they do not claim is treated as unknown.
      if (HandleEngineEvent(message)) return true;
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

// Null for an id that is neither the conference's nor in the pool. The Do methods pass that null
// on to HandOver, which turns it into a failure answer.
CallSession* CallManager::GetCallSession(int sessionId) {
  if (sessionId == kConfSessionId) {
    IMS_LOG(4, "%s: found for ConfCall id %d", METHOD_NAME, sessionId);
    return GetConfSession();
  }
  auto it = mCallSessions.find(sessionId);
  return it == mCallSessions.end() ? nullptr : it->second;
}

// Walks the pool in a circle from where the last search stopped, looking at no more than three ids
// per call, so that a session just released is not the first to be taken again. Null means that
// none of those was free.
CallSession* CallManager::AllocateCallSession(int profileHandle, std::string number) {
  for (int tries = 0; tries < 3; ++tries) {
    // At the last id the cursor steps to one before the first, and the increment below then lands
    // on the first id.
    if (mNextSessionId >= kLastSessionId) mNextSessionId = kFirstSessionId - 1;
    ++mNextSessionId;
    auto it = mCallSessions.find(mNextSessionId);
    if (it == mCallSessions.end() || !it->second->IsFree()) continue;
    CallSession* session = it->second;
    // The mark reserves the session before any call runs on it. A caller that then fails to start
    // the call has to clear it, as DoMakeCall and DoPullingCall do, or the session stays reserved.
    session->SetHandedOut(true);
    session->SetProfileHandle(profileHandle);
    session->SetSessionUri(number);
    return session;
  }
  IMS_LOG(1, "%s(): Failed to allocate CallSession(All CallSession Used)", "AllocateCallSession");
  return nullptr;
}

// DROMO is the default: any name other than the two tested here selects it.
AudioInterface* CallManager::GetAudioInterface() {
  if (mAudioEngineName == "KVO") return mKvoInterface;
  if (mAudioEngineName == "NURT") return mNurtInterface;
  return mDromoInterface;
}

// A positive code is reported as result 1 with reason 1, the same pair DoMakeCall uses for
// failure; zero and negative codes give 0 for both. For example, 486 becomes 1 and 1.
int CallManager::OnCallRequestDone(Request* request, int profileHandle, int sessionId, int code) {
  if (!request) return 0;
  CallRespData response(request->GetReqId());
  response.mUaHandle = profileHandle;
  response.mSessionId = sessionId;
  response.mResult = code > 0 ? 1 : 0;
  response.mReason = code > 0 ? 1 : 0;
  if (mRoot) {
    mRoot->OnResponse(request, &response);
  }
  return 0;
}

void CallManager::OnNotify(ImsData* record) { BaseManager::OnNotify(record); }

void CallManager::NotifyForCallEndEvent(Object* object) {
  mCallEndRegistrant.Notify(object, 0);
  if (mDromoInterface) mDromoInterface->SetCSTuneAway(0);
  ImsIpcSignalingInfo(2);
}

// Counts over the pool.

int CallManager::GetActiveCallCount(int handle) {
  int count = 0;
  for (auto& entry : mCallSessions) {
    CallSession* session = entry.second;
    if (session->isSessionIdle()) continue;
    // A handle of -1 takes in the sessions of all profiles; otherwise sessions of other handles
    // are passed over.
    if (handle != -1 && session->GetHandle() != handle) continue;
    ++count;
    if (handle == -1)
      IMS_LOG(2, "%s: handle(%x) ret(%d)", METHOD_NAME, session->GetHandle(), count);
  }
  if (mConfSession && !mConfSession->isSessionIdle()) ++count;
  IMS_LOG(2, "%s: active call count(%d) handle(0x%x)", METHOD_NAME, count, handle);
  return count;
}

int CallManager::GetCallCountByStatus(int status) {
  int count = 0;
  for (auto& entry : mCallSessions)
    if (entry.second->GetCallStatus() == status) ++count;
  // Added on its own because the loop above sees only the pool.
  if (mConfSession && mConfSession->GetCallStatus() == status) ++count;
  IMS_LOG(2, "%s: status %d call count(%d)", METHOD_NAME, status, count);
  return count;
}

namespace {

// The emergency tests: an emergency profile, or an emergency call type over Wi-Fi access.
bool IsEmergencyProfileCall(CallSession* session, ImsUserProfile* profile) {
  // The profile is read without a check, so the caller must have tested it.
  return profile->mIsEmergency || (session->isEmergencyCallSession() &&
                                   profile->mCurPani.find("IEEE-802.11;") != std::string::npos);
}

}  // namespace

bool CallManager::isEmergencyCallOngoing() {
  for (auto& entry : mCallSessions) {
    CallSession* session = entry.second;
    ImsUserProfile* profile = session->GetUserProfile();
    if (!profile || !IsEmergencyProfileCall(session, profile)) continue;
    // This overload asks whether the emergency session is ongoing, while the one with a handle
    // counts any emergency session that is not idle.
    if (!session->isEmergencySessionOnGoing()) continue;
    IMS_LOG(2, "%s(): Emergency Call Detected ", METHOD_NAME);
    return true;
  }
  return false;
}

bool CallManager::isEmergencyCallOngoing(int handle) {
  for (auto& entry : mCallSessions) {
    CallSession* session = entry.second;
    ImsUserProfile* profile = session->GetUserProfile();
    if (!profile || session->isSessionIdle()) continue;
    // The handle is compared only for an emergency profile. An emergency call over Wi-Fi access
    // counts whichever handle is asked about.
    const bool byProfile = profile->mIsEmergency && session->GetHandle() == handle;
    const bool byAccess = session->isEmergencyCallSession() &&
                          profile->mCurPani.find("IEEE-802.11;") != std::string::npos;
    if (byProfile || byAccess) return true;
  }
  return false;
}

bool CallManager::isNormalCallOngoing(int handle) {
  if (mConfSession && !mConfSession->isSessionIdle() && mConfSession->GetHandle() == handle)
    return true;
  for (auto& entry : mCallSessions)
    if (!entry.second->isSessionIdle() && entry.second->GetHandle() == handle) return true;
  return false;
}

// A connected conference wins over single calls. Among the pool the loop does not stop at a match,
// so the last connected session visited is returned, or -1 for none.
int CallManager::GetActiveSessionId() {
  if (mConfSession && mConfSession->GetState() == CONNECTED) return kConfSessionId;
  int id = -1;
  for (auto& entry : mCallSessions)
    if (entry.second->GetState() == CONNECTED) id = entry.first;
  return id;
}

// Unlike GetActiveSessionId this stops at the first match and also accepts a call whose session is
// being refreshed.
int CallManager::GetActiveSessionIdExceptConf() {
  for (auto& entry : mCallSessions) {
    const CALL_SESSION_STATE state = entry.second->GetState();
    if (state == CONNECTED || state == REFRESHING) return entry.first;
  }
  return -1;
}

int CallManager::GetSessionIdByNumber(const std::string& number) {
  // An empty number names no call (it would be found in every one).
  if (number.empty()) return -1;
  // The number may stand anywhere in the session URI: 5678 also finds a call to 12345678. Only
  // connected calls are searched, and the last match wins.
  int id = -1;
  for (auto& entry : mCallSessions) {
    CallSession* session = entry.second;
    if (session->GetState() == CONNECTED &&
        session->GetSessionUri().find(number) != std::string::npos)
      id = entry.first;
  }
  return id;
}

// Returns 1 when a call may go out and 0 while the wait lasts. With a limit of 90000, a call at
// 60000 is held back and one at exactly 90000 passes. No profile means no wait.
int CallManager::CheckRetryAfterTime(ImsUserProfile* profile) {
  if (!profile) return 1;
  const long long now = ElapsedRealTime();
  const long long until = static_cast<long long>(profile->mRetryAfterUntil);
  if (now >= until) return 1;
  IMS_LOG(1, "CallManager %s curERT %lld, retryAfterTime %lld - blocking calls!",
          "CheckRetryAfterTime", now, until);
  return 0;
}

// Host call requests.

void CallManager::Fail(Request* request, int id) {
  // Without a request there is nobody to answer, so internal callers may pass null.
  if (!request || !mRoot) return;
  mRoot->OnResponse(request, static_cast<unsigned int>(id), GeneralRespData::FAILURE,
                    GeneralRespData::REASON_REQUEST_FAILED);
}

// A return of 0 means that the request now belongs to the session, and the caller must not touch
// it or its record again. On -1 the failure has already been answered here. A null session takes
// the failure path, which is how callers refuse a request.
int CallManager::HandOver(Request* request, CallSession* session, int event, int failId, int arg) {
  if (session && SendEventMessage(CreateEventMessage(session, event, request, arg)) == 0) return 0;
  Fail(request, failId);
  return -1;
}

void CallManager::InitModemForCall(CallSession* session) {
  // No session or no profile gives voice engine mode 0 rather than skipping the setup.
  ImsUserProfile* profile = session ? session->GetUserProfile() : nullptr;
  if (mDromoInterface)
    mDromoInterface->Initialize(ImsUserProfile::MNO_DEFAULT,
                                profile ? profile->mVoiceEngineMode : 0);
}

int CallManager::DoMakeCall(Request* request) {
  IMS_LOG(4, "%s", METHOD_NAME);
  auto* data = RecordOf<CallSetupData>(request);
  // The failure answer is prepared up front so that each early return below sends the same one. It
  // is a CallRespData, not the general answer that Fail sends, and its session id is -1 because no
  // call exists.
  CallRespData failure(request ? request->GetReqId() : -1);
  failure.mUaHandle = data ? data->mUaHandle : -1;
  failure.mSessionId = -1;
  failure.mResult = 1;
  failure.mReason = 1;
  if (!data) {
    IMS_LOG(1, "%s(): NULL CallSetupData", METHOD_NAME);
    if (request && mRoot) mRoot->OnResponse(request, &failure);
    return -1;
  }
  // From here on every failure after a successful allocation must also give the session back.
  CallSession* session = AllocateCallSession(data->mUaHandle, data->mDestination);
  if (!session) {
    if (mRoot) mRoot->OnResponse(request, &failure);
    return -1;
  }
  ImsUserProfile* profile = session->GetUserProfile();
  // Read now because the record goes with the request: after the event is queued the session may
  // already have finished with both.
  const bool emergency = CallSession::IsEmergencyCallType(data->mCallType);
  // A network's Retry-After holds back calls the user places, never an emergency call: one
  // 503 must not keep the device from reaching emergency services until it restarts.
  if (profile && !emergency && profile->mMno != 61 && profile->mMno != 33 &&
      !CheckRetryAfterTime(profile)) {
    // Refused: the session stays idle and nothing goes to the network.
    session->SetHandedOut(false);
    if (mRoot) mRoot->OnResponse(request, &failure);
    return -1;
  }
  // Done before the event is posted, so that the engine is set up when the session begins the
  // call.
  InitModemForCall(session);
  if (SendEventMessage(CreateEventMessage(session, CallSession::EVENT_MAKE_CALL, request)) != 0) {
    // The event was not queued, so the request is still owned here: it is answered and the session
    // returns to the pool.
    session->SetHandedOut(false);
    if (mRoot) mRoot->OnResponse(request, &failure);
    return -1;
  }
  // The request belongs to the session now; only what was read before is used.
  if (emergency) RequestForEmergencyReRegistration(session->GetHandle());
  return 0;
}

// A request without its record cannot be handed over: it is answered as a missing session is,
// so that its slot comes back.
#define CALL_RECORD_OR_FAIL(Type, failId, line) \
  auto* data = RecordOf<Type>(request);         \
  if (!data) {                                  \
    IMS_LOG(1, line, METHOD_NAME);              \
    Fail(request, failId);                      \
    return -1;                                  \
  }

int CallManager::DoEndCall(Request* request) {
  // The macro declares data and returns -1 from this method when the record is missing, so data is
  // valid in the lines after it. The other Do methods use it in the same way.
  CALL_RECORD_OR_FAIL(CallEndData, -1, "%s(): NULL CallEndData");
  IMS_LOG(2, "%s(): sessionId %d", METHOD_NAME, data->mSessionId);
  return HandOver(request, GetCallSession(data->mSessionId), CallSession::EVENT_END_CALL,
                  data->mSessionId);
}

int CallManager::DoAcceptCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallAcceptData, -1, "%s(): NULL CallAcceptData");
  IMS_LOG(2, "%s()", METHOD_NAME);
  return HandOver(request, GetCallSession(data->mSessionId), CallSession::EVENT_ACCEPT_CALL,
                  data->mSessionId);
}

int CallManager::DoRejectCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallRejectData, -1, "%s(): NULL CallRejectData");
  IMS_LOG(2, "%s()", METHOD_NAME);
  return HandOver(request, GetCallSession(data->mSessionId), CallSession::EVENT_REJECT_CALL,
                  data->mSessionId);
}

int CallManager::DoProgressIncomingCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallSessionId, -1, "%s(): NULL CallSessionId");
  IMS_LOG(2, "%s()", METHOD_NAME);
  return HandOver(request, GetCallSession(data->mSessionId),
                  CallSession::EVENT_PROGRESS_INCOMING_CALL, data->mSessionId);
}

int CallManager::DoCallHold(Request* request) {
  CALL_RECORD_OR_FAIL(CallHold, -1, "%s(): Invalid Data(callHold)");
  CallSession* session = GetCallSession(data->mSessionId);
  // Only logged here; HandOver sees the null session and sends the failure.
  if (!session) IMS_LOG(1, "%s(): no active call session to hold", METHOD_NAME);
  return HandOver(request, session, CallSession::EVENT_CALL_HOLD, data->mSessionId);
}

int CallManager::DoCallResume(Request* request) {
  CALL_RECORD_OR_FAIL(CallResume, -1, "%s(): NULL CallResume request");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): no active call session to resume", METHOD_NAME);
  return HandOver(request, session, CallSession::EVENT_CALL_RESUME, data->mSessionId);
}

int CallManager::DoVideoHold(Request* request) {
  CALL_RECORD_OR_FAIL(VideoHold, -1, "%s(): Invalid Data(videoHold)");
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) {
    IMS_LOG(1, "%s(): no active call session to video hold", METHOD_NAME);
  } else if (!CallSession::IsVideoCallType(session->GetCallType())) {
    IMS_LOG(1, "%s(): active call session is not video call", METHOD_NAME);
    // A video hold on a call without video is refused like a missing session: the null makes
    // HandOver answer with failure.
    session = nullptr;
  }
  return HandOver(request, session, CallSession::EVENT_VIDEO_HOLD, data->mSessionId);
}

int CallManager::DoVideoResume(Request* request) {
  CALL_RECORD_OR_FAIL(VideoResume, -1, "%s(): NULL VideoResume request");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): no active call session to resume", METHOD_NAME);
  return HandOver(request, session, CallSession::EVENT_VIDEO_RESUME, data->mSessionId);
}

int CallManager::DoStartCamera(Request* request) {
  CALL_RECORD_OR_FAIL(StartCamera, kFirstSessionId, "%s(): Invalid Data(StartCamera)");
  // The default is written into the record itself because the session receives that record with
  // the request. An id of -1 thus reaches the session as kFirstSessionId.
  if (data->mSessionId < 0) data->mSessionId = kFirstSessionId;
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): no active call session to start camera", METHOD_NAME);
  return HandOver(request, session, CallSession::EVENT_START_CAMERA, kFirstSessionId);
}

int CallManager::DoStopCamera(Request* request) {
  CALL_RECORD_OR_FAIL(StopCamera, kFirstSessionId, "%s(): Invalid Data(StopCamera)");
  CallSession* session = GetCallSession(kFirstSessionId);
  if (!session) IMS_LOG(1, "%s(): no active call session to stop camera", METHOD_NAME);
  return HandOver(request, session, CallSession::EVENT_STOP_CAMERA, kFirstSessionId);
}

int CallManager::DoSendDtmf(Request* request) {
  CALL_RECORD_OR_FAIL(CallSendDtmf, -1, "%s(): NULL CallSendDtmf");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): Session %d not found.", METHOD_NAME, data->mSessionId);
  return HandOver(request, session, CallSession::EVENT_SEND_DTMF, data->mSessionId);
}

int CallManager::DoSendText(Request* request) {
  CALL_RECORD_OR_FAIL(CallSendText, -1, "%s(): NULL CallSendText");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): Session %d not found.", METHOD_NAME, data->mSessionId);
  return HandOver(request, session, CallSession::EVENT_SEND_TEXT, data->mSessionId);
}

int CallManager::DoUpdateLoretPcm(Request* request) {
  CALL_RECORD_OR_FAIL(CallUpdateLoretPcm, -1, "%s(): NULL CallUpdateLoretPcm");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): Session %d not found.", METHOD_NAME, data->mSessionId);
  return HandOver(request, session, CallSession::EVENT_UPDATE_LORET_PCM, data->mSessionId);
}

int CallManager::DoSendInfo(Request* request) {
  CALL_RECORD_OR_FAIL(CallSendInfo, -1, "%s(): NULL CallSendInfo");
  IMS_LOG(2, "%s()", METHOD_NAME);
  return HandOver(request, GetCallSession(data->mSessionId), CallSession::EVENT_SEND_INFO,
                  data->mSessionId);
}

int CallManager::DoStartVideoEarlymedia(Request* request) {
  CALL_RECORD_OR_FAIL(CallStartVideoEarlymedia, -1, "%s(): NULL CallStartVideoEarlymedia");
  IMS_LOG(2, "%s()", METHOD_NAME);
  return HandOver(request, GetCallSession(data->mSessionId),
                  CallSession::EVENT_START_VIDEO_EARLYMEDIA, data->mSessionId);
}

// Accepting and cancelling a transfer use the same record type and differ only in the event posted
// to the session.
int CallManager::DoAcceptTransferCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallTransferSessionData, -1, "%s(): NULL AcceptTransferData");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): Session %d not found.", METHOD_NAME, data->mSessionId);
  return HandOver(request, session, CallSession::EVENT_ACCEPT_TRANSFER_CALL, data->mSessionId);
}

int CallManager::DoCancelTransferCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallTransferSessionData, -1, "%s(): NULL CancelTransferData");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) IMS_LOG(1, "%s(): Session %d not found.", METHOD_NAME, data->mSessionId);
  return HandOver(request, session, CallSession::EVENT_CANCEL_TRANSFER_CALL, data->mSessionId);
}

int CallManager::DoModifyVideoQuality(Request* request) {
  CALL_RECORD_OR_FAIL(ModifyVideoQualityData, -1, "%s(): NULL ModifyCallTypeData");
  IMS_LOG(1, "%s: SessionId: %d, OldQual: %d, NewQual: %d, ModifyType: %d", METHOD_NAME,
          data->mSessionId, data->mOldQuality, data->mNewQuality, data->mModifyType);
  return HandOver(request, GetCallSession(data->mSessionId),
                  CallSession::EVENT_MODIFY_VIDEO_QUALITY, data->mSessionId);
}

int CallManager::DoModifyCallType(Request* request) {
  CALL_RECORD_OR_FAIL(ModifyCallTypeData, -1, "%s(): NULL ModifyCallTypeData");
  IMS_LOG(1, "%s: SessionId: %d, OldType: %d, NewType: %d, ModifyType: %d", METHOD_NAME,
          data->mSessionId, data->mOldCallType, data->mNewCallType, data->mModifyType);
  return HandOver(request, GetCallSession(data->mSessionId), CallSession::EVENT_MODIFY_CALL_TYPE,
                  data->mSessionId);
}

int CallManager::DoReplyModifyCallType(Request* request) {
  CALL_RECORD_OR_FAIL(ReplyModifyCallType, -1, "%s(): NULL ReplyModifyCallType");
  IMS_LOG(2, "%s: SessionId: %d, ReqType: %d, CurType: %d, RepType: %d", METHOD_NAME,
          data->mSessionId, data->mReqType, data->mCurType, data->mRepType);
  CallSession* session = GetCallSession(data->mSessionId);
  // A reply makes sense only while the session waits for the user's decision on a change the peer
  // asked for. In another state the session is dropped, and HandOver reports failure.
  if (session && session->GetState() != WAIT_UAS_MODIFY) session = nullptr;
  return HandOver(request, session, CallSession::EVENT_REPLY_MODIFY_CALL_TYPE, data->mSessionId);
}

int CallManager::DoRejectModifyCallType(Request* request) {
  CALL_RECORD_OR_FAIL(RejectModifyCallType, -1, "%s(): NULL RejectModifyCallType");
  IMS_LOG(2, "%s: SessionId: %d, Reason: %d", METHOD_NAME, data->mSessionId, data->mReason);
  CallSession* session = GetCallSession(data->mSessionId);
  // Same rule as for the reply: there must be an open change to refuse.
  if (session && session->GetState() != WAIT_UAS_MODIFY) session = nullptr;
  return HandOver(request, session, CallSession::EVENT_REJECT_MODIFY_CALL_TYPE, data->mSessionId);
}

int CallManager::DoUpdateCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallUpdateData, -1, "%s(): NULL CallUpdateData");
  IMS_LOG(1, "%s: SessionId: %d, action: %d, codec: %d, cause: %d, reasonText: %s", METHOD_NAME,
          data->mSessionId, data->mAction, data->mCodec, data->mCause, data->mReasonText.c_str());
  return HandOver(request, GetCallSession(data->mSessionId), CallSession::EVENT_UPDATE_CALL,
                  data->mSessionId);
}

int CallManager::DoMakeConfCall(Request* request) {
  CALL_RECORD_OR_FAIL(ConfCallSetupData, kConfSessionId, "%s(): NULL confData request");
  IMS_LOG(2, "%s()", METHOD_NAME);
  if (!mConfSession) IMS_LOG(1, "cannot allocate conference call session");
  // Also runs without a conference session, with mode 0; HandOver then answers the request as
  // failed.
  InitModemForCall(mConfSession);
  return HandOver(request, mConfSession, CallSession::EVENT_MAKE_CONF_CALL, kConfSessionId);
}

int CallManager::DoUpdateConfCall(Request* request) {
  CALL_RECORD_OR_FAIL(ConfCallUpdateSession, kConfSessionId, "%s(): NULL confData request");
  IMS_LOG(2, "%s() sessionId: %d", METHOD_NAME, data->mSessionId);
  // Must be tested before the profile is chosen, because the conference session is dereferenced
  // below when the named session does not exist.
  if (!mConfSession) {
    IMS_LOG(1, "no conference call session");
    Fail(request, kConfSessionId);
    return -1;
  }
  CallSession* session = GetCallSession(data->mSessionId);
  ImsUserProfile* profile = session ? session->GetUserProfile() : mConfSession->GetUserProfile();
  // For this mMno the update goes to the conference session whatever session the request names,
  // even one that was not found. A failure is still answered under the requested id.
  if (profile && profile->mMno == 4) {
    IMS_LOG(2, "%s(): request should be sended to conference session in SKT. conf sessionId: %d",
            METHOD_NAME, kConfSessionId);
    session = mConfSession;
  }
  if (!session) IMS_LOG(1, "%s(): no active conference session to update", METHOD_NAME);
  return HandOver(request, session, CallSession::EVENT_UPDATE_CONF_CALL, data->mSessionId);
}

int CallManager::DoExtendToConference(Request* request) {
  CALL_RECORD_OR_FAIL(ConfCallSetupData, kConfSessionId, "%s(): NULL confData request");
  IMS_LOG(2, "%s()", METHOD_NAME);
  // Nothing to extend: no call is listed.
  if (data->mSessionIds.empty()) {
    IMS_LOG(1, "%s(): no session listed", METHOD_NAME);
    Fail(request, kConfSessionId);
    return -1;
  }
  // The first listed call stands for the whole request: its profile selects how the conference is
  // made, and the answers sent here carry its id.
  const int first = data->mSessionIds.front();
  CallSession* session = GetCallSession(first);
  if (!session) {
    IMS_LOG(1, "%s(): no active call session to resume", METHOD_NAME);
    Fail(request, first);
    return -1;
  }
  ImsUserProfile* profile = session->GetUserProfile();
  // For this mMno the conference session sets up a new conference from the request, instead of the
  // first call being extended.
  if (profile && profile->mMno == 4) {
    IMS_LOG(2, "%s(): Create conf session.", METHOD_NAME);
    EventScheduler* scheduler = GetEventScheduler();
    // The conference session must be known to the scheduler to receive the event. The check keeps
    // it from being added twice.
    if (scheduler && mConfSession && !scheduler->HasHandler(mConfSession))
      scheduler->AddHandler(mConfSession);
    if (mDromoInterface)
      mDromoInterface->Initialize(ImsUserProfile::MNO_DEFAULT, profile->mVoiceEngineMode);
    return HandOver(request, mConfSession, CallSession::EVENT_MAKE_CONF_CALL, first);
  }
  return HandOver(request, session, CallSession::EVENT_EXTEND_TO_CONFERENCE, first);
}

int CallManager::DoTransferCall(Request* request) {
  CALL_RECORD_OR_FAIL(CallTransferData, -1, "%s(): NULL CallTransferData");
  IMS_LOG(2, "%s()", METHOD_NAME);
  CallSession* session = GetCallSession(data->mSessionId);
  if (!session) {
    IMS_LOG(1, "%s(): Session %d not found.", METHOD_NAME, data->mSessionId);
    Fail(request, data->mSessionId);
    return -1;
  }
  // Copied out of the parsed address, because that object lives only inside the try block.
  std::string user;
  // Both making the address and reading its URI can throw on malformed text, so the two steps
  // share one handler.
  try {
    resip::NameAddr target(resip::Data(data->mTarget));
    user = std::string(target.uri().user().data(), target.uri().user().size());
  } catch (...) {
    // A target that is not a URI transfers nowhere.
    IMS_LOG(1, "%s(): transfer target is not a URI", METHOD_NAME);
    Fail(request, data->mSessionId);
    return -1;
  }
  // A local number may carry parameters after a semicolon, which would spoil the search for a call
  // by number. For example, 5551234;phone-context=home becomes 5551234, while a number starting
  // with + is left whole.
  if (!user.empty() && user[0] != '+') {
    IMS_LOG(2, "%s() targetAor is local number", METHOD_NAME);
    user = user.substr(0, user.find(';'));
  }
  // Looks for a connected call to the transfer target. An empty user part gives -1 and so leads to
  // the plain transfer.
  const int other = GetSessionIdByNumber(user);
  if (other < 1 || other == data->mSessionId)
    return HandOver(request, session, CallSession::EVENT_TRANSFER_CALL, data->mSessionId);
  // The target is already on another call, so the two are joined: with call 1 transferred to the
  // party of call 2, session 1 gets the event with 2 as its argument.
  return HandOver(request, session, CallSession::EVENT_CONSULTATIVE_TRANSFER_CALL, data->mSessionId,
                  other);
}

// Follows DoMakeCall in reserving a session, checking the wait and setting up the modem, but it
// has no exception to the wait, and its failures are answered under id 0.
int CallManager::DoPullingCall(Request* request) {
  auto* data = RecordOf<CallPullingRequest>(request);
  if (!data) {
    IMS_LOG(1, "%s(): NULL CallPullingData", METHOD_NAME);
    Fail(request, 0);
    return -1;
  }
  CallSession* session = AllocateCallSession(data->mUaHandle, data->mTarget);
  if (!session) {
    Fail(request, 0);
    return -1;
  }
  ImsUserProfile* profile = session->GetUserProfile();
  if (profile && !CheckRetryAfterTime(profile)) {
    session->SetHandedOut(false);
    Fail(request, 0);
    return -1;
  }
  InitModemForCall(session);
  const int handed = HandOver(request, session, CallSession::EVENT_PULLING_CALL, 0);
  // HandOver has already answered the request; what is left is to give the session back.
  if (handed != 0) session->SetHandedOut(false);
  return handed;
}

// There is at most one publication session per profile handle, made at the first request and
// reused after that. The manager owns it until OnPublishDialogTerminated or the destructor deletes
// it.
PublishSession* CallManager::AllocatePublishSession(int profileHandle) {
  IMS_LOG(2, "%s:%s():profileHandle(%d)", GetName(), "AllocatePublishSession", profileHandle);
  auto it = mPublishSessions.find(profileHandle);
  if (it != mPublishSessions.end()) {
    IMS_LOG(2, "%s::%s() existing session found.", GetName(), "AllocatePublishSession");
    return it->second;
  }
  auto* session = new PublishSession(profileHandle, this, mRoot);
  mPublishSessions[profileHandle] = session;
  // The session works on events, so it must be known to the scheduler before the publish request
  // is posted to it.
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->AddHandler(session);
  IMS_LOG(2, "%s:%s(): create new session.", GetName(), "AllocatePublishSession");
  return session;
}

int CallManager::DoPublishDialog(Request* request) {
  IMS_LOG(2, "%s:", METHOD_NAME);
  // The publication reads a CallPublishData; the older record names the handle too, and the
  // session refuses it.
  int handle = -1;
  if (auto* data = RecordOf<CallPublishData>(request)) {
    handle = data->mHandle;
  } else if (auto* older = RecordOf<PublishDialogData>(request)) {
    handle = older->mUaHandle;
  } else {
    IMS_LOG(1, "%s(): NULL PublishDialogData", METHOD_NAME);
    Fail(request, -1);
    return -1;
  }
  PublishSession* session = AllocatePublishSession(handle);
  if (!session) {
    IMS_LOG(2, "%s():%s", METHOD_NAME, "session allocation failed");
    if (mRoot)
      mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                        GeneralRespData::REASON_NOT_AVAILABLE);
    return -1;
  }
  // Once this is queued the session answers the request; only a failed post is answered here.
  if (SendEventMessage(
          CreateEventMessage(session, PublishSession::EVENT_TRY_PUBLISH_DIALOG, request)) != 0) {
    IMS_LOG(2, "%s():%s", METHOD_NAME, "send message failed");
    Fail(request, -1);
    return -1;
  }
  return 0;
}

// Returns -1 when no session has this handle. After a deletion the next publish request for the
// handle makes a new session.
int CallManager::OnPublishDialogTerminated(int profileHandle) {
  IMS_LOG(2, "%s: handle=%d", METHOD_NAME, profileHandle);
  auto it = mPublishSessions.find(profileHandle);
  if (it == mPublishSessions.end()) {
    IMS_LOG(1, "%s:%s%d", METHOD_NAME, "cannot find a session bind to ", profileHandle);
    return -1;
  }
  PublishSession* session = it->second;
  // The map entry goes first and the scheduler's next, so neither still points at the session when
  // it is deleted.
  mPublishSessions.erase(it);
  if (EventScheduler* scheduler = GetEventScheduler()) scheduler->RemoveHandler(session);
  delete session;
  return 0;
}

int CallManager::DoUpdateSimInfo(Request* request) {
  IMS_LOG(2, "%s:%s()", GetName(), "DoUpdateSimInfo");
  auto* data = RecordOf<UpdateSimInfoData>(request);
  if (!data) {
    // No SIM slot named: nothing to send.
    IMS_LOG(1, "%s(): NULL UpdateSimInfoData", METHOD_NAME);
    Fail(request, -1);
    return -1;
  }
  // Stored before the engine is tried, so that a retry after a failure sends the same slot.
  mSimPhoneId = data->mPhoneId;
  const int phoneId = mSimPhoneId;
  if (mDromoInterface && mDromoInterface->InitializeSim() == 0) {
    IMS_LOG(2, "%s: UpdateSimInfo phoneId=%d", GetName(), phoneId);
    // A new request replaces a retry that is under way. Its pending event is removed, or the
    // information would be sent a second time, and the count starts again from zero.
    if (mSimInfoRetrying) {
      IMS_LOG(2, "%s: Retry in progress phoneId=%d", GetName(), phoneId);
      mSimInfoRetrying = false;
      mSimInfoRetryCount = 0;
      RemoveEventMessage(this, EVENT_RETRY_SIM_INFO);
    }
    // The engine's verdict comes later as EVENT_VOLTE_SIM_INFO, so the success answered below only
    // says that the information was passed on.
    mDromoInterface->SendSimInfo(phoneId);
    if (request && mRoot)
      mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::SUCCESS,
                        GeneralRespData::REASON_NONE);
    return 0;
  }
  IMS_LOG(1, "%s: DROMO interface initialization failed!", GetName());
  // Treated like a refusal from the engine, which may start the retries. The host is told of the
  // failure at once and does not wait for them.
  OnVoLTESimInfoEvent(-1);
  if (request && mRoot)
    mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                      GeneralRespData::REASON_NOT_AVAILABLE);
  return -1;
}

// Waits by a delayed event to this same handler, so other requests are served in the meantime.
void CallManager::onSetImsIpcFailed() {
  SendDelayedEventMessage(CreateEventMessage(this, EVENT_RETRY_SIM_INFO), kSimInfoRetryDelayMs);
}

void CallManager::DoRetrySimInfo(int phoneId) {
  IMS_LOG(2, "%s:%s()", GetName(), "DoRetrySimInfo");
  // A cleared flag means that the information was accepted or a new request took over since the
  // timer was set, so a late event does nothing.
  if (!mSimInfoRetrying) return;
  if (mDromoInterface && mDromoInterface->InitializeSim() == 0) {
    IMS_LOG(2, "%s: RetrySimInfo phoneId=%d", GetName(), phoneId);
    mDromoInterface->SendSimInfo(phoneId);
    // Flag and count stay as they are, because the engine's answer decides in OnVoLTESimInfoEvent
    // whether the row of retries ends or goes on.
    return;
  }
  // This failure counts towards the limit too, and sets the next retry while tries remain.
  OnVoLTESimInfoEvent(-1);
  IMS_LOG(1, "%s: DROMO interface initialization failed!", GetName());
}

// Zero means accepted and ends a running retry; any other value is a failure. The engine's answers
// and the failed initializations both come through here, so they share one count.
void CallManager::OnVoLTESimInfoEvent(int value) {
  IMS_LOG(2, "%s():Retry %d Flag:%d ", "OnVoLTESimInfoEvent", mSimInfoRetryCount, mSimInfoRetrying);
  if (value == 0) {
    if (mSimInfoRetrying && mSimInfoRetryCount > 0) {
      mSimInfoRetrying = false;
      mSimInfoRetryCount = 0;
    }
    return;
  }
  // With a limit of 3, the first three failures raise the count to 1, 2 and 3 and each sets a
  // retry. The fourth finds 3, sets none and goes on to the report below.
  if (mSimInfoRetryCount < kSimInfoRetries) {
    mSimInfoRetrying = true;
    ++mSimInfoRetryCount;
    onSetImsIpcFailed();
    return;
  }
  // Cleared before the report, so that a later failure starts a full new row of retries.
  mSimInfoRetrying = false;
  mSimInfoRetryCount = 0;
  VoLTESimInfoNoti record(10026);
  // Carries the value of the last failure, which is -1 where the engine could not be initialized.
  record.mSimInfo = value;
  OnNotify(&record);
}

int CallManager::RegisterForCallEndEvent(Handler* handler, int event) {
  return mCallEndRegistrant.Register(handler, event);
}

void CallManager::UnRegisterForCallEndEvent(Handler* handler) {
  mCallEndRegistrant.Unregister(handler);
}

// Reports nothing back: when the audio service is not ready, both players stay as they were, and
// the caller has to look at the pointer.
void CallManager::InitToneGenerator(audio_stream_type_t stream, int volume) {
  if (android::AudioSystem::checkAudioFlinger() != android::NO_ERROR) {
    IMS_LOG(1, "%s: AudioFlinger was not ready!!", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: Stream Type : %d, Volume : %d", METHOD_NAME, stream, volume);
  if (stream == AUDIO_STREAM_DTMF) {
    // The DTMF player is made once and then reused, at its fixed volume; the volume passed in
    // matters only for ring-back.
    if (!mDtmfToneGenerator)
      mDtmfToneGenerator = new android::ToneGenerator(AUDIO_STREAM_DTMF, kDtmfToneVolume, false);
    return;
  }
  // Stream and volume are given when a ring-back player is made, so a new request replaces the old
  // player, which is stopped first.
  if (mRingBackToneGenerator) {
    mRingBackToneGenerator->stopTone();
    delete mRingBackToneGenerator;
  }
  mRingBackToneGenerator = new android::ToneGenerator(stream, static_cast<float>(volume), false);
}

// Clearing the pointer matters as much as the deletion: the code tests it to know whether a player
// exists. Calling this without a player does nothing.
void CallManager::DeinitToneGenerator(audio_stream_type_t stream) {
  if (stream == AUDIO_STREAM_DTMF) {
    delete mDtmfToneGenerator;
    mDtmfToneGenerator = nullptr;
    return;
  }
  if (mRingBackToneGenerator) {
    mRingBackToneGenerator->stopTone();
    delete mRingBackToneGenerator;
    mRingBackToneGenerator = nullptr;
  }
}

int CallManager::DoStartLocalRingBackTone(Request* request) {
  IMS_LOG(2, "%s()", METHOD_NAME);
  auto* data = request ? dynamic_cast<LocalRingBackToneData*>(request->GetData()) : nullptr;
  if (!data) {
    IMS_LOG(1, "%s: Ring Back Tone Data was empty!", METHOD_NAME);
    if (mRoot && request)
      mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                        GeneralRespData::REASON_REQUEST_FAILED);
    return -1;
  }
  if (mRingBackToneData) {
    IMS_LOG(2, "%s: Already active local ring back tone, stop first", METHOD_NAME);
    // The null request keeps this inner stop from sending an answer, so the current request gets
    // only the one below.
    DoStopLocalRingBackTone(nullptr);
  }
  // A copy is kept because the original belongs to the request. The later stop needs its stream
  // type, and its presence marks a tone as active.
  mRingBackToneData = std::make_unique<LocalRingBackToneData>(data);
  IMS_LOG(2, "%s: Stream Type %d, Volume %d, ToneType %d", METHOD_NAME, data->mStreamType,
          data->mVolume, data->mToneType);
  InitToneGenerator(data->mStreamType, data->mVolume);
  unsigned int sessionId = static_cast<unsigned int>(data->mSessionId);
  // InitToneGenerator returns no result, so the pointer tells whether there is a player to start.
  if (mRingBackToneGenerator) {
    // A duration of -1 lets the tone play until it is stopped.
    mRingBackToneGenerator->startTone(
        static_cast<android::ToneGenerator::tone_type>(data->mToneType), -1);
    if (mRoot)
      mRoot->OnResponse(request, sessionId, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
    return 0;
  }
  IMS_LOG(1, "%s: Tone Generator Initialize fail!", METHOD_NAME);
  if (mRoot)
    mRoot->OnResponse(request, sessionId, GeneralRespData::FAILURE,
                      GeneralRespData::REASON_REQUEST_FAILED);
  return -1;
}

// Stopping with no active tone is not an error: a request with a proper record is answered with
// success either way. A null request stops the tone without an answer.
int CallManager::DoStopLocalRingBackTone(Request* request) {
  IMS_LOG(2, "%s()", METHOD_NAME);
  if (mRingBackToneData) {
    audio_stream_type_t stream = mRingBackToneData->mStreamType;
    IMS_LOG(2, "%s: Stop Local Ring Back Tone Stream(%d)", METHOD_NAME, stream);
    // A tone asked for on the DTMF stream never got a ring-back player of its own; releasing
    // "its" player would take the running call's DTMF player away.
    if (stream != AUDIO_STREAM_DTMF) DeinitToneGenerator(stream);
    mRingBackToneData.reset();
  }
  if (!request || !mRoot) return 0;
  auto* data = dynamic_cast<LocalRingBackToneData*>(request->GetData());
  if (data)
    mRoot->OnResponse(request, static_cast<unsigned int>(data->mSessionId),
                      GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  else  // still answered, so that the request's slot comes back
    mRoot->OnResponse(request, static_cast<unsigned int>(-1), GeneralRespData::FAILURE,
                      GeneralRespData::REASON_REQUEST_FAILED);
  return 0;
}

// Returns 1 when a player was silenced and 0 when there was none. The tone keeps running without
// sound, and the next start makes a player with its own volume.
int CallManager::SetMuteLocalRingBackTone() {
  if (!mRingBackToneGenerator) return 0;
  mRingBackToneGenerator->setVolume(0.0f);
  return 1;
}

/*
 * Routes messaging and file-transfer work between the host, the SIP stack and the session objects.
 * HandleEvent is the way in: a host request is posted to a session found by handle or made for it,
 * and is answered here with a failure when that does not work. Received SIP requests are matched
 * to a kind of session by their SDP and Accept-Contact values, or handled here without one.
 * Sessions sit in tables by handle and in the event scheduler, and have to leave both before they
 * are deleted. The manager also tracks pending revokes, offered sessions that a CANCEL may name,
 * and dedicated bearers.
 */
#include "messaging/IMManager.h"

#include <algorithm>
#include <list>

#include "media/AudioEventData.h"
#include "media/AudioInterface.h"
#include "media/AudioInterfaceFactory.h"
#include "messaging/CpimWrapper.h"
#include "messaging/FTSession.h"
#include "messaging/IMSession.h"
#include "messaging/ImHelper.h"
#include "messaging/ImSessionRecords.h"
#include "messaging/SlmIMSession.h"
#include "msgcreator/HeaderReaders.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "rutil/ParseException.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/RequestPool.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/PresenceRecords.h"
#include "runtime/StringUtil.h"
#include "runtime/siputil/SipUtil.h"
#include "resip/stack/ExtensionHeader.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"
#include "ua/TransactionUserHandler.h"
#include "ua/UserAgentManager.h"
#include "xml/XMLError.h"
#include "xml/XMLReader.h"

namespace {

// Feature numbers asked of the profile before a session is allocated; a registration that lacks
// them gets no session.
constexpr int kFeatureStandaloneMessaging = 10;
constexpr int kFeatureCpmSession = 11;
// File transfer is offered by the CPM file-transfer service, the file-transfer IARI or the
// location-push IARI.
constexpr int kFeatureCpmFileTransfer = 12;
constexpr int kFeatureChatIari = 19;
constexpr int kFeatureFileTransferIari = 21;
constexpr int kFeatureGeoPushIari = 30;

// Results of the manager's own answers.
constexpr int kNotCarriedOut = 3;
// Given for a refused reject, where a refused close or cancel of an IM session gives 3.
constexpr int kRejectRefused = 4;

// An error whose second field stays -1, as it does in the successful ImError{0, -1}.
ImError Failed(int type = kNotCarriedOut) { return ImError{type, -1}; }

// Stands for an absent retry time in answers that take a RetryHdr: -1, because 0 would read as a
// real delay.
RetryHdr NoRetry() {
  RetryHdr retry(nullptr);
  retry.mRetryAfter = -1;
  return retry;
}

WarningHdr NoWarning() { return MakeWarningHdr(-1, "", ""); }

// Gives null for a missing request, a request without data and data of another type, so callers
// need one check for all three.
template <typename T>
T* RecordOf(Request* request) {
  return request ? dynamic_cast<T*>(request->GetData()) : nullptr;
}

std::string ParamText(const resip::NameAddr& value, const resip::ExtensionParameter& param) {
  // Asked first because resip's non-const param() adds a parameter that is missing, which would
  // change the received header.
  if (!value.exists(param)) return std::string();
  return const_cast<resip::NameAddr&>(value).param(param).c_str();
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first since std::equal with three iterators reads as many characters of
  // b as a has. The casts keep bytes above 127 from reaching tolower as negative values, for which
  // it is undefined.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string FromUriText(resip::SipMessage& msg) {
  return msg.header(resip::h_From).uri().toString().c_str();
}

// The answers refusing a request to end or reject a session (the session it named and the
// result) and to accept one (a file transfer's names its session).
auto EndRefused(int result) {
  // A generic lambda, so one refusal serves the different record types that have an mSessionId.
  // Without a record the session is 0: EndRefused(3) then yields CloseSessionResponse(id, 0, 3).
  return [result](int id, auto* data) {
    return CloseSessionResponse(id, data ? data->mSessionId : 0, result);
  };
}
auto AcceptRefused(bool namesSession) {
  // With namesSession false the answer carries session 0 even when the record names one.
  return [namesSession](int id, auto* data) {
    return StartSessionResponse(id, namesSession && data ? data->mSessionId : 0, Failed(), "");
  };
}

}  // namespace

IMManager::IMManager(ZelIms* root) : BaseManager(root) {}

IMManager::~IMManager() = default;

int IMManager::Initialize() {
  // The base comes first; if it fails, no registration for deregistration events is left behind.
  if (BaseManager::Initialize() != 0) return -1;
  RegisterForDeRegiEvent(this, EVENT_DEREGISTERED);
  return 0;
}

// Undoes Initialize in reverse: the registration goes before the base is taken down.
int IMManager::Finalize() {
  UnRegisterForDeRegiEvent(this);
  return BaseManager::Finalize();
}

// Returns true for an event it knows, even if the work behind it failed; failures reach the host
// through the answers, not through this result.
bool IMManager::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "%s: %d", GetName(), message.GetWhat());
  // Null for events whose payload is not a Request, such as SIP messages and bearer reports; those
  // cases cast the payload to their own type.
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case TransactionUserHandler::EVENT_SIP_MESSAGE: ProcessSipMessage(message); return true;
    case EVENT_START_IM_SESSION: DoStartIMSession(request); return true;
    case EVENT_CLOSE_IM_SESSION: DoCloseImSession(request); return true;
    case EVENT_SEND_IM_MSG: DoSendIMMsg(request); return true;
    case EVENT_ACCEPT_IM_SESSION: DoAcceptIMSession(request); return true;
    case EVENT_START_IM_MEDIA:
    case EVENT_START_FT_MEDIA: DoStartMedia(request); return true;
    case EVENT_SEND_NOTI_STATUS: DoSendNotiStatus(request); return true;
    case EVENT_SEND_COMPOSING_STATUS: DoSendComposingStatus(request); return true;
    case EVENT_REJECT_IM_SESSION: DoRejectIMSession(request); return true;
    case EVENT_UPDATE_PARTICIPANTS: DoUpdateParticipants(request); return true;
    case EVENT_SEND_IM_SLM_MSG: DoSendSlmMsg(request); return true;
    case EVENT_SEND_SLM_FILE: DoSendSlmFile(request); return true;
    case EVENT_CANCEL_SLM_SESSION: DoCancelSlmSession(request); return true;
    case EVENT_ACCEPT_SLM_LMM_SESSION: DoAcceptSlmLMMSession(request); return true;
    case EVENT_REJECT_SLM_LMM_SESSION: DoRejectSlmLMMSession(request); return true;
    case EVENT_START_FT_SESSION: DoStartFTSession(request); return true;
    case EVENT_ACCEPT_FT_SESSION: DoAcceptFTSession(request); return true;
    case EVENT_CANCEL_FT_SESSION: DoCancelFTSession(request); return true;
    case EVENT_DEREGISTERED: {
      // The payload is the profile handle, not a session handle. With another payload the event is
      // consumed without effect.
      auto* handle = dynamic_cast<PrimitiveData<int>*>(message.GetPayload());
      if (handle) OnDeregistered(handle->GetValue());
      return true;
    }
    case EVENT_DEDICATED_BEARER:
      OnDedicatedBearer(dynamic_cast<DedicatedBearerData*>(message.GetPayload()));
      return true;
    case EVENT_IM_SESSION_RELEASED:
      OnImSessionReleased(dynamic_cast<BaseIMSession*>(message.GetPayload()));
      return true;
    case EVENT_FT_SESSION_RELEASED:
      OnFtSessionReleased(dynamic_cast<FTSession*>(message.GetPayload()));
      return true;
    // The number tells TrySubscribe which record to expect, 6 for the group list and 7 for the
    // group info, and is passed on to the subscription factory.
    case EVENT_TRY_SUBSCRIPTION_GROUPLIST: TrySubscribe(request, 6); return true;
    case EVENT_TRY_SUBSCRIPTION_GROUPINFO: TrySubscribe(request, 7); return true;
    case EVENT_SUBSCRIPTION_TERMINATED: ProcessTerminatedSubscribeSession(message); return true;
    case EVENT_SEND_MSG_REVOKE_REQUEST: DoSendMsgRevokeRequest(request); return true;
    case EVENT_SET_MORE_INFO_TO_SIP_UA: SetMoreInfoToSipUA(request); return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

// ---- session tables ----

namespace {

// What a refused allocation lacked: the user agent, or the feature its registration would
// have given it.
void LogMissingFeature(const char* method, int profileHandle, bool profileFound,
                       const char* lacks) {
  if (!profileFound) {
    IMS_LOG(1, "%s: no user agent %d", method, profileHandle);
  } else {
    IMS_LOG(1, "%s: user agent %d has %s", method, profileHandle, lacks);
  }
}

}  // namespace

// Puts a new session in both places it must be: the table, where requests find it by handle, and
// the scheduler, which delivers its events. The release methods undo both.
template <typename Session, typename Table>
Session* IMManager::Enlist(const char* method, Table& table, Session* session) {
  table[session->GetSessionHandle()] = session;
  GetEventScheduler()->AddHandler(session);
  IMS_LOG(2, "%s: session - %d, 0x%p", method, session->GetSessionHandle(),
          static_cast<void*>(session));
  return session;
}

IMSession* IMManager::AllocateIMSession(int profileHandle, const std::string& sessionKey,
                                        const std::string& featureParam) {
  ImsUserProfile* profile = GetUserProfile(profileHandle);
  // One of the two features is enough: a profile with 19 but not 11 passes, and one with neither
  // is refused.
  if (profile == nullptr || (!profile->IsSupportFeature(kFeatureCpmSession) &&
                             !profile->IsSupportFeature(kFeatureChatIari))) {
    IMS_LOG(1, "%s: profile not found!", METHOD_NAME);
    LogMissingFeature(METHOD_NAME, profileHandle, profile != nullptr,
                      "neither feature 11 (CPM session) nor 19 (chat): registered with service im "
                      "and feature 19");
    return nullptr;
  }
  // Done here because the profile is known now; once a registration has succeeded, further calls
  // return at once.
  RegisterForDedicatedBearer(profileHandle);
  return Enlist(METHOD_NAME, mImSessions,
                new IMSession(sessionKey, profileHandle, featureParam, this, mRoot));
}

// These sessions share mImSessions with the chat sessions, so FindIMSession finds both kinds and
// returns their common base.
SlmIMSession* IMManager::AllocateSlmSession(int profileHandle, const std::string&) {
  ImsUserProfile* profile = GetUserProfile(profileHandle);
  if (profile == nullptr || !profile->IsSupportFeature(kFeatureStandaloneMessaging)) {
    IMS_LOG(1, "%s: profile not found!", METHOD_NAME);
    LogMissingFeature(METHOD_NAME, profileHandle, profile != nullptr,
                      "no feature 10 (standalone messaging): registered with service slm and "
                      "feature 10");
    return nullptr;
  }
  RegisterForDedicatedBearer(profileHandle);
  return Enlist(METHOD_NAME, mImSessions, new SlmIMSession(profileHandle, this, mRoot));
}

// The pointer stays the table's: callers post to the session but do not delete it.
BaseIMSession* IMManager::FindIMSession(int sessionHandle) const {
  auto it = mImSessions.find(sessionHandle);
  return it == mImSessions.end() ? nullptr : it->second;
}

FTSession* IMManager::AllocateFTSession(int profileHandle, const std::string& sessionKey) {
  ImsUserProfile* profile = GetUserProfile(profileHandle);
  if (profile == nullptr) {
    IMS_LOG(1, "%s: profile not found!", METHOD_NAME);
    return nullptr;
  }
  RegisterForDedicatedBearer(profileHandle);
  // One of the three features is enough, so a profile with just the location push (30) can still
  // get a file-transfer session.
  if (!profile->IsSupportFeature(kFeatureCpmFileTransfer) &&
      !profile->IsSupportFeature(kFeatureFileTransferIari) &&
      !profile->IsSupportFeature(kFeatureGeoPushIari)) {
    IMS_LOG(1, "%s: profile not support FT", METHOD_NAME);
    LogMissingFeature(METHOD_NAME, profileHandle, true,
                      "none of features 12 (CPM file transfer), 21 (file transfer) and 30 "
                      "(location push): registered with service ft and feature 21");
    return nullptr;
  }
  return Enlist(METHOD_NAME, mFtSessions, new FTSession(sessionKey, profileHandle, this, mRoot));
}

FTSession* IMManager::FindFTSession(int sessionHandle) const {
  auto it = mFtSessions.find(sessionHandle);
  return it == mFtSessions.end() ? nullptr : it->second;
}

// Tells the sessions of one profile that its registration is gone. They are not removed here: a
// session closes on the event and reports back with its release event, which empties the tables.
int IMManager::OnDeregistered(int profileHandle) {
  IMS_LOG(2, "%s: %d", METHOD_NAME, profileHandle);
  const std::string method = METHOD_NAME;
  // Over a copy: a session may report its release while a table is walked.
  auto tell = [&](const auto table) {
    for (const auto& entry : table) {
      IMS_LOG(2, "%s: session - 0x%p", method.c_str(), static_cast<void*>(entry.second));
      // GetHandle is compared with the profile handle, whereas the table is keyed by the session
      // handle.
      if (entry.second->GetHandle() == profileHandle)
        SendEventMessage(CreateEventMessage(entry.second, EVENT_DEREGISTERED));
    }
  };
  tell(mImSessions);
  tell(mFtSessions);
  // An answer to a revoke that arrives after this matches no entry, so ProcessMessageResponse
  // returns -1 without a notification.
  mRevokes.clear();
  return 0;
}

// Searches by value, because the map is keyed by Call-ID and From tag while the caller knows the
// session handle.
void IMManager::ForgetOffered(int sessionHandle) {
  for (auto it = mOfferedSessions.begin(); it != mOfferedSessions.end();) {
    // erase returns the next valid position; stepping on from the erased iterator would be
    // undefined.
    it = it->second == sessionHandle ? mOfferedSessions.erase(it) : std::next(it);
  }
}

// Takes a session that has ended out of the table, the offered map and the scheduler, and leaves
// its deletion to the event message.
void IMManager::OnImSessionReleased(BaseIMSession* session) {
  if (session == nullptr) return;
  // The event message holds the session's last reference and deletes it.
  auto it = mImSessions.find(session->GetSessionHandle());
  // The pointer is compared as well as the handle, so a repeated report, or one from a session
  // that no longer holds this entry, changes nothing.
  if (it == mImSessions.end() || it->second != session) return;
  mImSessions.erase(it);
  ForgetOffered(session->GetSessionHandle());
  IMS_LOG(2, "%s: removing session - %d, 0x%p", METHOD_NAME, session->GetSessionHandle(),
          static_cast<void*>(session));
  GetEventScheduler()->RemoveHandler(session);
}

void IMManager::OnFtSessionReleased(FTSession* session) {
  if (session == nullptr) return;
  // erase returns the number of entries removed; 0 means the session has left already, and the
  // rest is skipped.
  if (mFtSessions.erase(session->GetSessionHandle()) == 0) return;
  ForgetOffered(session->GetSessionHandle());
  IMS_LOG(2, "%s: removing session - %d, 0x%p", METHOD_NAME, session->GetSessionHandle(),
          static_cast<void*>(session));
  GetEventScheduler()->RemoveHandler(session);
}

// For a session whose first event could not be posted. No release event will follow for it, so it
// is deleted here, after the table and the scheduler have let go of the pointer. Offered sessions
// do not come this way, so mOfferedSessions needs no change.
void IMManager::ReleaseUnstarted(BaseIMSession* session) {
  if (session == nullptr) return;
  mImSessions.erase(session->GetSessionHandle());
  GetEventScheduler()->RemoveHandler(session);
  delete session;
}

// The same for the file-transfer table; the pointer type selects the overload. Null is accepted
// here too.
void IMManager::ReleaseUnstarted(FTSession* session) {
  if (session == nullptr) return;
  mFtSessions.erase(session->GetSessionHandle());
  GetEventScheduler()->RemoveHandler(session);
  delete session;
}

// ---- host requests ----

bool IMManager::Forward(Handler* session, int what, Request* request) {
  // True means the session has the request and the caller must not answer it. On false the request
  // is still the caller's to answer; a null session counts as a failed post.
  if (session && SendEventMessage(CreateEventMessage(session, what, request, 0, false)) == 0)
    return true;
  IMS_LOG(1, "%s: send message failed!", GetName());
  return false;
}

// The common path for requests that name an existing session. The find pointer selects the table
// and the refusal builds the type of answer the host expects. If handle 7 is not in the table, a
// close request is answered with CloseSessionResponse(id, 7, 3) and the result is -1; if it is,
// the request goes to the session and the result is 0.
template <typename Record, typename Session, typename Refusal>
int IMManager::ForwardToSession(const char* method, Request* request, int what,
                                Session* (IMManager::*find)(int) const, Refusal refusal) {
  IMS_LOG(2, "%s: ", method);
  auto* data = RecordOf<Record>(request);
  // No record means no handle to look up; both cases meet in the null session and are refused
  // alike.
  Session* session = data ? (this->*find)(data->mSessionId) : nullptr;
  if (session == nullptr) IMS_LOG(1, "%s: no session found!", method);
  if (session && Forward(session, what, request)) return 0;
  // Without a request there is no id to answer to.
  if (request == nullptr) return -1;
  auto response = refusal(request->GetReqId(), data);
  OnResponse(request, &response);
  return -1;
}

// Like ForwardToSession, but for a session allocated for this very request. The caller passes null
// when the allocation was refused, and gets the refusal answered here.
template <typename Session, typename Refusal>
int IMManager::ForwardToNewSession(const char* method, Request* request, int what, Session* session,
                                   Refusal refusal) {
  if (session == nullptr) {
    IMS_LOG(1, "%s: session allocation failed!", method);
  } else if (Forward(session, what, request)) {
    return 0;
  } else {
    // The session has no other use than this request, so it leaves the tables before the host
    // hears of the failure.
    ReleaseUnstarted(session);
  }
  if (request == nullptr) return -1;
  auto response = refusal(request->GetReqId());
  OnResponse(request, &response);
  return -1;
}

int IMManager::DoStartIMSession(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<ImStartSessionData>(request);
  // The key goes into the session and, on failure, back to the host in the answer. It is empty
  // when the record has no mParam.
  const std::string key = data && data->mParam ? data->mParam->mSessionKey : std::string();
  IMSession* session = data ? AllocateIMSession(data->mUaHandle, key, "") : nullptr;
  return ForwardToNewSession(METHOD_NAME, request, EVENT_START_IM_SESSION, session,
                             [&](int id) { return StartSessionResponse(id, 0, Failed(), key); });
}

int IMManager::DoCloseImSession(Request* request) {
  return ForwardToSession<RequestCloseImSession>(METHOD_NAME, request, EVENT_CLOSE_IM_SESSION,
                                                 &IMManager::FindIMSession,
                                                 EndRefused(kNotCarriedOut));
}

// The refusal carries session 0; the file-transfer accept returns the handle that the host named.
int IMManager::DoAcceptIMSession(Request* request) {
  return ForwardToSession<RequestAcceptImSession>(METHOD_NAME, request, EVENT_ACCEPT_IM_SESSION,
                                                  &IMManager::FindIMSession, AcceptRefused(false));
}

// Written out instead of using ForwardToSession because its refusal also names the message, and a
// request without a record is logged as invalid before any lookup.
int IMManager::DoSendIMMsg(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSendImMessage>(request);
  if (data == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    if (request == nullptr) return -1;
    ResponseSendImMessage response(request->GetReqId(), 0, "", Failed());
    OnResponse(request, &response);
    return -1;
  }
  BaseIMSession* session = FindIMSession(data->mSessionId);
  if (session == nullptr)
    IMS_LOG(1, "%s: no session found! session handle = %d", METHOD_NAME, data->mSessionId);
  if (session && Forward(session, EVENT_SEND_IM_MSG, request)) return 0;
  // The message id is echoed so that the host can tell which message failed; a record without a
  // message gives an empty id.
  ResponseSendImMessage response(request->GetReqId(), data->mSessionId,
                                 data->mMessage ? data->mMessage->mMessageId : "", Failed());
  OnResponse(request, &response);
  return -1;
}

// A missing session is no failure here: the notification then goes out in a SIP MESSAGE of its
// own. The host is refused when the record is missing or when a session exists but cannot be
// reached.
int IMManager::DoSendNotiStatus(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSendImNotiStatus>(request);
  if (data == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    if (request == nullptr) return -1;
    ResponseSendImMessage response(request->GetReqId(), -1, "", Failed());
    OnResponse(request, &response);
    return -1;
  }
  BaseIMSession* session = FindIMSession(data->mSessionId);
  if (session == nullptr) {
    IMS_LOG(2, "%s: no session found %d", METHOD_NAME, data->mSessionId);
    return SendImdnMessage(request);
  }
  if (Forward(session, EVENT_SEND_NOTI_STATUS, request)) return 0;
  ResponseSendImMessage response(request->GetReqId(), -1, data->mMessageId, Failed());
  OnResponse(request, &response);
  return -1;
}

// Unlike DoSendNotiStatus this has no way around a missing session: composing status is refused
// without one.
int IMManager::DoSendComposingStatus(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSendImComposingStatus>(request);
  BaseIMSession* session = nullptr;
  if (data == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
  } else {
    session = FindIMSession(data->mSessionId);
    if (session == nullptr) IMS_LOG(2, "%s: no session found %d", METHOD_NAME, data->mSessionId);
  }
  if (session && Forward(session, EVENT_SEND_COMPOSING_STATUS, request)) return 0;
  if (request == nullptr) return -1;
  ResponseSendImMessage response(request->GetReqId(), -1, "", Failed());
  OnResponse(request, &response);
  return -1;
}

// Uses the same record as a close but another event and another refusal result, 4 instead of 3.
int IMManager::DoRejectIMSession(Request* request) {
  return ForwardToSession<RequestCloseImSession>(METHOD_NAME, request, EVENT_REJECT_IM_SESSION,
                                                 &IMManager::FindIMSession,
                                                 EndRefused(kRejectRefused));
}

int IMManager::DoUpdateParticipants(Request* request) {
  return ForwardToSession<RequestUpdateParticipants>(
      METHOD_NAME, request, EVENT_UPDATE_PARTICIPANTS, &IMManager::FindIMSession,
      [](int id, RequestUpdateParticipants* data) {
        // The text of the request comes back in the refusal, or is empty when there was no record.
        return UpdateParticipantsResponse(id, data ? data->mSessionId : 0, Failed(),
                                          data ? data->mText : "");
      });
}

// Mirrors DoStartIMSession with the file-transfer table; a profile without a file-transfer feature
// ends in the same failure answer, with session 0 and the key.
int IMManager::DoStartFTSession(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<FtStartSessionData>(request);
  const std::string key = data && data->mParam ? data->mParam->mSessionKey : std::string();
  FTSession* session = data ? AllocateFTSession(data->mUaHandle, key) : nullptr;
  return ForwardToNewSession(METHOD_NAME, request, EVENT_START_FT_SESSION, session,
                             [&](int id) { return StartSessionResponse(id, 0, Failed(), key); });
}

// AcceptRefused(true) puts the requested session handle into the refusal.
int IMManager::DoAcceptFTSession(Request* request) {
  return ForwardToSession<FtAcceptSessionData>(METHOD_NAME, request, EVENT_ACCEPT_FT_SESSION,
                                               &IMManager::FindFTSession, AcceptRefused(true));
}

// Refuses with the result that BaseFtState gives, so the host sees the same answer whether the
// session is unknown or just cannot be cancelled now.
int IMManager::DoCancelFTSession(Request* request) {
  return ForwardToSession<FtCancelSessionData>(METHOD_NAME, request, EVENT_CANCEL_FT_SESSION,
                                               &IMManager::FindFTSession,
                                               EndRefused(CloseSessionResponse::REFUSED));
}

// Allocates a new session for each message, so there is no handle to look up and a failed post
// discards the session.
int IMManager::DoSendSlmMsg(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSendImSlmMessage>(request);
  SlmIMSession* session = data ? AllocateSlmSession(data->mUaHandle, "") : nullptr;
  return ForwardToNewSession(METHOD_NAME, request, EVENT_SEND_IM_SLM_MSG, session, [&](int id) {
    return SendImSlmMessageResponse(id, data ? data->mMessage.mMessageId : "", Failed(), NoRetry(),
                                    NoWarning());
  });
}

// Needs two kinds of feature: file transfer (12 or 21) is checked here and standalone messaging
// (10) in AllocateSlmSession. A profile with 21 but not 10 passes the first check and still gets
// no session. The location-push feature (30) does not count here, although AllocateFTSession
// accepts it.
int IMManager::DoSendSlmFile(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSlmSendFile>(request);
  ImsUserProfile* profile = data ? GetUserProfile(data->mUaHandle) : nullptr;
  SlmIMSession* session = nullptr;
  if (data && profile == nullptr) {
    IMS_LOG(1, "%s: profile not found!", METHOD_NAME);
  } else if (profile && !profile->IsSupportFeature(kFeatureCpmFileTransfer) &&
             !profile->IsSupportFeature(kFeatureFileTransferIari)) {
    IMS_LOG(1, "%s: profile not support FT, So FtSLM not allowed!", METHOD_NAME);
  } else if (data) {
    session = AllocateSlmSession(data->mUaHandle, "");
    if (session == nullptr) IMS_LOG(1, "%s: session allocation failed!", METHOD_NAME);
  }
  if (session && Forward(session, EVENT_SEND_SLM_FILE, request)) return 0;
  // Reached with null when no session was made and with a session when the post failed;
  // ReleaseUnstarted handles both.
  ReleaseUnstarted(session);
  if (request == nullptr) return -1;
  ResponseSlmSendFile response(request->GetReqId(), data ? data->mMessageId : "", Failed(), 0,
                               NoRetry(), NoWarning());
  OnResponse(request, &response);
  return -1;
}

// Looked up with FindIMSession, since AllocateSlmSession enters its sessions in mImSessions. The
// reject and the cancel below depend on the same table.
int IMManager::DoAcceptSlmLMMSession(Request* request) {
  return ForwardToSession<RequestAcceptSlmLMMSession>(
      METHOD_NAME, request, EVENT_ACCEPT_SLM_LMM_SESSION, &IMManager::FindIMSession,
      AcceptRefused(false));
}

int IMManager::DoRejectSlmLMMSession(Request* request) {
  return ForwardToSession<RequestCloseImSession>(METHOD_NAME, request, EVENT_REJECT_SLM_LMM_SESSION,
                                                 &IMManager::FindIMSession,
                                                 EndRefused(kRejectRefused));
}

int IMManager::DoCancelSlmSession(Request* request) {
  return ForwardToSession<RequestCloseImSession>(METHOD_NAME, request, EVENT_CANCEL_SLM_SESSION,
                                                 &IMManager::FindIMSession,
                                                 EndRefused(kNotCarriedOut));
}

// Starts nothing for either media event; what remains is the failure answer, given while the pool
// still counts the request as in use.
int IMManager::DoStartMedia(Request* request) {
  IMS_LOG(1, "%s: Deprecated!", METHOD_NAME);
  // Answered, so that the host's transaction and the pool slot do not stay behind.
  if (request && mRoot && mRoot->GetRequestPool() && mRoot->GetRequestPool()->IsInUse(request)) {
    StartSessionResponse response(request->GetReqId(), 0, Failed(), "");
    OnResponse(request, &response);
  }
  return -1;
}

void IMManager::SetMoreInfoToSipUA(Request* request) {
  auto* data = RecordOf<RequestSetMoreInfoToSipUA>(request);
  const std::string text = data ? data->mText : std::string();
  IMS_LOG(2, "%s:%s() - %s", GetName(), "SetMoreInfoToSipUA", text.c_str());
  // A record with an empty text clears the stored value, whereas a request without a record leaves
  // it as it was and is answered with a failure.
  if (data) mMoreInfoToSipUA = text;
  if (request == nullptr) return;
  GeneralRespData response(request->GetReqId(), -1,
                           data ? GeneralRespData::SUCCESS : GeneralRespData::FAILURE,
                           data ? GeneralRespData::REASON_NONE
                                : GeneralRespData::REASON_REQUEST_FAILED);
  OnResponse(request, &response);
}

// Finds or makes the subscription session and posts the request to it. The target is mKey for type
// 6 and the group URI for type 7; another type, or a record that does not match the type, leaves
// the session null and leads to the failure answer.
int IMManager::TrySubscribe(Request* request, int type) {
  IMS_LOG(2, "%s:%s()", GetName(), "TrySubscribe");
  Handler* session = nullptr;
  if (type == 6) {
    if (auto* data = RecordOf<GroupListSubscribeData>(request))
      session = AllocateSubscribeSession(data->mHandle, data->mKey, type);
  } else if (type == 7) {
    if (auto* data = RecordOf<GroupInfoSubscribeData>(request))
      session = AllocateSubscribeSession(data->mHandle, data->mGroupUri, type);
  }
  if (session) {
    // Subscription sessions are started with the event that also starts an IM session. If the post
    // fails the session stays in mSubscriptions, and the next request for the same key finds it
    // there.
    if (SendEventMessage(CreateEventMessage(session, EVENT_START_IM_SESSION, request, 0, false)) == 0)
      return 0;
    IMS_LOG(2, "%s:%s():%s", GetName(), "TrySubscribe", "send message failed");
  } else {
    IMS_LOG(2, "%s:%s():%s", GetName(), "TrySubscribe", "session allocation failed");
  }
  // Answered in every case, so that the host's transaction ends.
  if (request && mRoot && mRoot->GetRequestPool() && mRoot->GetRequestPool()->IsInUse(request)) {
    GeneralRespData response(request->GetReqId(), -1, GeneralRespData::FAILURE,
                             GeneralRespData::REASON_NOT_AVAILABLE);
    OnResponse(request, &response);
  }
  return -1;
}

// Keeps one session for a handle and target: a second request with handle 3 and the same target
// gets the first one's session. The type matters when a session is made, not in the lookup.
Handler* IMManager::AllocateSubscribeSession(int handle, const std::string& target, int type) {
  IMS_LOG(2, "%s:%s()", GetName(), "AllocateSubscribeSession");
  const auto key = std::make_pair(handle, target);
  auto it = mSubscriptions.find(key);
  if (it != mSubscriptions.end()) {
    IMS_LOG(2, "%s::%s() existing session found.", GetName(), "AllocateSubscribeSession");
    return it->second;
  }
  // Without a factory no new subscription can be made, and TrySubscribe answers
  // REASON_NOT_AVAILABLE.
  if (!mSubscriptionFactory) return nullptr;
  IMS_LOG(2, "%s:%s(): create new session.", GetName(), "AllocateSubscribeSession");
  Handler* session = mSubscriptionFactory(handle, target, type, this);
  if (session == nullptr) return nullptr;
  // Entered in the table and the scheduler, as Enlist does for the other sessions;
  // ProcessTerminatedSubscribeSession takes it out of both.
  mSubscriptions[key] = session;
  GetEventScheduler()->AddHandler(session);
  return session;
}

// Ends a subscription by its key, the handle and target pair under which AllocateSubscribeSession
// stored it.
int IMManager::ProcessTerminatedSubscribeSession(EventMessage& message) {
  auto* key = dynamic_cast<PairData<int, std::string>*>(message.GetPayload());
  // A payload of another type and an unknown key both end up as end(), so a repeated report
  // returns -1 without touching anything.
  auto it = key ? mSubscriptions.find(key->GetValue()) : mSubscriptions.end();
  if (it == mSubscriptions.end()) {
    IMS_LOG(2, "%s:%s():%s", GetName(), "ProcessTerminatedSubscribeSession",
            "unable to find the session to release");
    return -1;
  }
  Handler* session = it->second;
  mSubscriptions.erase(it);
  GetEventScheduler()->RemoveHandler(session);
  IMS_LOG(2, "%s:%s():%s", GetName(), "ProcessTerminatedSubscribeSession",
          "the session is released");
  // Deleted here, not by an event message as IM sessions are, and last, when neither the table nor
  // the scheduler points to it.
  delete session;
  return 0;
}

// Sends a revoke as a MESSAGE of its own, without a session. The host hears twice: this answer
// says whether the request went out, and a later notification from ProcessMessageResponse gives
// the peer's result.
int IMManager::DoSendMsgRevokeRequest(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSendMsgRevokeRequest>(request);
  if (data == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    if (request == nullptr) return -1;
    SendMessageRevokeInternalResponse response(request->GetReqId(), "", Failed());
    OnResponse(request, &response);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile(data->mUaHandle);
  resip::SipMessage revoke;
  if (profile == nullptr || profile->mIMMsgCreator == nullptr) {
    IMS_LOG(1, "%s: No profile found.", METHOD_NAME);
  } else if (profile->mIMMsgCreator->MakeMessage(&revoke, data) != 0) {
    IMS_LOG(1, "%s: revoke MESSAGE not made", METHOD_NAME);
  } else {
    // Stored before sending, so that the answer finds its entry by transaction id however soon it
    // comes.
    mRevokes[revoke.getTransactionId().c_str()] = data->mMessageId;
    SendSipToNW(revoke);
    SendMessageRevokeInternalResponse response(request->GetReqId(), data->mMessageId,
                                               ImError{0, -1});
    OnResponse(request, &response);
    return 0;
  }
  SendMessageRevokeInternalResponse response(request->GetReqId(), data->mMessageId, Failed());
  OnResponse(request, &response);
  return -1;
}

// Sends a delivery or display notification outside a session, in a CPIM body. Success means that
// the MESSAGE was built and handed on; its SIP answer is not awaited, and ProcessMessageResponse
// passes over it because it has no entry in mRevokes.
int IMManager::SendImdnMessage(Request* request) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  auto* data = RecordOf<RequestSendImNotiStatus>(request);
  if (data == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    if (request == nullptr) return -1;
    ResponseSendImMessage response(request->GetReqId(), -1, "", Failed());
    OnResponse(request, &response);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile(data->mUaHandle);
  if (profile == nullptr || profile->mIMMsgCreator == nullptr) {
    IMS_LOG(1, "%s: No profile found.", METHOD_NAME);
    ResponseSendImMessage response(request->GetReqId(), -1, data->mMessageId, Failed());
    OnResponse(request, &response);
    return -1;
  }
  std::string from = ImHelper::ANONYMOUS_URI;
  std::string to = ImHelper::ANONYMOUS_URI;
  // Real addresses are used for service type 0 or a closing session. With type 1 and mClosing
  // false, both sides of the CPIM stay anonymous.
  if (data->mServiceType == 0 || data->mClosing) {
    // Without a sender in the request, the profile's own mImpu is used.
    from = data->mSenderUri.empty() ? profile->mImpu : data->mSenderUri;
    if (static_cast<int>(profile->mMno) == 2) resiputils::AddCpimFromIdentity(from, profile->mInstanceId);
    to = data->mRemoteUri;
  }
  CpimWrapper cpim(data, from, to);
  // A body that cannot be encoded becomes null and joins the failure of MakeMessage below, so both
  // get the same answer.
  std::unique_ptr<resip::CpimContents> body = cpim.IsEncodable() ? cpim.GetCpimContents() : nullptr;
  resip::SipMessage message;
  if (!body || profile->mIMMsgCreator->MakeMessage(&message, data, body.get()) != 0) {
    IMS_LOG(1, "%s: notification MESSAGE not made", METHOD_NAME);
    ResponseSendImMessage response(request->GetReqId(), -1, data->mMessageId, Failed());
    OnResponse(request, &response);
    return -1;
  }
  SendSipToNW(message);
  ResponseSendImMessage response(request->GetReqId(), -1, data->mMessageId, ImError{0, -1});
  OnResponse(request, &response);
  return 0;
}

// ---- received SIP messages ----

ImsUserProfile* IMManager::ProfileOfSource(resip::SipMessage& msg) {
  // The registration is picked by the source the message came from, not by its To or Request-URI.
  // Callers have to handle null, which also stands for a missing root or user agent manager.
  if (mRoot == nullptr || mRoot->GetUserAgentManager() == nullptr) return nullptr;
  return mRoot->GetUserAgentManager()->GetUserProfile(msg.getSource(), "");
}

// Entry for SIP messages that reach the manager. Answers go to the revoke table; INVITE, MESSAGE
// and CANCEL go to their own routing, and other methods are logged and left. The message is passed
// by unique_ptr, so whoever takes it on owns it.
int IMManager::ProcessSipMessage(EventMessage& message) {
  // Taken out of the event, so that the message can move on into a session's event and outlive
  // this one.
  std::unique_ptr<Object> payload = message.TakeOwnedPayload();
  std::unique_ptr<resip::SipMessage> msg = TransactionUserHandler::MoveSipMessage(payload);
  if (!msg) return -1;
  // resip parses headers when they are first read, so a malformed one can throw from deep inside
  // the routing; it is caught here and ends this message alone.
  try {
    // Answers leave before the header check, which exists for routing requests and could end in a
    // 400, and a SIP answer must not itself be answered.
    if (msg->isResponse()) return ProcessMessageResponse(std::move(msg));
    // What the routing of a new request reads: one that does not parse refuses it. The
    // sessions' set-up reads the other headers each on its own.
    const std::string unreadable =
        resiputils::UnreadableHeaders(*msg, resip::h_ContentType, resip::h_AcceptContacts);
    if (!unreadable.empty()) {
      IMS_LOG(1, "%s: request refused, unreadable %s", METHOD_NAME, unreadable.c_str());
      ImsUserProfile* profile = ProfileOfSource(*msg);
      resip::SipMessage refused;
      // An ACK is left out because SIP allows no response to it. The 400 ends the peer's
      // transaction, which would otherwise repeat the request over UDP.
      if (msg->method() != resip::ACK && profile && profile->MakeResponse(refused, *msg, 400, "") == 0)
        SendSipToNW(refused);
      return -1;
    }
    if (msg->method() == resip::INVITE) return ProcessInviteReq(std::move(msg));
    if (msg->method() == resip::MESSAGE) return ProcessMessageReq(std::move(msg));
    if (msg->method() == resip::CANCEL) return ProcessCancelReq(std::move(msg));
    IMS_LOG(2, "%s: SIP request %s, ignored", METHOD_NAME,
            resip::getMethodName(msg->method()).c_str());
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: message unreadable: %s", METHOD_NAME, e.what());
  }
  return -1;
}

// Tells whether an INVITE offers a file: its message medium needs a file-transfer-id and a
// file-selector, and a name in the selector has to be quoted. With false the caller picks a chat
// or standalone session instead.
bool IMManager::IsFtMsrpMsg(resip::SipMessage& invite) {
  try {
    auto* sdp = dynamic_cast<resip::SdpContents*>(
        ImHelper::GetContents(&invite, "application", "sdp"));
    if (sdp == nullptr) {
      IMS_LOG(2, "%s: no SDP found in incoming INVITE!", METHOD_NAME);
      return false;
    }
    const auto& medium = ImHelper::GetMedia(*sdp, "message");
    if (ImHelper::GetAttributes(medium, "file-transfer-id").empty()) {
      IMS_LOG(2, "%s: no file transfer id found!", METHOD_NAME);
      return false;
    }
    const std::vector<std::string> selectors = ImHelper::GetAttributes(medium, "file-selector");
    if (selectors.empty()) {
      IMS_LOG(2, "%s: no file selector found!", METHOD_NAME);
      return false;
    }
    const std::string& selector = selectors.front();
    const size_t name = selector.find("name:");
    // A selector may describe the file without a name, by type or size for instance, and that is
    // accepted.
    if (name == std::string::npos) return true;
    // 5 is the length of "name:". In name:"a.jpg" the name starts at 0, so the opening quote must
    // be at 5, and the closing one is searched from 6. An unquoted name:a.jpg is refused.
    const size_t open = name + 5;
    if (open < selector.size() && selector[open] == '"' &&
        selector.find('"', open + 1) != std::string::npos)
      return true;
    IMS_LOG(2, "%s: invalid filename!", METHOD_NAME);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: body unreadable: %s", METHOD_NAME, e.what());
  }
  return false;
}

bool IMManager::IsEnrichedCallService(const resip::NameAddr& value) {
  // The string is allocated once and not destroyed, so it stays usable even while other static
  // objects are taken down at exit.
  static const std::string& kEnrichedCalling =
      *new std::string("urn%3Aurn-7%3A3gpp-service.ims.icsi.gsma");
  if (!value.exists(IMMsgCreator::p_ICSI_TAG)) return false;
  // The colons are compared in their escaped form, %3A, as they appear in the tag value; the plain
  // URN would not match.
  return ParamText(value, IMMsgCreator::p_ICSI_TAG).find(kEnrichedCalling) != std::string::npos;
}

// Chooses the kind of session for a new INVITE from its Accept-Contact values and its SDP,
// remembers it for a later CANCEL and posts the INVITE to it. Whatever yields no session is
// answered with 503, except that without a profile nothing can be sent.
int IMManager::ProcessInviteReq(std::unique_ptr<resip::SipMessage> invite) {
  ImsUserProfile* profile = ProfileOfSource(*invite);
  if (profile == nullptr) {
    IMS_LOG(2, "%s: profile is nullptr!", METHOD_NAME);
    return 0;
  }
  IMS_LOG(2, "%s: profile id = %d", METHOD_NAME, profile->mHandle);
  const int handle = profile->mHandle;
  Handler* session = nullptr;
  resip::SdpContents* sdp = nullptr;
  try {
    // A body that is missing, unreadable or of another type leaves sdp null, which skips the
    // matching and leads to the 503.
    sdp = dynamic_cast<resip::SdpContents*>(
        ImHelper::GetContents(invite.get(), "application", "sdp"));
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: body unreadable: %s", METHOD_NAME, e.what());
  }
  if (sdp && invite->exists(resip::h_AcceptContacts)) {
    const auto& medium = ImHelper::GetMedia(*sdp, "message");
    const std::vector<std::string> acceptTypes = ImHelper::GetAttributes(medium, "accept-types");
    const bool cpim = std::any_of(acceptTypes.begin(), acceptTypes.end(), [](const std::string& t) {
      return t.find("message/cpim") != std::string::npos;
    });
    const bool sendOnly = SdpUtil::GetMediaDirection(medium) == 1;
    // The values are tried in order and the first one that matches decides.
    for (const resip::NameAddr& value : invite->header(resip::h_AcceptContacts)) {
      const std::string icsi = ParamText(value, IMMsgCreator::p_ICSI_TAG);
      // Looks for the text anywhere in the tag, so a tag that lists several services still
      // matches. The order of the tests below therefore matters when more than one would fit.
      auto has = [&](const std::string& text) { return icsi.find(text) != std::string::npos; };
      if ((has(IMMsgCreator::CPM_CHAT_PCENT_ICSI) && cpim) ||
          value.exists(IMMsgCreator::p_SIMPLE_IM_TAG)) {
        // A chat tag alone does not make it a chat: if the SDP describes a file, the INVITE
        // becomes a file transfer.
        session = IsFtMsrpMsg(*invite) ? static_cast<Handler*>(AllocateFTSession(handle, ""))
                                       : AllocateIMSession(handle, "", "");
      } else if (has(IMMsgCreator::CPM_FT_PCENT_ICSI)) {
        session = AllocateFTSession(handle, "");
      } else if (has(IMMsgCreator::SLM_LMM_PCENT_ICSI)) {
        session = AllocateSlmSession(handle, "");
      } else if (IsEnrichedCallService(value)) {
        // The session is given the whole tag value as a quoted feature parameter, because an
        // enriched call service is told apart by it.
        session = AllocateIMSession(handle, "", "+g.3gpp.icsi-ref=\"" + icsi + "\"");
      } else if (has(IMMsgCreator::CPM_CHAT_DEFERRED_PCENT_ICSI)) {
        // Deferred messages use one tag for three cases: a file goes to a file-transfer session, a
        // send-only medium to a standalone session, and anything else to a chat session.
        if (IsFtMsrpMsg(*invite)) {
          session = AllocateFTSession(handle, "");
        } else if (sendOnly) {
          session = AllocateSlmSession(handle, "");
        } else {
          session = AllocateIMSession(handle, "", "");
        }
      } else {
        // Skips the break below, so the next Accept-Contact value gets its turn.
        continue;
      }
      // Leaves the loop even when the allocation returned null: a service that matched but is not
      // supported ends in 503, and later values are not tried.
      break;
    }
  }
  if (session) {
    const resip::NameAddr& from = invite->header(resip::h_From);
    auto* offered = dynamic_cast<BaseIMSession*>(session);
    // A CANCEL carries the Call-ID and From tag of its INVITE (RFC 3261 section 9.1), so this pair
    // leads from it to the session. It has to be stored before the INVITE is moved into the event
    // below.
    if (offered && from.exists(resip::p_tag)) {
      mOfferedSessions[{invite->header(resip::h_CallID).value().c_str(),
                        from.param(resip::p_tag).c_str()}] = offered->GetSessionHandle();
    }
    SendEventMessage(CreateEventMessageUptr(
        session, TransactionUserHandler::EVENT_SIP_MESSAGE,
        std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(invite))));
    return 0;
  }
  // Reached without SDP, without Accept-Contact, with no matching service and after a refused
  // allocation.
  resip::SipMessage response;
  if (profile->mIMMsgCreator &&
      profile->mIMMsgCreator->MakeImInviteResponse(&response, nullptr, invite.get(), 503, "",
                                                   NoWarning(), nullptr) == 0) {
    SendSipToNW(response);
  }
  return 0;
}

// Passes a CANCEL on to the session its INVITE was given to, or answers 481 when there is none.
int IMManager::ProcessCancelReq(std::unique_ptr<resip::SipMessage> cancel) {
  const resip::NameAddr& from = cancel->header(resip::h_From);
  BaseIMSession* session = nullptr;
  if (from.exists(resip::p_tag)) {
    // ForgetOffered drops the entry when the session is released, so a CANCEL arriving after that
    // finds nothing and gets the 481.
    auto it = mOfferedSessions.find(
        {cancel->header(resip::h_CallID).value().c_str(), from.param(resip::p_tag).c_str()});
    if (it != mOfferedSessions.end()) {
      // The map holds just the handle, so both tables are asked, the IM sessions first.
      session = FindIMSession(it->second);
      if (session == nullptr) session = FindFTSession(it->second);
    }
  }
  if (session) {
    // Posted after the INVITE: the session has its dialog when it reads this.
    SendEventMessage(CreateEventMessageUptr(
        session, TransactionUserHandler::EVENT_SIP_MESSAGE,
        std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(cancel))));
    return 0;
  }
  IMS_LOG(1, "%s: no session for the CANCEL", METHOD_NAME);
  ImsUserProfile* profile = ProfileOfSource(*cancel);
  resip::SipMessage response;
  if (profile &&
      profile->MakeResponse(response, *cancel, 481, "Call/Transaction Does Not Exist") == 0)
    SendSipToNW(response);
  return 0;
}

// Sorts a MESSAGE outside a session into three kinds: notifications in CPIM and revoke results are
// passed to the host and answered here, while standalone messages get a new session. The rest is
// answered with 415.
int IMManager::ProcessMessageReq(std::unique_ptr<resip::SipMessage> message) {
  ImsUserProfile* profile = ProfileOfSource(*message);
  if (profile == nullptr) {
    IMS_LOG(2, "%s: profile is nullptr!", METHOD_NAME);
    return 0;
  }
  std::string type;
  std::string subtype;
  if (message->exists(resip::h_ContentType)) {
    type = message->header(resip::h_ContentType).type().c_str();
    subtype = message->header(resip::h_ContentType).subType().c_str();
  }
  IMS_LOG(2, "%s: id = %s, content type = %s/%s", METHOD_NAME, GetName(), type.c_str(),
          subtype.c_str());
  const std::string associatedTo =
      resiputils::GetExtensionHeader(*message, resip::ExtensionHeader("P-Associated-To")).c_str();
  if (EqualsNoCase(type, "message") && EqualsNoCase(subtype, "cpim")) {
    // A MESSAGE without a body gives empty data, not a null pointer, so the wrapper still has
    // something to read.
    const resip::Data body = message->getContents() ? message->getContents()->getBodyData()
                                                    : resip::Data();
    CpimWrapper cpim(body);
    // CPIM of another disposition is an ordinary message: it leaves this block and goes on to the
    // Accept-Contact check below.
    if (cpim.Header("Content-Disposition") == "notification") {
      const std::string sender = FromUriText(*message);
      IMS_LOG(2, "%s: Sender: %s", METHOD_NAME, sender.c_str());
      try {
        // One body can hold several records, and the host gets a notification for each, with -1 as
        // no session is involved. The decoding finishes before the loop starts, so a parse error
        // there means none are reported.
        for (const ImdnData& imdn : cpim.DecodeImdnPayload()) {
          NotifyImNotificationReceived notify(-1, sender, imdn, associatedTo);
          OnNotify(&notify);
        }
      } catch (const resip::ParseException& e) {
        IMS_LOG(1, "%s: imdn parse failed! %s", METHOD_NAME, e.what());
      }
      // Sent even if the decoding failed, since the same unreadable body would just come again.
      SendMessageResp(*message, 200);
      return 0;
    }
  } else if (EqualsNoCase(type, "application") && EqualsNoCase(subtype, "vnd.gsma.rcsrevoke+xml")) {
    const std::string sender = FromUriText(*message);
    IMS_LOG(2, "%s: Sender: %s", METHOD_NAME, sender.c_str());
    try {
      const resip::Data body = message->getContents() ? message->getContents()->getBodyData()
                                                      : resip::Data();
      std::string messageId;
      // Stays false unless the document says otherwise, so an unreadable document reaches the host
      // as a failed revoke with an empty message id.
      bool success = false;
      try {
        XMLReader reader(std::string(body.data(), body.size()));
        std::list<XMLNode> roots;
        if (reader.getRootNodes(roots) != 0 && !roots.empty()) {
          const XMLNode& root = roots.front();
          auto id = root.children.find("Message-ID");
          // Children are grouped by name, and the first element of a name counts. A Message-ID of
          // 42 with the result success becomes "42" and true; another result text gives false.
          if (id != root.children.end() && !id->second.empty()) messageId = id->second.front().value;
          auto result = root.children.find("result");
          success = result != root.children.end() && !result->second.empty() &&
                    result->second.front().value == "success";
        }
      } catch (const XMLError& e) {
        IMS_LOG(1, "%s: revoke document unreadable: %s", METHOD_NAME, e.what());
      }
      NotifyMessageRevokeResponseReceived notify(sender, messageId, success, associatedTo);
      OnNotify(&notify);
    } catch (const resip::ParseException& e) {
      IMS_LOG(1, "%s: revoke response parse failed! %s", METHOD_NAME, e.what());
    }
    SendMessageResp(*message, 200);
    return 0;
  }
  if (message->exists(resip::h_AcceptContacts) && !message->header(resip::h_AcceptContacts).empty()) {
    // Just the first Accept-Contact value is read here, whereas the INVITE routing goes through
    // the list.
    const resip::NameAddr& value = message->header(resip::h_AcceptContacts).front();
    const std::string iari = ParamText(value, IMMsgCreator::p_IARI_TAG);
    const std::string icsi = ParamText(value, IMMsgCreator::p_ICSI_TAG);
    IMS_LOG(2, "%s: iari_tag=%s", METHOD_NAME, iari.c_str());
    // The whole tag has to match, ignoring case; ProcessInviteReq looks for the text inside the
    // tag instead.
    if (EqualsNoCase(icsi, IMMsgCreator::SLM_PAGER_PCENT_ICSI) ||
        EqualsNoCase(icsi, IMMsgCreator::CPM_CHAT_DEFERRED_PCENT_ICSI) ||
        EqualsNoCase(iari, IMMsgCreator::CLOUD_FILE_IARI) ||
        EqualsNoCase(iari, IMMsgCreator::VEMOTICON_IARI) ||
        EqualsNoCase(iari, IMMsgCreator::CARD_MSG_IARI)) {
      IMS_LOG(2, "%s: isci_tag=%s", METHOD_NAME, icsi.c_str());
      SlmIMSession* session = AllocateSlmSession(profile->mHandle, "");
      if (session == nullptr) {
        // The profile lacks standalone messaging, so the peer is told that the service is
        // unavailable instead of waiting for an answer.
        SendMessageResp(*message, 503);
        return 0;
      }
      // The message moves to the session together with the duty to answer it; nothing more is sent
      // from here.
      SendEventMessage(CreateEventMessageUptr(
          session, TransactionUserHandler::EVENT_SIP_MESSAGE,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(message))));
      return 0;
    }
  }
  IMS_LOG(1, "%s: Ignore unsupported message!", METHOD_NAME);
  // Answered, as the MESSAGE router answers types nobody takes; unanswered it would come
  // again until the peer's transaction gives up.
  SendUnsupportedMessageResp(*message);
  return 0;
}

// The answer is built by the message creator of the profile that the request came in on. Without
// one it is logged and no answer goes out.
void IMManager::SendMessageResp(resip::SipMessage& message, int code) {
  ImsUserProfile* profile = ProfileOfSource(message);
  if (profile == nullptr || profile->mIMMsgCreator == nullptr) {
    IMS_LOG(1, "%s: No matching ImsUserProfile.", METHOD_NAME);
    return;
  }
  resip::SipMessage response;
  if (profile->mIMMsgCreator->MakeMessageResponse(&response, &message, code) == 0)
    SendSipToNW(response);
}

void IMManager::SendUnsupportedMessageResp(resip::SipMessage& message) {
  ImsUserProfile* profile = ProfileOfSource(message);
  if (profile == nullptr || profile->mIMMsgCreator == nullptr) {
    IMS_LOG(1, "%s: No matching ImsUserProfile.", METHOD_NAME);
    return;
  }
  resip::SipMessage response;
  if (profile->mIMMsgCreator->MakeMessageResponse(&response, &message, 415) != 0) return;
  // A 415 lists the types that would have been accepted, so the peer can choose one of them.
  for (const resip::Mime& type : OutOfTransManager::SupportedMessageTypes())
    response.header(resip::h_Accepts).push_back(type);
  SendSipToNW(response);
}

// Matches answers to revokes sent by DoSendMsgRevokeRequest and tells the host the outcome.
// Answers to other requests have no entry and return -1.
int IMManager::ProcessMessageResponse(std::unique_ptr<resip::SipMessage> response) {
  const int code = response->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: Method=%s, code=%d", METHOD_NAME,
          resip::getMethodName(response->header(resip::h_CSeq).method()).c_str(), code);
  auto it = mRevokes.find(response->getTransactionId().c_str());
  if (it == mRevokes.end()) return -1;
  // A provisional response says nothing of the outcome: the final one settles the entry.
  if (code < 200) return 0;
  // A 200 gives type 0 and another final code gives 5, so a 404 becomes ImError{5, -1}. The
  // notification is built before the erase, which invalidates the iterator.
  NotifySendMessageRevokeResponse notify(it->second, ImError{code == 200 ? 0 : 5, -1});
  mRevokes.erase(it);
  OnNotify(&notify);
  return 0;
}

namespace {

// Set once the modem engine reports its bearers to the manager; never cleared.
bool sBearerRegistered = false;

}  // namespace

// Asks the modem side to report bearers to this manager. The flag is shared by the whole process,
// so the first success covers the profiles that follow.
void IMManager::RegisterForDedicatedBearer(int profileHandle) {
  if (sBearerRegistered) return;
  ImsUserProfile* profile = GetUserProfile(profileHandle);
  // Profiles without precondition support do not start the registration, but a later one with
  // support still can.
  if (profile == nullptr || !profile->IsPreConditionSupport()) {
    IMS_LOG(2, "%s: No dedicated bearer", METHOD_NAME);
    return;
  }
  AudioInterface* dromo = AudioInterfaceFactory::GetAudioInterface("DROMO");
  if (dromo == nullptr || dromo->Initialize(static_cast<ImsUserProfile::MNO>(0), 0) != 0) {
    // Tried again with the next allocation.
    IMS_LOG(1, "%s: DROMO interface initialization failed!", METHOD_NAME);
    return;
  }
  // The flag is set on success alone, so a failed registration is tried again with a later
  // allocation.
  if (dromo->RegisterForDedicatedBearer(this, EVENT_DEDICATED_BEARER) == 0) sBearerRegistered = true;
}

// Accepts QCI 6, 7 and 8; 5 and 9 lie just outside, and such bearers do not enter the list.
bool IMManager::IsMsrpBearer(const DedicatedBearerData& bearer) {
  return bearer.mQci >= 6 && bearer.mQci <= 8;
}

// Keeps the list that IsDedicatedBearerEnabled reads: an active bearer is added, and one that is
// no longer active is removed.
void IMManager::OnDedicatedBearer(DedicatedBearerData* bearer) {
  IMS_LOG(2, "%s: %s", METHOD_NAME, GetName());
  if (bearer == nullptr) return;
  bearer->Dump();
  if (!IsMsrpBearer(*bearer)) return;
  if (bearer->IsActive()) {
    DedicatedBearer entry;
    entry.mPdn = bearer->mPdnType;
    entry.mState = bearer->mState;
    entry.mBearerId = bearer->mBearerId;
    for (const DedicatedBearerData::FilterRecord& filter : bearer->mFilters)
      entry.mPortRanges.emplace_back(filter.mRemotePortStart, filter.mRemotePortEnd);
    // The newest entry goes to the front and is checked first. A second report for an active
    // bearer adds another entry instead of changing the old one.
    mDedicatedBearers.insert(mDedicatedBearers.begin(), entry);
    return;
  }
  // Removes all entries with this PDN and bearer id, which also clears those left by repeated
  // reports. An unknown bearer changes nothing.
  mDedicatedBearers.erase(
      std::remove_if(mDedicatedBearers.begin(), mDedicatedBearers.end(),
                     [&](const DedicatedBearer& b) {
                       return b.mPdn == bearer->mPdnType && b.mBearerId == bearer->mBearerId;
                     }),
      mDedicatedBearers.end());
}

// Tells whether MSRP traffic to a port may go ahead. True also means that no dedicated bearer is
// required; false means that one is required and none in the list fits yet.
bool IMManager::IsDedicatedBearerEnabled(ImsUserProfile* profile, int port) {
  if (profile == nullptr) {
    IMS_LOG(2, "%s: No check dedicated bearer for msrp traffic.", METHOD_NAME);
    return true;
  }
  IMS_LOG(2, "%s: used = %d, pdn = %s, pani = %s", METHOD_NAME,
          profile->mUseDedicatedBearer ? 1 : 0, profile->mPdn.c_str(), profile->mCurPani.c_str());
  // The check applies when the profile asks for a dedicated bearer, uses the "ims" PDN and is on
  // LTE FDD access. On Wi-Fi, for example, the access text does not match and the answer is true
  // at once.
  if (!profile->mUseDedicatedBearer || profile->mPdn != "ims" ||
      profile->mCurPani.find("3GPP-E-UTRAN-FDD") == std::string::npos) {
    IMS_LOG(2, "%s: No check dedicated bearer for msrp traffic.", METHOD_NAME);
    return true;
  }
  for (const DedicatedBearer& bearer : mDedicatedBearers) {
    if (bearer.mPdn != profile->mPdn) continue;
    for (const auto& range : bearer.mPortRanges) {
      // A range that starts at 0 fits any port. Otherwise both ends are included: 2000 to 2100
      // takes 2000, 2050 and 2100, while 2101 moves on to the next range.
      if (range.first != 0 && (port < range.first || port > range.second)) continue;
      if (bearer.mState == 1 || bearer.mState == 2) {
        IMS_LOG(2, "%s: %s", METHOD_NAME, bearer.mState == 1 ? "enabled" : "disabled");
        return true;
      }
    }
  }
  return false;
}

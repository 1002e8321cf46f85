// What an established chat makes of a complete MSRP message from the peer: a chat message,
// delivery or display notifications, or a composing indication for the host.
#include <algorithm>
#include <cctype>
#include <exception>
#include <list>
#include <memory>
#include <string>

#include "messaging/CpimWrapper.h"
#include "messaging/IMSession.h"
#include "messaging/ImHelper.h"
#include "messaging/IMManager.h"
#include "msrp/MsrpIncomingResponse.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpReportRequest.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/NameAddr.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "runtime/siputil/SipUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int kMnoCmcc = 9;
const char* const kInstanceTag = "?Accept-Contact=+sip.instance%3D%22%3C";

// Inner types that are a chat message when the content type begins with them.
const char* const kChatMessagePrefixes[] = {
    "text/plain",
    "application/vnd.gsma.rcs-ft-http+xml",
    "application/cloudfile+xml",
    "application/vemoticon+xml",
    "application/vnd.gsma.rcs-sticker+xml",
};
const char* const kPushLocationType = "application/vnd.gsma.rcspushlocation+xml";
const char* const kComposingType = "application/im-iscomposing+xml";

// Both arguments are copied, and a text shorter than the prefix fails at once, so the comparison
// always has enough characters. Matching only the start lets parameters follow:
// "Text/Plain;charset=UTF-8" begins with "text/plain".
bool BeginsWithIgnoreCase(std::string text, std::string prefix) {
  if (text.size() < prefix.size()) return false;
  return CompareIgnoreCase(text, prefix, 0, prefix.size()) == 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Personal data reaches the log only in builds that may show it.
std::string Shown(const std::string& value) {
  return IsShipBuild() ? ImsLogChecker(value) : value;
}

}  // namespace

// Returns 1 or 0 rather than a bool, which is why one caller compares the result with 1. An empty
// part is found in any text and gives 1.
int ContainsIgnoreCase(std::string text, std::string part) {
  return Lower(text).find(Lower(part)) != std::string::npos ? 1 : 0;
}

// Returns the first part whose Content-Type equals the wanted type. The pointer belongs to the
// container, so it must not be deleted or used after the container is gone. Null stands for three
// cases: no container, no matching part, or a body that throws while it is parsed.
resip::Contents* IMSession::GetContents(const resip::Mime& type,
                                        resip::MultipartMixedContents* container) {
  if (container == nullptr) {
    IMS_LOG(1, "%s: nullptr container!", METHOD_NAME);
    return nullptr;
  }
  try {
    for (resip::Contents* part : container->parts()) {
      if (part && part->header(resip::h_ContentType) == type) return part;
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: multipart body does not parse: %s", METHOD_NAME, e.what());
  }
  return nullptr;
}

// A session without a user profile counts as not matching, so callers need no null check of their
// own.
bool IMSession::IsCmccProfile() const {
  return mUserProfile && static_cast<int>(mUserProfile->mMno) == kMnoCmcc;
}

// Call this after the other fields are filled, because it replaces mFrom and mTo with the URIs of
// the CPIM headers. For other profiles it changes nothing. The wrapped flag decides only whether
// the two addresses are logged.
void IMSession::ApplyCmccRule(ImMessage& message, const CpimWrapper& cpim, bool wrapped) {
  if (!IsCmccProfile()) return;
  // Spaces around the value are dropped, but the comparison is exact: " true " sets the flag,
  // while "True" or a missing header clears it.
  message.mSilenceSupported = Trim(cpim.Header("CMCCfeature.silenceSupported"), " ") == "true";
  message.mFrom = resiputils::GetUri(cpim.Header("From"));
  message.mTo = resiputils::GetUri(cpim.Header("To"));
  if (wrapped) {
    IMS_LOG(2, "%s: mSender = %s", METHOD_NAME, Shown(message.mFrom).c_str());
    IMS_LOG(2, "%s: mReceiver = %s", METHOD_NAME, Shown(message.mTo).c_str());
  }
}

// Both output strings are preset by the caller and change only on success. An empty URI or a parse
// error leaves them alone, and an empty display name leaves displayName alone even when the sender
// is replaced.
void IMSession::GroupChatSender(const CpimWrapper& cpim, std::string& sender,
                                std::string& displayName) {
  std::string from = cpim.Header("From");
  const size_t tag = from.find(kInstanceTag);
  if (tag != std::string::npos) {
    IMS_LOG(2, "%s: remoteUri has sip.instance tag = %s", METHOD_NAME, Shown(from).c_str());
    // Cuts at the first question mark, which drops every URI header along with the closing
    // bracket, so the bracket is put back. For example, "<sip:u?Accept-Contact=+sip.instance...>"
    // becomes "<sip:u>".
    from = from.substr(0, from.find('?')) + ">";
  }
  // A sender that does not read as a name-address stays the session's peer.
  try {
    resip::NameAddr address{resip::Data(from)};
    // Both texts are taken out before either output is assigned, so an exception here cannot leave
    // a new sender beside an old name.
    const std::string uri = address.uri().toString().c_str();
    const std::string name = address.displayName().c_str();
    if (uri.empty()) return;
    sender = uri;
    if (!name.empty()) displayName = name;
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: CPIM From unreadable, sender stays the peer: %s", METHOD_NAME, e.what());
  }
}

// Sorts one complete message by a fixed order of tests: a session with a feature parameter first,
// then content outside CPIM, then within CPIM the notification disposition, the chat types and the
// composing type. The first match consumes the message. Content that matches nothing is logged and
// dropped, and the host hears nothing of it.
void IMSession::HandleIncomingMsrpSendrequest(msrp::MsrpIncomingSendRequest* request) {
  if (request == nullptr) {
    IMS_LOG(1, "%s: request is null", METHOD_NAME);
    return;
  }
  const std::string contentType = request->GetContentType();
  IMS_LOG(2, "%s: content type = %s", METHOD_NAME, contentType.c_str());
  // The session's peer is the default sender. Only a group chat replaces it, through
  // GroupChatSender, before the CPIM branches use it.
  std::string sender = mRemoteUri;
  std::string displayName;
  const CpimWrapper cpim{resip::Data(request->GetContent())};

  // This test comes before the look at the content type, so in such a session everything received
  // is handed over as a message with its outer type, composing documents included.
  if (!mFeatureParam.empty()) {
    // Enriched calling carries its content bare.
    auto message = std::make_unique<ImMessage>();
    message->mFrom = sender;
    message->mBody = request->GetContent();
    message->mContentType = contentType;
    ApplyCmccRule(*message, cpim, false);
    // The message moves into the notification, so it must not be touched afterwards. The
    // notification itself is a local object whose address is good only until this block ends.
    NotifyImMessageReceived notify(mSessionHandle, std::move(message));
    OnNotify(&notify);
    return;
  }

  // A search inside the type rather than an exact comparison, so letter case and parameters such
  // as a charset do not matter.
  if (!ContainsIgnoreCase(contentType, "message/cpim")) {
    if (BeginsWithIgnoreCase(contentType, kComposingType)) {
      // A document that cannot be decoded yields a default status instead of an exception, and the
      // host is still notified with it.
      const ComposingStatus status = ImHelper::DecodeIsComposingXml(request->GetContent());
      NotifyImComposingStatusReceived notify(mSessionHandle, sender, status, "");
      OnNotify(&notify);
      return;
    }
    IMS_LOG(2, "%s: content not handled", METHOD_NAME);
    return;
  }

  // In a conference the peer is the conference itself, so the participant has to come from the
  // CPIM From header. This must precede the branches below, which all report the sender.
  if (mIsConferenceSession) GroupChatSender(cpim, sender, displayName);
  const std::string innerType = cpim.Header("Content-Type");
  IMS_LOG(2, "%s: cpim wrapped content-type = %s", METHOD_NAME, innerType.c_str());

  // Tested before the inner type, so a body marked as a notification is never offered as a chat
  // message, whatever its type.
  if (cpim.Header("Content-Disposition") == "notification") {
    try {
      // The whole list is decoded before the first notification goes out, so a decoding error
      // reports none of the entries. A payload with three entries gives the host three separate
      // notifications.
      const std::list<ImdnData> entries = cpim.DecodeImdnPayload();
      for (const ImdnData& imdn : entries) {
        NotifyImNotificationReceived notify(mSessionHandle, sender, imdn, "");
        OnNotify(&notify);
      }
    } catch (const std::exception& e) {
      IMS_LOG(1, "%s: imdn parse failed! %s", METHOD_NAME, e.what());
    }
    return;
  }

  // The location type may stand anywhere in the header value, whereas the types in the table must
  // stand at its start. Once it has matched, the loop below stops on its first pass.
  bool chatMessage = ContainsIgnoreCase(innerType, kPushLocationType) == 1;
  for (const char* prefix : kChatMessagePrefixes) {
    if (chatMessage) break;
    chatMessage = BeginsWithIgnoreCase(innerType, prefix);
  }
  if (chatMessage) {
    auto message = std::make_unique<ImMessage>();
    message->mFrom = sender;
    message->mFromDisplayName = mIsConferenceSession ? displayName : "";
    // Copied by pointer and length, so a zero byte inside the body does not cut it short.
    // ParseBody then works on this copy.
    message->mBody.assign(cpim.GetBody().data(), cpim.GetBody().size());
    cpim.ParseBody(message->mBody);
    message->mContentType = innerType;
    message->mMessageId = cpim.Header("imdn.Message-ID");
    message->mDateTime = cpim.Header("DateTime");
    const std::string dispositions = ImHelper::DispositionText(cpim.GetNotifications());
    // The key is written only when the sender asked for at least one disposition, so its presence
    // alone tells that something was requested.
    if (!dispositions.empty()) message->mHeaders["imdn.disposition-notification"] = dispositions;
    message->mRecRoutes = cpim.GetRecRoutes();
    message->mStr2 = resiputils::GetUri(cpim.Header("imdn.Original-To"));
    message->mDeviceName = cpim.GetDeviceName();
    message->mStr3 = cpim.GetReliableMessage();
    message->mFlag1 = cpim.IsFtExtra();
    message->mNamespaces = cpim.GetNamespaces();
    message->mTo = resiputils::GetUri(cpim.Header("To"));
    message->mList = cpim.GetCcReceivers();
    // Has to stay after the assignments of mFrom and mTo above, since it overwrites them for the
    // matching profile.
    ApplyCmccRule(*message, cpim, true);
    if (!IsShipBuild()) IMS_LOG(3, "%s: body = %s", METHOD_NAME, message->mBody.c_str());
    NotifyImMessageReceived notify(mSessionHandle, std::move(message));
    OnNotify(&notify);
    return;
  }

  if (BeginsWithIgnoreCase(innerType, kComposingType)) {
    // The same copy and ParseBody step as for a chat message, needed before the XML can be
    // decoded. Unlike the bare form above, this one can also carry the participant's display name.
    std::string body(cpim.GetBody().data(), cpim.GetBody().size());
    cpim.ParseBody(body);
    const ComposingStatus status = ImHelper::DecodeIsComposingXml(body);
    IMS_LOG(2, "%s: composing notification %d", METHOD_NAME, status.mActive ? 1 : 0);
    NotifyImComposingStatusReceived notify(mSessionHandle, sender, status, displayName);
    OnNotify(&notify);
    return;
  }
  IMS_LOG(2, "%s: content not handled", METHOD_NAME);
}

// ---- Answers and reports of our sends

namespace {
// Thirty seconds, counted from the 200 answer to the SEND and not from the SEND itself.
constexpr int kReportWaitMs = 30000;
}  // namespace

// Pairs an answer with its send by MSRP message id. An id that is not pending, such as that of a
// second answer to a finished send, is logged and ignored.
void IMSession::HandleMsrpResponse(msrp::MsrpIncomingResponse* response) {
  if (response == nullptr) {
    IMS_LOG(1, "%s: response is null", METHOD_NAME);
    return;
  }
  const std::string id = response->GetMessageId();
  IMS_LOG(2, "%s: MSRP messageId: %s", METHOD_NAME, id.c_str());
  auto found = mPendingSends.find(id);
  if (found == mPendingSends.end()) {
    IMS_LOG(2, "%s: No request found for MSRP messageId: %s", METHOD_NAME, id.c_str());
    return;
  }
  // A copy, because the branches erase the map entry and still need its kind, request and IMDN id
  // afterwards.
  const PendingSend pending = found->second;
  Request* request = pending.mRequest;
  if (request && request->GetData() == nullptr) {
    IMS_LOG(1, "%s: No data in request.", METHOD_NAME);
    return;
  }
  if (request) {
    IMS_LOG(2, "%s: Request: mIsInUse: %d, reqId: %d, transId: %d, event: %d", METHOD_NAME,
            request->IsInUse() ? 1 : 0, request->GetReqId(), request->GetTransId(),
            pending.mKind);
  }
  const int status = response->GetStatus();
  // A 200 gives NONE with -1 as the detail. Anything else keeps the status: a 413 becomes
  // MSRP_ERROR with 413.
  const ImError result = status == 200 ? ImError{ImError::NONE, -1}
                                       : ImError{ImError::MSRP_ERROR, status};
  switch (pending.mKind) {
    case IMManager::EVENT_SEND_NOTI_STATUS:
      mPendingSends.erase(found);
      IMS_LOG(2, "%s: RequestSendImNotiStatus: imdnid = %s", METHOD_NAME,
              pending.mImdnId.c_str());
      ArmReportTimer(id, status);
      return;
    case IMManager::EVENT_SEND_COMPOSING_STATUS: {
      mPendingSends.erase(found);
      IMS_LOG(2, "%s: RequestSendImComposingStatus:", METHOD_NAME);
      if (request == nullptr) return;
      ResponseSendImMessage answer(request->GetReqId(), mSessionHandle, "", result);
      OnResponse(request, &answer);
      return;
    }
    case IMManager::EVENT_SEND_IM_MSG: {
      mPendingSends.erase(found);
      IMS_LOG(2, "%s: RequestSendImMessage: imdnid = %s", METHOD_NAME, pending.mImdnId.c_str());
      // Runs before the test for a request, so the wait for a report starts even for a send that
      // has nobody to answer.
      ArmReportTimer(id, status);
      if (request == nullptr) return;
      ResponseSendImMessage answer(request->GetReqId(), mSessionHandle, pending.mImdnId, result);
      OnResponse(request, &answer);
      return;
    }
    default:
      return;
  }
}

// Decides what becomes of a prepared report wait once the SEND is answered. Until the timer is
// armed, the map entry owns the timeout event; from then on the event belongs to the event queue,
// and mArmed records which of the two holds.
void IMSession::ArmReportTimer(const std::string& id, int status) {
  auto wait = mReportWaits.find(id);
  if (wait == mReportWaits.end()) return;
  // A failed send gets no report, and a session that asks for none waits for none.
  if (status != 200 || wait->second.mTimeout == nullptr) {
    delete wait->second.mTimeout;
    mReportWaits.erase(wait);
    return;
  }
  IMS_LOG(2, "%s: waiting for report.", METHOD_NAME);
  wait->second.mArmed = true;
  SendDelayedEventMessage(wait->second.mTimeout, kReportWaitMs);
}

// An armed event is withdrawn from the queue, and an unarmed one is simply deleted. The iterator
// is invalid after the call.
void IMSession::DropReportWait(std::map<std::string, ReportWait>::iterator wait) {
  if (wait->second.mArmed) {
    RemoveEventMessage(wait->second.mTimeout);
  } else {
    delete wait->second.mTimeout;
  }
  mReportWaits.erase(wait);
}

void IMSession::HandleMsrpReport(msrp::MsrpReportRequest* report) {
  if (report == nullptr) {
    IMS_LOG(1, "%s: report is null", METHOD_NAME);
    return;
  }
  auto wait = mReportWaits.find(report->GetMessageId());
  if (wait == mReportWaits.end()) {
    IMS_LOG(2, "%s: No request found for id %s", METHOD_NAME, report->GetMessageId().c_str());
    return;
  }
  // The id and the flag are copied first, because DropReportWait destroys the entry that holds
  // them. Dropping the wait before notifying also means that the timer can no longer fire for this
  // message.
  const std::string imdnId = wait->second.mImdnId;
  const bool chatMessage = wait->second.mIsChatMessage;
  DropReportWait(wait);
  NotifyImMessageReportReceived notify(mSessionHandle, imdnId, report->GetStatus(), chatMessage);
  OnNotify(&notify);
}

void IMSession::HandleMsrpReportTimeout(PrimitiveData<std::string>* id) {
  if (id == nullptr) {
    IMS_LOG(1, "%s: report is null", METHOD_NAME);
    return;
  }
  IMS_LOG(2, "%s: %d", METHOD_NAME, mPendingSends.count(id->GetValue()) ? 1 : 0);
  auto wait = mReportWaits.find(id->GetValue());
  if (wait == mReportWaits.end()) {
    IMS_LOG(2, "%s: No request found for id %s", METHOD_NAME, id->GetValue().c_str());
    return;
  }
  // The timer has fired: its event is the one being handled.
  mReportWaits.erase(wait);
}

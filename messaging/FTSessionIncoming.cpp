// A file transfer a peer offers: the INVITE's intake and the host's report, the accept or
// reject, the 200 OK retransmitted until the ACK, and the peer's CANCEL and BYE before the
// transfer runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "messaging/CpimWrapper.h"
#include "messaging/FTSession.h"
#include "messaging/FTSessionStates.h"
#include "messaging/IMManager.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "msrp/MsrpIncomingSendRequest.h"
#include "msrp/MsrpSendRequestProgress.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "runtime/siputil/SipUtil.h"
#include "sdp/FTSdpCreator.h"
#include "sdp/MsrpSdpCommon.h"
#include "ua/GlobalConfig.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

// Takes an offered file transfer from the peer's INVITE to the first MSRP data or an early end.
// InitialState passes the INVITE to OnInviteReceived, which reads the file selector, reports the
// offer to the host and moves to UasStarting, where the host, the offer timer, a deregistration or
// the peer decides it. An accept sends the 200 and enters UasStarted, which resends it until the
// ACK. The ACK, timer and closing paths share mWaitingAck and mPendingBye, so a BYE wanted too
// early is held and then sent once.
constexpr int kMnoOne = 1;
constexpr int kMnoChinaMobile = 9;

// A header that throws when read yields an empty string, so one bad optional header does not stop
// the intake of the INVITE.
std::string Extension(resip::SipMessage& msg, const char* name) {
  try {
    return resiputils::GetExtensionHeader(msg, resip::ExtensionHeader(name)).c_str();
  } catch (const resip::BaseException&) {
    return std::string();
  }
}

// The user part of a URI read as a telephone number: visual separators dropped.
std::string TelephoneUser(const resip::Uri& uri) {
  std::string user = uri.user().c_str();
  // Parameters inside the user part are cut off first: "+1-555-0100;phone-context=x" becomes
  // "+1-555-0100", and the loop below makes it "+15550100". Without a semicolon find returns npos
  // and the whole user part is kept.
  user = user.substr(0, user.find(';'));
  std::string out;
  for (char c : user)
    if (c != '-' && c != '.' && c != '(' && c != ')') out += c;
  return out;
}

// What of a peer's content id may name a file: letters, digits, dot, underscore, hyphen.
std::string FileNameSafe(const std::string& text) {
  // Dropping the slash is what keeps the name inside its directory: "../a/b.png" becomes
  // "..ab.png". The result can be empty, so the caller must add a part of its own.
  std::string out;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-')
      out += c;
  }
  return out;
}

}  // namespace

// Turns a throw from the body parser into null, so callers have a single case to test for a
// missing or unreadable part. The part returned still belongs to the message.
resip::Contents* FTSession::GetContents(resip::SipMessage* msg, const std::string& type,
                                        const std::string& subType) {
  try {
    return ImHelper::GetContents(msg, type, subType);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: Contents is not MultipartMixedContents. %s", METHOD_NAME, e.what());
    return nullptr;
  }
}

// Looks for the body part whose Content-ID equals the icon id of the file selector; the first
// match wins and parts without an id are passed over. The pointer is into the INVITE, so it is
// good only as long as that message lives.
resip::Contents* FTSession::GetThumbnailContents(resip::SipMessage* invite) {
  try {
    auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(invite->getContents());
    if (mixed == nullptr) return nullptr;
    for (resip::Contents* part : mixed->parts()) {
      if (part == nullptr || !part->exists(resip::h_ContentID)) continue;
      if (std::string(part->header(resip::h_ContentID).value().c_str()) == mFileSelector.mIcon) {
        IMS_LOG(2, "%s: Found thumbnail.", METHOD_NAME);
        return part;
      }
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: body unreadable: %s", METHOD_NAME, e.what());
  }
  return nullptr;
}

std::string FTSession::StoreThumbnail(resip::Contents* part) {
  // The fallback directory, used without a profile configuration and also when the received_files
  // directory cannot be made.
  std::string dir = "/data/";
  if (mUserProfile && mUserProfile->mGlobalConfig) {
    dir = mUserProfile->mGlobalConfig->mRcsConfig.mRcsText2 + "/received_files/";
    // mkdir creates just the last level of the path. EEXIST is the normal result from the second
    // thumbnail on, so it keeps the directory; other errors go back to the fallback.
    if (mkdir(dir.c_str(), 0755) != 0) {
      if (errno == EEXIST) {
        IMS_LOG(2, "%s: thumbnail path already exists", METHOD_NAME);
      } else {
        IMS_LOG(1, "%s: thumbnail mkdir failed : %s", METHOD_NAME, std::strerror(errno));
        dir = "/data/";
      }
    }
  }
  // The peer names the icon: only a safe part of its text joins our own random prefix, and
  // the file is made new, never through a link.
  const std::string name = GenerateRandomString(5) + FileNameSafe(mFileSelector.mIconName);
  const std::string path = dir + name;
  const resip::Data& body = part->getBodyData();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  if (fd >= 0) {
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from the count done so far. An
    // interrupted call is repeated, while another error or a zero return ends the loop as a
    // failure. An empty body skips the loop and leaves an empty file.
    while (written && done < body.size()) {
      const ssize_t n = write(fd, body.data() + done, body.size() - done);
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (n > 0) done += static_cast<size_t>(n);
    }
    close(fd);
  }
  if (!written) IMS_LOG(1, "%s: thumbnail fileout failed", METHOD_NAME);
  mThumbnailName = name;
  mThumbnailPath = path;
  mThumbnailSize = static_cast<int>(body.size());
  return path;
}

int FTSession::OnInviteReceived(std::unique_ptr<resip::SipMessage> invite) {
  // The session keeps the INVITE, since later steps still need it: the accept reads its session
  // timer from it.
  mInvite = std::move(invite);
  // The refusals here and for the size come before the host has heard of the offer, so they answer
  // the peer with 488 and close without a notification to the host.
  if (mMsgCreator == nullptr || mMsgCreator->GetFTSdpHelper() == nullptr ||
      mMsgCreator->GetFTSdpHelper()->GetFileSelector(mFileSelector, mInvite.get()) != 0) {
    IMS_LOG(1, "%s: invalid file attributes in incoming INVITE!", METHOD_NAME);
    // Answered, so the peer's transaction ends, and released.
    SendInviteResponse(488, WarningHdr(nullptr));
    TransitionTo(CLOSED);
    return 0;
  }
  // The limit itself is refused too: 2147483646 bytes pass, 2147483647 do not.
  if (mFileSelector.mSize >= MAX_TRANSFER_SIZE) {
    // The host's records count bytes in 32 bits.
    IMS_LOG(1, "%s: file too large: %d", METHOD_NAME, mFileSelector.mSize);
    SendInviteResponse(488, WarningHdr(nullptr));
    TransitionTo(CLOSED);
    return 0;
  }
  // From here on the session goes by the transfer id the peer put in its offer, and the same key
  // is reported to the host below.
  mSessionKey = mFileSelector.mTransferId;
  resip::SipMessage& msg = *mInvite;
  const std::string contributionId = Extension(msg, "Contribution-ID");
  const std::string inReplyTo = Extension(msg, "InReplyTo-Contribution-ID");
  const std::string conversationId = Extension(msg, "Conversation-ID");
  const std::string associatedTo = Extension(msg, "P-Associated-To");
  std::string toUri;
  std::string fromUri;
  std::string remoteUri;
  // The stack parses headers when they are first accessed, so a malformed one throws here. What
  // was read before it stands, the rest stays empty or unchanged, and the offer is still reported
  // to the host.
  try {
    toUri = resip::Data::from(msg.header(resip::h_To).uri()).c_str();
    fromUri = resip::Data::from(msg.header(resip::h_From).uri()).c_str();
    const resip::Uri remote = resiputils::GetRemoteUri(&msg);
    remoteUri = resip::Data::from(remote).c_str();
    // The isfocus parameter on the Contact marks the peer as a conference focus, which makes this
    // a group transfer.
    mIsConferenceSession = msg.exists(resip::h_Contacts) && !msg.header(resip::h_Contacts).empty() &&
                           msg.header(resip::h_Contacts).front().exists(resip::p_isFocus);
    IMS_LOG(2, "%s: mIsConferenceSession = %d", METHOD_NAME, mIsConferenceSession ? 1 : 0);
    // For this one operator setting a second test applies when isfocus is missing: a single
    // asserted identity whose number differs from the remote party's is enough. Numbers are
    // compared without separators, so "+1-555-0100" and "+15550100" count as the same caller.
    if (!mIsConferenceSession && mUserProfile && mUserProfile->mMno == kMnoOne &&
        msg.exists(resip::h_PAssertedIdentities)) {
      for (const resip::NameAddr& pai : msg.header(resip::h_PAssertedIdentities)) {
        if (TelephoneUser(pai.uri()) != TelephoneUser(remote)) {
          mIsConferenceSession = true;
          IMS_LOG(2, "%s: consider as conf.session based on From/ReferredBy and "
                  "PAssertedIdentitys headers mismatch", METHOD_NAME);
          break;
        }
      }
    }
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: INVITE headers unreadable: %s", METHOD_NAME, e.what());
  }

  // Has to run before the payload is filled, because StoreThumbnail sets the name, path and size
  // that are copied into it. Without a matching part these fields keep their earlier values.
  if (!mFileSelector.mIcon.empty()) {
    if (resip::Contents* thumbnail = GetThumbnailContents(&msg)) StoreThumbnail(thumbnail);
  }

  auto payload = std::make_unique<FtPayload>();
  payload->mStr1 = mFileSelector.mFileName;
  payload->mStr2 = mFileSelector.mFileName;
  payload->mStr3 = mFileSelector.mFileType;
  payload->mInt1 = mFileSelector.mSize;
  payload->mInt2 = mFileSelector.mRangeStart;
  payload->mInt3 = mFileSelector.mRangeEnd;
  payload->mTimeDuration = mFileSelector.mTimeDuration;
  payload->mStr4 = mThumbnailName;
  payload->mStr5 = mThumbnailPath;
  payload->mInt4 = mThumbnailSize;
  // The direction is stated from the peer's end: if the peer only receives, this side sends.
  // mReceiveMode is derived from the same flag further down, with the opposite sense.
  payload->mSendOnly = mFileSelector.mRecvOnly;
  payload->mStr13 = fromUri;
  payload->mStr14 = toUri;
  // The CPIM wrapper carries the message id, the time and the notification requests. If the INVITE
  // has no such part, the payload goes to the host without them.
  if (resip::Contents* part = GetContents(&msg, "message", "cpim")) {
    CpimWrapper cpim(part->getBodyData());
    payload->mStr7 = cpim.Header("imdn.Message-ID");
    payload->mStr8 = cpim.Header("DateTime");
    std::string dispositions;
    for (cpmim::ImNotificationStatus status : cpim.GetNotifications()) {
      // The separator goes in only between entries: a delivery and a display request together give
      // "positive-delivery, display". With no requests the header is left out of the map
      // altogether.
      if (!dispositions.empty()) dispositions += ", ";
      dispositions += status == cpmim::POSITIVE_DELIVERY ? "positive-delivery" : "display";
    }
    if (!dispositions.empty()) payload->mHeaders["imdn.disposition-notification"] = dispositions;
    payload->mRecRoutes = cpim.GetRecRoutes();
    payload->mStr10 = resiputils::GetUri(cpim.Header("imdn.Original-To"));
    payload->mStr11 = cpim.GetDeviceName();
    payload->mStr12 = cpim.GetReliableMessage();
    if (cpim.IsFtExtra()) payload->mHeaders["rcs.fthttptype"] = "extra";
    payload->mBarCycle = false;
    payload->mNamespaces = cpim.GetNamespaces();
    if (Trim(cpim.Header("CMCCfeature.silenceSupported"), " ") == "true") {
      payload->mInt7 = 1;
      // The request line is read after the identity in the same block, so an unreadable identity
      // leaves both fields unset while the offer goes on.
      try {
        if (msg.exists(resip::h_PAssertedIdentities) &&
            !msg.header(resip::h_PAssertedIdentities).empty()) {
          payload->mStr15 =
              resip::Data::from(msg.header(resip::h_PAssertedIdentities).front().uri()).c_str();
        }
        payload->mStr16 = resip::Data::from(msg.header(resip::h_RequestLine).uri()).c_str();
      } catch (const resip::BaseException& e) {
        IMS_LOG(1, "%s: INVITE headers unreadable: %s", METHOD_NAME, e.what());
      }
    }
  }
  // Comes after the CPIM block on purpose, as that block sets mBarCycle to false and would
  // overwrite the value read from Accept-Contact.
  if (mUserProfile && mUserProfile->mMno == kMnoChinaMobile) {
    try {
      if (msg.exists(resip::h_AcceptContacts) && !msg.header(resip::h_AcceptContacts).empty()) {
        payload->mBarCycle =
            msg.header(resip::h_AcceptContacts).front().exists(resip::ExtensionParameter("barCycle"));
      }
    } catch (const resip::BaseException& e) {
      IMS_LOG(1, "%s: Accept-Contact unreadable: %s", METHOD_NAME, e.what());
    }
  }

  FtSessionParam param;
  param.mValue = mSessionHandle;
  param.mSessionKey = mSessionKey;
  // The group or one-to-one decision made from the headers above reaches the host through this
  // field.
  param.mSessionType = mIsConferenceSession ? 1 : 0;
  param.mAlias = remoteUri;
  param.mRecipients = {toUri};
  param.mContributionId = contributionId;
  param.mConversationId = conversationId;
  param.mInReplyToContributionId = inReplyTo;
  param.mAssociatedId = associatedTo;
  NotifyFtIncomingSession notify(param, std::move(payload));
  OnNotify(&notify);

  // The dialog must exist before the CEMA test below, which reads the peer's SDP from it.
  CreateIncomingDialog(mInvite.get());
  SendInviteResponse(180, WarningHdr(nullptr));
  mReceiveMode = !mFileSelector.mRecvOnly;
  // The whole file counts as the total for now; an accept with a usable range narrows it.
  mTotal = mFileSelector.mSize;

  // Applies only when the own profile has CEMA switched on: a peer that does not offer it is then
  // refused, although it has already been sent a 180.
  if (mUserProfile && msrpsdp::CemaEnabled(*mUserProfile) && mDialog &&
      !ImHelper::IsMsrpCemaEnabled(mDialog->GetRemoteSdp())) {
    IMS_LOG(2, "%s: MSRP-CEMA attribute missing in SDP, reject with 488", METHOD_NAME);
    SendInviteResponse(488, WarningHdr(nullptr));
    // The host was told of the offer: it learns that it ended.
    NotifyClosed(ImError{ImError::SIP_ERROR, 488}, MakeReasonHdr(-1, ""));
    TransitionTo(CLOSED);
    return 0;
  }
  TransitionTo(UAS_STARTING);
  return 0;
}

// Returns 0 once the 200 is out and -1 on failure. The host's request is answered here on both
// outcomes, but the INVITE only on success: on -1 the caller must send the final failure response
// and close.
int FTSession::AcceptSession(Request* request) {
  auto* data = request ? dynamic_cast<FtAcceptSessionData*>(request->GetData()) : nullptr;
  if (data == nullptr || mDialog == nullptr || mMsgCreator == nullptr) {
    IMS_LOG(1, "%s: invalid request data!", METHOD_NAME);
    if (request) {
      StartSessionResponse response(request->GetReqId(), mSessionHandle,
                                    ImError{ImError::NOT_CARRIED_OUT, -1}, "");
      OnResponse(request, &response);
    }
    return -1;
  }
  mFileSelector.mRangeStart = data->mRangeStart;
  mFileSelector.mRangeEnd = data->mRangeEnd;
  mFileSelector.mFilePath = data->mFilePath;
  IMS_LOG(2, "%s: filename = %s", METHOD_NAME, data->mFilePath.c_str());
  mReceivePath = data->mFilePath;
  // A receiver takes only the accepted range (RFC 5547): that is what it counts and bounds.
  if (mReceiveMode && data->mRangeStart >= 1 && data->mRangeEnd >= data->mRangeStart) {
    // Both ends of the range are included, hence the added one: bytes 1001 to 5000 make a total of
    // 4000. An unusable range leaves the full size in place.
    mTotal = static_cast<int64_t>(data->mRangeEnd) - data->mRangeStart + 1;
  }
  HandleSessionExpireRequest(mInvite.get());
  // Responses are kept by status code and resent as first built. Emptying the store makes the 200
  // below a new message, built after the answer is set, which the retransmissions then repeat.
  mSentResponses.clear();
  std::unique_ptr<resip::SdpContents> answer =
      mMsgCreator->GetFTSdpHelper()->CreateSdpResponse(mFileSelector, mDialog->IsMsrpClient());
  if (!answer) {
    // No MSRP port could be bound (or no TLS fingerprint): the host's accept fails and the
    // transfer ends (the caller refuses the offer).
    IMS_LOG(1, "%s: no SDP answer", METHOD_NAME);
    StartSessionResponse response(request->GetReqId(), mSessionHandle,
                                  ImError{ImError::NOT_CARRIED_OUT, -1}, "");
    OnResponse(request, &response);
    NotifyClosed(ImError{ImError::SIP_ERROR, 500}, MakeReasonHdr(-1, ""));
    return -1;
  }
  mDialog->SetLocalSdp(answer.get());
  // A passive side listens before its 200 OK goes out.
  if (!mDialog->IsMsrpClient()) StartMedia();
  SendInviteResponse(200, WarningHdr(nullptr));
  mAnswered = true;
  // The first interval is T1, 500 ms without a profile. Passing exactly T1 is also what makes
  // StartRetransmissionTimer arm the give-up timer.
  StartRetransmissionTimer(200, mUserProfile ? static_cast<int>(mUserProfile->mTimer1) : 500);
  StartSessionResponse response(request->GetReqId(), mSessionHandle, ImError{}, "");
  OnResponse(request, &response);
  return 0;
}

// Answers both sides, the peer's INVITE and the host's request, but leaves the move to Closed to
// the caller.
void FTSession::RejectSession(Request* request) {
  auto* data = request ? dynamic_cast<FtCancelSessionData*>(request->GetData()) : nullptr;
  // A request without cancel data gives 0, which the range test turns into 603. A host code of 486
  // is sent as it is, while 200 becomes 603.
  int code = data ? data->mStatusCode : 0;
  // Only a failure answers the INVITE: a 1xx or 2xx from the host would leave the peer
  // with a transfer this side has closed.
  if (code < 300 || code > 699) {
    IMS_LOG(1, "%s: Missed response code! use 603 as default!", METHOD_NAME);
    code = 603;
  }
  SendInviteResponse(code, data ? MakeWarningHdr(data->mWarningCode, data->mWarningAgent,
                                                 data->mWarningText)
                                : WarningHdr(nullptr));
  AnswerClose(request, CloseSessionResponse::ACCEPTED);
}

void FTSession::StartRetransmissionTimer(int code, int interval) {
  IMS_LOG(2, "%s: :(%d) Start %d Retransmission - interval : %d", METHOD_NAME, mSessionHandle,
          code, interval);
  // Passing false keeps the give-up timer running: it measures the whole wait for the ACK and must
  // not start again with each resend.
  CancelRetransmissionTimer(code, false);
  const int id = SendDelayedMessage(
      CreateEventMessage(this, IMManager::EVENT_RETRANSMISSION_TIMER, nullptr, code), interval);
  mRetransmissionTimers[code] = {id, interval};
  const int t1 = mUserProfile ? static_cast<int>(mUserProfile->mTimer1) : 500;
  // The round that starts at T1 also sets the overall limit of 64 times T1, so 500 ms gives 32
  // seconds.
  if (interval == t1) {
    mRetransmissionMaxTimers[code] = SendDelayedMessage(
        CreateEventMessage(this, IMManager::EVENT_RETRANSMISSION_MAX_TIMEOUT, nullptr, code),
        t1 * 64);
  }
}

// With all false only the next resend is stopped; with all true the give-up timer goes as well.
// The latter is looked up only if a resend was pending for that code.
void FTSession::CancelRetransmissionTimer(int code, bool all) {
  auto timer = mRetransmissionTimers.find(code);
  if (timer != mRetransmissionTimers.end()) {
    IMS_LOG(2, "%s: :(%d) Cancel %d re-transmission", METHOD_NAME, mSessionHandle, code);
    CancelDelayedMessage(timer->second.first);
    mRetransmissionTimers.erase(timer);
    if (!all) return;
    auto max = mRetransmissionMaxTimers.find(code);
    if (max != mRetransmissionMaxTimers.end()) {
      IMS_LOG(2, "%s: :(%d) Cancel %d re-transmission timeout", METHOD_NAME, mSessionHandle, code);
      CancelDelayedMessage(max->second);
      mRetransmissionMaxTimers.erase(max);
    }
  }
}

void FTSession::HandleRetransmissionTimer(int code) {
  // An event that was already queued when its timer was cancelled finds no entry and is dropped,
  // so nothing is resent after the ACK.
  auto timer = mRetransmissionTimers.find(code);
  if (timer == mRetransmissionTimers.end()) return;
  IMS_LOG(2, "%s: :(%d) try %d re-transmission", METHOD_NAME, mSessionHandle, code);
  SendInviteResponse(code, WarningHdr(nullptr));
  // RFC 3261 section 13.3.1.4: the interval doubles up to T2.
  const int t2 = mUserProfile && mUserProfile->mTimer2 > 0 ? static_cast<int>(mUserProfile->mTimer2)
                                                          : 4000;
  // The old interval is read before the call, because the callee erases this map entry and the
  // iterator is invalid afterwards. With T1 at 500 and T2 at 4000 the waits are 500, 1000, 2000,
  // 4000 and then 4000 ms again.
  StartRetransmissionTimer(code, std::min(timer->second.second * 2, t2));
}

void FTSession::HandleRetransmissionMaxTimeout(int code) {
  if (mRetransmissionMaxTimers.find(code) == mRetransmissionMaxTimers.end()) return;
  IMS_LOG(2, "%s: :(%d) %d re-transmission timeout", METHOD_NAME, mSessionHandle, code);
  CancelRetransmissionTimer(code, true);
  // Needed in addition to the cancel above, which leaves the give-up entry alone when no resend is
  // pending.
  mRetransmissionMaxTimers.erase(code);
  if (code != 200) return;
  // Cleared first, so that an ACK arriving after the give-up is skipped and cannot start media or
  // send a second BYE.
  mWaitingAck = false;
  // A held BYE means the host already had its answer or its notice when the end was requested;
  // only an unexpected timeout is news to it.
  if (!mPendingBye) NotifyClosed(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
  // The one BYE of a dialog whose 2xx was never acknowledged (RFC 3261 section 13.3.1.4).
  SendBye(mPendingBye ? *mPendingBye : MakeReasonHdr(-1, ""));
  mPendingBye.reset();
  TransitionTo(CLOSING);
}

// Used while mWaitingAck is set, and leaves it set: that flag lets OnAckReceived or the give-up
// handler find the held reason and send the BYE. The reason is copied because callers pass a
// temporary.
void FTSession::EndAfterAck(const ReasonHdr& reason) {
  // Our 2xx is not acknowledged yet: the BYE waits for the ACK or the give-up.
  mPendingBye = std::make_unique<ReasonHdr>(reason);
  TransitionTo(CLOSING);
}

// Acts on the first ACK only. The peer acknowledges each resent 200, so repeats are expected and
// find mWaitingAck already false.
void FTSession::OnAckReceived() {
  if (!mWaitingAck) {
    IMS_LOG(2, "%s: no 200 response sent, skip this ACK", METHOD_NAME);
    return;
  }
  mWaitingAck = false;
  CancelRetransmissionTimer(200, true);
  mSentResponses.erase(200);
  // The session was ended while the ACK was outstanding: the state is already Closing, so the BYE
  // goes out and media is not started.
  if (mPendingBye) {
    SendBye(*mPendingBye);
    mPendingBye.reset();
    return;
  }
  // The active side connects only now, after the ACK. A passive side has been listening since
  // AcceptSession, so each role starts media in one place.
  if (mDialog && mDialog->IsMsrpClient()) StartMedia();
}

// ---- Initial

int FTSession::InitialState::ProcessSipRequest(resip::MethodTypes& method,
                                               std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  // The INVITE is the only request that opens a session; others are dropped here without a
  // response.
  if (method == resip::INVITE && msg) return mSession->OnInviteReceived(std::move(msg));
  return 0;
}

// ---- UasStarting

void FTSession::UasStartingState::Enter() {
  BaseFtState::Enter();
  // The offer timer belongs to this state alone: started on entry and cancelled on exit, it bounds
  // how long the host may leave the offer open.
  mSession->StartOfferTimer();
}

void FTSession::UasStartingState::Exit() {
  mSession->CancelOfferTimer();
  BaseFtState::Exit();
}

int FTSession::UasStartingState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  // A payload of another type, or none, gives null, which both the accept and the reject path
  // check for.
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case EVENT_OFFER_UNANSWERED:
      // The event counts only if OfferTimerFired confirms it; otherwise the offer stays open and
      // nothing is sent.
      if (!mSession->OfferTimerFired()) return 0;
      IMS_LOG(1, "%s: offer not answered by the host in time", METHOD_NAME);
      mSession->SendInviteResponse(408, WarningHdr(nullptr));
      mSession->NotifyClosed(ImError{ImError::TIMEOUT, -1}, MakeReasonHdr(-1, ""));
      mSession->TransitionTo(CLOSED);
      return 0;
    case IMManager::EVENT_ACCEPT_FT_SESSION:
      if (mSession->AcceptSession(request) == 0) {
        mSession->TransitionTo(UAS_STARTED);
      } else {
        // AcceptSession has told the host but not the peer, so the INVITE gets its final answer
        // here before the session closes.
        mSession->SendInviteResponse(500, WarningHdr(nullptr));
        mSession->TransitionTo(CLOSED);
      }
      return 0;
    case IMManager::EVENT_CANCEL_FT_SESSION:
      mSession->RejectSession(request);
      mSession->TransitionTo(CLOSED);
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      // A UAS cannot CANCEL: the offer is answered.
      mSession->SendInviteResponse(503, WarningHdr(nullptr));
      mSession->NotifyClosed(ImError{ImError::DEREGISTERED, -1}, MakeReasonHdr(-1, ""));
      mSession->TransitionTo(CLOSED);
      return 0;
    default:
      return BaseFtState::ProcessEvent(message);
  }
}

int FTSession::UasStartingState::ProcessSipRequest(resip::MethodTypes& method,
                                                   std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return 0;
  // Ownership moves away with a CANCEL, leaving msg empty. The BYE test that follows looks at the
  // method alone, so the empty pointer is not used.
  if (method == resip::CANCEL) mSession->OnCancelReceived(std::move(msg));
  if (method == resip::BYE) {
    // A BYE ends the INVITE still unanswered (RFC 3261 section 15.1.2), and the host's offer
    // with it, as a CANCEL does.
    mSession->SendByeResponse(msg.get(), 200);
    mSession->SendInviteResponse(487, WarningHdr(nullptr));
    // The reason is taken from the BYE itself, so the message has to stay alive up to this point.
    mSession->NotifyClosed(ImError{ImError::CLOSED_BY_PEER, -1}, ReasonHdr(msg.get()));
    mSession->TransitionTo(CLOSED);
  }
  return 0;
}

// ---- UasStarted

int FTSession::UasStartedState::ProcessEvent(EventMessage& message) {
  IMS_LOG(2, "%s: session handle = %d, event = %d", GetName(), mSession->mSessionHandle,
          message.GetWhat());
  Request* request = dynamic_cast<Request*>(message.GetPayload());
  switch (message.GetWhat()) {
    case IMManager::EVENT_CANCEL_FT_SESSION:
      mSession->AnswerClose(request, CloseSessionResponse::ACCEPTED);
      // Before the ACK the BYE may not go out yet, so it is handed to EndAfterAck; afterwards it
      // is sent at once.
      if (mSession->mWaitingAck) {
        mSession->EndAfterAck(MakeReasonHdr(200, "Call completed"));
      } else {
        // A media start still in the queue would otherwise be handled after the BYE.
        RemoveEventMessage(mSession, IMManager::EVENT_START_MEDIA);
        mSession->SendBye(CancelReason(request));
        mSession->TransitionTo(CLOSING);
      }
      return 0;
    case IMManager::EVENT_DEREGISTERED:
      // The host is told right away even if the BYE has to wait; the give-up handler relies on
      // this when it skips its own notice for a held BYE.
      mSession->NotifyClosed(ImError{ImError::DEREGISTERED, -1}, MakeReasonHdr(-1, ""));
      if (mSession->mWaitingAck) {
        mSession->EndAfterAck(MakeReasonHdr(503, "Service Unavailable"));
      } else {
        mSession->SendBye(MakeReasonHdr(503, "Service Unavailable"));
        mSession->TransitionTo(CLOSING);
      }
      return 0;
    case IMManager::EVENT_RETRANSMISSION_TIMER:
      // The event's argument is the status code given when the timer was armed. Once the ACK is
      // in, a late timer event has no effect.
      if (mSession->mWaitingAck) mSession->HandleRetransmissionTimer(message.GetArg());
      return 0;
    case IMManager::EVENT_RETRANSMISSION_MAX_TIMEOUT:
      if (mSession->mWaitingAck) mSession->HandleRetransmissionMaxTimeout(message.GetArg());
      return 0;
    case IMManager::EVENT_MSRP_RECEIVE_COMPLETE:
    case IMManager::EVENT_MSRP_TRANSFER_PROGRESS: {
      // The first data say the session is up.
      SessionEstablishedNotify notify(SessionEstablishedNotify::FT_NOTIFY_ID,
                                      mSession->mSessionHandle, ImError{});
      // The order matters to the host: it hears that the session is established before the
      // progress or completion of the data that proved it.
      mSession->OnNotify(&notify);
      if (message.GetWhat() == IMManager::EVENT_MSRP_RECEIVE_COMPLETE) {
        mSession->HandleMsrpReceiveComplete(
            dynamic_cast<msrp::MsrpIncomingSendRequest*>(message.GetPayload()));
      } else {
        mSession->HandleMsrpTransferProgress(
            dynamic_cast<msrp::MsrpSendRequestProgress*>(message.GetPayload()));
      }
      mSession->TransitionTo(ESTABLISHED);
      return 0;
    }
    default:
      return StartedState::ProcessEvent(message);
  }
}

void FTSession::UasStartedState::Enter() {
  BaseState::Enter();
  // Set on entry, right after the 200 was sent. Without it the ACK would be skipped as unexpected
  // and the retransmission events ignored.
  mSession->mWaitingAck = true;
}

int FTSession::UasStartedState::ProcessSipRequest(resip::MethodTypes& method,
                                                  std::unique_ptr<resip::SipMessage> msg) {
  IMS_LOG(2, "%s: session handle = %d, %s", GetName(), mSession->mSessionHandle,
          resip::getMethodName(method).c_str());
  if (!msg) return -1;
  switch (method) {
    case resip::ACK:
      mSession->OnAckReceived();
      return 0;
    case resip::CANCEL:
      mSession->OnCancelReceived(std::move(msg));
      return 0;
    case resip::BYE:
      mSession->OnByeBeforeTransfer(std::move(msg));
      return 0;
    default:
      IMS_LOG(2, "%s: Unhandled sip request method: %d", METHOD_NAME, static_cast<int>(method));
      return 0;
  }
}

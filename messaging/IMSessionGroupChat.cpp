// Group-chat management of an established chat: the host's participant, leader, subject and
// alias changes as REFERs to the conference focus, and their answers.
#include <memory>
#include <string>
#include <vector>

#include "messaging/IMManager.h"
#include "messaging/IMSession.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int kReferAdd = 1;
constexpr int kReferRemove = 2;
constexpr int kReferLeader = 4;
constexpr int kReferSubject = 8;
constexpr int kReferAlias = 16;
constexpr int kMaxReferRetries = 3;

RequestUpdateParticipants* UpdateOf(Request* request) {
  return request ? dynamic_cast<RequestUpdateParticipants*>(request->GetData()) : nullptr;
}

// A 491 waits before the request is tried again: 2.1 to 4 s for the side that made the
// dialog, up to 2 s for the other, in 10 ms steps.
int GlareWaitMs(bool dialogOwner) {
  const std::string digits = GenerateRandomString(8);
  unsigned int seed = 0;
  for (char c : digits) seed = seed * 31u + static_cast<unsigned char>(c);
  return dialogOwner ? 2100 + static_cast<int>(seed % 191u) * 10
                     : static_cast<int>(seed % 201u) * 10;
}

}  // namespace

void IMSession::AnswerUpdate(Request* request, ImError error) {
  if (request == nullptr) return;
  RequestUpdateParticipants* data = UpdateOf(request);
  UpdateParticipantsResponse response(request->GetReqId(), mSessionHandle, error,
                                      data ? data->mText : "");
  OnResponse(request, &response);
}

void IMSession::HandleUpdateParticipants(Request* request) {
  RequestUpdateParticipants* data = UpdateOf(request);
  if (data == nullptr) {
    IMS_LOG(1, "%s: No data in request.", METHOD_NAME);
    return;
  }
  const bool needsParticipant = data->mType >= 0 && data->mType <= 2;
  if (needsParticipant && data->mParticipants.empty()) {
    // Nothing to refer to: the host is told at once.
    IMS_LOG(1, "%s: no participant given for update type %d", METHOD_NAME, data->mType);
    AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
    return;
  }
  switch (data->mType) {
    case 0: DoAddParticipants(request); return;
    case 1: DoRemoveParticipants(request); return;
    case 2: DoChangeGCLeader(request); return;
    case 3: DoChangeUserAlias(request); return;
    case 4: DoChangeGCSubject(request); return;
    default:
      IMS_LOG(1, "%s: GC Request type Error", METHOD_NAME);
      AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
      return;
  }
}

std::unique_ptr<ImReferData> IMSession::MakeReferData(const std::string& referTo,
                                                      const std::vector<std::string>& participants,
                                                      const std::string& subject,
                                                      const std::string& alias,
                                                      const std::string& leader, int kind) {
  if (mDialog == nullptr) return nullptr;
  return std::make_unique<ImReferData>(
      0, mDialog->GetRemoteNameAddr(), mDialog->GetLocalNameAddr(), referTo,
      mDialog->GetLocalNameAddr(), false, "", mContributionId, mConversationId,
      mInReplyToContributionId, participants, subject, alias, leader, kind);
}

std::string IMSession::FocusUri() const {
  return mDialog ? mDialog->GetRemoteNameAddr().uri().toString().c_str() : "";
}

std::string IMSession::OwnUri() const {
  return mDialog ? mDialog->GetLocalNameAddr().uri().toString().c_str() : "";
}

void IMSession::DoAddParticipants(Request* request) {
  RequestUpdateParticipants* data = UpdateOf(request);
  const std::string referTo = data->mParticipants.back() + ";method=INVITE";
  IMS_LOG(2, "%s: DoAddParticipants Refer-to header = %s", METHOD_NAME,
          ImsLogChecker(referTo).c_str());
  auto refer = MakeReferData(referTo, data->mParticipants, data->mSubject, "", "", kReferAdd);
  SendRefer(request, refer.get());
}

void IMSession::DoRemoveParticipants(Request* request) {
  RequestUpdateParticipants* data = UpdateOf(request);
  const std::string referTo = data->mParticipants.back() + ";method=BYE";
  IMS_LOG(2, "%s: DoRemoveParticipants Refer-to header = %s", METHOD_NAME,
          ImsLogChecker(referTo).c_str());
  auto refer = MakeReferData(referTo, data->mParticipants, "", "", "", kReferRemove);
  SendRefer(request, refer.get());
}

void IMSession::DoChangeGCLeader(Request* request) {
  RequestUpdateParticipants* data = UpdateOf(request);
  const std::string referTo = FocusUri();
  IMS_LOG(2, "%s: DoChangeGCLeader Refer-to header = %s", METHOD_NAME,
          ImsLogChecker(referTo).c_str());
  auto refer = MakeReferData(referTo, data->mParticipants, "", "", data->mParticipants.front(),
                             kReferLeader);
  SendRefer(request, refer.get());
}

void IMSession::DoChangeGCSubject(Request* request) {
  RequestUpdateParticipants* data = UpdateOf(request);
  const std::string referTo = FocusUri() + ";method=SUBJECT";
  IMS_LOG(2, "%s: DoChangeGCSubject Refer-to header = %s, Subject header = %s", METHOD_NAME,
          ImsLogChecker(referTo).c_str(), data->mSubject.c_str());
  auto refer = MakeReferData(referTo, {}, data->mSubject, "", "", kReferSubject);
  SendRefer(request, refer.get());
}

void IMSession::DoChangeUserAlias(Request* request) {
  RequestUpdateParticipants* data = UpdateOf(request);
  const std::string referTo = OwnUri();
  IMS_LOG(2, "%s: DoChangePartAlias Refer-to header = %s", METHOD_NAME,
          ImsLogChecker(referTo).c_str());
  auto refer = MakeReferData(referTo, {}, "", data->mAlias, "", kReferAlias);
  SendRefer(request, refer.get());
}

void IMSession::SendRefer(Request* request, ImReferData* refer) {
  if (refer == nullptr) {
    IMS_LOG(1, "%s: No refer data to make refer", METHOD_NAME);
    AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
    return;
  }
  if (mDialog == nullptr || mMsgCreator == nullptr) {
    AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
    return;
  }
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage message;
  try {
    if (mMsgCreator->MakeRefer(&message, mDialog, refer) != 0) {
      AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
      return;
    }
    const std::string transaction = message.getTransactionId().c_str();
    PendingRefer& pending = mPendingRefers[transaction];
    pending.mRequest = request;
    auto retried = mReferRetries.find(request);
    pending.mRetries = retried == mReferRetries.end() ? 0 : retried->second;
    if (retried != mReferRetries.end()) mReferRetries.erase(retried);
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: REFER not built: %s", METHOD_NAME, e.what());
    AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
    return;
  }
  SendSipMsg(message);
}

int IMSession::HandleReferResponse(std::unique_ptr<resip::SipMessage> response) {
  if (!response) return -1;
  const int status = response->header(resip::h_StatusLine).statusCode();
  IMS_LOG(2, "%s: REFER response : %d", METHOD_NAME, status);
  // A provisional answer leaves the REFER waiting for its final one.
  if (status < 200) return 0;
  auto found = mPendingRefers.find(response->getTransactionId().c_str());
  if (found == mPendingRefers.end()) {
    IMS_LOG(2, "%s: no REFER pending for this response", METHOD_NAME);
    return 0;
  }
  Request* request = found->second.mRequest;
  const int retries = found->second.mRetries;
  mPendingRefers.erase(found);
  RequestUpdateParticipants* data = UpdateOf(request);
  if (data == nullptr) return 0;
  if (status == 200 || status == 202) {
    if (data->mType == 3 && mIsConferenceSession) mUserAlias = data->mAlias;
    IMS_LOG(2, "%s: Add or Remove Participants is done", METHOD_NAME);
    AnswerUpdate(request, ImError{ImError::NONE, -1});
    return 0;
  }
  if (data->mType < 0 || data->mType > 4) {
    IMS_LOG(1, "%s: GC Request type Error for refer response", METHOD_NAME);
    return 0;
  }
  if (status == 491 && IsCmccProfile() && retries < kMaxReferRetries) {
    // Both ends refreshed at once: wait as the glare rule says, then refer again.
    mReferRetries[request] = retries + 1;
    const int key = ++mReferRetryKey;
    mReferRetryWaits[key] = request;
    SendDelayedEventMessage(
        CreateEventMessage(this, EVENT_GROUP_CHAT_REFER_RETRY, nullptr, key, false),
        GlareWaitMs(!mSessionKey.empty()));
    return 0;
  }
  AnswerUpdate(request, ImError{ImError::TIMEOUT, -1});
  return 0;
}

void IMSession::OnReferRetry(int key) {
  auto found = mReferRetryWaits.find(key);
  if (found == mReferRetryWaits.end()) return;
  Request* request = found->second;
  mReferRetryWaits.erase(found);
  HandleUpdateParticipants(request);
}

void IMSession::ReleasePendingRefers(ImError error) {
  for (auto& entry : mPendingRefers) {
    Request* request = entry.second.mRequest;
    if (UpdateOf(request)) AnswerUpdate(request, error);
  }
  mPendingRefers.clear();
  for (auto& entry : mReferRetryWaits) AnswerUpdate(entry.second, error);
  mReferRetryWaits.clear();
  mReferRetries.clear();
  RemoveEventMessage(this, EVENT_GROUP_CHAT_REFER_RETRY);
}

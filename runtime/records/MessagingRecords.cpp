#include "runtime/records/MessagingRecords.h"

#include <utility>

#include "runtime/Log.h"

ImStartSessionData::ImStartSessionData(int id, int uaHandle, ImSessionParam* param,
                                       std::unique_ptr<ImMessage> message)
    : ImsData(id), mUaHandle(uaHandle), mParam(param), mMessage(std::move(message)) {}

ImStartSessionData::~ImStartSessionData() { delete mParam; }

FtStartSessionData::FtStartSessionData(int id, int uaHandle, FtSessionParam* param,
                                       std::unique_ptr<FtPayload> payload,
                                       ReportData const& report)
    : ImsData(id),
      mUaHandle(uaHandle),
      mParam(param),
      mPayload(std::move(payload)),
      mReport(report) {}

FtStartSessionData::~FtStartSessionData() { delete mParam; }

RequestAcceptImSession::RequestAcceptImSession(int id, int sessionId,
                                               std::string const& userAlias)
    : ImsData(id), mSessionId(sessionId), mUserAlias(userAlias) {}

RequestAcceptImSession::~RequestAcceptImSession() = default;

RequestAcceptSlmLMMSession::RequestAcceptSlmLMMSession(int id, int sessionId,
                                                       std::string const& userAlias)
    : ImsData(id), mSessionId(sessionId), mUserAlias(userAlias) {}

RequestAcceptSlmLMMSession::~RequestAcceptSlmLMMSession() = default;

IncomingImChatNotification::IncomingImChatNotification(int sessionId, ImSessionParam* param,
                                                       std::unique_ptr<ImMessage> message,
                                                       std::string const& remoteMsrpAddress,
                                                       bool flag1, bool flag2)
    : ImsData(kNotifyId),
      mSessionId(sessionId),
      mParam(param),
      mMessage(std::move(message)),
      mRemoteMsrpAddress(remoteMsrpAddress),
      mFlag1(flag1),
      mFlag2(flag2) {}

// mParam stays with the chat session.
IncomingImChatNotification::~IncomingImChatNotification() = default;

NotifySlmLMMIncomingSession::NotifySlmLMMIncomingSession(int sessionId, std::string const& s1,
                                                         std::string const& s2,
                                                         std::string const& s3)
    : ImsData(kNotifyId), mSessionId(sessionId), mStr1(s1), mStr2(s2), mStr3(s3) {}

NotifySlmLMMIncomingSession::~NotifySlmLMMIncomingSession() = default;

// Built in the messaging folder, which owns the CPIM wrapper it reads.
NotifySlmMessageIncoming::~NotifySlmMessageIncoming() = default;

ImReferData::ImReferData(int id) : ImsData(id), mFlag(false), mReferKind(0) {}

ImReferData::ImReferData(int id, resip::NameAddr const& target,
                         resip::NameAddr const& nameAddr2, std::string const& referTo,
                         resip::NameAddr const& nameAddr3, bool flag, std::string const& str1,
                         std::string const& contributionId, std::string const& conversationId,
                         std::string const& inReplyToContributionId,
                         std::vector<std::string> const& participants,
                         std::string const& subject, std::string const& referToParam1,
                         std::string const& referToParam2, int referKind)
    : ImsData(id),
      mTarget(target),
      mNameAddr2(nameAddr2),
      mReferTo(referTo),
      mNameAddr3(nameAddr3),
      mFlag(flag),
      mStr1(str1),
      mContributionId(contributionId),
      mConversationId(conversationId),
      mInReplyToContributionId(inReplyToContributionId),
      mParticipants(participants),
      mSubject(subject),
      mReferToParam1(referToParam1),
      mReferToParam2(referToParam2),
      mReferKind(referKind) {}

ImReferData::~ImReferData() = default;

ImConferenceSubscribeData::ImConferenceSubscribeData(int id) : ImsData(id) {}

ImConferenceSubscribeData::ImConferenceSubscribeData(
    int id, resip::NameAddr remote, resip::ParserContainer<resip::NameAddr> contacts,
    std::string s1, std::string s2, std::string s3)
    : ImsData(id),
      mStr1(std::move(s1)),
      mStr2(std::move(s2)),
      mStr3(std::move(s3)),
      mRemoteUri(remote.uri().toString().str()) {
  // A focus that sent no Contact leaves the contact empty.
  if (!contacts.empty()) mRemoteContact = contacts.front().uri().toString().str();
  IMS_LOG(2, "%s: ImConferenceSubscribeData mRemoteUri = %s : ", METHOD_NAME,
          ImsLogChecker(mRemoteUri).c_str());
  IMS_LOG(2, "%s: ImConferenceSubscribeData mRemoteContact = %s : ", METHOD_NAME,
          ImsLogChecker(mRemoteContact).c_str());
}

ImConferenceSubscribeData::~ImConferenceSubscribeData() = default;

std::vector<ImParticipant> ImParticipant::Translate(std::vector<std::string> uris) {
  std::vector<ImParticipant> out;
  out.reserve(uris.size());
  for (auto& uri : uris) out.push_back(ImParticipant{std::move(uri), 1});
  return out;
}

RequestSendImSlmMessage::RequestSendImSlmMessage(int id, int uaHandle)
    : ImsData(id), mUaHandle(uaHandle) {}

RequestSendImSlmMessage::~RequestSendImSlmMessage() = default;

RequestSlmSendFile::RequestSlmSendFile(int id, int uaHandle) : ImsData(id), mUaHandle(uaHandle) {}

RequestSlmSendFile::~RequestSlmSendFile() = default;

RequestSendImNotiStatus::RequestSendImNotiStatus(int id, int uaHandle)
    : ImsData(id), mUaHandle(uaHandle) {}

RequestSendImNotiStatus::~RequestSendImNotiStatus() = default;

RequestSendImComposingStatus::RequestSendImComposingStatus(int id, int uaHandle)
    : ImsData(id), mUaHandle(uaHandle) {}

RequestSendImComposingStatus::~RequestSendImComposingStatus() = default;

RequestSendMsgRevokeRequest::RequestSendMsgRevokeRequest(int id, int uaHandle)
    : ImsData(id), mUaHandle(uaHandle) {}

RequestSendMsgRevokeRequest::~RequestSendMsgRevokeRequest() = default;

FtAcceptSessionData::FtAcceptSessionData(int id, int sessionId, int rangeStart, int rangeEnd,
                                         std::string const& filePath)
    : ImsData(id),
      mSessionId(sessionId),
      mRangeStart(rangeStart),
      mRangeEnd(rangeEnd),
      mFilePath(filePath) {}

FtAcceptSessionData::~FtAcceptSessionData() = default;

FtCancelSessionData::FtCancelSessionData(int id, int sessionId, int statusCode, int warningCode,
                                         std::string const& warningAgent,
                                         std::string const& warningText)
    : ImsData(id),
      mSessionId(sessionId),
      mStatusCode(statusCode),
      mWarningCode(warningCode),
      mWarningAgent(warningAgent),
      mWarningText(warningText) {}

FtCancelSessionData::~FtCancelSessionData() = default;

RequestCloseImSession::RequestCloseImSession(int id, int sessionId, int reasonCause,
                                             std::string const& reasonText)
    : ImsData(id), mSessionId(sessionId), mReasonCause(reasonCause), mReasonText(reasonText) {}

RequestCloseImSession::~RequestCloseImSession() = default;

RequestSendImMessage::RequestSendImMessage(int id, int sessionId,
                                           std::unique_ptr<ImMessage> message)
    : ImsData(id), mSessionId(sessionId), mMessage(std::move(message)) {}

RequestSendImMessage::~RequestSendImMessage() = default;

RequestUpdateParticipants::RequestUpdateParticipants(int id, int sessionId,
                                                     std::string const& text)
    : ImsData(id), mSessionId(sessionId), mText(text) {}

RequestUpdateParticipants::~RequestUpdateParticipants() = default;

RequestSetMoreInfoToSipUA::RequestSetMoreInfoToSipUA(int id, std::string const& text)
    : ImsData(id), mText(text) {}

RequestSetMoreInfoToSipUA::~RequestSetMoreInfoToSipUA() = default;


#include "runtime/records/MessagingRecords.h"

#include <utility>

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

std::vector<ImParticipant> ImParticipant::Translate(std::vector<std::string> uris) {
  std::vector<ImParticipant> out;
  out.reserve(uris.size());
  for (auto& uri : uris) out.push_back(ImParticipant{std::move(uri), 1});
  return out;
}

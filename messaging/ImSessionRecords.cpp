#include "messaging/ImSessionRecords.h"

#include <utility>

StartSessionResponse::StartSessionResponse(int id, int sessionId, ImError error,
                                           const std::string& sessionKey)
    : ImsData(id), mSessionId(sessionId), mError(error), mSessionKey(sessionKey) {}

StartSessionResponse::~StartSessionResponse() = default;

CloseSessionResponse::CloseSessionResponse(int id, int sessionId, int result)
    : ImsData(id), mSessionId(sessionId), mResult(result) {}

CloseSessionResponse::~CloseSessionResponse() = default;

SessionStartedNotify::SessionStartedNotify(int id, int sessionId, ImError error,
                                           const RetryHdr& retry, const WarningHdr& warning)
    : ImsData(id), mSessionId(sessionId), mError(error), mRetry(retry), mWarning(warning) {}

SessionStartedNotify::~SessionStartedNotify() = default;

SessionClosedNotify::SessionClosedNotify(int id, int sessionId, ImError error,
                                         const ReasonHdr& reason)
    : ImsData(id), mSessionId(sessionId), mError(error), mReason(reason) {}

SessionClosedNotify::~SessionClosedNotify() = default;

SessionEstablishedNotify::SessionEstablishedNotify(int id, int sessionId, ImError error)
    : ImsData(id), mSessionId(sessionId), mError(error) {}

SessionEstablishedNotify::~SessionEstablishedNotify() = default;

FtProgressNotify::FtProgressNotify(int id, int sessionId, State state, ImError error, int total,
                                   int transferred, const WarningHdr& warning,
                                   const ReasonHdr& reason)
    : ImsData(id),
      mSessionId(sessionId),
      mState(state),
      mError(error),
      mTotal(total),
      mTransferred(transferred),
      mWarning(warning),
      mReason(reason) {}

FtProgressNotify::~FtProgressNotify() = default;

NotifyFtIncomingSession::NotifyFtIncomingSession(const FtSessionParam& param,
                                                 std::unique_ptr<FtPayload> payload)
    : ImsData(NOTIFY_ID), mParam(param), mPayload(std::move(payload)) {}

NotifyFtIncomingSession::~NotifyFtIncomingSession() = default;

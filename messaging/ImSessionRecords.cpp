/*
 * Fills in the records that carry the answer to a messaging request, or news of an event, to the
 * host. Each constructor hands a record id to ImsData and stores its arguments in public fields,
 * with no check or conversion. Answers take the id from their caller, while many notifications
 * pass their own NOTIFY_ID. A field with no constructor argument keeps its class default until the
 * creator of the record sets it. The destructors are defaulted here, out of line, which also makes
 * this the place where the vtables of these exported classes are emitted.
 */
#include "messaging/ImSessionRecords.h"

#include <utility>

// The key is copied, so the record does not depend on the caller's string once it is built.
StartSessionResponse::StartSessionResponse(int id, int sessionId, ImError error,
                                           const std::string& sessionKey)
    : ImsData(id), mSessionId(sessionId), mError(error), mSessionKey(sessionKey) {}

StartSessionResponse::~StartSessionResponse() = default;

// The result is stored as a plain int, and mReason has no argument: it stays -1 unless the caller
// writes it afterwards.
CloseSessionResponse::CloseSessionResponse(int id, int sessionId, int result)
    : ImsData(id), mSessionId(sessionId), mResult(result) {}

CloseSessionResponse::~CloseSessionResponse() = default;

// Only the outcome and the two headers come in here. The two strings start empty and both flags
// false, so a creator that has values for them must set them before the record is handed on.
SessionStartedNotify::SessionStartedNotify(int id, int sessionId, ImError error,
                                           const RetryHdr& retry, const WarningHdr& warning)
    : ImsData(id), mSessionId(sessionId), mError(error), mRetry(retry), mWarning(warning) {}

SessionStartedNotify::~SessionStartedNotify() = default;

SessionClosedNotify::SessionClosedNotify(int id, int sessionId, ImError error,
                                         const ReasonHdr& reason)
    : ImsData(id), mSessionId(sessionId), mError(error), mReason(reason) {}

SessionClosedNotify::~SessionClosedNotify() = default;

// mAcceptTypes starts empty and has to be filled after construction.
SessionEstablishedNotify::SessionEstablishedNotify(int id, int sessionId, ImError error)
    : ImsData(id), mSessionId(sessionId), mError(error) {}

SessionEstablishedNotify::~SessionEstablishedNotify() = default;

// Both byte counts are ints, so a 64-bit file size must be narrowed before the call, as
// PagerOutboundFileState does with ImHelper::HostInt. That state reports a delivered file of 5000
// bytes as total 5000 and transferred 5000, and a refused one as 5000 and 0.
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

// The payload is moved in, so the caller's pointer is null afterwards.
NotifyFtIncomingSession::NotifyFtIncomingSession(const FtSessionParam& param,
                                                 std::unique_ptr<FtPayload> payload)
    : ImsData(NOTIFY_ID), mParam(param), mPayload(std::move(payload)) {}

// Takes the id from the caller, so that a standalone file can go out as 18001 with the same fields
// as a session offer.
NotifyFtIncomingSession::NotifyFtIncomingSession(int id, const FtSessionParam& param,
                                                 std::unique_ptr<FtPayload> payload)
    : ImsData(id), mParam(param), mPayload(std::move(payload)) {}

// Frees the payload with the record, so a receiver must copy what it wants to keep.
NotifyFtIncomingSession::~NotifyFtIncomingSession() = default;

ResponseSendImMessage::ResponseSendImMessage(int id, int sessionId, const std::string& messageId,
                                             ImError error)
    : ImsData(id), mSessionId(sessionId), mMessageId(messageId), mError(error) {}

ResponseSendImMessage::~ResponseSendImMessage() = default;

UpdateParticipantsResponse::UpdateParticipantsResponse(int id, int sessionId, ImError error,
                                                       const std::string& text)
    : ImsData(id), mSessionId(sessionId), mError(error), mText(text) {}

UpdateParticipantsResponse::~UpdateParticipantsResponse() = default;

SendImSlmMessageResponse::SendImSlmMessageResponse(int id, const std::string& messageId,
                                                   ImError error, const RetryHdr& retry,
                                                   const WarningHdr& warning)
    : ImsData(id), mMessageId(messageId), mError(error), mRetry(retry), mWarning(warning) {}

SendImSlmMessageResponse::~SendImSlmMessageResponse() = default;

// The session id is the handle under which progress follows. SlmIMSession passes 0 when no MESSAGE
// could be made, since no progress will come.
ResponseSlmSendFile::ResponseSlmSendFile(int id, const std::string& messageId, ImError error,
                                         int sessionId, const RetryHdr& retry,
                                         const WarningHdr& warning)
    : ImsData(id),
      mMessageId(messageId),
      mError(error),
      mSessionId(sessionId),
      mRetry(retry),
      mWarning(warning) {}

ResponseSlmSendFile::~ResponseSlmSendFile() = default;

SendMessageRevokeInternalResponse::SendMessageRevokeInternalResponse(
    int id, const std::string& messageId, ImError error)
    : ImsData(id), mMessageId(messageId), mError(error) {}

SendMessageRevokeInternalResponse::~SendMessageRevokeInternalResponse() = default;

NotifyImNotificationReceived::NotifyImNotificationReceived(int sessionId,
                                                           const std::string& sender,
                                                           const ImdnData& imdn,
                                                           const std::string& associatedTo)
    : ImsData(NOTIFY_ID),
      mSessionId(sessionId),
      mSender(sender),
      mImdn(imdn),
      mAssociatedTo(associatedTo) {}

NotifyImNotificationReceived::~NotifyImNotificationReceived() = default;

// The peer's verdict is a bare flag. Whether the revoke MESSAGE itself was accepted travels
// separately, in NotifySendMessageRevokeResponse.
NotifyMessageRevokeResponseReceived::NotifyMessageRevokeResponseReceived(
    const std::string& sender, const std::string& messageId, bool success,
    const std::string& associatedTo)
    : ImsData(NOTIFY_ID),
      mSender(sender),
      mMessageId(messageId),
      mSuccess(success),
      mAssociatedTo(associatedTo) {}

NotifyMessageRevokeResponseReceived::~NotifyMessageRevokeResponseReceived() = default;

NotifySendMessageRevokeResponse::NotifySendMessageRevokeResponse(const std::string& messageId,
                                                                 ImError error)
    : ImsData(NOTIFY_ID), mMessageId(messageId), mError(error) {}

NotifySendMessageRevokeResponse::~NotifySendMessageRevokeResponse() = default;

// Takes over the message, and the caller's pointer is null afterwards.
NotifyImMessageReceived::NotifyImMessageReceived(int sessionId, std::unique_ptr<ImMessage> message)
    : ImsData(NOTIFY_ID), mSessionId(sessionId), mMessage(std::move(message)) {}

NotifyImMessageReceived::~NotifyImMessageReceived() = default;

NotifyImComposingStatusReceived::NotifyImComposingStatusReceived(int sessionId,
                                                                 const std::string& sender,
                                                                 const ComposingStatus& status,
                                                                 const std::string& displayName)
    : ImsData(NOTIFY_ID),
      mSessionId(sessionId),
      mSender(sender),
      mStatus(status),
      mDisplayName(displayName) {}

NotifyImComposingStatusReceived::~NotifyImComposingStatusReceived() = default;

// mKind is not an argument because it has one value for this record, set by its class default.
NotifyImMessageReportReceived::NotifyImMessageReportReceived(int sessionId,
                                                             const std::string& imdnId, int status,
                                                             bool isChatMessage)
    : ImsData(NOTIFY_ID),
      mSessionId(sessionId),
      mImdnId(imdnId),
      mStatus(status),
      mIsChatMessage(isChatMessage) {}

NotifyImMessageReportReceived::~NotifyImMessageReportReceived() = default;

#pragma once
// Records the messaging sessions answer the host's requests with and tell it of their
// outcomes: the result pair every one of them carries, and the start, close, establishment,
// progress and incoming-transfer records. Built on the stack and lent to the host.
#include <memory>
#include <string>
#include <vector>

#include "msgcreator/HeaderReaders.h"
#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"
#include "runtime/records/MessagingRecords.h"

// Outcome of a messaging operation: type, and the SIP or MSRP status where one applies.
struct ImError {
  enum Type {
    NONE = 0,
    SIP_ERROR = 1,
    MSRP_ERROR = 2,
    CONNECTION_FAILED = 3,  // file transfer: the MSRP connection could not be made
    NOT_CARRIED_OUT = 3,    // manager: no session, profile or service for the request
    CLOSED_BY_PEER = 4,
    TIMEOUT = 5,
    DEREGISTERED = 8,
    PROVISIONAL = 9,  // chat: a provisional answer to the INVITE
  };
  int mType = NONE;
  int mCode = -1;
};

inline ReasonHdr MakeReasonHdr(int cause, const std::string& text) {
  ReasonHdr reason(nullptr);
  reason.mCause = cause;
  reason.mText = text;
  return reason;
}
inline WarningHdr MakeWarningHdr(int code, const std::string& agent, const std::string& text) {
  WarningHdr warning(nullptr);
  warning.mCode = code;
  warning.mAgent = agent;
  warning.mText = text;
  return warning;
}

// Answer to a start or accept request.
class ZEL_EXPORT StartSessionResponse : public ImsData {
 public:
  StartSessionResponse(int id, int sessionId, ImError error, const std::string& sessionKey);
  ~StartSessionResponse() override;

  int mSessionId;
  ImError mError;
  std::string mSessionKey;
};

// Answer to a close, reject or cancel request: result 0 accepted, 3 refused in this state.
class ZEL_EXPORT CloseSessionResponse : public ImsData {
 public:
  static constexpr int ACCEPTED = 0;
  static constexpr int REFUSED = 3;

  CloseSessionResponse(int id, int sessionId, int result);
  ~CloseSessionResponse() override;

  int mSessionId;
  int mResult;
  int mReason = -1;
};

// The network's answer to a session INVITE (file transfer: 12001).
class ZEL_EXPORT SessionStartedNotify : public ImsData {
 public:
  static constexpr int FT_NOTIFY_ID = 12001;

  SessionStartedNotify(int id, int sessionId, ImError error, const RetryHdr& retry,
                       const WarningHdr& warning);
  ~SessionStartedNotify() override;

  int mSessionId;
  ImError mError;
  RetryHdr mRetry;
  WarningHdr mWarning;
  std::string mStr1;
  bool mFlag1 = false;
  bool mFlag2 = false;
  std::string mStr2;
};

// A session ended before its media ran (file transfer: 12002).
class ZEL_EXPORT SessionClosedNotify : public ImsData {
 public:
  static constexpr int FT_NOTIFY_ID = 12002;

  SessionClosedNotify(int id, int sessionId, ImError error, const ReasonHdr& reason);
  ~SessionClosedNotify() override;

  int mSessionId;
  ImError mError;
  ReasonHdr mReason;
};

// The session's media runs (file transfer: 12003).
class ZEL_EXPORT SessionEstablishedNotify : public ImsData {
 public:
  static constexpr int FT_NOTIFY_ID = 12003;

  SessionEstablishedNotify(int id, int sessionId, ImError error);
  ~SessionEstablishedNotify() override;

  int mSessionId;
  ImError mError;
  std::vector<std::string> mAcceptTypes;
};

// Where a transfer stands (file transfer: 12004, standalone message: 18003).
class ZEL_EXPORT FtProgressNotify : public ImsData {
 public:
  enum State { TRANSFERRING = 0, FAILED = 1, ENDED = 2, COMPLETED = 3 };
  static constexpr int FT_NOTIFY_ID = 12004;
  static constexpr int SLM_NOTIFY_ID = 18003;

  FtProgressNotify(int id, int sessionId, State state, ImError error, int total, int transferred,
                   const WarningHdr& warning, const ReasonHdr& reason);
  ~FtProgressNotify() override;

  int mSessionId;
  int mState;
  ImError mError;
  int mTotal;
  int mTransferred;
  WarningHdr mWarning;
  ReasonHdr mReason;
};

// A file offered by a peer (12005), or received as a standalone message (18001); owns the
// payload.
class ZEL_EXPORT NotifyFtIncomingSession : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 12005;
  static constexpr int SLM_NOTIFY_ID = 18001;

  NotifyFtIncomingSession(const FtSessionParam& param, std::unique_ptr<FtPayload> payload);
  NotifyFtIncomingSession(int id, const FtSessionParam& param, std::unique_ptr<FtPayload> payload);
  NotifyFtIncomingSession(const NotifyFtIncomingSession&) = delete;
  NotifyFtIncomingSession& operator=(const NotifyFtIncomingSession&) = delete;
  ~NotifyFtIncomingSession() override;

  FtSessionParam mParam;
  std::unique_ptr<FtPayload> mPayload;
  std::string mStr1;
  std::string mStr2;
  bool mFlag1 = false;
};

// Answer to a chat message or notification request (session -1: sent outside a session).
class ZEL_EXPORT ResponseSendImMessage : public ImsData {
 public:
  ResponseSendImMessage(int id, int sessionId, const std::string& messageId, ImError error);
  ~ResponseSendImMessage() override;

  int mSessionId;
  std::string mMessageId;
  ImError mError;
};

// Answer to a group-chat participants update; the text is the request's.
class ZEL_EXPORT UpdateParticipantsResponse : public ImsData {
 public:
  UpdateParticipantsResponse(int id, int sessionId, ImError error, const std::string& text);
  ~UpdateParticipantsResponse() override;

  int mSessionId;
  ImError mError;
  std::string mText;
};

// Answer to a standalone text message.
class ZEL_EXPORT SendImSlmMessageResponse : public ImsData {
 public:
  SendImSlmMessageResponse(int id, const std::string& messageId, ImError error,
                           const RetryHdr& retry, const WarningHdr& warning);
  ~SendImSlmMessageResponse() override;

  std::string mMessageId;
  ImError mError;
  RetryHdr mRetry;
  WarningHdr mWarning;
};

// Answer to a standalone file.
class ZEL_EXPORT ResponseSlmSendFile : public ImsData {
 public:
  ResponseSlmSendFile(int id, const std::string& messageId, ImError error, int sessionId,
                      const RetryHdr& retry, const WarningHdr& warning);
  ~ResponseSlmSendFile() override;

  std::string mMessageId;
  ImError mError;
  int mSessionId;
  RetryHdr mRetry;
  WarningHdr mWarning;
};

// Answer to a message revoke request: the MESSAGE went out (its outcome is 11014).
class ZEL_EXPORT SendMessageRevokeInternalResponse : public ImsData {
 public:
  SendMessageRevokeInternalResponse(int id, const std::string& messageId, ImError error);
  ~SendMessageRevokeInternalResponse() override;

  std::string mMessageId;
  ImError mError;
};

// A delivery or display notification received (11006; session -1 when it came in a MESSAGE).
class ZEL_EXPORT NotifyImNotificationReceived : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 11006;

  NotifyImNotificationReceived(int sessionId, const std::string& sender, const ImdnData& imdn,
                               const std::string& associatedTo);
  ~NotifyImNotificationReceived() override;

  int mSessionId;
  std::string mSender;
  ImdnData mImdn;
  std::string mAssociatedTo;
};

// The peer's result of a revoke this device asked for (11013).
class ZEL_EXPORT NotifyMessageRevokeResponseReceived : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 11013;

  NotifyMessageRevokeResponseReceived(const std::string& sender, const std::string& messageId,
                                      bool success, const std::string& associatedTo);
  ~NotifyMessageRevokeResponseReceived() override;

  std::string mSender;
  std::string mMessageId;
  bool mSuccess;
  std::string mAssociatedTo;
};

// The final response to a revoke MESSAGE (11014): result 0 on 200, else 5.
class ZEL_EXPORT NotifySendMessageRevokeResponse : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 11014;

  NotifySendMessageRevokeResponse(const std::string& messageId, ImError error);
  ~NotifySendMessageRevokeResponse() override;

  std::string mMessageId;
  ImError mError;
};

// A chat message from the peer (11005); the message is owned and goes with the record.
class ZEL_EXPORT NotifyImMessageReceived : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 11005;

  NotifyImMessageReceived(int sessionId, std::unique_ptr<ImMessage> message);
  ~NotifyImMessageReceived() override;

  int mSessionId;
  std::unique_ptr<ImMessage> mMessage;
};

// The peer's composing state (11007).
class ZEL_EXPORT NotifyImComposingStatusReceived : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 11007;

  NotifyImComposingStatusReceived(int sessionId, const std::string& sender,
                                  const ComposingStatus& status, const std::string& displayName);
  ~NotifyImComposingStatusReceived() override;

  int mSessionId;
  std::string mSender;
  ComposingStatus mStatus;
  std::string mDisplayName;
};

// The MSRP report of a sent message or notification (11008); the kind is always 2.
class ZEL_EXPORT NotifyImMessageReportReceived : public ImsData {
 public:
  static constexpr int NOTIFY_ID = 11008;
  static constexpr int KIND_MSRP_REPORT = 2;

  NotifyImMessageReportReceived(int sessionId, const std::string& imdnId, int status,
                                bool isChatMessage);
  ~NotifyImMessageReportReceived() override;

  int mSessionId;
  std::string mImdnId;
  int mKind = KIND_MSRP_REPORT;
  int mStatus;
  bool mIsChatMessage;
};

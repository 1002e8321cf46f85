#pragma once
// Records of RCS messaging: the host's session requests, the incoming-session notifications
// and the plain structures they carry.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/NameAddr.h"
#include "resip/stack/ParserContainer.h"
#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"
#include "runtime/records/CpimTypes.h"

class CpimWrapper;
namespace resip {
class SipMessage;
}

// Session parameters of a file transfer; also the leading members of ImSessionParam.
struct FtSessionParam {
  int mValue = 0;
  std::string mSessionKey;
  int mSessionType = 0;
  std::string mAlias;
  std::string mStr2;
  std::vector<std::string> mRecipients;
  std::string mContributionId;
  std::string mConversationId;
  std::string mInReplyToContributionId;
  std::string mSessionReplaces;
  std::string mAssociatedId;
  std::string mStr3;
  std::string mAcceptContact;
};

// Session parameters of a chat.
struct ImSessionParam : FtSessionParam {
  std::string mStr4;
  std::string mSubject;
  bool mGroupFlag = false;
  std::vector<std::string> mList1;
  std::vector<std::string> mList2;
  // Read by the chat INVITE: the group is a closed one, and the session carries an
  // enriched-call service (mAcceptContact names it; mList1 and mList2 are its accept types).
  bool mClosedGroupFlag = false;
  bool mEnrichedCallFlag = false;
  // Start request: end the chat with a BYE as soon as its 200 OK has come.
  bool mCloseAfterSetup = false;
  // Offered chat: the peer's Contact says it takes message revocation and fallback.
  bool mRevokeSupported = false;
  bool mFallbackSupported = false;
};

// One chat message.
struct ImMessage {
  std::string mFrom;
  std::string mFromDisplayName;
  std::string mBody;
  std::string mContentType;
  std::string mMessageId;
  std::string mDateTime;
  std::map<std::string, std::string> mHeaders;
  std::vector<ImdnRecRoute> mRecRoutes;
  std::string mStr1;
  std::string mStr2;
  std::string mDeviceName;
  std::string mStr3;
  std::string mStr4;
  bool mFlag1 = false;
  bool mIsPublicMsg = false;
  std::vector<CpimNamespace> mNamespaces;
  std::string mTo;
  // Carrier 9: the sender's client takes silent messages.
  bool mSilenceSupported = false;
  std::vector<std::string> mList;
  std::string mStr5;
  std::string mStr6;
};

// One file-transfer payload; members by position, as the messaging service defines them.
struct FtPayload {
  std::string mStr1;
  std::string mStr2;
  std::string mStr3;
  int mInt1 = 0;
  int mInt2 = 0;
  int mInt3 = 0;
  std::string mStr4;
  std::string mStr5;
  std::string mStr6;
  int mInt4 = 0;
  int mInt5 = 0;
  int mInt6 = 0;
  std::string mStr7;
  std::string mStr8;
  std::map<std::string, std::string> mHeaders;
  std::vector<ImdnRecRoute> mRecRoutes;
  std::string mStr9;
  std::string mStr10;
  std::string mStr11;
  std::string mStr12;
  std::vector<CpimNamespace> mNamespaces;
  std::string mStr13;
  std::string mStr14;
  int mInt7 = 0;
  std::string mStr15;
  std::string mStr16;
  // Read by the file-transfer SDP offer (the file's name, type, size and range are mStr1,
  // mStr3, mInt1, mInt2 and mInt3).
  int64_t mTimeDuration = 0;  // play time of an audio or video file
  bool mSendOnly = false;     // this side sends the file
  std::string mFileHash;      // the file's SHA-1, written into the file selector for some carriers
  // Read by the file-transfer INVITE of carrier 9.
  bool mBarCycle = false;
  bool mPublicAccount = false;
};

// Delivery-report options.
struct ReportData {
  std::string mStr1;
  std::string mStr2;
  std::string mStr3;
};

// REQUEST_IM_START_SESSION; owns its parameters and first message.
class ZEL_EXPORT ImStartSessionData : public ImsData {
 public:
  ImStartSessionData(int id, int uaHandle, ImSessionParam* param,
                     std::unique_ptr<ImMessage> message);
  ImStartSessionData(const ImStartSessionData&) = delete;
  ImStartSessionData& operator=(const ImStartSessionData&) = delete;
  ~ImStartSessionData() override;

  int mUaHandle;
  ImSessionParam* mParam;
  std::unique_ptr<ImMessage> mMessage;
};

// REQUEST_FT_START_SESSION; owns its parameters and payload.
class ZEL_EXPORT FtStartSessionData : public ImsData {
 public:
  FtStartSessionData(int id, int uaHandle, FtSessionParam* param,
                     std::unique_ptr<FtPayload> payload, ReportData const& report);
  FtStartSessionData(const FtStartSessionData&) = delete;
  FtStartSessionData& operator=(const FtStartSessionData&) = delete;
  ~FtStartSessionData() override;

  int mUaHandle;
  FtSessionParam* mParam;
  std::unique_ptr<FtPayload> mPayload;
  ReportData mReport;
};

// REQUEST_ACCEPT_IM_SESSION.
class ZEL_EXPORT RequestAcceptImSession : public ImsData {
 public:
  RequestAcceptImSession(int id, int sessionId, std::string const& userAlias);
  ~RequestAcceptImSession() override;

  int mSessionId;
  std::string mUserAlias;
};

// REQUEST_ACCEPT_SLM_LMM_SESSION.
class ZEL_EXPORT RequestAcceptSlmLMMSession : public ImsData {
 public:
  RequestAcceptSlmLMMSession(int id, int sessionId, std::string const& userAlias);
  ~RequestAcceptSlmLMMSession() override;

  int mSessionId;
  std::string mUserAlias;
};

// Notification of an incoming chat invitation (always 11004). The parameters belong to the
// chat session and are only borrowed.
class ZEL_EXPORT IncomingImChatNotification : public ImsData {
 public:
  static constexpr int kNotifyId = 11004;

  IncomingImChatNotification(int sessionId, ImSessionParam* param,
                             std::unique_ptr<ImMessage> message,
                             std::string const& remoteMsrpAddress, bool flag1, bool flag2);
  IncomingImChatNotification(const IncomingImChatNotification&) = delete;
  IncomingImChatNotification& operator=(const IncomingImChatNotification&) = delete;
  ~IncomingImChatNotification() override;

  int mSessionId;
  ImSessionParam* mParam;
  std::unique_ptr<ImMessage> mMessage;
  // The host of the peer's MSRP path.
  std::string mRemoteMsrpAddress;
  // The chat comes through the deferred-messaging (store and forward) service.
  bool mFlag1;
  // The peer is the store-and-forward server itself.
  bool mFlag2;
};

// Notification of an incoming large-message session (always 18004).
class ZEL_EXPORT NotifySlmLMMIncomingSession : public ImsData {
 public:
  static constexpr int kNotifyId = 18004;

  NotifySlmLMMIncomingSession(int sessionId, std::string const& s1, std::string const& s2,
                              std::string const& s3);
  ~NotifySlmLMMIncomingSession() override;

  int mSessionId;
  std::string mStr1;
  std::string mStr2;
  std::string mStr3;
};

// Notification of an incoming standalone message, pager or large-message mode (always
// 18000). Built by the messaging service from the received SIP request and its CPIM
// wrapper; the constructor lives with the wrapper in the messaging folder.
class ZEL_EXPORT NotifySlmMessageIncoming : public ImsData {
 public:
  static constexpr int kNotifyId = 18000;

  // The sender is the SIP remote party with fewer than two recipients, else the CPIM From.
  // Damaged headers leave their fields empty.
  NotifySlmMessageIncoming(resip::SipMessage* msg, CpimWrapper const& cpim,
                           std::string const& body, std::vector<std::string> const& recipients);
  NotifySlmMessageIncoming(const NotifySlmMessageIncoming&) = delete;
  NotifySlmMessageIncoming& operator=(const NotifySlmMessageIncoming&) = delete;
  ~NotifySlmMessageIncoming() override;

  FtSessionParam mParam;
  std::unique_ptr<ImMessage> mMessage;
};

// A group-chat REFER asked by a chat session (participants, leader, subject, alias); read by
// the REFER composer.
class ZEL_EXPORT ImReferData : public ImsData {
 public:
  explicit ImReferData(int id);
  ImReferData(int id, resip::NameAddr const& target, resip::NameAddr const& nameAddr2,
              std::string const& referTo, resip::NameAddr const& nameAddr3, bool flag,
              std::string const& str1, std::string const& contributionId,
              std::string const& conversationId, std::string const& inReplyToContributionId,
              std::vector<std::string> const& participants, std::string const& subject,
              std::string const& referToParam1, std::string const& referToParam2,
              int referKind);
  ~ImReferData() override;

  resip::NameAddr mTarget;
  resip::NameAddr mNameAddr2;
  std::string mReferTo;
  resip::NameAddr mNameAddr3;
  bool mFlag;
  std::string mStr1;
  std::string mContributionId;
  std::string mConversationId;
  std::string mInReplyToContributionId;
  std::vector<std::string> mParticipants;
  std::string mSubject;
  std::string mReferToParam1;
  std::string mReferToParam2;
  // 1 add participants, 2 remove participants, 4 change the leader, 8 change the subject,
  // 16 change the user's alias.
  int mReferKind;
};

// The group-chat conference subscription asked by a chat session; read by the SUBSCRIBE
// composer.
class ZEL_EXPORT ImConferenceSubscribeData : public ImsData {
 public:
  explicit ImConferenceSubscribeData(int id);
  // Keeps the focus URI and the first contact's URI as text.
  ImConferenceSubscribeData(int id, resip::NameAddr remote,
                            resip::ParserContainer<resip::NameAddr> contacts, std::string s1,
                            std::string s2, std::string s3);
  ~ImConferenceSubscribeData() override;

  std::string mStr1;
  std::string mStr2;
  std::string mStr3;
  std::string mRemoteUri;
  std::string mRemoteContact;
};

// One resource-list entry.
struct ZEL_EXPORT ImParticipant {
  std::string mUri;
  int mType = 0;

  // One entry of type 1 per text, in order.
  static std::vector<ImParticipant> Translate(std::vector<std::string> uris);
};

// REQUEST_SLM_SEND_MSG: one standalone text message to one or several recipients.
class ZEL_EXPORT RequestSendImSlmMessage : public ImsData {
 public:
  RequestSendImSlmMessage(int id, int uaHandle);
  ~RequestSendImSlmMessage() override;

  int mUaHandle;
  // The three conversation identifiers; mAssociatedId is the sender URI (may be empty).
  FtSessionParam mParam;
  // The text (mBody), its content type, IMDN message id, date-time and device name;
  // mIsPublicMsg is the public-account flag of carrier 9.
  ImMessage mMessage;
  bool mBarCycle = false;  // carrier 9
  // The spam report: reported sender, reported recipient, report time.
  ReportData mSpamReport;
  std::vector<ImParticipant> mRecipients;
};

// REQUEST_SLM_SEND_FILE: one standalone file to one or several recipients.
class ZEL_EXPORT RequestSlmSendFile : public ImsData {
 public:
  RequestSlmSendFile(int id, int uaHandle);
  ~RequestSlmSendFile() override;

  int mUaHandle;
  // As for the text message.
  FtSessionParam mParam;
  // The file's name (mStr1), MIME type (mStr3) and, for carrier 9, the bar-cycle flag.
  FtPayload mPayload;
  int64_t mFileSize = 0;
  std::string mMessageId;  // IMDN message id
  std::vector<ImParticipant> mRecipients;
  // Bytes at the end of the file that are not sent, and two values kept with the file.
  int64_t mFileUnsentSize = 0;
  int64_t mFileValue3 = 0;
  int64_t mFileValue4 = 0;
};

// REQUEST_IM_SEND_NOTI_STATUS: a delivery or display notification for a received message.
class ZEL_EXPORT RequestSendImNotiStatus : public ImsData {
 public:
  RequestSendImNotiStatus(int id, int uaHandle);
  ~RequestSendImNotiStatus() override;

  int mUaHandle;
  std::vector<ImdnRecRoute> mRecRoutes;  // of the message notified
  std::string mRemoteUri;
  std::string mConversationId;
  std::string mContributionId;
  int mServiceType = 0;  // 0 standalone message, 1 chat, 2 file transfer
  std::string mAssociatedId;
  std::string mSipInstance;
  // What the notification says: the acknowledged message's id, the date-time, the
  // disposition and the recipient the message was first addressed to (may be empty).
  std::string mMessageId;
  std::string mDateTime;
  cpmim::ImNotificationStatus mStatus = cpmim::POSITIVE_DELIVERY;
  std::string mOriginalRecipientUri;
  // The chat or transfer the notification belongs to (-1: none), the sender identity for
  // the CPIM From (empty: the profile's), and whether the real identities are kept for a
  // chat or file-transfer notification sent outside its session.
  int mSessionId = -1;
  std::string mSenderUri;
  bool mClosing = false;
};

// REQUEST_IM_SEND_COMPOSING_STATUS: an is-composing indication in a chat.
class ZEL_EXPORT RequestSendImComposingStatus : public ImsData {
 public:
  RequestSendImComposingStatus(int id, int uaHandle);
  ~RequestSendImComposingStatus() override;

  int mUaHandle;
  std::string mRemoteUri;
  ComposingStatus mStatus;
  int mSessionId = -1;
};

// REQUEST_SEND_MSG_REVOKE_REQUEST: withdraw a message already sent.
class ZEL_EXPORT RequestSendMsgRevokeRequest : public ImsData {
 public:
  RequestSendMsgRevokeRequest(int id, int uaHandle);
  ~RequestSendMsgRevokeRequest() override;

  int mUaHandle;
  std::string mRemoteUri;
  std::string mMessageId;  // of the message to revoke
  std::string mAssociatedId;
  std::string mConversationId;
  std::string mContributionId;
  int mServiceType = 0;  // as for the notification
};

// REQUEST_FT_ACCEPT_SESSION: the user takes an offered file, or the part of it from range
// start to range end (1-based byte positions), into the file at mFilePath.
class ZEL_EXPORT FtAcceptSessionData : public ImsData {
 public:
  FtAcceptSessionData(int id, int sessionId, int rangeStart, int rangeEnd,
                      std::string const& filePath);
  ~FtAcceptSessionData() override;

  int mSessionId;
  int mRangeStart;
  int mRangeEnd;
  std::string mFilePath;
};

// REQUEST_FT_CANCEL_SESSION: the user rejects or ends a file transfer with a status code and
// an optional warning (code -1 when none).
class ZEL_EXPORT FtCancelSessionData : public ImsData {
 public:
  FtCancelSessionData(int id, int sessionId, int statusCode, int warningCode,
                      std::string const& warningAgent, std::string const& warningText);
  ~FtCancelSessionData() override;

  int mSessionId;
  int mStatusCode;
  int mWarningCode;
  std::string mWarningAgent;
  std::string mWarningText;
};

// REQUEST_IM_CLOSE_SESSION, and the reject and cancel requests of chats and large messages:
// the session and the Reason to give (cause -1: none).
class ZEL_EXPORT RequestCloseImSession : public ImsData {
 public:
  RequestCloseImSession(int id, int sessionId, int reasonCause = -1,
                        std::string const& reasonText = "");
  ~RequestCloseImSession() override;

  int mSessionId;
  int mReasonCause;
  std::string mReasonText;
};

// REQUEST_IM_SENDMSG: one message in a chat.
class ZEL_EXPORT RequestSendImMessage : public ImsData {
 public:
  RequestSendImMessage(int id, int sessionId, std::unique_ptr<ImMessage> message);
  RequestSendImMessage(const RequestSendImMessage&) = delete;
  RequestSendImMessage& operator=(const RequestSendImMessage&) = delete;
  ~RequestSendImMessage() override;

  int mSessionId;
  std::unique_ptr<ImMessage> mMessage;
};

// REQUEST_GC_UPDATE_PARTICIPANTS: the text is echoed by the answer.
class ZEL_EXPORT RequestUpdateParticipants : public ImsData {
 public:
  RequestUpdateParticipants(int id, int sessionId, std::string const& text);
  ~RequestUpdateParticipants() override;

  int mSessionId;
  std::string mText;
  std::vector<std::string> mParticipants;
  // 0 add participants, 1 remove them, 2 change the leader, 3 change the user's alias,
  // 4 change the subject.
  int mType = 0;
  std::string mSubject;
  std::string mAlias;
};

// REQUEST_IM_SET_MORE_INFO_TO_SIP_UA: the text appended to the User-Agent of messaging
// requests.
class ZEL_EXPORT RequestSetMoreInfoToSipUA : public ImsData {
 public:
  RequestSetMoreInfoToSipUA(int id, std::string const& text);
  ~RequestSetMoreInfoToSipUA() override;

  std::string mText;
};

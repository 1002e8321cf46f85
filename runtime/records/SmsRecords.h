#pragma once
// Records of SMS over IP and the type texts of end-user confirmation requests. SMS payloads
// travel as hexadecimal text.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

// REQUEST_SENDMSG.
class ZEL_EXPORT SendMessageData : public ImsData {
 public:
  SendMessageData();
  explicit SendMessageData(int id);
  SendMessageData(SendMessageData& other);
  SendMessageData(int id, int uaHandle, std::string const& smsc, std::string const& contentType,
                  std::string const& contentSubType, int length, std::string const& pdu);
  SendMessageData(int id, int uaHandle, std::string const& smsc, std::string const& from,
                  std::string const& contentType, std::string const& contentSubType, int length,
                  std::string const& pdu);
  SendMessageData(int id, int uaHandle, std::string const& smsc, std::string const& contentType,
                  std::string const& contentSubType, int length, std::string const& pdu,
                  std::string const& inReplyTo);
  SendMessageData(int id, int uaHandle, std::string const& smsc, std::string const& from,
                  std::string const& contentType, std::string const& contentSubType, int length,
                  std::string const& pdu, std::string const& inReplyTo);
  ~SendMessageData() override;

  int mUaHandle;
  std::string mSmsc;
  std::string mFrom;
  std::string mContentType;
  std::string mContentSubType;
  int mLength;
  std::string mPdu;
  std::string mInReplyTo;
};

// Response to REQUEST_SENDMSG.
class ZEL_EXPORT SendMessageResponse : public ImsData {
 public:
  SendMessageResponse();
  explicit SendMessageResponse(int id);
  SendMessageResponse(SendMessageResponse& other);
  SendMessageResponse(int id, int uaHandle, int statusCode, std::string const& reason,
                      std::string const& callId, int retryAfter, std::string const& body,
                      std::string const& contentType, std::string const& contentSubType);
  ~SendMessageResponse() override;

  int mUaHandle;
  int mStatusCode;
  std::string mReason;
  std::string mCallId;
  int mRetryAfter;
  std::string mBody;
  std::string mContentType;
  std::string mContentSubType;
};

// Notification 20004: an SMS received in a MESSAGE.
class ZEL_EXPORT SmsReceiveNoti : public ImsData {
 public:
  SmsReceiveNoti();
  explicit SmsReceiveNoti(int id);
  SmsReceiveNoti(SmsReceiveNoti& other);
  // The length comes fourth here but lies after the two type texts in memory.
  SmsReceiveNoti(int id, std::string& callId, std::string& pdu, int length,
                 std::string& contentType, std::string& contentSubType, std::string& smsc,
                 int uaHandle);
  ~SmsReceiveNoti() override;

  std::string mCallId;
  std::string mPdu;
  std::string mContentType;
  std::string mContentSubType;
  int mLength;
  std::string mSmsc;
  int mUaHandle;
};

// Notification 20003: a received acknowledgement of an SMS the device sent.
class ZEL_EXPORT RpAckNoti : public ImsData {
 public:
  RpAckNoti();
  explicit RpAckNoti(int id);
  RpAckNoti(RpAckNoti& other);
  RpAckNoti(int id, std::string& callId, std::string& pdu, int length,
            std::string const& contentType, std::string const& contentSubType);
  ~RpAckNoti() override;

  std::string mCallId;
  std::string mPdu;
  int mLength;
  std::string mContentType;
  std::string mContentSubType;
};

// REQUEST_SEND_RP_ACK_RESP.
class ZEL_EXPORT RpAckResponse : public ImsData {
 public:
  RpAckResponse();
  explicit RpAckResponse(int id);
  RpAckResponse(RpAckResponse& other);
  RpAckResponse(int id, int uaHandle, std::string const& callId);
  ~RpAckResponse() override;

  int mUaHandle;
  std::string mCallId;
};

// REQUEST_SEND_RECEIVED_SMS_RESP.
class ZEL_EXPORT SmsReceiveResponse : public ImsData {
 public:
  SmsReceiveResponse();
  explicit SmsReceiveResponse(int id);
  SmsReceiveResponse(SmsReceiveResponse& other);
  SmsReceiveResponse(int id, int uaHandle, std::string const& callId, int statusCode);
  ~SmsReceiveResponse() override;

  int mUaHandle;
  std::string mCallId;
  int mStatusCode;
};

// REQUEST_EUCR_SEND_RESPONSE: the user's answer to an end-user confirmation request.
class ZEL_EXPORT EucResponseData : public ImsData {
 public:
  EucResponseData();
  explicit EucResponseData(int id);
  EucResponseData(EucResponseData& other);
  EucResponseData(int id, int uaHandle, int answer, std::string const& confirmationId,
                  std::string const& pin, std::string const& targetUri);
  ~EucResponseData() override;

  int mUaHandle;
  // 0 accept, 1 decline; any other value carries no answer.
  int mAnswer;
  std::string mConfirmationId;
  // Empty when the user typed none.
  std::string mPin;
  std::string mTargetUri;
};

// One displayed text of an end-user confirmation document with its language (empty when the
// element has no "lang").
struct ZEL_EXPORT TextLangPair {
  std::string mText;
  std::string mLang;
};

// What every end-user confirmation notification carries first.
class ZEL_EXPORT EucrNotiBase : public ImsData {
 public:
  explicit EucrNotiBase(int id) : ImsData(id) {}
  ~EucrNotiBase() override = default;

  std::string mId;
  std::vector<TextLangPair> mSubjects;
  std::vector<TextLangPair> mTexts;
  // From, reduced to scheme, user and host.
  std::string mRemoteUri;
  // Wall-clock milliseconds since 1970 (UTC) when the MESSAGE was read.
  int64_t mReceivedTime = 0;
};

// Notification 10030: a persistent confirmation request.
class ZEL_EXPORT NotifyEucrPersistentReceived : public EucrNotiBase {
 public:
  static const std::string TYPE;
  static constexpr int ID = 10030;
  explicit NotifyEucrPersistentReceived(int id = ID) : EucrNotiBase(id) {}
  ~NotifyEucrPersistentReceived() override = default;

  bool mPin = false;
  bool mExternalEucr = false;
  std::vector<TextLangPair> mAcceptButtons;
  std::vector<TextLangPair> mRejectButtons;
};

// Notification 10031: a volatile confirmation request, answered within its timeout.
class ZEL_EXPORT NotifyEucrVolatileReceived : public NotifyEucrPersistentReceived {
 public:
  static const std::string TYPE;
  static constexpr int ID = 10031;
  NotifyEucrVolatileReceived() : NotifyEucrPersistentReceived(ID) {}
  ~NotifyEucrVolatileReceived() override = default;

  int mTimeout = 0;  // seconds
};

// Notification 10032: the network's acknowledgement of an answer.
class ZEL_EXPORT NotifyEucrAckReceived : public EucrNotiBase {
 public:
  static constexpr int ID = 10032;
  NotifyEucrAckReceived() : EucrNotiBase(ID) {}
  ~NotifyEucrAckReceived() override = default;

  int mStatus = 0;
};

// Notification 10033: a notification to show.
class ZEL_EXPORT NotifyEucNotificationReceived : public EucrNotiBase {
 public:
  static constexpr int ID = 10033;
  NotifyEucNotificationReceived() : EucrNotiBase(ID) {}
  ~NotifyEucNotificationReceived() override = default;

  std::vector<TextLangPair> mOkButtons;
};

// Notification 10034: a system request.
class ZEL_EXPORT NotifyEucrSystemReceived : public ImsData {
 public:
  static constexpr int ID = 10034;
  NotifyEucrSystemReceived() : ImsData(ID) {}
  ~NotifyEucrSystemReceived() override = default;

  std::string mId;
  std::string mRemoteUri;
  int64_t mReceivedTime = 0;
  std::string mType;
  std::string mData;
};

// The result of REQUEST_EUCR_SEND_RESPONSE.
class ZEL_EXPORT EucrGeneralResponse : public ImsData {
 public:
  enum Result { ANSWERED = 0, DROPPED = 1, REFUSED = 2 };
  EucrGeneralResponse(int id, std::string const& confirmationId, std::string const& remoteUri,
                      int result)
      : ImsData(id), mId(confirmationId), mRemoteUri(remoteUri), mResult(result) {}
  ~EucrGeneralResponse() override = default;

  std::string mId;
  std::string mRemoteUri;
  // 0 the answer got 200, 2 any other response, 1 dropped at de-registration.
  int mResult;
};

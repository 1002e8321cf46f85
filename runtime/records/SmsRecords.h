#pragma once
// Records of SMS over IP and the type texts of end-user confirmation requests. SMS payloads
// travel as hexadecimal text.
#include <string>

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

// Type texts of end-user confirmation requests ("Persistent", "Volatile").
class ZEL_EXPORT NotifyEucrPersistentReceived {
 public:
  static const std::string TYPE;
};

class ZEL_EXPORT NotifyEucrVolatileReceived {
 public:
  static const std::string TYPE;
};

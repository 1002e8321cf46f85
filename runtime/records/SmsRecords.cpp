#include "runtime/records/SmsRecords.h"

SendMessageData::SendMessageData() : SendMessageData(-1) {}

SendMessageData::SendMessageData(int id) : ImsData(id), mUaHandle(0), mLength(0) {}

SendMessageData::SendMessageData(SendMessageData& other)
    : ImsData(other),
      mUaHandle(other.mUaHandle),
      mSmsc(other.mSmsc),
      mFrom(other.mFrom),
      mContentType(other.mContentType),
      mContentSubType(other.mContentSubType),
      mLength(other.mLength),
      mPdu(other.mPdu),
      mInReplyTo(other.mInReplyTo) {}

SendMessageData::SendMessageData(int id, int uaHandle, std::string const& smsc,
                                 std::string const& contentType,
                                 std::string const& contentSubType, int length,
                                 std::string const& pdu)
    : SendMessageData(id, uaHandle, smsc, std::string(), contentType, contentSubType, length,
                      pdu, std::string()) {}

SendMessageData::SendMessageData(int id, int uaHandle, std::string const& smsc,
                                 std::string const& from, std::string const& contentType,
                                 std::string const& contentSubType, int length,
                                 std::string const& pdu)
    : SendMessageData(id, uaHandle, smsc, from, contentType, contentSubType, length, pdu,
                      std::string()) {}

SendMessageData::SendMessageData(int id, int uaHandle, std::string const& smsc,
                                 std::string const& contentType,
                                 std::string const& contentSubType, int length,
                                 std::string const& pdu, std::string const& inReplyTo)
    : SendMessageData(id, uaHandle, smsc, std::string(), contentType, contentSubType, length,
                      pdu, inReplyTo) {}

SendMessageData::SendMessageData(int id, int uaHandle, std::string const& smsc,
                                 std::string const& from, std::string const& contentType,
                                 std::string const& contentSubType, int length,
                                 std::string const& pdu, std::string const& inReplyTo)
    : ImsData(id),
      mUaHandle(uaHandle),
      mSmsc(smsc),
      mFrom(from),
      mContentType(contentType),
      mContentSubType(contentSubType),
      mLength(length),
      mPdu(pdu),
      mInReplyTo(inReplyTo) {}

SendMessageData::~SendMessageData() = default;

SendMessageResponse::SendMessageResponse() : SendMessageResponse(-1) {}

SendMessageResponse::SendMessageResponse(int id)
    : ImsData(id), mUaHandle(0), mStatusCode(0), mRetryAfter(0) {}

SendMessageResponse::SendMessageResponse(SendMessageResponse& other)
    : ImsData(other),
      mUaHandle(other.mUaHandle),
      mStatusCode(other.mStatusCode),
      mReason(other.mReason),
      mCallId(other.mCallId),
      mRetryAfter(other.mRetryAfter),
      mBody(other.mBody),
      mContentType(other.mContentType),
      mContentSubType(other.mContentSubType) {}

SendMessageResponse::SendMessageResponse(int id, int uaHandle, int statusCode,
                                         std::string const& reason, std::string const& callId,
                                         int retryAfter, std::string const& body,
                                         std::string const& contentType,
                                         std::string const& contentSubType)
    : ImsData(id),
      mUaHandle(uaHandle),
      mStatusCode(statusCode),
      mReason(reason),
      mCallId(callId),
      mRetryAfter(retryAfter),
      mBody(body),
      mContentType(contentType),
      mContentSubType(contentSubType) {}

SendMessageResponse::~SendMessageResponse() = default;

SmsReceiveNoti::SmsReceiveNoti() : SmsReceiveNoti(-1) {}

SmsReceiveNoti::SmsReceiveNoti(int id) : ImsData(id), mLength(0), mUaHandle(0) {}

SmsReceiveNoti::SmsReceiveNoti(SmsReceiveNoti& other)
    : ImsData(other),
      mCallId(other.mCallId),
      mPdu(other.mPdu),
      mContentType(other.mContentType),
      mContentSubType(other.mContentSubType),
      mLength(other.mLength),
      mSmsc(other.mSmsc),
      mUaHandle(other.mUaHandle) {}

SmsReceiveNoti::SmsReceiveNoti(int id, std::string& callId, std::string& pdu, int length,
                               std::string& contentType, std::string& contentSubType,
                               std::string& smsc, int uaHandle)
    : ImsData(id),
      mCallId(callId),
      mPdu(pdu),
      mContentType(contentType),
      mContentSubType(contentSubType),
      mLength(length),
      mSmsc(smsc),
      mUaHandle(uaHandle) {}

SmsReceiveNoti::~SmsReceiveNoti() = default;

RpAckNoti::RpAckNoti() : RpAckNoti(-1) {}

RpAckNoti::RpAckNoti(int id) : ImsData(id), mLength(0) {}

RpAckNoti::RpAckNoti(RpAckNoti& other)
    : ImsData(other),
      mCallId(other.mCallId),
      mPdu(other.mPdu),
      mLength(other.mLength),
      mContentType(other.mContentType),
      mContentSubType(other.mContentSubType) {}

RpAckNoti::RpAckNoti(int id, std::string& callId, std::string& pdu, int length,
                     std::string const& contentType, std::string const& contentSubType)
    : ImsData(id),
      mCallId(callId),
      mPdu(pdu),
      mLength(length),
      mContentType(contentType),
      mContentSubType(contentSubType) {}

RpAckNoti::~RpAckNoti() = default;

RpAckResponse::RpAckResponse() : RpAckResponse(-1) {}

RpAckResponse::RpAckResponse(int id) : ImsData(id), mUaHandle(0) {}

RpAckResponse::RpAckResponse(RpAckResponse& other)
    : ImsData(other), mUaHandle(other.mUaHandle), mCallId(other.mCallId) {}

RpAckResponse::RpAckResponse(int id, int uaHandle, std::string const& callId)
    : ImsData(id), mUaHandle(uaHandle), mCallId(callId) {}

RpAckResponse::~RpAckResponse() = default;

SmsReceiveResponse::SmsReceiveResponse() : SmsReceiveResponse(-1) {}

SmsReceiveResponse::SmsReceiveResponse(int id) : ImsData(id), mUaHandle(0), mStatusCode(0) {}

SmsReceiveResponse::SmsReceiveResponse(SmsReceiveResponse& other)
    : ImsData(other),
      mUaHandle(other.mUaHandle),
      mCallId(other.mCallId),
      mStatusCode(other.mStatusCode) {}

SmsReceiveResponse::SmsReceiveResponse(int id, int uaHandle, std::string const& callId,
                                       int statusCode)
    : ImsData(id), mUaHandle(uaHandle), mCallId(callId), mStatusCode(statusCode) {}

SmsReceiveResponse::~SmsReceiveResponse() = default;

EucResponseData::EucResponseData() : EucResponseData(-1) {}

EucResponseData::EucResponseData(int id) : ImsData(id), mUaHandle(0), mAnswer(0) {}

EucResponseData::EucResponseData(EucResponseData& other)
    : ImsData(other),
      mUaHandle(other.mUaHandle),
      mAnswer(other.mAnswer),
      mConfirmationId(other.mConfirmationId),
      mPin(other.mPin),
      mTargetUri(other.mTargetUri) {}

EucResponseData::EucResponseData(int id, int uaHandle, int answer,
                                 std::string const& confirmationId, std::string const& pin,
                                 std::string const& targetUri)
    : ImsData(id),
      mUaHandle(uaHandle),
      mAnswer(answer),
      mConfirmationId(confirmationId),
      mPin(pin),
      mTargetUri(targetUri) {}

EucResponseData::~EucResponseData() = default;

const std::string NotifyEucrPersistentReceived::TYPE = "Persistent";
const std::string NotifyEucrVolatileReceived::TYPE = "Volatile";

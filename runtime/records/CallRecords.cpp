#include "runtime/records/CallRecords.h"

#include <utility>

AdditionalContents::AdditionalContents(std::string const& type, std::string const& content)
    : ImsData(-1), mContentType(type), mContent(content) {}

AdditionalContents::~AdditionalContents() = default;

CallSetupData::CallSetupData(int id, int uaHandle, std::string destination, std::string origUri,
                             std::string origDisplayName, std::string dialNumber,
                             std::string referredBy, int callType, int value1, int value2,
                             int value3, std::unique_ptr<AdditionalContents> contents,
                             std::string cli, std::string emergencyInfo,
                             std::map<std::string, std::string> extraHeaders,
                             std::string alertInfo, std::string text2, bool flag)
    : ImsData(id),
      mUaHandle(uaHandle),
      mDestination(std::move(destination)),
      mOrigUri(std::move(origUri)),
      mOrigDisplayName(std::move(origDisplayName)),
      mDialNumber(std::move(dialNumber)),
      mReferredBy(std::move(referredBy)),
      mCli(std::move(cli)),
      mCallType(static_cast<CallType>(callType)),
      mValue1(value1),
      mValue2(value2),
      mValue3(value3),
      mPcscfPort(-1),
      mAdditionalContents(std::move(contents)),
      mValue4(0),
      mEmergencyInfo(std::move(emergencyInfo)),
      mExtraHeaders(std::move(extraHeaders)),
      mAlertInfo(std::move(alertInfo)),
      mText2(std::move(text2)),
      mFlag(flag) {}

CallSetupData& CallSetupData::operator=(CallSetupData const& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

CallSetupData::~CallSetupData() = default;

void CallSetupData::SetData(CallSetupData* source) {
  if (source == nullptr || source == this) return;
  CopyFrom(*source);
}

void CallSetupData::CopyFrom(CallSetupData const& other) {
  mUaHandle = other.mUaHandle;
  mDestination = other.mDestination;
  mOrigUri = other.mOrigUri;
  mOrigDisplayName = other.mOrigDisplayName;
  mDialNumber = other.mDialNumber;
  mReferredBy = other.mReferredBy;
  mCli = other.mCli;
  mCallType = other.mCallType;
  mValue1 = other.mValue1;
  mValue2 = other.mValue2;
  mValue3 = other.mValue3;
  mPcscfList = other.mPcscfList;
  mPcscfPort = other.mPcscfPort;
  // A source without a body must not leave the previous call's body behind.
  if (other.mAdditionalContents) {
    mAdditionalContents = std::make_unique<AdditionalContents>(
        other.mAdditionalContents->mContentType, other.mAdditionalContents->mContent);
  } else {
    mAdditionalContents.reset();
  }
  mValue4 = other.mValue4;
  mText1 = other.mText1;
  mEmergencyInfo = other.mEmergencyInfo;
  mExtraHeaders = other.mExtraHeaders;
  mAlertInfo = other.mAlertInfo;
  mText2 = other.mText2;
  mFlag = other.mFlag;
}

CallSessionId::CallSessionId(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

CallSessionId::~CallSessionId() = default;

int CallSessionId::getSessionId() { return mSessionId; }

std::map<std::string, std::string> CallSessionId::getExtraHeader() { return mExtraHeaders; }

void CallSessionId::setExtraHeader(std::map<std::string, std::string> headers) {
  mExtraHeaders = std::move(headers);
}

CallAcceptData::CallAcceptData(int id, int sessionId, int callType)
    : ImsData(id), mSessionId(sessionId), mCallType(callType) {}

CallAcceptData::~CallAcceptData() = default;

int CallAcceptData::getCallType() { return mCallType; }

CallHold::CallHold(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

CallHold::~CallHold() = default;

int CallHold::getSessionId() { return mSessionId; }

CallResume::CallResume(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

CallResume::~CallResume() = default;

int CallResume::getSessionId() { return mSessionId; }

VideoHold::VideoHold(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

VideoHold::~VideoHold() = default;

int VideoHold::getSessionId() { return mSessionId; }

VideoResume::VideoResume(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

VideoResume::~VideoResume() = default;

int VideoResume::getSessionId() { return mSessionId; }

StopCamera::StopCamera(int id) : ImsData(id), mSessionId(-1) {}

StopCamera::~StopCamera() = default;

CallStartVideoEarlymedia::CallStartVideoEarlymedia(int id, int value, int sessionId)
    : ImsData(id), mValue(value), mSessionId(sessionId) {}

CallStartVideoEarlymedia::~CallStartVideoEarlymedia() = default;

StartCamera::StartCamera(int id, int sessionId, int camera)
    : ImsData(id), mCamera(camera), mSessionId(sessionId) {}

StartCamera::~StartCamera() = default;

CallSendInfo::CallSendInfo(int id, int value1, int sessionId, int callType, int value2,
                           std::unique_ptr<AdditionalContents> contents)
    : ImsData(id),
      mValue1(value1),
      mSessionId(sessionId),
      mCallType(callType),
      mValue2(value2),
      mAdditionalContents(std::move(contents)) {}

CallSendInfo::~CallSendInfo() = default;

ModifyCallTypeData::ModifyCallTypeData(int id, int sessionId, int oldCallType, int newCallType)
    : ImsData(id),
      mSessionId(sessionId),
      mModifyType(0),
      mOldCallType(oldCallType),
      mNewCallType(newCallType) {
  mModifyType = DetermineModifyType();
}

ModifyCallTypeData::~ModifyCallTypeData() = default;

int ModifyCallTypeData::DetermineModifyType() {
  const int o = mOldCallType;
  const int n = mNewCallType;
  if (o == 14 && n == 15) return 5;
  if (o == 3) {
    if (n == 2) return 5;
    if (n == 1) return 6;
  }
  if (o == 1 && (n == 2 || n == 3 || n == 4)) return 5;
  if (o == 2 && (n == 1 || n == 3 || n == 4)) return 6;
  if (o == 15 && n == 14) return 6;
  if (o == 4) {
    if (n == 2) return 5;
    if (n == 1) return 6;
  }
  if ((o == 9) != (n == 9)) return 7;
  for (int k = 14; k <= 19; ++k) {
    if ((o == k) != (n == k)) return 8;
    if (o == k && n == k) return 0;
  }
  return 0;
}

ModifyVideoQualityData::ModifyVideoQualityData(int id, int sessionId, int oldQuality,
                                               int newQuality)
    : ImsData(id),
      mSessionId(sessionId),
      mModifyType(0),
      mOldQuality(oldQuality),
      mNewQuality(newQuality) {
  mModifyType = DetermineModifyQuality();
}

ModifyVideoQualityData::~ModifyVideoQualityData() = default;

int ModifyVideoQualityData::DetermineModifyQuality() {
  return mOldQuality > mNewQuality ? 13 : 0;
}

LocalRingBackToneData::LocalRingBackToneData(LocalRingBackToneData* source)
    : ImsData(source != nullptr ? source->mId : -1),
      mSessionId(source != nullptr ? source->mSessionId : -1),
      mStreamType(source != nullptr ? source->mStreamType : -1),
      mVolume(source != nullptr ? source->mVolume : -1),
      mToneType(source != nullptr ? source->mToneType : -1) {}

LocalRingBackToneData::~LocalRingBackToneData() = default;

ConfCallSetupData::ConfCallSetupData() : ConfCallSetupData(-1) { mCallType = 1; }

ConfCallSetupData::ConfCallSetupData(int id)
    : ImsData(id), mUaHandle(0), mCallType(0), mConfType(-1) {}

ConfCallSetupData::ConfCallSetupData(int id, int uaHandle, std::string confUri, int callType,
                                     int confType, std::string s1, std::string s2,
                                     std::string origUri, std::string s4, std::string s5,
                                     std::string s6, std::vector<int> sessionIds,
                                     std::vector<std::string> participants,
                                     std::map<std::string, std::string> extraHeaders)
    : ImsData(id),
      mUaHandle(uaHandle),
      mConfUri(std::move(confUri)),
      mCallType(callType),
      mConfType(confType),
      mStr1(std::move(s1)),
      mStr2(std::move(s2)),
      mOrigUri(std::move(origUri)),
      mStr4(std::move(s4)),
      mStr5(std::move(s5)),
      mStr6(std::move(s6)),
      mSessionIds(std::move(sessionIds)),
      mParticipants(std::move(participants)),
      mExtraHeaders(std::move(extraHeaders)) {}

ConfCallSetupData& ConfCallSetupData::operator=(ConfCallSetupData const& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

ConfCallSetupData::~ConfCallSetupData() = default;

void ConfCallSetupData::SetData(ConfCallSetupData* source) {
  if (source == nullptr || source == this) return;
  CopyFrom(*source);
}

void ConfCallSetupData::CopyFrom(ConfCallSetupData const& other) {
  mUaHandle = other.mUaHandle;
  mConfUri = other.mConfUri;
  mCallType = other.mCallType;
  mConfType = other.mConfType;
  mStr1 = other.mStr1;
  mStr2 = other.mStr2;
  mOrigUri = other.mOrigUri;
  mStr4 = other.mStr4;
  mStr5 = other.mStr5;
  mStr6 = other.mStr6;
  mSessionIds = other.mSessionIds;
  mParticipants = other.mParticipants;
}

ConfCallUpdateSession::ConfCallUpdateSession(int id)
    : ImsData(id), mSessionId(-1), mAction(-1), mValue(-1) {}

ConfCallUpdateSession::ConfCallUpdateSession(int id, int sessionId, int action, int value,
                                             std::string participant)
    : ImsData(id),
      mSessionId(sessionId),
      mAction(action),
      mValue(value),
      mParticipant(std::move(participant)) {}

ConfCallUpdateSession::~ConfCallUpdateSession() = default;

CallStatus::CallStatus(int id)
    : ImsData(id),
      mUaHandle(-1),
      mSessionId(-1),
      mCallType(-1),
      mCallStatus(-1),
      mStatusCode(-1),
      mRemoteVideoCapa(false),
      mRemoteMmtelCapa(false),
      mRequestedCallType(-1),
      mPreviousCallType(-1),
      mIsConfParticipant(false),
      mValue1(-1),
      mValue2(-1),
      mValue3(-1),
      mValue4(-1),
      mExtra(-1),
      mHoldTone(false),
      mFlag(false),
      mVideoEarlyMedia(0) {}

CallStatus::CallStatus(int id, int uaHandle, int sessionId, int callType, int callStatus,
                       int statusCode, std::string reasonText, bool remoteVideoCapa,
                       bool remoteMmtelCapa, std::string peerInfo,
                       std::unique_ptr<AdditionalContents> contents, int requestedCallType,
                       int previousCallType, std::string str1, bool isConfParticipant,
                       int value1, int value2, int value3, int value4, std::string str2,
                       int extra, bool holdTone, std::string str3, bool flag, std::string str4,
                       int videoEarlyMedia)
    : ImsData(id),
      mUaHandle(uaHandle),
      mSessionId(sessionId),
      mCallType(callType),
      mCallStatus(callStatus),
      mStatusCode(statusCode),
      mReasonText(std::move(reasonText)),
      mRemoteVideoCapa(remoteVideoCapa),
      mRemoteMmtelCapa(remoteMmtelCapa),
      mPeerInfo(std::move(peerInfo)),
      mRequestedCallType(requestedCallType),
      mPreviousCallType(previousCallType),
      mStr1(std::move(str1)),
      mIsConfParticipant(isConfParticipant),
      mValue1(value1),
      mValue2(value2),
      mValue3(value3),
      mValue4(value4),
      mStr2(std::move(str2)),
      mExtra(extra),
      mHoldTone(holdTone),
      mStr3(std::move(str3)),
      mFlag(flag),
      mStr4(std::move(str4)),
      mVideoEarlyMedia(videoEarlyMedia),
      mAdditionalContents(std::move(contents)) {}

CallStatus::~CallStatus() = default;

IncomingCall::IncomingCall(int id)
    : ImsData(id), mUaHandle(-1), mSessionId(-1), mCallType(0), mCvoEnabled(false) {}

IncomingCall::~IncomingCall() = default;

ConfCallStatus::ConfCallStatus(int id)
    : ImsData(id), mSessionId(-1), mEvent(static_cast<ConfCallEvent>(-1)) {}

ConfCallStatus::ConfCallStatus(int id, ConfCallEvent event,
                               std::vector<ConfParticipant> participants)
    : ImsData(id), mSessionId(-1), mEvent(event), mParticipants(std::move(participants)) {}

ConfCallStatus::~ConfCallStatus() = default;

CallRespData::CallRespData(int id)
    : ImsData(id), mUaHandle(-1), mSessionId(-1), mResult(-1), mReason(-1) {}

CallRespData::~CallRespData() = default;

DedicatedBearerEvent::DedicatedBearerEvent(int id) : DedicatedBearerEvent(id, -1, -1, -1, 3) {}

DedicatedBearerEvent::DedicatedBearerEvent(int id, int uaHandle, int sessionId, int bearerId,
                                           int bearerEvent)
    : ImsData(id),
      mUaHandle(uaHandle),
      mSessionId(sessionId),
      mBearerId(bearerId),
      mBearerEvent(bearerEvent) {}

DedicatedBearerEvent::~DedicatedBearerEvent() = default;

RrcConnectionEvent::RrcConnectionEvent(int id) : RrcConnectionEvent(id, RrcEvent{0}) {}

RrcConnectionEvent::RrcConnectionEvent(int id, RrcEvent event) : ImsData(id), mEvent(event) {}

RrcConnectionEvent::~RrcConnectionEvent() = default;

VoLTESimInfoNoti::VoLTESimInfoNoti(int id) : ImsData(id), mSimInfo(0) {}

VoLTESimInfoNoti::~VoLTESimInfoNoti() = default;

DTMFDataEvent::DTMFDataEvent(int id) : DTMFDataEvent(id, -1, -1, -1, -1) {}

DTMFDataEvent::DTMFDataEvent(int id, int tone, int value, int duration, int flag)
    : ImsData(id), mTone(tone), mValue(value), mDuration(duration), mFlag(flag) {}

DTMFDataEvent::~DTMFDataEvent() = default;

RtpLossRateNoti::RtpLossRateNoti(int id) : RtpLossRateNoti(id, -1, 0.0f, 0.0f, 0) {}

RtpLossRateNoti::RtpLossRateNoti(int id, int channel, float rate1, float rate2, int value)
    : ImsData(id), mChannel(channel), mRate1(rate1), mRate2(rate2), mValue(value) {}

RtpLossRateNoti::~RtpLossRateNoti() = default;

TextDataEvent::TextDataEvent(int id, std::string text, int length)
    : ImsData(id), mText(std::move(text)), mLength(length) {}

TextDataEvent::~TextDataEvent() = default;

DialogEventData::DialogEventData(int id, int uaHandle,
                                 std::unique_ptr<AdditionalContents> contents)
    : ImsData(id), mUaHandle(uaHandle), mAdditionalContents(std::move(contents)) {}

DialogEventData::~DialogEventData() = default;

DialogSubscribeStatus::DialogSubscribeStatus(int id, int uaHandle, int statusCode,
                                             std::string reasonText)
    : ImsData(id),
      mUaHandle(uaHandle),
      mStatusCode(statusCode),
      mReasonText(std::move(reasonText)) {}

DialogSubscribeStatus::~DialogSubscribeStatus() = default;

CallReferData::CallReferData(int id)
    : ImsData(id), mFlag(false), mReferKind(-1), mCallType(static_cast<CallType>(0)) {}

CallReferData::CallReferData(int id, resip::NameAddr to, resip::NameAddr from,
                             resip::Uri referTo, std::string referredBy,
                             std::string associatedFrom, bool flag, std::string replacesToTag,
                             std::string targetDialog, int referKind,
                             std::string participants, std::string requestTarget,
                             CallType callType)
    : ImsData(id),
      mTo(to),
      mFrom(from),
      mReferTo(referTo),
      mReferredBy(std::move(referredBy)),
      mAssociatedFrom(std::move(associatedFrom)),
      mTargetDialog(std::move(targetDialog)),
      mFlag(flag),
      mReplacesToTag(std::move(replacesToTag)),
      mReferKind(referKind),
      mParticipants(std::move(participants)),
      mRequestTarget(std::move(requestTarget)),
      mCallType(callType) {}

CallReferData::~CallReferData() = default;

ConfSubscribeData::ConfSubscribeData(CallDialog* dialog, resip::NameAddr target, bool inDialog,
                                     std::string str, CALL_DIRECTION direction)
    : ImsData(-1),
      mDialog(dialog),
      mTarget(target),
      mInDialog(inDialog),
      mStr(std::move(str)),
      mDirection(direction) {}

// mDialog stays with the call.
ConfSubscribeData::~ConfSubscribeData() = default;

CallEndData::Reason::Reason(std::string const& protocol, int cause, std::string const& text,
                            std::vector<std::string> const& params, int extraValue)
    : mProtocol(protocol), mCause(cause), mText(text), mParams(params), mExtraValue(extraValue) {}

CallEndData::Reason::Reason(std::string const& protocol, int cause, std::string const& text,
                            int extraValue)
    : Reason(protocol, cause, text, {}, extraValue) {}

CallEndData::Reason::Reason(Reason const& other) = default;

CallEndData::Reason::~Reason() = default;

CallEndData::CallEndData(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

CallEndData::CallEndData(int id, int sessionId, std::unique_ptr<Reason> reason)
    : ImsData(id), mSessionId(sessionId), mReason(std::move(reason)) {}

CallEndData::~CallEndData() = default;

CallTransferData::CallTransferData(int id, int sessionId, std::string target)
    : ImsData(id), mSessionId(sessionId), mTarget(std::move(target)) {}

CallTransferData::CallTransferData(int id, int handle, int sessionId, const std::string& referredBy,
                                   const std::string& referTo)
    : ImsData(id), mUaHandle(handle), mSessionId(sessionId), mReferredBy(referredBy),
      mTarget(referTo) {}

CallTransferData::~CallTransferData() = default;

CallTransferSessionData::CallTransferSessionData(int id, int sessionId)
    : ImsData(id), mSessionId(sessionId) {}

CallTransferSessionData::~CallTransferSessionData() = default;

AcceptTransferData::AcceptTransferData(int id, int sessionId, bool accept, int statusCode,
                                       std::string reasonText)
    : CallTransferSessionData(id, sessionId),
      mAccept(accept),
      mStatusCode(statusCode),
      mReasonText(std::move(reasonText)) {}

AcceptTransferData::~AcceptTransferData() = default;

CallUpdateData::CallUpdateData(int id, int sessionId, int action, int codec, int cause,
                               std::string reasonText)
    : ImsData(id),
      mSessionId(sessionId),
      mAction(action),
      mCodec(codec),
      mCause(cause),
      mReasonText(std::move(reasonText)) {}

CallUpdateData::~CallUpdateData() = default;

CallRejectData::CallRejectData(int id, int sessionId, int statusCode, std::string reasonText)
    : ImsData(id), mSessionId(sessionId), mStatusCode(statusCode), mReasonText(std::move(reasonText)) {}

CallRejectData::~CallRejectData() = default;

ReplyModifyCallType::ReplyModifyCallType(int id, int sessionId, int reqType, int curType,
                                         int repType)
    : ImsData(id), mSessionId(sessionId), mReqType(reqType), mCurType(curType), mRepType(repType) {}

ReplyModifyCallType::~ReplyModifyCallType() = default;

RejectModifyCallType::RejectModifyCallType(int id, int sessionId, int reason)
    : ImsData(id), mSessionId(sessionId), mReason(reason) {}

RejectModifyCallType::~RejectModifyCallType() = default;

CallSendDtmf::CallSendDtmf(int id, int sessionId, int code)
    : ImsData(id), mSessionId(sessionId), mCode(code) {}

CallSendDtmf::~CallSendDtmf() = default;

CallSendText::CallSendText(int id, int sessionId, std::string text)
    : ImsData(id), mSessionId(sessionId), mText(std::move(text)) {}

CallSendText::~CallSendText() = default;

CallUpdateLoretPcm::CallUpdateLoretPcm(int id, int sessionId, int mode, int enable,
                                       std::string path)
    : ImsData(id), mSessionId(sessionId), mMode(mode), mEnable(enable), mPath(std::move(path)) {}

CallUpdateLoretPcm::~CallUpdateLoretPcm() = default;

CallPullingRequest::CallPullingRequest(int id, int uaHandle, std::string target, int callType,
                                       int audioDirection, int videoDirection, bool videoPortZero)
    : ImsData(id),
      mUaHandle(uaHandle),
      mTarget(std::move(target)),
      mCallType(callType),
      mAudioDirection(audioDirection),
      mVideoDirection(videoDirection),
      mVideoPortZero(videoPortZero) {}

CallPullingRequest::CallPullingRequest(int id, int uaHandle, std::string requestUri,
                                       std::string target, std::string localUri, int callType,
                                       int audioDirection, int videoDirection, bool videoPortZero,
                                       std::string callId, std::string fromTag, std::string toTag,
                                       std::string toDisplayName)
    : ImsData(id),
      mUaHandle(uaHandle),
      mRequestUri(std::move(requestUri)),
      mTarget(std::move(target)),
      mLocalUri(std::move(localUri)),
      mCallType(callType),
      mAudioDirection(audioDirection),
      mVideoDirection(videoDirection),
      mVideoPortZero(videoPortZero),
      mCallId(std::move(callId)),
      mFromTag(std::move(fromTag)),
      mToTag(std::move(toTag)),
      mToDisplayName(std::move(toDisplayName)) {}

CallPullingRequest::~CallPullingRequest() = default;

PublishDialogData::PublishDialogData(int id, int uaHandle,
                                     std::unique_ptr<AdditionalContents> contents)
    : ImsData(id), mUaHandle(uaHandle), mAdditionalContents(std::move(contents)) {}

PublishDialogData::~PublishDialogData() = default;

UpdateSimInfoData::UpdateSimInfoData(int id, int phoneId) : ImsData(id), mPhoneId(phoneId) {}

UpdateSimInfoData::~UpdateSimInfoData() = default;

ModifyVideoData::ModifyVideoData(int id, int sessionId, int direction, bool held)
    : ImsData(id), mSessionId(sessionId), mDirection(direction), mHeld(held) {}

ModifyVideoData::~ModifyVideoData() = default;

NotifyVideoEventData::NotifyVideoEventData(int id, int sessionId, int event, int value1,
                                           int value2)
    : ImsData(id), mSessionId(sessionId), mEvent(event), mValue1(value1), mValue2(value2) {}

NotifyVideoEventData::~NotifyVideoEventData() = default;

CdpnInfo::CdpnInfo(int id, std::string uri) : ImsData(id), mUri(std::move(uri)) {}

CdpnInfo::~CdpnInfo() = default;

#pragma once
// Records of voice and video calls: the host's call requests, the call notifications and the
// records the call service hands to its REFER and SUBSCRIBE composers.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/NameAddr.h"
#include "resip/stack/Uri.h"
#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"
#include "runtime/records/CallTypes.h"

// An extra message body: its MIME type as text and the body text.
class ZEL_EXPORT AdditionalContents : public ImsData {
 public:
  AdditionalContents(std::string const& type, std::string const& content);
  ~AdditionalContents() override;

  std::string mContentType;
  std::string mContent;
};

// REQUEST_MAKE_CALL; also the description of a re-INVITE or UPDATE inside the call service.
class ZEL_EXPORT CallSetupData : public ImsData {
 public:
  // The P-CSCF list and port, the fourth value and the first text are filled directly.
  CallSetupData(int id, int uaHandle, std::string destination, std::string origUri,
                std::string origDisplayName, std::string dialNumber, std::string referredBy,
                int callType, int value1, int value2, int value3,
                std::unique_ptr<AdditionalContents> contents, std::string cli,
                std::string emergencyInfo, std::map<std::string, std::string> extraHeaders,
                std::string alertInfo, std::string text2, bool flag);
  CallSetupData(const CallSetupData&) = delete;
  // Every member but the identifier; the body is copied deeply.
  CallSetupData& operator=(CallSetupData const& other);
  ~CallSetupData() override;

  // As the assignment; a null source changes nothing.
  void SetData(CallSetupData* source);

  int mUaHandle;
  std::string mDestination;
  std::string mOrigUri;
  std::string mOrigDisplayName;
  std::string mDialNumber;
  std::string mReferredBy;
  std::string mCli;
  CallType mCallType;
  int mValue1;
  int mValue2;
  int mValue3;
  std::vector<std::string> mPcscfList;
  int mPcscfPort;
  std::unique_ptr<AdditionalContents> mAdditionalContents;
  int mValue4;
  std::string mText1;
  std::string mEmergencyInfo;
  std::map<std::string, std::string> mExtraHeaders;
  std::string mAlertInfo;
  std::string mText2;
  bool mFlag;

 private:
  void CopyFrom(CallSetupData const& other);
};

// Call requests that name only a session (e.g. REQUEST_PROGRESS_INCOMING_CALL).
class ZEL_EXPORT CallSessionId : public ImsData {
 public:
  CallSessionId(int id, int sessionId);
  ~CallSessionId() override;

  int getSessionId();
  std::map<std::string, std::string> getExtraHeader();
  void setExtraHeader(std::map<std::string, std::string> headers);

  int mSessionId;
  std::map<std::string, std::string> mExtraHeaders;
};

// REQUEST_ACCEPT_CALL.
class ZEL_EXPORT CallAcceptData : public ImsData {
 public:
  CallAcceptData(int id, int sessionId, int callType);
  ~CallAcceptData() override;

  int getCallType();

  int mSessionId;
  int mCallType;
};

// REQUEST_HOLD_CALL.
class ZEL_EXPORT CallHold : public ImsData {
 public:
  CallHold(int id, int sessionId);
  ~CallHold() override;

  int getSessionId();

  int mSessionId;
};

// REQUEST_RESUME_CALL.
class ZEL_EXPORT CallResume : public ImsData {
 public:
  CallResume(int id, int sessionId);
  ~CallResume() override;

  int getSessionId();

  int mSessionId;
};

// REQUEST_HOLD_VIDEO.
class ZEL_EXPORT VideoHold : public ImsData {
 public:
  VideoHold(int id, int sessionId);
  ~VideoHold() override;

  int getSessionId();

  int mSessionId;
};

// REQUEST_RESUME_VIDEO.
class ZEL_EXPORT VideoResume : public ImsData {
 public:
  VideoResume(int id, int sessionId);
  ~VideoResume() override;

  int getSessionId();

  int mSessionId;
};

// REQUEST_STOP_CAMERA; the session is left unset.
class ZEL_EXPORT StopCamera : public ImsData {
 public:
  explicit StopCamera(int id);
  ~StopCamera() override;

  int mSessionId;
};

// REQUEST_START_VIDEO_EARLYMEDIA.
class ZEL_EXPORT CallStartVideoEarlymedia : public ImsData {
 public:
  CallStartVideoEarlymedia(int id, int value, int sessionId);
  ~CallStartVideoEarlymedia() override;

  int mValue;
  int mSessionId;
};

// REQUEST_START_CAMERA.
class ZEL_EXPORT StartCamera : public ImsData {
 public:
  // The camera lies before the session in memory although it comes last here.
  StartCamera(int id, int sessionId, int camera);
  ~StartCamera() override;

  int mCamera;
  int mSessionId;
};

// REQUEST_SEND_INFO; without a body no INFO is sent.
class ZEL_EXPORT CallSendInfo : public ImsData {
 public:
  CallSendInfo(int id, int value1, int sessionId, int callType, int value2,
               std::unique_ptr<AdditionalContents> contents);
  CallSendInfo(const CallSendInfo&) = delete;
  CallSendInfo& operator=(const CallSendInfo&) = delete;
  ~CallSendInfo() override;

  int mValue1;
  int mSessionId;
  int mCallType;
  int mValue2;
  std::unique_ptr<AdditionalContents> mAdditionalContents;
};

// REQUEST_MODIFY_CALL_TYPE, and notification 10011 confirming it.
class ZEL_EXPORT ModifyCallTypeData : public ImsData {
 public:
  ModifyCallTypeData(int id, int sessionId, int oldCallType, int newCallType);
  ~ModifyCallTypeData() override;

  // The media-changing re-offer that takes the old call type to the new one; 0 for none.
  int DetermineModifyType();

  int mSessionId;
  int mModifyType;
  int mOldCallType;
  int mNewCallType;
};

// REQUEST_MODIFY_VIDEO_QUALITY.
class ZEL_EXPORT ModifyVideoQualityData : public ImsData {
 public:
  ModifyVideoQualityData(int id, int sessionId, int oldQuality, int newQuality);
  ~ModifyVideoQualityData() override;

  // 13 when the quality goes down, else 0.
  int DetermineModifyQuality();

  int mSessionId;
  int mModifyType;
  int mOldQuality;
  int mNewQuality;
};

// REQUEST_START_LOCAL_RING_BACK_TONE and REQUEST_STOP_LOCAL_RING_BACK_TONE.
class ZEL_EXPORT LocalRingBackToneData : public ImsData {
 public:
  // A copy of the given record (identifier included); null gives the unset record.
  explicit LocalRingBackToneData(LocalRingBackToneData* source);
  ~LocalRingBackToneData() override;

  int mSessionId;
  int mStreamType;
  int mVolume;
  int mToneType;
};

// How a conference is made: merged calls, a list of participants, or a predefined focus
// (any other value).
enum CONF_TYPE : int { CONF_TYPE_ADHOC_MERGE = 0, CONF_TYPE_ADHOC_LIST = 1, CONF_TYPE_PREDEF = 2 };

// REQUEST_MAKE_CONFCALL; also kept by the conference session.
class ZEL_EXPORT ConfCallSetupData : public ImsData {
 public:
  ConfCallSetupData();
  explicit ConfCallSetupData(int id);
  ConfCallSetupData(int id, int uaHandle, std::string confUri, int callType, int confType,
                    std::string s1, std::string s2, std::string origUri, std::string s4,
                    std::string s5, std::string s6, std::vector<int> sessionIds,
                    std::vector<std::string> participants,
                    std::map<std::string, std::string> extraHeaders);
  ConfCallSetupData(const ConfCallSetupData&) = delete;
  // Every member but the identifier and the extra headers.
  ConfCallSetupData& operator=(ConfCallSetupData const& other);
  ~ConfCallSetupData() override;

  // As the assignment; a null source changes nothing.
  void SetData(ConfCallSetupData* source);

  int mUaHandle;
  std::string mConfUri;
  int mCallType;
  int mConfType;
  std::string mStr1;
  std::string mStr2;
  std::string mOrigUri;
  std::string mStr4;
  std::string mStr5;
  std::string mStr6;
  std::vector<int> mSessionIds;
  std::vector<std::string> mParticipants;
  std::map<std::string, std::string> mExtraHeaders;

 private:
  void CopyFrom(ConfCallSetupData const& other);
};

// REQUEST_UPDATE_CONFCALL.
class ZEL_EXPORT ConfCallUpdateSession : public ImsData {
 public:
  explicit ConfCallUpdateSession(int id);
  ConfCallUpdateSession(int id, int sessionId, int action, int value, std::string participant);
  ~ConfCallUpdateSession() override;

  int mSessionId;
  int mAction;
  int mValue;
  std::string mParticipant;
};

// Notification 10004: a call state change.
class ZEL_EXPORT CallStatus : public ImsData {
 public:
  explicit CallStatus(int id);
  // The contents come eleventh here but lie last in memory.
  CallStatus(int id, int uaHandle, int sessionId, int callType, int callStatus, int statusCode,
             std::string reasonText, bool remoteVideoCapa, bool remoteMmtelCapa,
             std::string peerInfo, std::unique_ptr<AdditionalContents> contents,
             int requestedCallType, int previousCallType, std::string str1,
             bool isConfParticipant, int value1, int value2, int value3, int value4,
             std::string str2, int extra, bool holdTone, std::string str3, bool flag,
             std::string str4, int videoEarlyMedia);
  CallStatus(const CallStatus&) = delete;
  CallStatus& operator=(const CallStatus&) = delete;
  ~CallStatus() override;

  int mUaHandle;
  int mSessionId;
  int mCallType;
  int mCallStatus;
  int mStatusCode;
  std::string mReasonText;
  bool mRemoteVideoCapa;
  bool mRemoteMmtelCapa;
  std::string mPeerInfo;
  // The call sessions fill these two with the video frame width and height (0 at a local end
  // without video).
  int mRequestedCallType;
  int mPreviousCallType;
  std::string mStr1;
  bool mIsConfParticipant;
  int mValue1;
  int mValue2;
  int mValue3;
  int mValue4;
  std::string mStr2;
  int mExtra;
  bool mHoldTone;
  std::string mStr3;
  bool mFlag;
  std::string mStr4;
  int mVideoEarlyMedia;
  std::unique_ptr<AdditionalContents> mAdditionalContents;
};

// Notification 10005: a new incoming call; the session fills the members.
class ZEL_EXPORT IncomingCall : public ImsData {
 public:
  explicit IncomingCall(int id);
  ~IncomingCall() override;

  int mUaHandle;
  int mSessionId;
  int mCallType;
  std::string mPeerUri;
  std::string mDisplayName;
  std::string mReferredBy;
  std::string mCallId;
  std::string mAssociatedTo;
  std::string mCalledPartySubId;
  std::string mInvite;
  std::string mReplacesCallId;
  std::string mAlertInfo;
  std::string mSvcId;
  std::string mHistoryInfo;
  bool mCvoEnabled;
};

// Notification 10006: a conference report.
class ZEL_EXPORT ConfCallStatus : public ImsData {
 public:
  explicit ConfCallStatus(int id);
  ConfCallStatus(int id, ConfCallEvent event, std::vector<ConfParticipant> participants);
  ~ConfCallStatus() override;

  int mSessionId;
  ConfCallEvent mEvent;
  std::vector<ConfParticipant> mParticipants;
};

// Answer to the call requests answered with a call record.
class ZEL_EXPORT CallRespData : public ImsData {
 public:
  explicit CallRespData(int id);
  ~CallRespData() override;

  int mUaHandle;
  int mSessionId;
  int mResult;
  int mReason;
  std::string mCallId;
};

// Notification 10016: a dedicated bearer changed.
class ZEL_EXPORT DedicatedBearerEvent : public ImsData {
 public:
  explicit DedicatedBearerEvent(int id);
  DedicatedBearerEvent(int id, int uaHandle, int sessionId, int bearerId, int bearerEvent);
  ~DedicatedBearerEvent() override;

  int mUaHandle;
  int mSessionId;
  int mBearerId;
  int mBearerEvent;
};

// Notification 10017: the radio connection state reported by the modem engine.
class ZEL_EXPORT RrcConnectionEvent : public ImsData {
 public:
  // 0, 1 or 2 as the modem engine reports it.
  enum RrcEvent : int {};

  explicit RrcConnectionEvent(int id);
  RrcConnectionEvent(int id, RrcEvent event);
  ~RrcConnectionEvent() override;

  RrcEvent mEvent;
};

// Notification 10026: the modem engine's SIM information word.
class ZEL_EXPORT VoLTESimInfoNoti : public ImsData {
 public:
  explicit VoLTESimInfoNoti(int id);
  ~VoLTESimInfoNoti() override;

  int mSimInfo;
};

// Notification 10021: a received DTMF tone.
class ZEL_EXPORT DTMFDataEvent : public ImsData {
 public:
  explicit DTMFDataEvent(int id);
  DTMFDataEvent(int id, int tone, int value, int duration, int flag);
  ~DTMFDataEvent() override;

  int mTone;
  int mValue;
  int mDuration;
  int mFlag;
};

// Notification 10022: an RTP loss report.
class ZEL_EXPORT RtpLossRateNoti : public ImsData {
 public:
  explicit RtpLossRateNoti(int id);
  RtpLossRateNoti(int id, int channel, float rate1, float rate2, int value);
  ~RtpLossRateNoti() override;

  int mChannel;
  float mRate1;
  float mRate2;
  int mValue;
};

// Notification 10024: received real-time text.
class ZEL_EXPORT TextDataEvent : public ImsData {
 public:
  TextDataEvent(int id, std::string text, int length);
  ~TextDataEvent() override;

  std::string mText;
  int mLength;
};

// Notification 20005: a dialog-event body received in a NOTIFY.
class ZEL_EXPORT DialogEventData : public ImsData {
 public:
  DialogEventData(int id, int uaHandle, std::unique_ptr<AdditionalContents> contents);
  DialogEventData(const DialogEventData&) = delete;
  DialogEventData& operator=(const DialogEventData&) = delete;
  ~DialogEventData() override;

  int mUaHandle;
  std::unique_ptr<AdditionalContents> mAdditionalContents;
};

// Notification 20008: the result of the dialog-event subscription.
class ZEL_EXPORT DialogSubscribeStatus : public ImsData {
 public:
  DialogSubscribeStatus(int id, int uaHandle, int statusCode, std::string reasonText);
  ~DialogSubscribeStatus() override;

  int mUaHandle;
  int mStatusCode;
  std::string mReasonText;
};

// One REFER of a call (transfer, conference participants); read by the REFER composer.
class ZEL_EXPORT CallReferData : public ImsData {
 public:
  explicit CallReferData(int id);
  // The eighth argument lies after the flag in memory, the ninth before it.
  CallReferData(int id, resip::NameAddr to, resip::NameAddr from, resip::Uri referTo,
                std::string referredBy, std::string associatedFrom, bool flag,
                std::string replacesToTag, std::string targetDialog, int referKind,
                std::string participants, std::string requestTarget, CallType callType);
  ~CallReferData() override;

  resip::NameAddr mTo;
  resip::NameAddr mFrom;
  resip::Uri mReferTo;
  std::string mReferredBy;
  std::string mAssociatedFrom;
  std::string mTargetDialog;  // empty: no Target-Dialog
  bool mFlag;
  std::string mReplacesToTag;
  // -1 a transfer or pull, 1 participants asked of a conference focus, 0 other.
  int mReferKind;
  // Participant URIs, each followed by ",".
  std::string mParticipants;
  // Request-URI; empty: the remote party's address.
  std::string mRequestTarget;
  CallType mCallType;
};

// A conference subscription asked by a call session; the dialog stays with the call.
class ZEL_EXPORT ConfSubscribeData : public ImsData {
 public:
  ConfSubscribeData(CallDialog* dialog, resip::NameAddr target, bool inDialog, std::string str,
                    CALL_DIRECTION direction);
  ~ConfSubscribeData() override;

  CallDialog* mDialog;
  resip::NameAddr mTarget;
  bool mInDialog;
  std::string mStr;
  CALL_DIRECTION mDirection;
};

// The end of a call inside the call service, with why it ends.
class ZEL_EXPORT CallEndData : public ImsData {
 public:
  // Why a call ends: the Reason header of its BYE or CANCEL.
  class ZEL_EXPORT Reason {
   public:
    Reason(std::string const& protocol, int cause, std::string const& text,
           std::vector<std::string> const& params, int extraValue);
    Reason(std::string const& protocol, int cause, std::string const& text, int extraValue);
    Reason(Reason const& other);
    virtual ~Reason();

    // "SIP", "Q.850", "RTP" or "USER".
    std::string mProtocol;
    // Written only when 1 or more.
    int mCause;
    std::string mText;
    // Further name=value parameters of the same header.
    std::vector<std::string> mParams;
    int mExtraValue;
  };

  CallEndData(int id, int sessionId);
  CallEndData(int id, int sessionId, std::unique_ptr<Reason> reason);
  CallEndData(const CallEndData&) = delete;
  CallEndData& operator=(const CallEndData&) = delete;
  ~CallEndData() override;

  int mSessionId;
  // Null when no reason is given.
  std::unique_ptr<Reason> mReason;
};

// REQUEST_TRANSFER_CALL and IMS_NOTIFY_REFER_RECEIVED. In a request: the identity for Referred-By
// (may be empty) and the transfer target. In the notification: the Referred-By and Refer-To URIs
// of the peer's REFER, as the peer claims them (nothing vouches for the Referred-By).
class ZEL_EXPORT CallTransferData : public ImsData {
 public:
  CallTransferData(int id, int sessionId, std::string target);
  CallTransferData(int id, int handle, int sessionId, const std::string& referredBy,
                   const std::string& referTo);
  ~CallTransferData() override;

  int mUaHandle = -1;
  int mSessionId;
  std::string mReferredBy;
  std::string mTarget;  // the Refer-To
};

// REQUEST_ACCEPT_TRANSFER_CALL and REQUEST_CANCEL_TRANSFER_CALL.
class ZEL_EXPORT CallTransferSessionData : public ImsData {
 public:
  CallTransferSessionData(int id, int sessionId);
  ~CallTransferSessionData() override;

  int mSessionId;
};

// REQUEST_ACCEPT_TRANSFER_CALL with the user's decision: accepted (202), or refused with the
// code and phrase. A bare CallTransferSessionData for that request means accepted.
class ZEL_EXPORT AcceptTransferData : public CallTransferSessionData {
 public:
  AcceptTransferData(int id, int sessionId, bool accept, int statusCode, std::string reasonText);
  ~AcceptTransferData() override;

  bool mAccept;
  int mStatusCode;
  std::string mReasonText;
};

// REQUEST_UPDATE_CALL.
class ZEL_EXPORT CallUpdateData : public ImsData {
 public:
  CallUpdateData(int id, int sessionId, int action, int codec, int cause, std::string reasonText);
  ~CallUpdateData() override;

  int mSessionId;
  int mAction;
  int mCodec;
  int mCause;
  std::string mReasonText;
};

// REQUEST_REJECT_CALL: the status code and reason phrase go unchanged into the final response.
class ZEL_EXPORT CallRejectData : public ImsData {
 public:
  CallRejectData(int id, int sessionId, int statusCode, std::string reasonText);
  ~CallRejectData() override;

  int mSessionId;
  int32_t mStatusCode;
  std::string mReasonText;
};

// REQUEST_REPLY_MODIFY_CALL_TYPE: the user's answer to the peer's call-type change.
class ZEL_EXPORT ReplyModifyCallType : public ImsData {
 public:
  ReplyModifyCallType(int id, int sessionId, int reqType, int curType, int repType);
  ~ReplyModifyCallType() override;

  int mSessionId;
  int mReqType;
  int mCurType;
  int mRepType;
};

// REQUEST_REJECT_MODIFY_CALL_TYPE.
class ZEL_EXPORT RejectModifyCallType : public ImsData {
 public:
  RejectModifyCallType(int id, int sessionId, int reason);
  ~RejectModifyCallType() override;

  int mSessionId;
  int mReason;
};

// REQUEST_SEND_DTMF.
class ZEL_EXPORT CallSendDtmf : public ImsData {
 public:
  CallSendDtmf(int id, int sessionId, int code);
  ~CallSendDtmf() override;

  int mSessionId;
  int mCode;
};

// REQUEST_SEND_TEXT: real-time text of a call.
class ZEL_EXPORT CallSendText : public ImsData {
 public:
  CallSendText(int id, int sessionId, std::string text);
  ~CallSendText() override;

  int mSessionId;
  std::string mText;
};

// REQUEST_UPDATE_LORET_PCM: call-quality PCM recording (mode 1) or injection (mode 0).
class ZEL_EXPORT CallUpdateLoretPcm : public ImsData {
 public:
  CallUpdateLoretPcm(int id, int sessionId, int mode, int enable, std::string path);
  ~CallUpdateLoretPcm() override;

  int mSessionId;
  int mMode;
  int mEnable;
  std::string mPath;
};

// REQUEST_PULLING_CALL: the call of another device of the user agent taken over.
class ZEL_EXPORT CallPullingRequest : public ImsData {
 public:
  CallPullingRequest(int id, int uaHandle, std::string target, int callType,
                     int audioDirection, int videoDirection, bool videoPortZero);
  CallPullingRequest(int id, int uaHandle, std::string requestUri, std::string target,
                     std::string localUri, int callType, int audioDirection, int videoDirection,
                     bool videoPortZero, std::string callId, std::string fromTag,
                     std::string toTag, std::string toDisplayName);
  ~CallPullingRequest() override;

  int mUaHandle;
  std::string mRequestUri;  // empty: the remote party URI
  std::string mTarget;      // the remote party (To), the key of the session
  std::string mLocalUri;    // From and P-Preferred-Identity; empty: the profile's identity
  int mCallType;
  int32_t mUnused1 = 0;
  int32_t mUnused2 = 0;
  // SdpDirectionType plus 1; 0 none.
  int mAudioDirection;
  int mVideoDirection;
  bool mVideoPortZero;
  // The dialog taken over.
  std::string mCallId;
  std::string mFromTag;
  std::string mToTag;
  std::string mToDisplayName;
};

// REQUEST_PUBLISH_DIALOG: the dialog state of a user agent published.
class ZEL_EXPORT PublishDialogData : public ImsData {
 public:
  PublishDialogData(int id, int uaHandle, std::unique_ptr<AdditionalContents> contents);
  PublishDialogData(const PublishDialogData&) = delete;
  PublishDialogData& operator=(const PublishDialogData&) = delete;
  ~PublishDialogData() override;

  int mUaHandle;
  std::unique_ptr<AdditionalContents> mAdditionalContents;
};

// REQUEST_UPDATE_SIM_INFO: the SIM slot whose information the modem engine takes.
class ZEL_EXPORT UpdateSimInfoData : public ImsData {
 public:
  UpdateSimInfoData(int id, int phoneId);
  ~UpdateSimInfoData() override;

  int mPhoneId;
};

// Notification 10014: video of a call held or resumed.
class ZEL_EXPORT ModifyVideoData : public ImsData {
 public:
  ModifyVideoData(int id, int sessionId, int direction, bool held);
  ~ModifyVideoData() override;

  int mSessionId;
  int mDirection;
  bool mHeld;
};

// Notification 10015: a video engine event of a call.
class ZEL_EXPORT NotifyVideoEventData : public ImsData {
 public:
  NotifyVideoEventData(int id, int sessionId, int event, int value1, int value2);
  ~NotifyVideoEventData() override;

  int mSessionId;
  int mEvent;
  int mValue1;
  int mValue2;
};

// Notification 10012: the called party of a MESSAGE.
class ZEL_EXPORT CdpnInfo : public ImsData {
 public:
  CdpnInfo(int id, std::string uri);
  ~CdpnInfo() override;

  std::string mUri;
};

#pragma once
// What the SDP creator reads of call control: the reason for an offer, the pull data, the
// precondition table and the SDP side of a call dialog. Call control owns and fills them
// (CallDialog in call/ derives from CallSdpState); they are declared here, below call/, so
// that the creator depends on nothing above it.
#include <cstdint>
#include <memory>
#include <string>

#include "resip/stack/SdpContents.h"
#include "runtime/records/CallTypes.h"
#include "ua/BaseDialog.h"

// Why an offer is made; values above 18 are not reasons.
enum SESSION_MODIFY_TYPE : int {
  SESSION_MODIFY_NONE = 0,
  SESSION_MODIFY_INITIAL = 1,
  SESSION_MODIFY_REOFFER = 2,
  SESSION_MODIFY_HOLD = 3,
  SESSION_MODIFY_RESUME = 4,
  SESSION_MODIFY_ADD_VIDEO = 5,
  SESSION_MODIFY_REMOVE_VIDEO = 6,
  SESSION_MODIFY_ADD_TEXT = 7,
  SESSION_MODIFY_REMOVE_TEXT = 8,
  SESSION_MODIFY_REFRESH = 9,
  SESSION_MODIFY_UPDATE = 10,
  SESSION_MODIFY_VIDEO_HOLD = 11,
  SESSION_MODIFY_VIDEO_RESUME = 12,
  SESSION_MODIFY_VIDEO_QUALITY = 13,
  // Offers of the called party when the INVITE or re-INVITE came without SDP.
  SESSION_MODIFY_OFFER_IN_RESPONSE = 14,
  SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE = 15,
  SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD = 16,
  SESSION_MODIFY_CALL_PULL = 17,
  SESSION_MODIFY_VIDEO_PRECOND_MET = 18,
};

// The call taken over from another device. Directions are SdpDirectionType plus 1 (1
// inactive .. 4 sendrecv); 0 means none was stored.
struct CallPullingData {
  CallType mCallType = IMS_CALL_TYPE_VOICE;
  int mAudioDirection = 0;
  int mVideoDirection = 0;
  // The pulled call's video is offered with port 0.
  bool mVideoPortZero = false;
  // The dialog taken over and how the pull INVITE addresses it.
  std::string mTargetUri;
  std::string mToUri;
  std::string mFromUri;  // empty: the profile's own identity
  std::string mCallId;
  std::string mFromTag;
  std::string mToTag;
  std::string mToDisplayName;
};

// The segmented precondition status of one medium (RFC 3312), seen from our side. Types,
// status types, strengths and directions hold the structured model's enumeration values:
// strengths MANDATORY, OPTIONAL, NONE, FAILURE, UNKNOWN (smaller is stronger) and directions
// NONE, SEND, RECV, SENDRECV (bit 0 send, bit 1 receive).
class PrecondStatus {
 public:
  int32_t mLocalType = 0;  // 0 none, 1 qos
  int32_t mLocalCurrDir = 0;
  int32_t mLocalDesStrength = 2;
  int32_t mLocalDesDir = 3;
  int32_t mRemoteType = 0;
  int32_t mRemoteCurrDir = 0;
  int32_t mRemoteDesStrength = 2;
  int32_t mRemoteDesDir = 3;
  // The confirmation the peer asked for (a=conf).
  int32_t mConfStatusType = 0;
  int32_t mConfDir = 0;

  // The entry as a multi-line text; Print logs it.
  std::string ToString() const;
  void Print() const;
};

// The precondition status of a dialog's voice, video and text media, kept from the last
// local and the last remote SDP.
class PrecondTable {
 public:
  using Entry = PrecondStatus;

  PrecondTable() = default;
  PrecondTable(const PrecondTable&) = default;
  PrecondTable& operator=(const PrecondTable&) = default;
  virtual ~PrecondTable() = default;

  // Reads the voice and video precondition lines of an SDP: mode 1 for our own SDP, 0 for
  // the peer's. A body that does not convert leaves the table as it was.
  void Update(const resip::SdpContents* sdp, int mode);
  void Print() const;

  // The entry of a medium kind as GetCallTypeFromMedium names it (1 voice, 2 video, 14
  // text); null for any other.
  Entry* Find(int kind) {
    switch (kind) {
      case IMS_CALL_TYPE_VOICE: return &mVoice;
      case IMS_CALL_TYPE_VIDEO: return &mVideo;
      case IMS_CALL_TYPE_RTT_VOICE: return &mText;
      default: return nullptr;
    }
  }

  PrecondStatus mVoice;
  PrecondStatus mVideo;
  PrecondStatus mText;
};

// The SDP side of one call leg: the bodies sent and received, the hold and precondition
// flags, over the leg's dialog state (the answers read the peer's Contact). Scheduler
// thread only.
class CallSdpState : public BaseDialog {
 public:
  CallSdpState() = default;
  CallSdpState(const CallSdpState&) = delete;
  CallSdpState& operator=(const CallSdpState&) = delete;
  ~CallSdpState() override = default;

  // What this end last sent or answered; null before the first one.
  resip::SdpContents* GetLocalSdp() const { return mLocalSdp.get(); }
  // A copy of the given SDP, read into the precondition table; null clears it and leaves
  // the table.
  void SetLocalSdp(const resip::SdpContents* sdp) {
    mLocalSdp = Copy(sdp);
    if (mLocalSdp) mPrecondTable.Update(mLocalSdp.get(), 1);
  }
  // The candidate answer kept for the last received offer.
  resip::SdpContents* GetCandidateSdp() const { return mCandidateSdp.get(); }
  void SetCandidateSdp(const resip::SdpContents* sdp) { mCandidateSdp = Copy(sdp); }
  // As SetLocalSdp for the peer's SDP.
  virtual void SetRemoteSdp(const resip::SdpContents* sdp) {
    mRemoteSdp = Copy(sdp);
    if (mRemoteSdp) mPrecondTable.Update(mRemoteSdp.get(), 0);
  }
  resip::SdpContents* GetRemoteSdp() const { return mRemoteSdp.get(); }

  bool mLocalHold = false;
  bool mLocalVideoHold = false;
  bool mRemoteVideoHold = false;
  bool mLocalVideoSend = false;
  bool mLocalPrecondEnabled = false;
  bool mRemotePrecondEnabled = false;
  bool mVoiceLocalPrecondMet = false;
  bool mVideoLocalPrecondMet = false;
  bool mTextLocalPrecondMet = false;
  // The call carries no precondition lines any more (operators of the Chinese group).
  bool removeQos = false;
  PrecondTable mPrecondTable;

 private:
  static std::unique_ptr<resip::SdpContents> Copy(const resip::SdpContents* sdp) {
    return sdp ? std::make_unique<resip::SdpContents>(*sdp) : nullptr;
  }

  std::unique_ptr<resip::SdpContents> mLocalSdp;
  std::unique_ptr<resip::SdpContents> mCandidateSdp;
  std::unique_ptr<resip::SdpContents> mRemoteSdp;
};

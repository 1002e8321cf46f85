#pragma once
// Base of the per-call media sessions (voice, real-time text, video): one negotiated medium
// of a call, given as the dialog's local and remote SDP, becomes one channel of a device media
// engine. Every operation runs on the scheduler thread.
#include <string>
#include <utility>

#include "resip/stack/SdpContents.h"
#include "sdp/SdpUtil.h"

class MediaSession {
 public:
  enum State : int {
    STATE_INITIAL = 0,
    STATE_CREATED = 1,
    STATE_STARTED = 2,
    STATE_STOPPED = 3,
    STATE_DELETED = 4,
  };

  MediaSession() = default;
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;
  virtual ~MediaSession() = default;

  virtual int GetState() { return mState; }
  virtual std::string GetRemoteAddress() { return mRemoteAddress; }
  virtual int SetNetId(int) { return -1; }
  virtual int SetTOS(int) { return -1; }
  // isOffer: the local SDP is the offer and the remote one the answer. 0 on success, -1 on
  // failure.
  virtual int Create(const resip::SdpContents& local, const resip::SdpContents& remote,
                     bool isOffer, bool dtx, const std::string& pdn, int engineArg,
                     bool callQuality, char bDtx, char bDtxRecv, char bHfOnly, char bEvsModSwitch,
                     char bChSend, char bChRecv, short iChAwareRecv, short iCmr,
                     std::string eBrSendMin, std::string eBrSendMax, std::string eBrRecvMin,
                     std::string eBrRecvMax, std::string eSendBwRange, std::string eRecvBwRange,
                     std::string eEVSDefaultBr, std::string eEVSDefaultBw, int netId) = 0;
  virtual int Update(const resip::SdpContents& local, const resip::SdpContents& remote,
                     bool isOffer, SdpDirectionType direction, bool flag, int crbtType,
                     unsigned int mbrUl) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual int Delete() = 0;

  // What the owner sets before Create and Start.
  void SetMno(int mno) { mMno = mno; }
  int GetMno() const { return mMno; }
  void SetDirection(int direction) { mDirection = direction; }
  int GetDirection() const { return mDirection; }
  int GetChannelId() const { return mChannelId; }
  bool IsDtx() const { return mDtx; }

 protected:
  // A session given to a new holder leaves behind one without channel, so that its
  // destructor never stops the channel it handed over.
  MediaSession(MediaSession&& other) noexcept { *this = std::move(other); }
  MediaSession& operator=(MediaSession&& other) noexcept {
    if (this == &other) return *this;
    mChannelId = other.mChannelId;
    mState = other.mState;
    mRemoteAddress = std::move(other.mRemoteAddress);
    mDirection = other.mDirection;
    mDtx = other.mDtx;
    mMno = other.mMno;
    other.mChannelId = -1;
    other.mState = STATE_INITIAL;
    other.mRemoteAddress.clear();
    other.mDirection = -1;
    return *this;
  }

  int mChannelId = -1;
  int mState = STATE_INITIAL;
  std::string mRemoteAddress;
  // SdpDirectionType, or -1 for none.
  int mDirection = -1;
  bool mDtx = false;
  // The profile's operator identifier; chooses the operator rules.
  int mMno = 0;
};

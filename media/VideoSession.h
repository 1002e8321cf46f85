#pragma once
// The video medium of a call (or of a video share) on the video engine: connection, codec
// with its parameters, RTCP feedback, orientation, SRTP keys and media configuration, channel
// and camera control, and a wake lock while video runs. The SRTP keys are never logged.
#include <memory>
#include <string>

#include "media/MediaSession.h"
#include "media/VideoInterface.h"
#include "resip/stack/SdpContents.h"
#include "sdp/MediaConfig.h"

class Handler;
class ImsUserProfile;

class VideoSession : public MediaSession {
 public:
  using Medium = resip::SdpContents::Session::Medium;
  using Connection = resip::SdpContents::Session::Connection;

  // Null: the video engine adapter.
  explicit VideoSession(VideoInterface* interface = nullptr);
  // Gives back a wake lock still held.
  ~VideoSession() override;

  // Create() and then Update() with the SDP pair; the other arguments are not used.
  int Create(const resip::SdpContents& local, const resip::SdpContents& remote, bool isOffer,
             bool dtx, const std::string& pdn, int engineArg, bool callQuality, char bDtx,
             char bDtxRecv, char bHfOnly, char bEvsModSwitch, char bChSend, char bChRecv,
             short iChAwareRecv, short iCmr, std::string eBrSendMin, std::string eBrSendMax,
             std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
             std::string eRecvBwRange, std::string eEVSDefaultBr, std::string eEVSDefaultBw,
             int netId) override;
  // SRTP, connection, codec and direction of a new SDP pair; -1 for a pair the engine cannot
  // run (no video medium, no answer codec, a secure profile without an agreeing crypto pair).
  int Update(const resip::SdpContents& local, const resip::SdpContents& remote, bool isOffer,
             SdpDirectionType direction, bool flag, int crbtType, unsigned int mbrUl) override;
  // Channels are started and stopped by number: Start(int) and Stop(int).
  int Start() override;
  int Stop() override;
  int Delete() override;

  virtual void Reset();
  // A new engine channel; -1 when the engine gives none.
  virtual int Create();
  virtual int Modify(int);
  virtual int StartCamera(int camera, int value);
  virtual int StopCamera();
  virtual int SetHeldInfo(int session, bool a, bool b);
  virtual int GetLastPlayedFrameTime(unsigned int* rtpTimestamp, unsigned long long* ntpMs);
  virtual int SetFramePlayDelay(int delay);
  virtual int GetRtcpTimeInfo(unsigned int* rtpTimestamp, unsigned long long* ntpMs);

  int Start(int channel);
  int Stop(int channel);
  int UpdateDirection(const Medium& local, SdpDirectionType direction);
  int RegisterForVideoState(Handler* handler, int what);
  void UnregisterForVideoState(Handler* handler);
  int SetMediaConfig(ImsUserProfile* profile, bool keepAlive, SdpDirectionType direction);
  int ClearAllSessions(bool flag);

  // Steps of Update.
  int SetConnectioninfo(const Connection& localConnection, const Connection& remoteConnection,
                        const Medium& local, const Medium& remote, int crbtType);
  int SetCodecInfo(const Medium& answer, const Medium& offer, bool isOffer, bool flag,
                   unsigned int mbrUl);
  // 0 with the keys set or without a secure profile; -1 when a secure profile cannot agree.
  int SetSrtpInfo(const Medium& answer, const Medium& offer, bool isOffer);
  static int ConvertAvpfType(std::string value);

  // What the owner sets before negotiation.
  void SetSessionId(int sessionId) { mSessionId = sessionId; }
  int GetSessionId() const { return mSessionId; }
  // A copy of the owner's own last offer (null: none).
  void SetLocalSdpBeforeNego(const resip::SdpContents* sdp);
  // The video bandwidth used when neither medium has an AS line.
  void SetConfiguredVideoAs(const MediaConfig& config) {
    mConfiguredAs = config.GetVideoMedia().as;
  }

  int GetPreviousDirection() const { return mPreviousDirection; }
  int GetLocalRtpPort() const { return mLocalRtpPort; }
  int GetLocalRtcpPort() const { return mLocalRtcpPort; }
  int GetRemoteRtpPort() const { return mRemoteRtpPort; }
  int GetRemoteRtcpPort() const { return mRemoteRtcpPort; }
  int GetCodecClockRate() const { return mCodecClockRate; }
  int GetFrameWidth() const { return mFrameWidth; }
  int GetFrameHeight() const { return mFrameHeight; }

 private:
  void ReleaseWakeLock();

  int mSessionId = 0;
  VideoInterface* mInterface;
  int mPreviousDirection = -1;
  int mLocalRtpPort = 0;
  int mLocalRtcpPort = 0;
  int mRemoteRtpPort = 0;
  int mRemoteRtcpPort = 0;
  int mCodecClockRate = 0;
  int mFrameWidth = 0;
  int mFrameHeight = 0;
  std::unique_ptr<resip::SdpContents> mLocalSdpBeforeNego;
  int mConfiguredAs = VideoMediaConfig().as;
  // This session's hold of the video wake lock.
  bool mHoldsWakeLock = false;
};

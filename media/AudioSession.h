#pragma once
// The voice medium of a call on a voice engine: set-up from the negotiated SDP pair (codec,
// payload types, codec parameters, AMR mode sets, EVS parameters, DTMF, SRTP, addresses,
// network identifier and TOS), then updates, channel control, DTMF, RTCP and RTCP-XR,
// time-outs and the lip-sync support. The SRTP keys are kept only for the engine and for
// comparison; they are never logged.
#include <memory>
#include <string>

#include "media/AudioInterface.h"
#include "media/MediaSession.h"
#include "resip/stack/SdpContents.h"
#include "rutil/Data.h"

class AudioSession : public MediaSession {
 public:
  using Codec = resip::SdpContents::Session::Codec;
  using Medium = resip::SdpContents::Session::Medium;

  explicit AudioSession(AudioInterface* interface);
  // Stops a started channel; the engine channel itself is not deleted.
  ~AudioSession() override;
  // The owner holds its session by value and replaces it for each start of audio; the
  // session it moves from keeps no channel.
  AudioSession(AudioSession&& other) = default;
  AudioSession& operator=(AudioSession&& other) = default;

  int Create(const resip::SdpContents& local, const resip::SdpContents& remote, bool isOffer,
             bool dtx, const std::string& pdn, int engineArg, bool callQuality, char bDtx,
             char bDtxRecv, char bHfOnly, char bEvsModSwitch, char bChSend, char bChRecv,
             short iChAwareRecv, short iCmr, std::string eBrSendMin, std::string eBrSendMax,
             std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
             std::string eRecvBwRange, std::string eEVSDefaultBr, std::string eEVSDefaultBw,
             int netId) override;
  // Addresses and SRTP of a new SDP pair; -1 without a channel or when SRTP cannot agree.
  int Update(const resip::SdpContents& local, const resip::SdpContents& remote, bool isOffer,
             SdpDirectionType direction, bool flag, int crbtType, unsigned int mbrUl) override;
  int Start() override;
  int Stop() override;
  int Delete() override;

  virtual void Reset();
  virtual int Modify();
  virtual int Modify(int status);
  virtual int SetRtcpOnCall(const resip::SdpContents& local, const resip::SdpContents& remote,
                            bool flag, long rtpTimeout, long rtcpTimeout);
  virtual int SetRtpTimeout(long seconds);
  virtual int SetRtcpTimeout(long seconds);
  virtual int SetCallOptions();
  virtual int EnableAVSync(int enable);
  virtual int GetLastPlayedFrameTime(unsigned int* rtpTimestamp, unsigned long long* ntpMs);
  virtual int SetFramePlayDelay(int delay);

  // True when the local SDP's first voice codec in common, or its telephone-event codec,
  // differs from the negotiated one; the negotiated codecs then take the local ones.
  bool IsCodecInfoChanged(const resip::SdpContents& local, const resip::SdpContents& remote,
                          bool isOffer);
  // True when the SDP pair's SRTP differs from the channel's: another suite or other keys, or
  // secure RTP switched on or off (a secure pair without an agreeing crypto pair counts as
  // off). Nothing is stored.
  bool IsSRTPInfoChanged(const resip::SdpContents& local, const resip::SdpContents& remote,
                         bool isOffer);
  // The direction the engine gets for the stored direction.
  int GetChannelDirection();
  int SendDtmf(int code);
  int UpdateLoretPcm(int mode, int enable, std::string path);
  bool IsRoutingRequired();
  int GetSampleRate() const { return mSampleRate; }

  static std::string ConvertCodecName(const std::string& name);

  // What the owner sets before Create and Start.
  AudioInterface* GetInterface() const { return mInterface; }
  void SetEarlyMedia(bool earlyMedia) { mIsEarlyMedia = earlyMedia; }
  bool IsEarlyMedia() const { return mIsEarlyMedia; }
  // A copy of the first offer this side sent in the dialog (null: none).
  void SetLocalSdpBeforeNego(const resip::SdpContents* sdp);

  // Read by the call media and the reports.
  const std::string& GetAudioCodecName() const { return mAudioCodecName; }
  const Codec& GetCodec() const { return mCodec; }
  const Codec& GetDtmfCodec() const { return mDtmfCodec; }
  bool IsIPv6() const { return mIsIPv6; }
  bool IsRtcpOnCall() const { return mIsRtcpOnCall; }
  bool IsAVSyncEnabled() const { return mIsAVSyncEnabled; }
  int GetCryptoSuiteProfile() const { return mCryptoSuiteProfile; }
  bool IsSrtpEnabled() const { return mCryptoSuiteProfile != 0; }

 private:
  // Keeps the agreed keys and hands them to the engine, one per direction.
  void EnableSrtp(int profile, const resip::Data& localKey, const resip::Data& remoteKey);

  AudioInterface* mInterface;
  bool mIsIPv6 = false;
  bool mIsEarlyMedia = false;
  bool mIsRtcpOnCall = false;
  std::string mAudioCodecName;
  bool mIsAVSyncEnabled = false;
  int mSampleRate = 0;
  Codec mCodec;
  Codec mDtmfCodec;
  int mCryptoSuiteProfile = 0;
  resip::Data mLocalSrtpKey;
  resip::Data mRemoteSrtpKey;
  std::unique_ptr<resip::SdpContents> mLocalSdpBeforeNego;
};

// Codec helpers over a codec's format parameters (the text of its fmtp line).
bool IsOctetAligned(const std::string& fmtp);
// The highest mode of the mode set that the codec's table has (modes 0 to defaultMode: 7 for
// AMR, 8 for AMR-WB and EVS); defaultMode when the set names none of them.
int GetMaxModeFromModeSet(const std::string& fmtp, int defaultMode);
int GetCodecBitRate(const resip::SdpContents::Session::Codec& codec);
int GetModeSetCombination(const std::string& fmtp, const std::string& codecName);

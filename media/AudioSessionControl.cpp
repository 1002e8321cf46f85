// Voice session after set-up: updates and their change checks, channel control, DTMF, PCM,
// RTCP and RTCP-XR, time-outs, and what lip sync needs of the voice channel.
#include <algorithm>

#include "media/AudioSession.h"
#include "media/MediaLog.h"
#include "media/MediaSessionUtil.h"
#include "media/SrtpAgreement.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"

using namespace mediasession;

namespace {

// Later engine reports beyond this are not times (milliseconds, about the year 2128).
constexpr unsigned long long kMaxNtpMs = 5000000000000ULL;

bool IsCodecChanged(const Codec& stored, const Codec& candidate, bool dtmf) {
  if (stored.getName() != candidate.getName() || stored.payloadType() != candidate.payloadType() ||
      stored.getRate() != candidate.getRate()) {
    return true;
  }
  if (dtmf) return false;
  return GetCodecBitRate(stored) != GetCodecBitRate(candidate) ||
         IsOctetAligned(Fmtp(stored)) != IsOctetAligned(Fmtp(candidate)) ||
         GetModeSetCombination(Fmtp(stored), stored.getName().str()) !=
             GetModeSetCombination(Fmtp(candidate), candidate.getName().str());
}

// The number after the value's first "=", as an unsigned 16-bit size.
unsigned short XrSize(const std::string& value) {
  size_t equals = value.find('=');
  if (equals == std::string::npos) return 0;
  long long size = resip::Data(value.substr(equals + 1)).convertInt();
  return static_cast<unsigned short>(std::min<long long>(std::max<long long>(size, 0), 65535));
}

bool IsHoldKeepingOperator(int mno) {
  switch (mno) {
    case 4:
    case 6:
    case 9:
    case 17:
    case 22:
    case 23:
    case 34:
    case 93:
      return true;
    default:
      return false;
  }
}

}  // namespace

int AudioSession::GetChannelDirection() {
  if (mIsEarlyMedia) return mDirection;
  if (IsHoldKeepingOperator(mMno)) return mDirection == SDP_DIRECTION_SENDONLY ? 0 : mDirection;
  return mDirection == SDP_DIRECTION_SENDRECV ? SDP_DIRECTION_SENDRECV : SDP_DIRECTION_INACTIVE;
}

int AudioSession::Update(const resip::SdpContents& local, const resip::SdpContents& remote,
                         bool isOffer, SdpDirectionType, bool, int, unsigned int) {
  if (!mInterface || mChannelId < 0) {
    IMS_LOG(1, "AudioSession::%s: no channel to update", "Update");
    return -1;
  }
  if (mediasession::IsIPv6(local)) mIsIPv6 = true;
  const Medium& localMedium = FindMedium(local, MediaType::AUDIO);
  const Medium& remoteMedium = FindMedium(remote, MediaType::AUDIO);
  if (!HasBothMedia(localMedium, remoteMedium, MediaType::AUDIO, FN_NAME)) return -1;
  const Medium& answer = isOffer ? remoteMedium : localMedium;
  const Medium& offer = isOffer ? localMedium : remoteMedium;

  // Refused before the engine hears of the new pair, so the channel keeps what it runs.
  SrtpAgreement srtp = AgreeSrtpLogged(answer, offer, isOffer, FN_NAME);
  if (srtp.required && !srtp.agreed) return -1;

  const std::string localIp = LocalAddress(local);
  const int localPort = Port(localMedium);
  const int remotePort = Port(remoteMedium);
  std::string remoteIp;
  if (mMno == 74 || mMno == 62) {
    remoteIp = mRemoteAddress;
    if (!remoteMedium.connections().empty() &&
        remoteMedium.connections().front().address() != "0.0.0.0") {
      remoteIp = remoteMedium.connections().front().address().str();
    }
  } else {
    remoteIp = RemoteAddress(remote, remoteMedium);
  }
  mRemoteAddress = remoteIp;
  IMS_LOG(2, "AudioSession::%s: localPort=%d remotePort=%d localIp=%s remoteIp=%s", "Update",
          localPort, remotePort, localIp.c_str(), remoteIp.c_str());

  if (mInterface->UpdateChannel(mChannelId, GetChannelDirection(), localIp, localPort, remoteIp,
                                remotePort, 0, 0) < 0) {
    IMS_LOG(2, "AudioSession::%s: ModifyChannel failed.", "Update");
    return -1;
  }
  if (srtp.agreed) EnableSrtp(srtp.profile, srtp.local.key, srtp.remote.key);
  return 0;
}

bool AudioSession::IsCodecInfoChanged(const resip::SdpContents& local,
                                      const resip::SdpContents& remote, bool) {
  const Medium& localMedium = FindMedium(local, MediaType::AUDIO);
  const Medium& remoteMedium = FindMedium(remote, MediaType::AUDIO);
  if (!HasBothMedia(localMedium, remoteMedium, MediaType::AUDIO, FN_NAME)) return false;
  const Codec* candidate = nullptr;
  for (const Codec& codec : localMedium.codecs()) {
    if (IsTelephoneEvent(codec)) continue;
    for (const Codec& other : remoteMedium.codecs()) {
      if (codec == other) {
        candidate = &codec;
        break;
      }
    }
    if (candidate) break;
  }
  if (!candidate) {
    IMS_LOG(1, "%s: no matching codec", FN_NAME);
    return false;
  }
  bool changed = IsCodecChanged(mCodec, *candidate, false);
  if (changed) {
    IMS_LOG(2, "%s: Audio Codec is Changed", FN_NAME);
    mCodec = *candidate;
    mAudioCodecName = ConvertCodecName(candidate->getName().str());
  }
  const Codec* dtmf = nullptr;
  for (const Codec& codec : localMedium.codecs()) {
    if (IsTelephoneEvent(codec)) {
      dtmf = &codec;
      break;
    }
  }
  if (!dtmf) {
    IMS_LOG(2, "%s: not found dtmf codec.", FN_NAME);
    return changed;
  }
  if (IsCodecChanged(mDtmfCodec, *dtmf, true)) {
    IMS_LOG(2, "%s: DTMF Codec is Changed", FN_NAME);
    mDtmfCodec = *dtmf;
    return true;
  }
  return changed;
}

bool AudioSession::IsSRTPInfoChanged(const resip::SdpContents& local,
                                     const resip::SdpContents& remote, bool isOffer) {
  const Medium& localMedium = FindMedium(local, MediaType::AUDIO);
  const Medium& remoteMedium = FindMedium(remote, MediaType::AUDIO);
  if (!HasBothMedia(localMedium, remoteMedium, MediaType::AUDIO, FN_NAME)) return false;
  const Medium& answer = isOffer ? remoteMedium : localMedium;
  const Medium& offer = isOffer ? localMedium : remoteMedium;
  SrtpAgreement srtp = AgreeSrtp(answer, offer, isOffer);
  bool changed;
  if (srtp.agreed != IsSrtpEnabled()) {
    changed = true;
  } else if (!srtp.agreed) {
    changed = false;
  } else {
    changed = srtp.profile != mCryptoSuiteProfile || srtp.local.key != mLocalSrtpKey ||
              srtp.remote.key != mRemoteSrtpKey;
  }
  if (changed) IMS_LOG(2, "%s: SRTP is Changed", FN_NAME);
  return changed;
}

int AudioSession::Start() {
  if (mState != STATE_CREATED && mState != STATE_STOPPED) return -1;
  if (mInterface->StartChannel(mChannelId, GetChannelDirection(), mIsIPv6) < 0) {
    IMS_LOG(2, "AudioSession::%s: StartChannel failed.", "Start");
    return -1;
  }
  mState = STATE_STARTED;
  return 0;
}

int AudioSession::Modify() {
  if (!mInterface) return -1;
  if (mInterface->ModifyChannel(mChannelId, GetChannelDirection()) != 0) {
    IMS_LOG(2, "AudioSession::%s: ModifyChannel failed.", "Modify");
    return -1;
  }
  return 0;
}

int AudioSession::Modify(int status) {
  if (!mInterface) return -1;
  if (mInterface->ModifyChannel(mChannelId, status) != 0) {
    IMS_LOG(2, "AudioSession::%s: ModifyChannel failed.", "Modify");
    return -1;
  }
  return 0;
}

int AudioSession::Stop() {
  if (mState != STATE_STARTED) return -1;
  if (mInterface->StopChannel(mChannelId) < 0) {
    IMS_LOG(2, "AudioSession::%s: StopChannel failed.", "Stop");
    return -1;
  }
  mState = STATE_STOPPED;
  mDirection = -1;
  return 0;
}

int AudioSession::Delete() {
  IMS_LOG(2, "AudioSession::%s: mChannelId=%d", "Delete", mChannelId);
  if (mChannelId < 0) return 0;
  if (mInterface) mInterface->DeleteChannel(mChannelId);
  mChannelId = -1;
  mState = STATE_DELETED;
  mAudioCodecName.clear();
  mCodec = Codec();
  return 0;
}

int AudioSession::SendDtmf(int code) {
  if (mState != STATE_STARTED) return -1;
  if (mChannelId < 0) return 0;
  return mInterface->SendDtmf(mChannelId, code);
}

int AudioSession::UpdateLoretPcm(int mode, int enable, std::string path) {
  if (mState != STATE_STARTED) return -1;
  if (mChannelId < 0) return 0;
  return mInterface->UpdateLoretPcm(mChannelId, mode, enable, path);
}

bool AudioSession::IsRoutingRequired() { return mInterface && mInterface->IsRoutingRequired(); }

int AudioSession::SetRtcpOnCall(const resip::SdpContents& local, const resip::SdpContents& remote,
                                bool, long rtpTimeout, long rtcpTimeout) {
  if (!mInterface) return 0;
  const Medium& localMedium = FindMedium(local, MediaType::AUDIO);
  const Medium& remoteMedium = FindMedium(remote, MediaType::AUDIO);
  mIsRtcpOnCall = mediasession::ApplyRtcpOnCall(*mInterface, mChannelId, localMedium, remoteMedium,
                                                rtpTimeout, FN_NAME);
  int ret = mInterface->SetRtcpTimeout(mChannelId, mIsRtcpOnCall ? rtcpTimeout : 0);
  IMS_LOG(2, "%s: SetRtcpTimeout ret=%d", FN_NAME, ret);

  if (!SdpUtil::IsSupportRtcpXr(localMedium, false)) return 0;
  IMS_LOG(2, "%s: Support RtcpXr", FN_NAME);
  int blocks = 0;
  int statFlags = 0;
  int rttMode = 0;
  unsigned short sizes[4] = {0, 0, 0, 0};
  for (const resip::Data& value : localMedium.getValues(Attribute::RTCP_XR)) {
    const std::string& text = value.str();
    IMS_LOG(2, "%s: RtcpXr Value : %s", FN_NAME, text.c_str());
    if (text.find(RtcpXr::PKT_LOSS_RLE) != std::string::npos) {
      blocks |= 0x01;
      sizes[0] = XrSize(text);
    } else if (text.find(RtcpXr::PKT_DUP_RLE) != std::string::npos) {
      blocks |= 0x02;
      sizes[1] = XrSize(text);
    } else if (text.find(RtcpXr::PKT_RCPT_TIMES) != std::string::npos) {
      blocks |= 0x04;
      sizes[2] = XrSize(text);
    } else if (text.find(RtcpXr::RCVR_RTT) != std::string::npos) {
      blocks |= 0x08;
      sizes[3] = XrSize(text);
      if (text.find(RtcpXr::SENDER) != std::string::npos) rttMode = 1;
    } else if (text.find(RtcpXr::STAT_SUMMARY) != std::string::npos) {
      blocks |= 0x10;
      statFlags = SdpUtil::GetStatFlag(value);
    } else if (text.find(RtcpXr::VOIP_METRICS) != std::string::npos) {
      blocks |= 0x20;
    }
  }
  IMS_LOG(2, "%s: RtcpXr Flag=%d, Blocks=0x%X, statFlags=0x%X, rttMode=%d", FN_NAME,
          blocks != 0 ? 1 : 0, static_cast<unsigned>(blocks), static_cast<unsigned>(statFlags),
          rttMode);
  for (int i = 0; i < 4; ++i) IMS_LOG(2, "%s: Max Size[%d]=%d", FN_NAME, i, sizes[i]);
  ret = mInterface->SetRtcpXr(mChannelId, blocks != 0 ? 1 : 0, blocks, statFlags, rttMode, sizes);
  IMS_LOG(2, "%s: SetRtcpXr ret=%d", FN_NAME, ret);
  return 0;
}

int AudioSession::SetRtpTimeout(long seconds) {
  IMS_LOG(2, "%s: RTP Timeout : %ld", FN_NAME, seconds);
  if (mChannelId < 0 || !mInterface) return -1;
  return mInterface->SetRtpTimeout(mChannelId, seconds);
}

int AudioSession::SetRtcpTimeout(long seconds) {
  IMS_LOG(2, "%s: RTCP Timeout : %ld", FN_NAME, seconds);
  if (mChannelId < 0 || !mInterface) return -1;
  return mInterface->SetRtcpTimeout(mChannelId, seconds);
}

int AudioSession::SetCallOptions() {
  if (mChannelId < 0 || !mInterface) return -1;
  return mInterface->SetCallOptions(mChannelId, mIsRtcpOnCall);
}

int AudioSession::EnableAVSync(int enable) {
  if (!mInterface) return -1;
  int ret = mInterface->EnableAVSync(mChannelId, enable != 0);
  if (ret == 0) mIsAVSyncEnabled = enable != 0;
  return ret;
}

int AudioSession::GetLastPlayedFrameTime(unsigned int* rtpTimestamp, unsigned long long* ntpMs) {
  if (!mIsAVSyncEnabled && EnableAVSync(1) != 0) {
    IMS_LOG(2, "AudioSession::%s: Failed to enable AVSync.", "GetLastPlayedFrameTime");
    return -1;
  }
  int ret = mInterface->GetLastPlayedVoiceTime(mChannelId, rtpTimestamp, ntpMs);
  IMS_LOG(2, "AudioSession::GetLastPlayedFrameTime: rtpTime : %u ntp Time %llu",
          rtpTimestamp ? *rtpTimestamp : 0u, ntpMs ? *ntpMs : 0ULL);
  if (ntpMs && *ntpMs > kMaxNtpMs) return -1;
  return ret;
}

int AudioSession::SetFramePlayDelay(int delay) {
  if (!mIsAVSyncEnabled && EnableAVSync(1) != 0) {
    IMS_LOG(2, "AudioSession::%s: Failed to enable AVSync.", "SetFramePlayDelay");
    return -1;
  }
  return mInterface->SetVoicePlayDelay(mChannelId, delay);
}

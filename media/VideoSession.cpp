/*
 * Turns a negotiated pair of SDP bodies into calls on the video engine and holds a wake lock while
 * a channel runs. Create opens a channel and hands the pair to Update, which settles SRTP, then
 * the connection, then the codec, and finally records the direction. Start(channel) depends on
 * that record: it compares the previous direction with the new one to decide whether the engine is
 * called. Update can run again for a later pair, and Stop(channel) or the destructor gives the
 * wake lock back.
 */
#include "media/VideoSession.h"

#include <cctype>
#include <climits>
#include <map>
#include <vector>

#include "media/MediaLog.h"
#include "media/MediaSessionUtil.h"
#include "media/SrtpAgreement.h"
#include "media/WexInterface.h"
#include "platform/android/power.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "sdp/SdpUtil.h"
#include "sdp/sdputil.h"
#include "ua/ImsUserProfile.h"

using namespace mediasession;

namespace {

const char kWakeLock[] = "VT_wakeLock";
// GetLastPlayedFrameTime treats a time above this as unusable.
constexpr unsigned long long kMaxNtpMs = 5000000000000ULL;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Compares name and clock rate only. Payload types are left out because SetCodecInfo weighs them
// separately, and format parameters play no part.
bool SameCodec(const Codec& a, const Codec& b) {
  return resip::isEqualNoCase(a.getName(), b.getName()) && a.getRate() == b.getRate();
}

// Exactly six hexadecimal digits: profile_idc, constraint flags, level_idc.
bool ReadProfileLevelId(const std::string& value, int& profile, int& constraint, int& level) {
  // The length and digit checks come first so that std::stoi below cannot throw. On false the
  // three outputs keep the values the caller gave them.
  if (value.size() != 6) return false;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  // For example, "42e01f" gives profile 0x42 (66), constraint 0xe0 (224) and level 0x1f (31).
  profile = std::stoi(value.substr(0, 2), nullptr, 16);
  constraint = std::stoi(value.substr(2, 2), nullptr, 16);
  level = std::stoi(value.substr(4, 2), nullptr, 16);
  return true;
}

// Converting a double outside the range of int is undefined, so the ends are cut off first.
// Fractions are dropped: 37.5 becomes 37.
int Clamp(double value) {
  if (value <= 0) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

}  // namespace

// A null argument selects the shared WexInterface instance. The methods still test mInterface,
// since that lookup may yield null too.
VideoSession::VideoSession(VideoInterface* interface)
    : mInterface(interface ? interface : WexInterface::GetInstance()) {}

// Gives back the wake lock only. The engine is not told, so a channel that is still open has to be
// stopped and deleted beforehand.
VideoSession::~VideoSession() { ReleaseWakeLock(); }

void VideoSession::ReleaseWakeLock() {
  // The flag makes this safe to repeat: a second call, or one without a hold, does not release a
  // lock this session never took.
  if (!mHoldsWakeLock) return;
  release_wake_lock(kWakeLock);
  mHoldsWakeLock = false;
}

void VideoSession::SetLocalSdpBeforeNego(const resip::SdpContents* sdp) {
  // Stores a copy of its own, so the caller may change or free its SDP afterwards. Null drops the
  // kept offer, and SetCodecInfo then falls back to the answer's payload type.
  mLocalSdpBeforeNego.reset(sdp ? new resip::SdpContents(*sdp) : nullptr);
}

// Clears fields only. The engine keeps its channel and the wake lock stays as it is, so
// Stop(channel) and Delete belong before this; afterwards mChannelId no longer names the channel.
void VideoSession::Reset() {
  mChannelId = -1;
  mPreviousDirection = -1;
  mDirection = -1;
  mLocalRtpPort = mLocalRtcpPort = mRemoteRtpPort = mRemoteRtcpPort = 0;
  mFrameWidth = mFrameHeight = 0;
}

int VideoSession::Create() {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "Create");
    return -1;
  }
  // The result is not looked at; a failure shows up only if CreateChannel then returns a negative
  // channel.
  mInterface->Initialize();
  mChannelId = mInterface->CreateChannel();
  if (mChannelId < 0) {
    IMS_LOG(1, "VideoSession::%s: CreateChannel failed.", "Create");
    // Any negative result is stored as -1, the same value Reset uses for no channel.
    mChannelId = -1;
    return -1;
  }
  return 0;
}

int VideoSession::Create(const resip::SdpContents& local, const resip::SdpContents& remote,
                         bool isOffer, bool, const std::string&, int, bool, char, char, char, char,
                         char, char, short, short, std::string, std::string, std::string,
                         std::string, std::string, std::string, std::string, std::string, int) {
  if (Create() < 0) return -1;
  // SDP_DIRECTION_NONE makes UpdateDirection read the direction from the local SDP, and mbrUl 0
  // means no uplink cap. If Update fails, the new channel stays open in mChannelId until Delete.
  return Update(local, remote, isOffer, SDP_DIRECTION_NONE, false, 0, 0);
}

int VideoSession::Update(const resip::SdpContents& local, const resip::SdpContents& remote,
                         bool isOffer, SdpDirectionType direction, bool, int crbtType,
                         unsigned int mbrUl) {
  // SetSrtpInfo, SetConnectioninfo and SetCodecInfo use mInterface without a test of their own and
  // rely on this one.
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "Update");
    return -1;
  }
  const Medium& localMedium = FindMedium(local, MediaType::VIDEO);
  const Medium& remoteMedium = FindMedium(remote, MediaType::VIDEO);
  if (!HasBothMedia(localMedium, remoteMedium, MediaType::VIDEO, FN_NAME)) return -1;
  // isOffer tells that the local side made the offer, so the remote body is then the answer. With
  // isOffer false the roles swap.
  const Medium& answer = isOffer ? remoteMedium : localMedium;
  const Medium& offer = isOffer ? localMedium : remoteMedium;
  // Checked before the engine hears of the pair.
  if (answer.codecs().empty()) {
    IMS_LOG(1, "%s: No codec in the answer video media", FN_NAME);
    return -1;
  }
  // Comes before the connection and codec calls so that refused SRTP ends the update with the
  // engine still on its former settings and the recorded direction unchanged.
  if (SetSrtpInfo(answer, offer, isOffer) < 0) return -1;
  IMS_LOG(2, "%s: videoSession: CRBT_TYPE: %d", FN_NAME, crbtType);
  SetConnectioninfo(local.session().connection(), remote.session().connection(), localMedium,
                    remoteMedium, crbtType);
  SetCodecInfo(answer, offer, isOffer, false, mbrUl);
  UpdateDirection(localMedium, direction);
  return 0;
}

int VideoSession::SetConnectioninfo(const Connection& localConnection,
                                    const Connection& remoteConnection, const Medium& local,
                                    const Medium& remote, int crbtType) {
  const std::string localIp = localConnection.address().str();
  std::string remoteIp = remoteConnection.address().str();
  // A connection line inside the remote video section takes precedence over the session-level one.
  // The local address is read from the session level alone.
  if (!remote.connections().empty()) remoteIp = remote.connections().front().address().str();
  mRemoteAddress = remoteIp;
  mLocalRtpPort = Port(local);
  // RTCP is taken to be on the next port up: RTP on 5000 gives 5001. These values are only kept
  // here; the engine receives just the RTP ports.
  mLocalRtcpPort = mLocalRtpPort + 1;
  mRemoteRtpPort = Port(remote);
  mRemoteRtcpPort = mRemoteRtpPort + 1;
  IMS_LOG(2,
          "VideoSession::%s: mSessionId=%d, localPort=%d, remotePort=%d, localIp=%s, remoteIp=%s",
          "SetConnectioninfo", mSessionId, mLocalRtpPort, mRemoteRtpPort, localIp.c_str(),
          remoteIp.c_str());
  return mInterface->SetConnection(mSessionId, localIp, mLocalRtpPort, remoteIp, mRemoteRtpPort, 0,
                                   0, crbtType);
}

int VideoSession::UpdateDirection(const Medium& local, SdpDirectionType direction) {
  int next = direction;
  if (direction == SDP_DIRECTION_NONE) {
    // A local port of 0 marks the medium as rejected or disabled in SDP, so any direction
    // attribute left in that section is disregarded.
    next = local.port() == 0 ? SDP_DIRECTION_NONE : SdpUtil::GetMediaDirection(local);
  }
  if (next == mDirection) {
    IMS_LOG(1, "VideoSession(%d) UpdateDirection(): - same dir(%d)", mSessionId, next);
  }
  // An unchanged direction is recorded as well, so previous and current become equal.
  // Start(channel) needs this to recognise a move from inactive to inactive.
  mPreviousDirection = mDirection;
  mDirection = next;
  IMS_LOG(2, "VideoSession(%d) UpdateDirection(): old(%d), new(%d)", mSessionId, mPreviousDirection,
          mDirection);
  return 0;
}

// Does nothing and reports success. A channel is started through the overload that takes its
// number.
int VideoSession::Start() {
  IMS_LOG(1, "%s - Do not use this function", "Start");
  return 0;
}

int VideoSession::Stop() {
  IMS_LOG(1, "%s - Do not use this function", "Stop");
  return 0;
}

int VideoSession::Start(int channel) {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "Start");
    return -1;
  }
  // A first start that is inactive never reaches the engine. Setting mDirection back to -1 makes
  // the next update record -1 as the previous direction, so a later start with sendrecv still goes
  // to the engine as a first start.
  if (mPreviousDirection == -1 && mDirection == SDP_DIRECTION_INACTIVE) {
    IMS_LOG(2, "VideoSession::%s - ignore start video media inactive", "Start");
    mDirection = -1;
    return -1;
  }
  // Here both directions stay as they are, so a later change to an active direction reaches the
  // engine with inactive as its previous direction.
  if (mPreviousDirection == SDP_DIRECTION_INACTIVE && mDirection == SDP_DIRECTION_INACTIVE) {
    IMS_LOG(2, "VideoSession::%s - ignore start video media inactive to inactive", "Start");
    return -1;
  }
  if (mInterface->StartChannel(channel, mPreviousDirection, mDirection) < 0) {
    IMS_LOG(2, "VideoSession::%s: StartChannel failed.", "Start");
    return -1;
  }
  // One hold per session, however often a running channel is started again.
  if (!mHoldsWakeLock && acquire_wake_lock(PARTIAL_WAKE_LOCK, kWakeLock) == 0)
    mHoldsWakeLock = true;
  return 0;
}

int VideoSession::Stop(int channel) {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "Stop");
    return -1;
  }
  // When the engine refuses to stop, the wake lock stays held, because the channel may still be
  // running.
  if (mInterface->StopChannel(channel) < 0) {
    IMS_LOG(2, "VideoSession::%s: StopChannel failed.", "Stop");
    return -1;
  }
  ReleaseWakeLock();
  return 0;
}

int VideoSession::Delete() {
  int channel = mChannelId;
  // Cleared before the engine call, and only the channel number is cleared. Ports, directions and
  // the wake lock are left to Reset and Stop(channel).
  mChannelId = -1;
  if (mInterface) mInterface->DeleteChannel(channel);
  return 0;
}

int VideoSession::Modify(int) { return 0; }

int VideoSession::StartCamera(int camera, int value) {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "StartCamera");
    return -1;
  }
  // The engine's result is dropped, so 0 from here means only that there was an engine to ask.
  // StopCamera and SetHeldInfo work the same way.
  mInterface->StartCamera(camera, value);
  return 0;
}

int VideoSession::StopCamera() {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "StopCamera");
    return -1;
  }
  mInterface->StopCamera();
  return 0;
}

int VideoSession::SetHeldInfo(int session, bool a, bool b) {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "SetHeldInfo");
    return -1;
  }
  mInterface->SetHeldInfo(session, a, b);
  return 0;
}

int VideoSession::RegisterForVideoState(Handler* handler, int what) {
  if (!mInterface) return -1;
  return mInterface->RegisterForIntfEvent(handler, what);
}

void VideoSession::UnregisterForVideoState(Handler* handler) {
  if (mInterface) mInterface->UnregisterForIntfEvent(handler);
}

int VideoSession::SetMediaConfig(ImsUserProfile* profile, bool keepAlive,
                                 SdpDirectionType direction) {
  if (!mInterface) {
    IMS_LOG(2, "%s: Invalid Video Interface", "SetMediaConfig");
    return -1;
  }
  if (!profile) {
    IMS_LOG(1, "VideoSession::%s: no profile", "SetMediaConfig");
    return -1;
  }
  const int mno = static_cast<int>(profile->mMno);
  bool first = false;
  // For these two mMno values the engine's flag argument is true, and a receive-only direction
  // forces keep-alive on even if the caller asked for it to be off.
  if (mno == 1 || mno == 3) {
    first = true;
    if (direction == SDP_DIRECTION_RECVONLY) {
      keepAlive = true;
      IMS_LOG(2, "VideoSession::%s - isRtpKeepAlive true for Softphone VSH_RX", "SetMediaConfig");
    }
  }
  int rtpTimeout = profile->mMediaConfig.rtpTimeout;
  int rtcpTimeout = profile->mMediaConfig.rtcpTimeout;
  // A softphone profile replaces both configured timeouts with 8, whatever mMediaConfig holds.
  if (profile->mIsSoftphoneEnabled) rtpTimeout = rtcpTimeout = 8;
  if (mInterface->SetMediaConfig(mSessionId, first, rtpTimeout, keepAlive, rtcpTimeout, 1200) < 0) {
    IMS_LOG(2, "VideoSession::%s: SetMediaConfig failed.", "SetMediaConfig");
    return -1;
  }
  return 0;
}

int VideoSession::ClearAllSessions(bool flag) {
  if (!mInterface) return -1;
  // The flag goes out inverted: true sends 0 and false sends 1 as the first event value.
  if (mInterface->SendGeneralEvent(!flag, 0, 0, "") < 0) {
    IMS_LOG(2, "VideoSession::%s: ClearAllSessions failed.", "ClearAllSessions");
    return -1;
  }
  return 0;
}

int VideoSession::GetLastPlayedFrameTime(unsigned int* rtpTimestamp, unsigned long long* ntpMs) {
  if (!mInterface) return -1;
  IMS_LOG(2, "VideoSession::%s: GetLastPlayedVideoTime(%d,*,*)", "GetLastPlayedFrameTime",
          mSessionId);
  int ret = mInterface->GetLastPlayedVideoTime(mSessionId, rtpTimestamp, ntpMs);
  // The limit overrides the engine's own result, and the rejected time stays in *ntpMs. The value
  // is read even if the engine wrote nothing, so the caller should set it before the call.
  if (ntpMs && *ntpMs > kMaxNtpMs) return -1;
  return ret;
}

int VideoSession::GetRtcpTimeInfo(unsigned int* rtpTimestamp, unsigned long long* ntpMs) {
  if (!mInterface) return -1;
  return mInterface->GetRtcpTimeInfo(mSessionId, rtpTimestamp, ntpMs);
}

int VideoSession::SetFramePlayDelay(int delay) {
  if (!mInterface) return -1;
  IMS_LOG(2, "VideoSession::%s: SetVideoPlayDelay(%d,%d)", "SetFramePlayDelay", mSessionId, delay);
  return mInterface->SetVideoPlayDelay(mSessionId, delay);
}

int VideoSession::ConvertAvpfType(std::string value) {
  static const struct {
    const char* word;
    int type;
  } kTypes[] = {{"trr-int", 1}, {"pli", 4}, {"nack", 2}, {"sli", 8}, {"fir", 16}, {"tmmbr", 32}};
  for (const auto& entry : kTypes) {
    if (value.find(entry.word) != std::string::npos) {
      IMS_LOG(2, "%s: found %s", "VideoSession::ConvertAvpfType", entry.word);
      return entry.type;
    }
  }
  // Zero adds no bit, so feedback that matches no word leaves the caller's mask unchanged.
  return 0;
}

int VideoSession::SetSrtpInfo(const Medium& answer, const Medium& offer, bool isOffer) {
  SrtpAgreement srtp = AgreeSrtp(answer, offer, isOffer);
  // Without a need for SRTP this is a success, and the engine receives no keys.
  if (!srtp.required) {
    IMS_LOG(2, "No need to SetSrtpInfo");
    return 0;
  }
  if (!srtp.agreed) {
    // Each 1 marks a cause: empty answer suite, empty offer suite, empty answer key, empty offer
    // key, differing suites.
    IMS_LOG(1, "Invalid state for SetSrtpInfo(%d, %d, %d, %d, %d)",
            srtp.answerSuite.empty() ? 1 : 0, srtp.offerSuite.empty() ? 1 : 0,
            srtp.answerKeySize == 0 ? 1 : 0, srtp.offerKeySize == 0 ? 1 : 0,
            srtp.answerSuite != srtp.offerSuite ? 1 : 0);
    IMS_LOG(1, "VideoSession::%s: SRTP refused, %s", "SetSrtpInfo", srtp.refusal.c_str());
    return -1;
  }
  // The local line protects what is sent and the remote line what is received, whichever side made
  // the offer.
  const SrtpLine& own = srtp.local;
  const SrtpLine& peer = srtp.remote;
  IMS_LOG(2, "%s: sendKeySize : %d", FN_NAME, static_cast<int>(own.key.size()));
  IMS_LOG(2, "%s: recvKeySize : %d", FN_NAME, static_cast<int>(peer.key.size()));
  IMS_LOG(2, "%s: uiMKILocal : %d", FN_NAME, static_cast<int>(own.mki));
  IMS_LOG(2, "%s: uiTimetoLiveLocal : %d", FN_NAME, static_cast<int>(own.lifetime));
  IMS_LOG(2, "%s: ucTagKeyLenLocal : %d", FN_NAME, static_cast<int>(own.mkiLength));
  IMS_LOG(2, "%s: uiMKIRemote : %d", FN_NAME, static_cast<int>(peer.mki));
  IMS_LOG(2, "%s: uiTimetoLiveRemote : %d", FN_NAME, static_cast<int>(peer.lifetime));
  IMS_LOG(2, "%s: ucTagKeyLenRemote : %d", FN_NAME, static_cast<int>(peer.mkiLength));
  // The engine takes writable buffers; the copies are wiped once handed over.
  std::vector<char> sendKey(own.key.data(), own.key.data() + own.key.size());
  std::vector<char> recvKey(peer.key.data(), peer.key.data() + peer.key.size());
  // Each key goes with the lifetime and MKI of its own crypto line.
  mInterface->SetSRTPParams(
      mSessionId, srtp.offerSuite, sendKey.data(), static_cast<unsigned int>(sendKey.size()),
      own.mkiLength, own.lifetime, own.mki, srtp.answerSuite, recvKey.data(),
      static_cast<unsigned int>(recvKey.size()), peer.mkiLength, peer.lifetime, peer.mki);
  // Writing through volatile keeps the compiler from dropping these stores as useless just before
  // the vectors are freed.
  for (char& c : sendKey) *static_cast<volatile char*>(&c) = 0;
  for (char& c : recvKey) *static_cast<volatile char*>(&c) = 0;
  return 0;
}

int VideoSession::SetCodecInfo(const Medium& answer, const Medium& offer, bool isOffer, bool,
                               unsigned int mbrUl) {
  if (answer.codecs().empty()) {
    IMS_LOG(1, "%s: No codec in the answer video media", FN_NAME);
    return -1;
  }
  const Codec& answerCodec = answer.codecs().front();
  const std::string name = answerCodec.getName().str();
  IMS_LOG(2,
          "%s: isOffer %d, answerMedia (%d codecs), offerMedia (%d codecs), mLocalSdpBeforeNego "
          "0x%p, answerCodec payload %d, name %s mbrUl %d",
          FN_NAME, isOffer ? 1 : 0, static_cast<int>(answer.codecs().size()),
          static_cast<int>(offer.codecs().size()), static_cast<void*>(mLocalSdpBeforeNego.get()),
          answerCodec.payloadType(), name.c_str(), static_cast<int>(mbrUl));

  // Only the receive payload type may come from our own offer.
  const Codec* received = nullptr;
  // We receive on the payload type we offered and send on the one in the answer. Say the kept
  // offer has the codec at 99 and 100: an answer with 100 receives on 100, while an answer with
  // 110 finds no exact match and receives on 99, the first equal codec, and sends on 110.
  if (isOffer && mLocalSdpBeforeNego) {
    const Medium& kept = FindMedium(*mLocalSdpBeforeNego, MediaType::VIDEO);
    IMS_LOG(2, "%s: mLocalSdpBeforeNego has %d codecs", FN_NAME,
            static_cast<int>(kept.codecs().size()));
    const Codec* firstEqual = nullptr;
    for (const Codec& candidate : kept.codecs()) {
      IMS_LOG(2, "%s: offer candidate payload %d", FN_NAME, candidate.payloadType());
      if (!SameCodec(candidate, answerCodec)) continue;
      IMS_LOG(2, "%s: answerCodec == offer", FN_NAME);
      if (candidate.payloadType() == answerCodec.payloadType()) {
        IMS_LOG(2, "%s: new codec or payload match", FN_NAME);
        IMS_LOG(2, "%s: payload match", FN_NAME);
        received = &candidate;
        break;
      }
      if (!firstEqual) firstEqual = &candidate;
    }
    if (!received) received = firstEqual;
  }
  if (!received) {
    IMS_LOG(2, "%s: AnswerCodec used", FN_NAME);
    received = &answerCodec;
  }
  const int sendPayload = answerCodec.payloadType();
  const int receivePayload = received->payloadType();

  int framerate = FirstAttributeInt(answer, Attribute::FRAMERATE, 15);
  mCodecClockRate = static_cast<int>(answerCodec.getRate());
  // A codec other than the three named below leaves both at 0.
  int width = 0;
  int height = 0;
  if (name == "H264") {
    SdpUtil::GetH264Resolution(answerCodec, width, height, mMno);
    if (mMno == 9 || mMno == 17) {
      int level = SdpUtil::GetH264ProfileLevel(answerCodec);
      // For these mMno values the level decides, and a framerate attribute in the answer is
      // overridden: 12 or 22 gives 15, any other level 30.
      framerate = level == 12 || level == 22 ? 15 : 30;
      IMS_LOG(2, "%s: H264CodecLevel : %d, framerate : %d", FN_NAME, level, framerate);
    }
  } else if (name == "H265") {
    SdpUtil::GetH265Resolution(answerCodec, width, height, mMno);
  } else if (name == "H263") {
    // Without an imageattr the size is fixed: 144 by 176 for mMno 90, 176 by 144 otherwise.
    auto imageattr = answerCodec.formatParameters().find(Attribute::IMAGEATTR);
    if (imageattr != answerCodec.formatParameters().end()) {
      SdpUtil::GetFrameSizeByImageAttr(width, height, imageattr->second.str());
      IMS_LOG(2, "%s: width : %d, height : %d", FN_NAME, width, height);
    } else if (mMno == 90) {
      SdpUtil::GetFrameSizeByImageAttr(width, height, "send [x=144,y=176] recv [x=144,y=176]");
    } else {
      SdpUtil::GetFrameSizeByImageAttr(width, height, "send [x=176,y=144] recv [x=176,y=144]");
    }
  }
  mFrameWidth = width;
  mFrameHeight = height;

  // This picks the local section in both roles, so the direction is seen from our side.
  const int direction = SdpUtil::GetMediaDirection(isOffer ? offer : answer);

  // Without an AS line on either side the configured video bandwidth applies, so that no
  // negative rate reaches the engine.
  int as = BandwidthValue(answer, Bandwidth::AS);
  if (as < 0) as = BandwidthValue(offer, Bandwidth::AS);
  if (as < 0) as = mConfiguredAs < 0 ? 0 : mConfiguredAs;
  int rr = BandwidthValue(answer, Bandwidth::RR);
  int rs = BandwidthValue(answer, Bandwidth::RS);
  // Missing values share five percent of the session bandwidth, three parts to receivers and one
  // to senders. An AS of 512 gives rr 19200 and rs 6400 bits per second. An explicit 0 is kept,
  // since only negative values are replaced.
  if (rr < 0) rr = Clamp(as * 37.5);
  if (rs < 0) rs = Clamp(as * 12.5);
  // The codec gets 88 percent of AS, converted from kilobits to bits: 512 gives 450560.
  int bitrate = Clamp(as * 1000.0 * 0.88);
  // The cap lowers the bitrate alone; as, rr and rs stay unchanged. With as 512 and mbrUl 384 the
  // bitrate becomes 337920. The cast cannot wrap, because as is no longer negative here.
  if (mbrUl != 0 && static_cast<unsigned int>(as) > mbrUl) {
    bitrate = Clamp(mbrUl * 1000.0 * 0.88);
    IMS_LOG(2, "%s: bitrate changed by referring to UL MBR : %d", FN_NAME, bitrate);
  }

  bool avpf = false;
  unsigned int avpfType = 0;
  if (answer.protocol() == TransportProtocolType::RTP_AVPF ||
      answer.protocol() == TransportProtocolType::RTP_SAVPF) {
    // An acfg in the answer names which capabilities of our offer the peer chose. The offer
    // supplies the texts and the answer only their indexes, so both are parsed. The transport and
    // pcfg values serve the log alone.
    if (isOffer && answer.existsInMedium("acfg")) {
      IMS_LOG(2, "%s: found acfg", FN_NAME);
      std::map<int, std::string> tcap;
      std::map<int, std::string> acap;
      std::map<int, std::string> pcfg;
      SdpUtil::ParseMediaCapability(offer, tcap, acap, pcfg);
      int tcapIndex = -1;
      std::vector<int> acapIndexes;
      SdpUtil::ParseMediaCapabilityCfg(answer.getValues("acfg").front().str(), tcapIndex,
                                       acapIndexes);
      IMS_LOG(2, "%s: tcap(%d) acap(%d) pcfg(%d)", FN_NAME, static_cast<int>(tcap.size()),
              static_cast<int>(acap.size()), static_cast<int>(pcfg.size()));
      for (const auto& entry : tcap)
        IMS_LOG(2, "%s: tcap value : %d -> %s", FN_NAME, entry.first, entry.second.c_str());
      for (const auto& entry : acap)
        IMS_LOG(2, "%s: acap value : %d -> %s", FN_NAME, entry.first, entry.second.c_str());
      for (const auto& entry : pcfg)
        IMS_LOG(2, "%s: pcfg value : %d -> %s", FN_NAME, entry.first, entry.second.c_str());
      for (int index : acapIndexes) {
        auto found = acap.find(index);
        // An index the offer never defined is skipped. If index 1 is chosen and its text holds
        // "rtcp-fb:* nack pli", bit 4 is set.
        if (found != acap.end() && found->second.find("rtcp-fb") != std::string::npos)
          avpfType |= static_cast<unsigned int>(ConvertAvpfType(found->second));
      }
    }
    const Medium& remote = isOffer ? answer : offer;
    // Adds the feedback types the peer lists itself: "* nack" and "* ccm fir" give 2 | 16, which
    // is 18.
    if (remote.exists("rtcp-fb")) {
      for (const resip::Data& value : remote.getValues("rtcp-fb"))
        avpfType |= static_cast<unsigned int>(ConvertAvpfType(value.str()));
    }
    // Set by the transport alone, so it is true even when no feedback type was recognised and the
    // mask is 0.
    avpf = true;
  }

  bool orientation = false;
  unsigned int cvoId = 0;
  if (SdpUtil::CvoEnabled(answer)) {
    orientation = true;
    const std::string& extmap = answer.getValues(Attribute::EXTMAP).front().str();
    unsigned long id = 0;
    for (size_t i = 0; i < extmap.size() && std::isdigit(static_cast<unsigned char>(extmap[i]));
         ++i) {
      // Growth stops once id reaches 1000, so a long digit string cannot overflow: "12345" ends at
      // 1234.
      if (id < 1000) id = id * 10 + static_cast<unsigned long>(extmap[i] - '0');
    }
    // Ids up to 15 pass unchanged and larger ones become 7: "4 urn:..." gives 4, and 20 gives 7.
    cvoId = id > 15 ? 7 : static_cast<unsigned int>(id);
  }

  std::string sps;
  std::string pps;
  std::string vps;
  SdpUtil::GetParameterSets(answerCodec, sps, pps, vps);

  // This 1 survives only when the codec has no format parameters at all.
  int packetizationMode = 1;
  int profile = 0;
  int level = 0;
  int constraint = 0;
  std::string fmtp = answerCodec.parameters().str();
  if (!fmtp.empty()) {
    // Absent from the parameters, the mode is single NAL unit (RFC 6184).
    packetizationMode = 0;
    for (std::string piece : sdputil::split(fmtp, ';')) {
      if (!piece.empty() && piece[0] == ' ') piece.erase(0, 1);
      // Splitting at the last '=' leaves no usable value for base64 text that ends in padding, but
      // such parameter sets match none of the prefixes below; GetParameterSets has already read
      // them.
      size_t equals = piece.rfind('=');
      std::string value = equals == std::string::npos ? std::string() : piece.substr(equals + 1);
      if (StartsWith(piece, "packetization-mode=")) {
        packetizationMode = ReadLeadingInt(value).value_or(0);
      } else if (StartsWith(piece, "profile-level-id=")) {
        // A value of "0" is passed over without a log line. That or a malformed value leaves
        // profile, constraint and level as they were.
        if (value != "0" && !ReadProfileLevelId(value, profile, constraint, level))
          IMS_LOG(1, "%s: ignored profile-level-id %s", FN_NAME, value.c_str());
      } else if (name == "H263" && StartsWith(piece, "profile=")) {
        // At least 1 for H263, so "profile=0" or an unreadable number also gives 1. The level is
        // treated likewise.
        profile = std::max(ReadLeadingInt(value).value_or(0), 1);
      } else if (name == "H263" && StartsWith(piece, "level=")) {
        level = std::max(ReadLeadingInt(value).value_or(0), 1);
      } else if (StartsWith(piece, "profile-id=")) {
        profile = ReadLeadingInt(value).value_or(0);
      } else if (StartsWith(piece, "level-id=")) {
        level = ReadLeadingInt(value).value_or(0);
      }
    }
  }

  IMS_LOG(2,
          "%s: as=%d, rs=%d, rr=%d, rcvPayloadType=%d, sndPayloadType=%d, codecName=%s, "
          "direction=%d, width=%d, height=%d, framerate=%d, bitrate=%d, enableAVPF=%d, "
          "supportAVPFType=%02x",
          FN_NAME, as, rs, rr, receivePayload, sendPayload, name.c_str(), direction, width, height,
          framerate, bitrate, avpf ? 1 : 0, avpfType);
  IMS_LOG(2,
          "%s: packetizationMode=%d, codecProfile=%02x, codecLevel=%02x, codecConstraintInfo=%02x, "
          "enableOrientation=%d, cvoGranularity=%d, spsLen=%d, ppsLen=%d, vpsLen=%d",
          FN_NAME, packetizationMode, static_cast<unsigned>(profile), static_cast<unsigned>(level),
          static_cast<unsigned>(constraint), orientation ? 1 : 0, static_cast<int>(cvoId),
          static_cast<int>(sps.size()), static_cast<int>(pps.size()), static_cast<int>(vps.size()));

  // The engine takes writable char pointers, so it gets copies that last until this method
  // returns. An empty set is passed as null with length 0.
  std::vector<char> spsBytes(sps.begin(), sps.end());
  std::vector<char> ppsBytes(pps.begin(), pps.end());
  std::vector<char> vpsBytes(vps.begin(), vps.end());
  mInterface->SetCodecInfo(
      mSessionId, as, rs, rr, receivePayload, sendPayload, name, direction,
      static_cast<unsigned int>(width), static_cast<unsigned int>(height), framerate,
      static_cast<unsigned int>(bitrate), avpf, avpfType, orientation, cvoId, profile, level,
      constraint, packetizationMode, spsBytes.empty() ? nullptr : spsBytes.data(),
      ppsBytes.empty() ? nullptr : ppsBytes.data(), vpsBytes.empty() ? nullptr : vpsBytes.data(),
      static_cast<int>(spsBytes.size()), static_cast<int>(ppsBytes.size()),
      static_cast<int>(vpsBytes.size()));
  return 0;
}

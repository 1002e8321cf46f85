/*
 * Runs the real-time-text stream of a call on an engine behind AudioInterface. Create takes
 * addresses and codecs from the negotiated SDP, opens a channel and configures it; Start, Stop and
 * Delete then move the session through its states. mState and mChannelId are the shared state that
 * decides which calls get through, and text is accepted only while the session is started.
 * SetRtcpOnCall also leaves a flag behind that SetCallOptions without an argument later sends to
 * the engine.
 */
#include "media/TextSession.h"

#include <algorithm>

#include "media/MediaLog.h"
#include "media/MediaSessionUtil.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"

using namespace mediasession;

TextSession::TextSession(AudioInterface* interface) : mInterface(interface) {}

TextSession::~TextSession() {
  // Stop acts only on a started session and returns -1 in other states. As it calls the interface,
  // the interface must outlive the session.
  if (mState != STATE_INITIAL && mState != STATE_DELETED) Stop();
}

void TextSession::Reset() {
  // Forgets the channel id without telling the engine and leaves mState alone, so an open channel
  // has to be deleted before this call.
  mChannelId = -1;
  mLocalRtpPort = mLocalRtcpPort = mRemoteRtpPort = mRemoteRtcpPort = 0;
}

void TextSession::SetConnectioninfo(const Medium& local, const Medium& remote) {
  mLocalRtpPort = Port(local);
  // RTCP is taken to run on the port after RTP, the usual RTP convention: 50010 gives 50011.
  mLocalRtcpPort = mLocalRtpPort + 1;
  mRemoteRtpPort = Port(remote);
  mRemoteRtcpPort = mRemoteRtpPort + 1;
  IMS_LOG(2, "TextSession::%s: localPort=%d, remotePort=%d", "SetConnectioninfo", mLocalRtpPort,
          mRemoteRtpPort);
}

int TextSession::Create(const resip::SdpContents& local, const resip::SdpContents& remote,
                        bool isOffer, bool dtx, const std::string& pdn, int engineArg,
                        bool callQuality, char, char, char, char, char, char, short, short,
                        std::string, std::string, std::string, std::string, std::string,
                        std::string, std::string, std::string, int) {
  if (!mInterface) {
    IMS_LOG(1, "%s: no text interface", FN_NAME);
    return -1;
  }
  // Done for each session; with NurtInterface a repeat returns at once when the engine is already
  // set up.
  mInterface->Initialize(static_cast<ImsUserProfile::MNO>(mMno), engineArg);
  if (mediasession::IsIPv6(local)) mIsIPv6 = true;
  const Medium& localMedium = FindMedium(local, MediaType::TEXT);
  const Medium& remoteMedium = FindMedium(remote, MediaType::TEXT);
  if (!HasBothMedia(localMedium, remoteMedium, MediaType::TEXT, FN_NAME)) return -1;
  // If the local side made the offer, the remote medium is the answer, and the other way round.
  const Medium& answer = isOffer ? remoteMedium : localMedium;
  const Medium* offer = isOffer ? &localMedium : &remoteMedium;
  // A pointer, because the offer may be replaced: when the local side offered and its SDP from
  // before the negotiation was kept, the codecs are compared with that one.
  if (isOffer && mLocalSdpBeforeNego) offer = &FindMedium(*mLocalSdpBeforeNego, MediaType::TEXT);

  // Must precede CreateChannel, which takes its ports from the members set here.
  SetConnectioninfo(localMedium, remoteMedium);
  const std::string localIp = LocalAddress(local);
  const std::string remoteIp = RemoteAddress(remote, remoteMedium);
  mRemoteAddress = remoteIp;
  IMS_LOG(2, "TextSession::%s: localPort=%d remotePort=%d localIp=%s remoteIp=%s", "Create",
          mLocalRtpPort, mRemoteRtpPort, localIp.c_str(), remoteIp.c_str());

  int channel = mInterface->CreateChannel(localIp, mLocalRtpPort, remoteIp, mRemoteRtpPort, 0, 0,
                                          pdn, callQuality, true);
  if (channel < 0) {
    IMS_LOG(2, "%s: TextSession:: CreateChannel failed", FN_NAME);
    return -1;
  }
  // Stored before the codec is set, because SetCodecInfo and Delete below work on this member.
  mChannelId = channel;
  IMS_LOG(2, "%s: mChannelId=%d", FN_NAME, mChannelId);

  // Every t140 in common is taken in turn: the last one wins.
  const Codec* t140 = nullptr;
  for (const Codec& a : answer.codecs()) {
    if (!NameIs(a, "t140") && !NameIs(a, "T140")) continue;
    for (const Codec& o : offer->codecs()) {
      if (a == o) {
        // Keeps the answer's entry, so the payload type used later is the one in the answer. The
        // pointer refers to the answer's codec list.
        t140 = &a;
        break;
      }
    }
  }
  if (!t140) {
    IMS_LOG(2, "%s: TextSession:: not found t140 codec.", FN_NAME);
    return -1;
  }
  int redPayload = 0;
  int redLevel = 0;
  bool redFound = false;
  for (const Codec& a : answer.codecs()) {
    // Redundancy is optional: without a red codec, level and payload type both stay 0 and set-up
    // goes on. The first red entry of the answer is used, without a comparison with the offer.
    if (NameIs(a, "red") || NameIs(a, "RED")) {
      redPayload = a.payloadType();
      // "98/98/98": the primary and two redundant generations.
      const std::string& fmtp = a.parameters().str();
      // Counts separators, so the example gives 2 and parameters without a slash give 0.
      redLevel = static_cast<int>(std::count(fmtp.begin(), fmtp.end(), '/'));
      redFound = true;
      break;
    }
  }
  if (!redFound) IMS_LOG(2, "%s: TextSession:: not found red codec.", FN_NAME);

  const int payload = t140->payloadType();
  IMS_LOG(2,
          "%s: sndPayload=%d rcvPayload=%d bitrate=%d name=%s octet-align=%s ptime=%d "
          "maxptime=%d sampleRate=%d",
          FN_NAME, payload, payload, 0, "t140", "false", 300, 500, 8000);
  IMS_LOG(2, "%s: nchannel=%d isDtxEnable=%d red_level=%d red_payloadType=%d", FN_NAME, 1,
          dtx ? 1 : 0, redLevel, redPayload);
  // The long argument list is the interface's. NurtInterface uses the payload types and the
  // redundancy values, checks the length of the name and ignores the rest.
  if (mInterface->SetCodecInfo(mChannelId, "t140", payload, payload, 8000, 0, 300, 500, false, 0, 1,
                               dtx, redLevel, redPayload, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", "",
                               "", "", "24.4", "nb-swb") < 0) {
    IMS_LOG(2, "%s: TextSession:: SetCodecInfo failed.", FN_NAME);
    Delete();
    return -1;
  }
  mDtx = dtx;
  // Set last, so that Start accepts only a channel whose codec the engine has taken.
  mState = STATE_CREATED;
  return 0;
}

int TextSession::Update(const resip::SdpContents& local, const resip::SdpContents& remote, bool,
                        SdpDirectionType, bool, int, unsigned int) {
  // Changes the four stored ports; the state and the engine's channel are not touched here.
  SetConnectioninfo(FindMedium(local, MediaType::TEXT), FindMedium(remote, MediaType::TEXT));
  return 0;
}

int TextSession::Start() {
  // A stopped session may be started again on the same channel. Any other state, including already
  // started, gives -1.
  if (mState != STATE_CREATED && mState != STATE_STOPPED) return -1;
  if (mInterface->StartChannel(mChannelId, mDirection, mIsIPv6) < 0) {
    IMS_LOG(2, "TextSession::%s: StartChannel failed.", "Start");
    return -1;
  }
  mState = STATE_STARTED;
  return 0;
}

int TextSession::GetChannelDirection() {
  // Reduces the direction to two values: send-only and receive-only count as inactive for the
  // engine.
  return mDirection == SDP_DIRECTION_SENDRECV ? SDP_DIRECTION_SENDRECV : SDP_DIRECTION_INACTIVE;
}

int TextSession::Modify() {
  if (!mInterface) return -1;
  if (mInterface->ModifyChannel(mChannelId, GetChannelDirection()) != 0) {
    IMS_LOG(2, "TextSession::%s: ModifyChannel failed.", "Modify");
    return -1;
  }
  return 0;
}

int TextSession::Stop() {
  if (mState != STATE_STARTED) return -1;
  // If the engine refuses, the state stays started, so Stop can be called again.
  if (mInterface->StopChannel(mChannelId) < 0) {
    IMS_LOG(2, "TextSession::%s: StopChannel failed.", "Stop");
    return -1;
  }
  mState = STATE_STOPPED;
  // The direction does not survive a stop: Start would pass -1 to the engine unless a new one is
  // set in between.
  mDirection = -1;
  return 0;
}

int TextSession::Delete() {
  // Without a channel this is a successful no-op, so repeated calls do no harm and the state stays
  // as it is.
  if (mChannelId < 0) return 0;
  if (mInterface) mInterface->DeleteChannel(mChannelId);
  mChannelId = -1;
  mState = STATE_DELETED;
  return 0;
}

int TextSession::SendText(char* text, unsigned int length) {
  if (mState != STATE_STARTED) return -1;
  if (mChannelId < 0) return 0;
  // A failure comes back as the engine gives it; with NurtInterface that is its last error and not
  // a fixed -1.
  return mInterface->SendText(mChannelId, text, length);
}

int TextSession::SetNetId(int netId) {
  if (!mInterface || mInterface->SetNetId(mChannelId, netId) != 0) {
    IMS_LOG(2, "TextSession::%s: SetNetId failed, netId=%d", "SetNetId", netId);
    return -1;
  }
  return 0;
}

int TextSession::SetTOS(int tos) {
  if (!mInterface || mInterface->SetTOS(mChannelId, tos) != 0) {
    IMS_LOG(2, "TextSession::%s: SetTOS failed, tos=%d", "SetTOS", tos);
    return -1;
  }
  return 0;
}

int TextSession::SetRtcpOnCall(const resip::SdpContents& local, const resip::SdpContents& remote,
                               bool, long rtpTimeout, long) {
  if (!mInterface) return 0;
  const Medium& localMedium = FindMedium(local, MediaType::TEXT);
  const Medium& remoteMedium = FindMedium(remote, MediaType::TEXT);
  // True when RTCP stays on. Call this before SetCallOptions without an argument, which sends the
  // value kept here.
  mCallOptions = mediasession::ApplyRtcpOnCall(*mInterface, mChannelId, localMedium, remoteMedium,
                                               rtpTimeout, FN_NAME);
  // Extended reports are for voice only; asked for its log line.
  SdpUtil::IsSupportRtcpXr(localMedium, false);
  return 0;
}

int TextSession::SetRtpTimeout(long seconds) {
  IMS_LOG(2, "%s: RTP Timeout : %ld", FN_NAME, seconds);
  if (mChannelId < 0 || !mInterface) return -1;
  return mInterface->SetRtpTimeout(mChannelId, seconds);
}

int TextSession::SetRtcpTimeout(long seconds) {
  IMS_LOG(2, "%s: RTCP Timeout : %ld", FN_NAME, seconds);
  if (mChannelId < 0 || !mInterface) return -1;
  // With NurtInterface a failure returns the engine's last error, while the check above returns
  // -1.
  return mInterface->SetRtcpTimeout(mChannelId, seconds);
}

int TextSession::SetCallOptions() {
  if (mChannelId < 0 || !mInterface) return -1;
  return mInterface->SetCallOptions(mChannelId, mCallOptions);
}

int TextSession::SetCallOptions(bool flag) {
  IMS_LOG(2, "%s: TextSession (%d) SetCallOptions : %s", FN_NAME, mChannelId,
          flag ? "true" : "false");
  if (mChannelId < 0 || !mInterface) return -1;
  // Sends the given flag without storing it, so a later call without an argument still sends the
  // value from SetRtcpOnCall.
  return mInterface->SetCallOptions(mChannelId, flag);
}

int TextSession::GetRtpPort(resip::SdpContents& sdp) {
  // Reads the SDP passed in, not the ports stored by Create; without a text medium the result is
  // the port of the shared empty medium.
  return Port(FindMedium(sdp, MediaType::TEXT));
}

// Without an interface the answer is false.
bool TextSession::IsRoutingRequired() { return mInterface && mInterface->IsRoutingRequired(); }

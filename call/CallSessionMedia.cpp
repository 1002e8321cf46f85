// The media channels of a call: audio, video and real-time or TTY text on the device's
// engines, kept in step with the established dialog's SDP, and the media start of an answered
// incoming call.
#include <arpa/inet.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "call/CallDialog.h"
#include "call/CallEndReasons.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "media/AudioEventData.h"
#include "media/AudioInterfaceFactory.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "services/XqManager.h"
#include "ua/ImsUserProfile.h"
#include "ua/NetUtils.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;
using Codec = resip::SdpContents::Session::Codec;

constexpr int kToneVolume = 85;
// How long UpdateAudioDirection waits after the local SDP turns receive-only before
// EVENT_PLAY_HOLD_TONE_BY_NETWORK is delivered; a direction change or an audio restart within that
// time removes the event.
constexpr int kHoldToneDelayMs = 1500;
// Time from a successful start of receiving video to EVENT_LIP_SYNC_TIMER, when the profile
// enables AV sync.
constexpr int kLipSyncDelayMs = 2000;

// An EVS setting as the host gave it: empty or non-numeric text is 0.
long EvsInteger(const std::string& name, const std::string& text) {
  // strtol sets errno on overflow but leaves it alone on success, so a stale ERANGE would make a
  // good number be refused.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be a number: "12" gives 12, while "12a" stops at the 'a' and gives 0. A
  // bad setting is logged and never fails the channel.
  if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE) {
    IMS_LOG(1, "%s: %s is not a number (%s), 0 used", METHOD_NAME, name.c_str(), text.c_str());
    return 0;
  }
  return value;
}

// Reads a setting that may carry a fraction and cuts it toward zero, so "5.9" gives 5 and "-0.5"
// gives 0. Unusable text gives 0, as in EvsInteger.
long EvsDecimal(const std::string& name, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod accepts "nan" and "inf", so both need a test of their own: NaN is the one value unequal
  // to itself, and infinity falls to the range check. The bounds are those of a 32-bit integer,
  // which keeps the cast to long defined where long has 32 bits.
  if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || value != value ||
      value > 2147483647.0 || value < -2147483648.0) {
    IMS_LOG(1, "%s: %s is not a number (%s), 0 used", METHOD_NAME, name.c_str(), text.c_str());
    return 0;
  }
  return static_cast<long>(value);
}

// Compares name, clock rate and channel count, not payload numbers or format parameters. SDP lets
// a single channel go unwritten, so a missing count is read as "1": AMR/8000 equals amr/8000/1,
// but not AMR/8000/2.
bool SameCodec(const Codec& a, const Codec& b) {
  auto channels = [](const Codec& c) {
    return c.encodingParameters().empty() ? std::string("1")
                                          : std::string(c.encodingParameters().c_str());
  };
  return strcasecmp(a.getName().c_str(), b.getName().c_str()) == 0 &&
         a.getRate() == b.getRate() && channels(a) == channels(b);
}

// Takes an int because the channels report their direction as one; -1, none, inactive and
// send-only all count as not receiving.
bool Receives(int direction) {
  return direction == SDP_DIRECTION_RECVONLY || direction == SDP_DIRECTION_SENDRECV;
}

// Why a media address may not enter the route table; null when it may.
const char* RouteRefusal(const std::string& address, const std::string& localAddress) {
  // inet_pton accepts numeric literals alone, so a host name from the SDP leaves family at 0 and
  // is refused without any lookup.
  in_addr v4{};
  in6_addr v6{};
  int family = 0;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) family = AF_INET;
  else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) family = AF_INET6;
  if (!family) return "not an IP address";
  in_addr l4{};
  in6_addr l6{};
  // If the local address does not parse, for example because it is still empty, localFamily is 0
  // and the family comparison is skipped; the range checks below still apply.
  const int localFamily = inet_pton(AF_INET, localAddress.c_str(), &l4) == 1    ? AF_INET
                          : inet_pton(AF_INET6, localAddress.c_str(), &l6) == 1 ? AF_INET6
                                                                                : 0;
  if (localFamily && localFamily != family) return "not of the PDN's family";
  if (family == AF_INET) {
    const uint32_t a = ntohl(v4.s_addr);
    if (a == 0) return "unspecified";
    if ((a >> 24) == 127) return "loopback";
    if ((a >> 16) == 0xA9FE) return "link-local";
    if ((a >> 28) == 0xE) return "multicast";
    if (a == 0xFFFFFFFFu) return "broadcast";
    return nullptr;
  }
  if (IN6_IS_ADDR_UNSPECIFIED(&v6)) return "unspecified";
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return "loopback";
  if (IN6_IS_ADDR_LINKLOCAL(&v6)) return "link-local";
  if (IN6_IS_ADDR_MULTICAST(&v6)) return "multicast";
  return nullptr;
}

}  // namespace

// ---- Route table

void CallSession::AddMediaRoute(const std::string& address) {
  // Enters a negotiated media address in the profile's route table. A missing profile or an empty
  // address is silently ignored, and a refused address is logged; the caller is not told, and the
  // media start goes on in each case.
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || address.empty()) return;
  const char* refusal = RouteRefusal(address, profile->mLocalIpAddr);
  for (const std::string& pcscf : profile->mPcscfAddrList)
    if (!refusal && NetUtils::IsSameIpAddr(pcscf, address)) refusal = "the P-CSCF's own";
  if (refusal) {
    // The peer wrote this address: it must not steer what the device routes over the bearer.
    IMS_LOG(1, "%s: :(%d) media address %s refused for the route table: %s", METHOD_NAME,
            mSessionId, address.c_str(), refusal);
    return;
  }
  profile->AddToRouteTable(address);
}

// Counterpart of AddMediaRoute, to be called once for each address added. It applies the same
// tests, so both must be changed together or entries would be left behind or taken from another
// user.
void CallSession::RemoveMediaRoute(const std::string& address) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile || address.empty()) return;
  // Only what AddMediaRoute let in was added.
  if (RouteRefusal(address, profile->mLocalIpAddr)) return;
  // AddMediaRoute refuses a P-CSCF address, so there is no media entry to take back, and a removal
  // here could hit the route that signalling uses.
  for (const std::string& pcscf : profile->mPcscfAddrList)
    if (NetUtils::IsSameIpAddr(pcscf, address)) return;
  profile->RemoveFromRouteTable(address);
}

// ---- Audio

int CallSession::GetAudioChannel() { return mAudioSession.GetChannelId(); }

// Replaces the whole session object, so whatever was set on the previous one is gone. An old
// channel has to be stopped first, and settings such as the operator number or the initial SDP
// must be given afterwards. A null interface means the one SelectAudioInterface picks.
void CallSession::InitializeAudioSession(AudioInterface* interface) {
  mAudioSession = AudioSession(interface ? interface : SelectAudioInterface());
}

// Negotiates the channel from both SDP bodies and the profile's media settings. A negative result
// means there is no channel, which includes the case of a missing profile.
int CallSession::CreateAudioChannel(const resip::SdpContents& local,
                                    const resip::SdpContents& remote, bool offerer, bool xq) {
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) return -1;
  const ImsUserProfile::MEDIA_Config& media = profile->mMediaConfig;
  // The profile holds these EVS settings as text. Each is converted on its own, so one unreadable
  // value becomes 0 without affecting the others.
  return mAudioSession.Create(
      local, remote, offerer, media.enableScr, profile->mPdn,
      static_cast<int>(media.dtmfMode), xq,
      static_cast<char>(EvsInteger("evsDiscontinuousTransmission", media.evsDiscontinuousTransmission)),
      static_cast<char>(EvsInteger("evsDtxRecv", media.evsDtxRecv)),
      static_cast<char>(EvsInteger("evsHeaderFull", media.evsHeaderFull)),
      static_cast<char>(EvsInteger("evsModeSwitch", media.evsModeSwitch)),
      static_cast<char>(EvsInteger("evsChannelSend", media.evsChannelSend)),
      static_cast<char>(EvsInteger("evsChannelRecv", media.evsChannelRecv)),
      static_cast<short>(EvsDecimal("evsChannelAwareReceive", media.evsChannelAwareReceive)),
      static_cast<short>(EvsDecimal("evsCodecModeRequest", media.evsCodecModeRequest)), "5.9",
      "13.2", "5.9", "13.2", "nb-wb", "nb-wb", media.evsDefaultBitrate,
      media.evsDefaultBandwidth, profile->mNetId);
}

// Builds a new audio session from the established dialog and starts it. It returns -1 when a
// precondition or the channel creation fails, otherwise the result of Start. It does not stop a
// running channel: UpdateAudioDirection calls StopAudio first, and StartAllMediaForUAS refuses to
// run when audio is already started.
int CallSession::StartAudio(AudioInterface* interface) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  ImsUserProfile* profile = GetUserProfile();
  resip::SdpContents* local = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  resip::SdpContents* remote = mSessionDialog ? mSessionDialog->GetRemoteSdp() : nullptr;
  if (!local || !remote || !profile) {
    IMS_LOG(1, "%s: :(%d) Session Dialog NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  // A peer that rejected audio (port 0) leaves nothing to send to: no channel.
  if (SdpUtil::getAudioMedium(remote).port() == 0) {
    IMS_LOG(1, "%s: :(%d) remote audio rejected", METHOD_NAME, mSessionId);
    return -1;
  }
  const bool offerer = mSessionDialog->IsLocalOfferer();
  const bool xq = XqManager::IsXqEnabled(mHandle);
  CallManager* manager = GetCallManager();

  // For Korean operators, a conference call or a participant of an incoming conference first
  // modifies the audio of the other active call, before its own channel is created.
  if (profile->IsKoreaOperator() && (mConfType == 0 || mConfType == 1 || mIsMtConfParticipant) &&
      manager) {
    const int active = manager->GetActiveSessionIdExceptConf();
    // An id below 1 is taken to mean that there is no other active call.
    if (active >= 1) {
      IMS_LOG(2, "%s: Find activeSessionId: %d", METHOD_NAME, active);
      if (CallSession* other = manager->GetCallSession(active)) other->mAudioSession.Modify(0);
    }
  }

  InitializeAudioSession(interface);
  // Has to follow InitializeAudioSession, which would discard it, and precede Create, which does
  // the negotiation. This object keeps ownership of the SDP; the session gets a plain pointer.
  if (mInitialLocalSdp) mAudioSession.SetLocalSdpBeforeNego(mInitialLocalSdp.get());
  mAudioSession.SetMno(static_cast<int>(profile->mMno));

  const ImsUserProfile::MEDIA_Config& media = profile->mMediaConfig;
  if (CreateAudioChannel(*local, *remote, offerer, xq) < 0) {
    IMS_LOG(1, "%s: :(%d) AudioSession::Create failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  // A video call type is not enough: the video session must already have a direction, so audio
  // started while that is still -1 runs without AV sync.
  const bool avSync =
      media.enableAvSync && IsVideoCallType(mCallType) && mVideoSession.GetDirection() != -1;
  mAudioSession.EnableAVSync(avSync ? 1 : 0);
  IMS_LOG(2, "%s: :(%d) AudioSession::Created", METHOD_NAME, mSessionId);
  // The remote address is read after Create, since the session was new until then. StopAudio asks
  // the same routing question before it takes the entry back.
  if (mAudioSession.IsRoutingRequired()) AddMediaRoute(mAudioSession.GetRemoteAddress());

  // Video calls on a softphone profile use 8 for both timeouts in place of the profile's values;
  // UpdateAudioDirection repeats this rule and has to stay in line with it.
  const bool fastTimeouts = IsVideoCallType(mCallType) && profile->mIsSoftphoneEnabled;
  mAudioSession.SetRtcpOnCall(*local, *remote, offerer, fastTimeouts ? 8 : media.rtpTimeout,
                              fastTimeouts ? 8 : media.rtcpTimeout);
  mAudioSession.SetCallOptions();

  // The direction comes from the local SDP, so it is seen from this device, and it is set before
  // Start so that the channel begins with it.
  mAudioSession.SetDirection(SdpUtil::GetAudioDirection(local));
  mAudioSession.SetEarlyMedia(false);
  const int result = mAudioSession.Start();
  IMS_LOG(2, "%s: :(%d) AudioSession::Start %d", METHOD_NAME, mSessionId, result);

  // The tone generator is set up for the "DROMO" engine and torn down for any other, so a change
  // of engine between two starts leaves no generator behind.
  if (manager) {
    if (mAudioSession.GetInterface() == AudioInterfaceFactory::GetAudioInterface("DROMO"))
      manager->InitToneGenerator(AUDIO_STREAM_DTMF, kToneVolume);
    else
      manager->DeinitToneGenerator(AUDIO_STREAM_DTMF);
  }
  UpdateAudioRcvingMedia();
  return result;
}

int CallSession::StopAudio() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  // Taken before Stop and Delete, because the route is removed after the channel is gone.
  const std::string remote = mAudioSession.GetRemoteAddress();
  const int stopped = mAudioSession.Stop();
  IMS_LOG(2, "%s: :(%d) Stop %d", METHOD_NAME, mSessionId, stopped);
  const int result = mAudioSession.Delete();
  IMS_LOG(2, "%s: :(%d) Delete %d", METHOD_NAME, mSessionId, result);
  // Clears both audio bits, 0x01 and 0x02, and leaves video and text alone: 0x17 becomes 0x14.
  mRcvingMedia &= static_cast<unsigned char>(~0x03);
  if (GetUserProfile() && mAudioSession.IsRoutingRequired()) RemoveMediaRoute(remote);
  CallManager* manager = GetCallManager();
  // The tone player is shared by every call of every user agent.
  if (manager && manager->GetActiveCallCount(-1) <= 0)
    manager->DeinitToneGenerator(AUDIO_STREAM_DTMF);
  return result;
}

// Recomputes the two audio bits of mRcvingMedia from the current channel: 0x02 while RTCP runs
// during the call, and 0x01 while the channel receives. Korean operators never get 0x02. With
// video at 0x04, a receiving channel with RTCP gives 0x07, or 0x05 for a Korean operator.
void CallSession::UpdateAudioRcvingMedia() {
  IMS_LOG(2, "%s: :(%d) > mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
  ImsUserProfile* profile = GetUserProfile();
  const bool korea = profile && profile->IsKoreaOperator();
  if (!korea && mAudioSession.IsRtcpOnCall())
    mRcvingMedia |= 0x02;
  else
    mRcvingMedia &= static_cast<unsigned char>(~0x02);
  // Asks for the channel's direction, not the one stored by SetDirection, so callers run this
  // after Start or Modify.
  if (Receives(mAudioSession.GetChannelDirection()))
    mRcvingMedia |= 0x01;
  else
    mRcvingMedia &= static_cast<unsigned char>(~0x01);
  IMS_LOG(2, "%s: :(%d) < mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
}

// Reports the audio session's stored direction as a call status: 8 for both ways, 9 for send-only,
// 10 for receive-only and 13 for inactive. It reads the session, so SetDirection has to come
// first. An unknown direction reports nothing.
void CallSession::NotifyAudioDirectionChanged() {
  const int direction = mAudioSession.GetDirection();
  IMS_LOG(2, "%s: :(%d) %s, dir %d", METHOD_NAME, mSessionId, GetStateName(mState).c_str(),
          direction);
  const int mno = GetMno();
  switch (direction) {
    case SDP_DIRECTION_INACTIVE:
      // This operator has no separate inactive status. If the change was requested from this side
      // (WAIT_UAC_MODIFY), it is reported like send-only, 9; otherwise it is reported like
      // receive-only, 10, and the hold tone is allowed.
      if (mno == 5) {
        if (mState == WAIT_UAC_MODIFY) {
          NotifyStatusChanged(9, 0, "", nullptr, "", 0);
        } else {
          mPlayHoldTone = true;
          NotifyStatusChanged(10, 0, "", nullptr, "", 0);
        }
      } else {
        NotifyStatusChanged(13, 0, "", nullptr, "", 0);
      }
      break;
    case SDP_DIRECTION_SENDONLY: NotifyStatusChanged(9, 0, "", nullptr, "", 0); break;
    case SDP_DIRECTION_RECVONLY:
      if (mno == 14) mPlayHoldTone = false;
      NotifyStatusChanged(10, 0, "", nullptr, "", 0);
      break;
    case SDP_DIRECTION_SENDRECV: NotifyStatusChanged(8, 0, "", nullptr, "", 0); break;
    default: break;
  }
}

// Brings the audio channel in line with the dialog's current SDP, by a restart if codec or SRTP
// changed and by an update in place otherwise. It returns false in one case, when the restart
// failed and the call is being ended; a missing dialog or SDP returns true with nothing changed.
// With forceUpdate the channel is modified even for an equal direction, but no status is reported.
bool CallSession::UpdateAudioDirection(bool forceUpdate, int sipEvent) {
  if (!mSessionDialog) {
    IMS_LOG(1, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
    return true;
  }
  resip::SdpContents* local = mSessionDialog->GetLocalSdp();
  resip::SdpContents* remote = mSessionDialog->GetRemoteSdp();
  if (!local || !remote) {
    IMS_LOG(1, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
    return true;
  }
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const bool offerer = mSessionDialog->IsLocalOfferer();
  // Receive-only in the local SDP means the peer has stopped listening, which is the hold case
  // handled at the end.
  const int d = SdpUtil::GetAudioDirection(local);
  auto holdTonePending = [this] {
    return hasDelayedEventMessages(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK) > 0;
  };
  auto removeHoldTone = [this] { RemoveEventMessage(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK); };

  bool codecChanged = false;
  // For this operator's conference participants the codec comparison is skipped, since a restart
  // there dropped the call. A change of SRTP still restarts the audio.
  if (mIsMtConfParticipant && mno == 36) {
    IMS_LOG(2,
            "%s: : If stop audio because codec changed, call drop occurred when MT conference "
            "call in EE.",
            METHOD_NAME);
  } else {
    codecChanged = mAudioSession.IsCodecInfoChanged(*local, *remote, offerer);
  }
  IMS_LOG(2, "%s: :(%d) Codec Info Changed %d", METHOD_NAME, mSessionId, codecChanged);
  const bool srtpChanged = mAudioSession.IsSRTPInfoChanged(*local, *remote, offerer);
  if (srtpChanged) IMS_LOG(2, "%s: :(%d) SRTPInfo Changed %d", METHOD_NAME, mSessionId, srtpChanged);

  bool skipToHoldTone = false;
  if (codecChanged || srtpChanged) {
    // StartAudio replaces the session object, so the old channel and its route have to be released
    // while the object still knows them.
    StopAudio();
    // A waiting hold-tone check belongs to the channel just stopped; if the hold persists, a new
    // check is posted below.
    if (holdTonePending()) {
      IMS_LOG(2, "%s: : (%d) Remove HoldTone Event", METHOD_NAME, mSessionId);
      removeHoldTone();
    }
    if (StartAudio(nullptr) < 0) {
      std::unique_ptr<CallEndData::Reason> reason;
      // Two operators get a specific reason in the BYE; for the others the pointer stays null.
      if (mno == 12) {
        IMS_LOG(2, "%s: : BMC Set Reason Session Update Failed", METHOD_NAME);
        reason = CallEndReasons::Make(CallEndReasons::kSessionUpdateFailed);
      } else if (mno == 54) {
        reason = CallEndReasons::Make(CallEndReasons::kInternalError);
      }
      SendBye(reason.get());
      SetState(TERMINATING);
      // The call is ending: no direction is reported for it.
      return false;
    }
    // Receive-only is left to the hold-tone step below, which decides when it is reported.
    if (d != SDP_DIRECTION_RECVONLY && !forceUpdate) NotifyAudioDirectionChanged();
    // StartAudio has already applied the direction, timeouts and call options, so the in-place
    // update is skipped.
    skipToHoldTone = true;
  }

  if (!skipToHoldTone) {
    // Update may move the session to another peer address, so the old one is kept to find out
    // whether the route has to move too.
    const std::string oldRemote = mAudioSession.GetRemoteAddress();
    if (mAudioSession.Update(*local, *remote, offerer, SDP_DIRECTION_NONE, false, 0, 0) < 0)
      IMS_LOG(1, "%s: :(%d) AudioSession::Update failed.", METHOD_NAME, mSessionId);
    const std::string newRemote = mAudioSession.GetRemoteAddress();
    if (mAudioSession.IsRoutingRequired() && !NetUtils::IsSameIpAddr(oldRemote, newRemote)) {
      IMS_LOG(2, "%s: :(%d) Remote Ip Changed so update Routing Table", METHOD_NAME, mSessionId);
      RemoveMediaRoute(oldRemote);
      AddMediaRoute(newRemote);
    }
    const bool fastTimeouts = profile && IsVideoCallType(mCallType) && profile->mIsSoftphoneEnabled;
    // Without a profile both timeouts are passed as 0.
    const int rtp = profile ? profile->mMediaConfig.rtpTimeout : 0;
    const int rtcp = profile ? profile->mMediaConfig.rtcpTimeout : 0;
    mAudioSession.SetRtcpOnCall(*local, *remote, offerer, fastTimeouts ? 8 : rtp,
                                fastTimeouts ? 8 : rtcp);
    mAudioSession.SetCallOptions();
    // p is the direction the session still holds and d the one the SDP now gives; they have to be
    // compared before SetDirection overwrites p.
    const int p = mAudioSession.GetDirection();
    IMS_LOG(2, "%s: :(%d) prevAudioDir(%d), currAudioDir(%d)", METHOD_NAME, mSessionId, p, d);
    if (p != d || forceUpdate) {
      mAudioSession.SetDirection(d);
      // An unforced change to receive-only is stored but not sent to the channel yet, because the
      // hold-tone step below calls Modify with that direction itself.
      if (!(d == SDP_DIRECTION_RECVONLY && !forceUpdate)) {
        const int modified = mAudioSession.Modify();
        IMS_LOG(2, "%s: :(%d) AudioSession::Modify %d", METHOD_NAME, mSessionId, modified);
      }
      const bool notRecvOnly = d != SDP_DIRECTION_RECVONLY;
      // These operators get no direction status for an incoming UPDATE on a connected call,
      // although the channel has already been modified.
      if (mno == 9 || mno == 17) {
        if (sipEvent == EVT_UPDATE_REQ && mState == CONNECTED)
          IMS_LOG(2, "%s: :(%d) Do not send AudioDirectionChanged event for incoming UPDATE msg.",
                  METHOD_NAME, mSessionId);
        else if (notRecvOnly && !forceUpdate)
          NotifyAudioDirectionChanged();
      } else if (mno == 1 || mno == 2 || mno == 3 ||
                 (profile && profile->mReportEveryAudioDirection)) {
        // Here receive-only is reported at once as well, without waiting for the hold-tone check.
        if (!forceUpdate) NotifyAudioDirectionChanged();
      } else if (notRecvOnly && !forceUpdate) {
        // The call was resumed before the hold-tone check came due, so this path has not reported
        // the hold yet. Status 10 is sent first and NotifyAudioDirectionChanged then sends 8, so
        // the listener sees a hold followed by its end.
        if (d == SDP_DIRECTION_SENDRECV && p == SDP_DIRECTION_RECVONLY && holdTonePending()) {
          IMS_LOG(2, "%s: : (%d) Remove HoldTone Event...", METHOD_NAME, mSessionId);
          removeHoldTone();
          NotifyStatusChanged(10, 0, "", nullptr, "", 0);
        }
        NotifyAudioDirectionChanged();
      }
    }
  }

  // Runs for every unforced update that finds receive-only, even when the direction was so before;
  // a repeated hold therefore starts the wait anew.
  if (d == SDP_DIRECTION_RECVONLY && !forceUpdate) {
    // For these operators the hold tone is left to the network: no check is scheduled, the local
    // tone is turned off and the hold is reported immediately.
    if (mno == 44 || mno == 85) {
      const int modified = mAudioSession.Modify(SDP_DIRECTION_RECVONLY);
      IMS_LOG(2, "%s: :(%d) AudioSession::Modify %d", METHOD_NAME, mSessionId, modified);
      mPlayHoldTone = false;
      NotifyStatusChanged(10, 0, "", nullptr, "", 0);
      IMS_LOG(2, "%s: : (%d) network hold tone only", METHOD_NAME, mSessionId);
    } else {
      // The RTP timeout is cut to 1 while it is being found out whether the network sends a hold
      // tone. A later update hands the usual timeouts over again through SetRtcpOnCall.
      mAudioSession.SetRtpTimeout(1);
      mAudioSession.SetCallOptions();
      const int modified = mAudioSession.Modify(SDP_DIRECTION_RECVONLY);
      IMS_LOG(2, "%s: :(%d) AudioSession::Modify %d", METHOD_NAME, mSessionId, modified);
      IMS_LOG(2, "%s: : (%d) Need to check holdtone by network", METHOD_NAME, mSessionId);
      // One hold-tone check at a time.
      removeHoldTone();
      SendDelayedEventMessage(
          CreateEventMessage(this, EVENT_PLAY_HOLD_TONE_BY_NETWORK, nullptr, SDP_DIRECTION_RECVONLY),
          kHoldToneDelayMs);
    }
  } else if (holdTonePending()) {
    // Any other direction, or a forced update, makes the pending check pointless; left in place,
    // it would act on a hold that is over.
    IMS_LOG(2, "%s: : (%d) Remove HoldTone Event", METHOD_NAME, mSessionId);
    removeHoldTone();
  }
  UpdateAudioRcvingMedia();
  return true;
}

// Finds the negotiated speech codec by walking the local list in order and returning the first
// entry that the peer lists too. With AMR-WB, AMR locally and AMR remotely, AMR-WB finds no
// partner and the result is "AMR-NB". Missing SDP, missing audio or no match gives an empty
// string.
std::string CallSession::GetAudioCodecName(CallDialog* dialog) {
  resip::SdpContents* local = dialog ? dialog->GetLocalSdp() : nullptr;
  resip::SdpContents* remote = dialog ? dialog->GetRemoteSdp() : nullptr;
  if (!local || !remote) {
    IMS_LOG(1, "%s: :(%d) Dialog without SDP can't find Audio Codec", METHOD_NAME, mSessionId);
    return "";
  }
  const Medium& localAudio = SdpUtil::getAudioMedium(local);
  const Medium& remoteAudio = SdpUtil::getAudioMedium(remote);
  // getAudioMedium returns a reference, which cannot be null, so the name tells whether it is
  // really an audio line.
  if (localAudio.name() != "audio") {
    IMS_LOG(1, "%s: :(%d) No audio media in the local sdp", METHOD_NAME, mSessionId);
    return "";
  }
  if (remoteAudio.name() != "audio") {
    IMS_LOG(1, "%s: :(%d) No audio media in the remote sdp", METHOD_NAME, mSessionId);
    return "";
  }
  for (const Codec& mine : localAudio.codecs()) {
    // telephone-event carries DTMF digits, not speech, and is commonly listed by both sides, so it
    // could otherwise be returned as the codec.
    if (strcasecmp(mine.getName().c_str(), "telephone-event") == 0) continue;
    for (const Codec& theirs : remoteAudio.codecs()) {
      if (!SameCodec(mine, theirs)) continue;
      std::string name = mine.getName().c_str();
      if (name == "AMR") name = "AMR-NB";
      IMS_LOG(2, "%s: :(%d) Audio Codec Name : %s", METHOD_NAME, mSessionId, name.c_str());
      return name;
    }
  }
  IMS_LOG(1, "%s: :(%d) no matching codec", METHOD_NAME, mSessionId);
  return "";
}

// ---- Video

int CallSession::StartVideo(SdpDirectionType direction) {
  // Unlike audio and text, video reuses its session object, which StopVideo resets. Any failure
  // returns -1 before the receiving bits, the route and the lip-sync timer are touched.
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (!mSessionDialog) {
    IMS_LOG(1, "%s: :(%d) Session Dialog NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  resip::SdpContents* local = mSessionDialog->GetLocalSdp();
  resip::SdpContents* remote = mSessionDialog->GetRemoteSdp();
  if (!local) {
    IMS_LOG(1, "%s: :(%d) localSdp  NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  if (!remote) {
    IMS_LOG(1, "%s: :(%d) remoteSdp  NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  mVideoSession.SetMno(mno);
  CallManager* manager = GetCallManager();
  // For this operator, a conference of type 0 or 1 stops the video of the other active call before
  // starting its own.
  if (mno == 4 && (mConfType == 0 || mConfType == 1) && manager) {
    const int active = manager->GetActiveSessionIdExceptConf();
    if (active >= 1) {
      IMS_LOG(2, "%s: Find activeSessionId : (%d) stopChannel for SKT", METHOD_NAME, active);
      if (CallSession* other = manager->GetCallSession(active)) other->mVideoSession.Stop(active);
    }
  }
  if (mVideoSession.SetMediaConfig(profile, false, direction) < 0) {
    IMS_LOG(1, "%s: :(%d) VideoSession::SetMediaConfig failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  unsigned int bitRate = 0;
  // The bit rate stays 0 unless a Chinese operator's call has a video bearer in state 1; then the
  // uplink maximum is used, since it concerns what this device sends.
  if (profile && profile->IsChinaOperator() && mVideoDbr && mVideoDbr->mState == 1) {
    IMS_LOG(2, "%s: Video MBR UL=%d DL=%d", METHOD_NAME, mVideoDbr->mMaxBitRateUl,
            mVideoDbr->mMaxBitRateDl);
    bitRate = static_cast<unsigned int>(mVideoDbr->mMaxBitRateUl);
  }
  // Preconditions count as in use when both ends enabled them.
  const bool precond = mSessionDialog->mLocalPrecondEnabled && mSessionDialog->mRemotePrecondEnabled;
  if (mVideoSession.Update(*local, *remote, mSessionDialog->IsLocalOfferer(), direction, precond, 0,
                           bitRate) < 0) {
    IMS_LOG(1, "%s: :(%d)VideoSession::Update failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  if (mVideoSession.Start(mSessionId) < 0) {
    IMS_LOG(1, "%s: :(%d) VideoSession::Start failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  // The bits follow the requested direction, not the SDP. SDP_DIRECTION_NONE counts as receiving,
  // so 0x04 is set for it; send-only or inactive clears both video bits.
  if (direction == SDP_DIRECTION_NONE || Receives(direction))
    mRcvingMedia |= 0x04;
  else
    mRcvingMedia &= static_cast<unsigned char>(~0x0C);
  IMS_LOG(2, "%s: :(%d) mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
  // Added without asking whether routing is required, and StopVideo removes it in the same way;
  // the two have to stay a pair.
  AddMediaRoute(mVideoSession.GetRemoteAddress());
  if (profile && profile->mMediaConfig.enableAvSync) {
    if (Receives(mVideoSession.GetDirection())) {
      // A timer that is already waiting is kept, so starting video again neither doubles it nor
      // pushes it back.
      if (hasDelayedEventMessages(this, EVENT_LIP_SYNC_TIMER) <= 0) {
        IMS_LOG(2, "%s: Ready to AV Sync!!", METHOD_NAME);
        SendDelayedEventMessage(CreateEventMessage(this, EVENT_LIP_SYNC_TIMER, nullptr, 1),
                                kLipSyncDelayMs);
      }
    } else {
      IMS_LOG(2, "%s: Do Not AV Sync!!", METHOD_NAME);
      RemoveEventMessage(this, EVENT_LIP_SYNC_TIMER);
    }
  }
  return 0;
}

int CallSession::StopVideo() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  // Removed first, so that no lip-sync event is delivered for a video that has ended.
  RemoveEventMessage(this, EVENT_LIP_SYNC_TIMER);
  const std::string remote = mVideoSession.GetRemoteAddress();
  mVideoSession.Stop(mSessionId);
  mVideoSession.Delete();
  mVideoEarlymediaState = 0;
  // Clears both video bits, 0x04 and 0x08; audio and text bits stay.
  mRcvingMedia &= static_cast<unsigned char>(~0x0C);
  IMS_LOG(2, "%s: :(%d) mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
  // The table counts its users: taking the video's entry back leaves the voice channel's
  // route to the same peer in place, and keeping it would leave the route after the call.
  if (GetUserProfile()) RemoveMediaRoute(remote);
  // Comes last, after the remote address has been read and the channel deleted, and readies the
  // same object for a later StartVideo.
  mVideoSession.Reset();
  return 0;
}

// ---- Text

void CallSession::InitializeTextSession(AudioInterface* interface) {
  // The interface argument matters for TTY alone; real-time text is bound to the "NURT" engine.
  // Any other call type leaves the existing text session as it is.
  if (IsTTyCallType(mCallType)) {
    // TTY text runs on the voice engine.
    mTextSession = TextSession(interface ? interface : SelectAudioInterface());
  } else if (IsRttCallType(mCallType)) {
    mTextSession = TextSession(AudioInterfaceFactory::GetAudioInterface("NURT"));
  }
}

// Creates and starts the text channel from the established dialog. The call type has to be set
// beforehand, because InitializeTextSession chooses the engine by it.
int CallSession::StartText(AudioInterface* interface) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  resip::SdpContents* local = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  resip::SdpContents* remote = mSessionDialog ? mSessionDialog->GetRemoteSdp() : nullptr;
  if (!local || !remote) {
    IMS_LOG(1, "%s: :(%d) Session Dialog NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  // Every engine adapter carries T.140 text.
  InitializeTextSession(interface);
  if (mInitialLocalSdp) {
    // The text session gets a pointer into a copy of its own. The copy is a member, so it outlives
    // this method and does not change when mInitialLocalSdp is replaced.
    mTextLocalSdp = std::make_unique<resip::SdpContents>(*mInitialLocalSdp);
    mTextSession.SetLocalSdpBeforeNego(mTextLocalSdp.get());
  }
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) {
    IMS_LOG(1, "%s: :(%d), User Profile was not exist", METHOD_NAME, mSessionId);
    return -1;
  }
  mTextSession.SetMno(static_cast<int>(profile->mMno));
  const bool offerer = mSessionDialog->IsLocalOfferer();
  const int created = mTextSession.Create(*local, *remote, offerer, false, "ims", 0, false, 0, 0,
                                          0, 0, 0, 0, 0, 0, "", "", "", "", "", "", "24.4",
                                          "nb-swb", 0);
  if (created < 0) {
    IMS_LOG(1, "%s: :(%d) Create failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  IMS_LOG(2, "%s: :(%d) TextSession::Create %d", METHOD_NAME, mSessionId, created);
  mTextSession.SetNetId(profile->mNetId);
  if (mTextSession.IsRoutingRequired()) AddMediaRoute(mTextSession.GetRemoteAddress());
  mTextSession.SetDirection(SdpUtil::GetTextDirection(local));
  mTextSession.SetRtcpOnCall(*local, *remote, offerer, profile->mMediaConfig.rtpTimeout,
                             profile->mMediaConfig.rtcpTimeout);
  const int result = mTextSession.Start();
  IMS_LOG(2, "%s: :(%d) TextSession::Start %d", METHOD_NAME, mSessionId, result);
  mTextSession.SetCallOptions();
  const bool precond = mSessionDialog->mLocalPrecondEnabled && mSessionDialog->mRemotePrecondEnabled;
  // Precondition state is not among Create's arguments here and reaches the session through this
  // update; the direction set above is left alone by passing SDP_DIRECTION_NONE.
  if (mTextSession.Update(*local, *remote, offerer, SDP_DIRECTION_NONE, precond, 0, 0) < 0) {
    IMS_LOG(1, "%s: :(%d)mTextSession::Update failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  UpdateTextRcvingMedia();
  return result;
}

int CallSession::StopText() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  // Read while the channel still exists, for the route removal at the end.
  const std::string remote = mTextSession.GetRemoteAddress();
  mTextSession.SetCallOptions(false);
  const int stopped = mTextSession.Stop();
  IMS_LOG(2, "%s: :(%d) Stop %d", METHOD_NAME, mSessionId, stopped);
  const int result = mTextSession.Delete();
  IMS_LOG(2, "%s: :(%d) Delete %d", METHOD_NAME, mSessionId, result);
  // Clears both text bits, 0x10 and 0x20: 0x33 becomes 0x03, so the audio of the call still counts
  // as received.
  mRcvingMedia &= static_cast<unsigned char>(~0x30);
  if (GetUserProfile() && mTextSession.IsRoutingRequired()) RemoveMediaRoute(remote);
  return result;
}

// Takes the direction from the local SDP. Without one it passes SDP_DIRECTION_NONE, and the
// overload below then returns before touching the session.
void CallSession::UpdateTextDirection() {
  resip::SdpContents* local = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  UpdateTextDirection(local ? SdpUtil::GetTextDirection(local) : SDP_DIRECTION_NONE);
}

// Applies a direction to the running text channel. Direction, timeouts and call options are stored
// first and Modify then puts them into effect, so the order matters.
void CallSession::UpdateTextDirection(SdpDirectionType direction) {
  IMS_LOG(2, "%s: :(%d) Using direction %d", METHOD_NAME, mSessionId, direction);
  resip::SdpContents* local = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  resip::SdpContents* remote = mSessionDialog ? mSessionDialog->GetRemoteSdp() : nullptr;
  if (!local || !remote) {
    IMS_LOG(1, "%s: :(%d) Session Dialog NULL", METHOD_NAME, mSessionId);
    return;
  }
  ImsUserProfile* profile = GetUserProfile();
  mTextSession.SetDirection(direction);
  mTextSession.SetRtcpOnCall(*local, *remote, mSessionDialog->IsLocalOfferer(),
                             profile ? profile->mMediaConfig.rtpTimeout : 0,
                             profile ? profile->mMediaConfig.rtcpTimeout : 0);
  mTextSession.SetCallOptions();
  const int result = mTextSession.Modify();
  // Has to follow Modify, because the receiving bit is taken from the channel's own direction.
  UpdateTextRcvingMedia();
  IMS_LOG(2, "%s: :(%d) mTextSession::Modify %d", METHOD_NAME, mSessionId, result);
}

// Text counterpart of UpdateAudioRcvingMedia: 0x20 while call options are on, except for Korean
// operators, and 0x10 while the channel receives. A call with both audio bits and both text bits
// set holds 0x33.
void CallSession::UpdateTextRcvingMedia() {
  IMS_LOG(2, "%s: :(%d) > mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
  ImsUserProfile* profile = GetUserProfile();
  const bool korea = profile && profile->IsKoreaOperator();
  if (!korea && mTextSession.IsCallOptions())
    mRcvingMedia |= 0x20;
  else
    mRcvingMedia &= static_cast<unsigned char>(~0x20);
  if (Receives(mTextSession.GetChannelDirection()))
    mRcvingMedia |= 0x10;
  else
    mRcvingMedia &= static_cast<unsigned char>(~0x10);
  IMS_LOG(2, "%s: :(%d) < mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
}

// ---- Answered incoming call

int CallSession::StartAllMediaForUAS(CallDialog* dialog) {
  // Starts audio and, for TTY or real-time text, the text channel; video is not started here. It
  // returns -1 both for a refused start, which leaves the call as it was, and for a media failure,
  // which has already sent the BYE.
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (mAudioSession.GetState() == MediaSession::STATE_STARTED) {
    IMS_LOG(1, "%s: :(%d) Audio session is already running", METHOD_NAME, mSessionId);
    return -1;
  }
  // Copies the given dialog into mSessionDialog, from which StartAudio and StartText take their
  // SDP.
  UpdateSessionDialog(dialog, false);
  if (!mSessionDialog) {
    IMS_LOG(1, "%s: :(%d) Session Dialog is null", METHOD_NAME, mSessionId);
    return -1;
  }
  // StartAudio and StartText both read mCallType, so it has to reflect the negotiated SDP before
  // either runs.
  SetCallType(GetCallTypeFromSdp(mSessionDialog->GetLocalSdp()), false, false);
  // A USSD session carries no media, so this counts as success.
  if (mCallType == IMS_CALL_TYPE_USSD) return 0;
  const int mno = GetMno();
  if (StartAudio(nullptr) < 0) {
    std::unique_ptr<CallEndData::Reason> reason;
    if (mno == 54) {
      IMS_LOG(2, "%s: :(%d) RJIL Set ReasonServer Internal Error, Audio Session Create Failed",
              METHOD_NAME, mSessionId);
      reason = CallEndReasons::Make(CallEndReasons::kInternalError);
    }
    SendBye(reason.get());
    SetState(TERMINATING);
    return -1;
  }
  if (IsTTyCallType(mCallType) || IsRttCallType(mCallType)) {
    // A text failure ends the whole call, even though audio is already running.
    if (StartText(nullptr) < 0) {
      SendBye(nullptr);
      SetState(TERMINATING);
      return -1;
    }
  }
  return 0;
}

// Has two modes. Without keepDialog, mSessionDialog becomes an owned copy of the given dialog and
// the old one is deleted, so pointers to it must not be kept. With keepDialog, the current dialog
// stays and takes over just the counters of the other one.
void CallSession::UpdateSessionDialog(CallDialog* dialog, bool keepDialog) {
  if (!keepDialog) {
    IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
    if (!dialog || dialog == mSessionDialog) return;
    // The copy is made before the old dialog is deleted, so mSessionDialog still holds a valid
    // dialog if copying throws.
    auto* copy = new CallDialog(*dialog);
    if (mSessionDialog) {
      // The handler has to be unregistered before the delete, or it would refer to a destroyed
      // dialog.
      UnRegisterDialogHandler(mSessionDialog);
      delete mSessionDialog;
    }
    mSessionDialog = copy;
    return;
  }
  if (!mSessionDialog || !dialog || dialog == mSessionDialog) return;
  resip::SdpContents* from = dialog->GetLocalSdp();
  resip::SdpContents* to = mSessionDialog->GetLocalSdp();
  if (from && to) {
    // Non-const access parses both bodies and marks them changed, so they are encoded again.
    const unsigned long long version = from->session().origin().version();
    // SDP expects the origin version to rise with each changed description, so the next one sent
    // on this dialog has to continue from the latest number used.
    to->session().origin().version() = version;
  }
  // Requests within a SIP dialog need rising CSeq numbers. If the other dialog has reached 5
  // locally, this one now stands at 5 as well and does not reuse a lower number.
  mSessionDialog->SetLocalCSeq(dialog->GetLocalCSeq());
  mSessionDialog->SetRemoteCSeq(dialog->GetRemoteCSeq());
}


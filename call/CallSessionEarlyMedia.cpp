// Early media of an outgoing call: the audio and ring-back video channels on
// the early dialog, and the decision for each provisional response or UPDATE
// whether early media starts, changes direction, restarts on another dialog or
// gives way to ringing.
#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "media/AudioInterfaceFactory.h"
#include "resip/stack/SipMessage.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "sdp/SdpUtil.h"
#include "services/XqManager.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int kToneVolume = 85;
constexpr int kLipSyncDelayMs = 2000;
// Precondition strengths: smaller is stronger; these two make the peer's side
// count.
constexpr int kStrengthMandatory = 0;
constexpr int kStrengthOptional = 1;

// SDP_DIRECTION_NONE is not counted as receiving; a caller that wants it included has to test for
// it, as StartVideoEarlyMedia does.
bool Receives(int direction) {
  return direction == SDP_DIRECTION_RECVONLY || direction == SDP_DIRECTION_SENDRECV;
}

// The peer wants a precondition on this medium that its current status does not
// cover yet.
bool RemoteQosMissing(const PrecondStatus& entry) {
  const bool wanted = entry.mRemoteDesStrength == kStrengthMandatory ||
                      entry.mRemoteDesStrength == kStrengthOptional;
  // The directions are compared as bits, and all desired bits must be present. Desired 3 with
  // current 1 leaves 1, so the precondition is still missing; with current 3 it is covered.
  return wanted && (entry.mRemoteCurrDir & entry.mRemoteDesDir) != entry.mRemoteDesDir;
}

// The direction the peer's audio gives us: its sendonly is our recvonly.
int MirroredAudioDirection(resip::SdpContents* remote) {
  // Without a remote SDP the result is sendrecv, so masking with it does not narrow the local
  // direction to one way.
  if (!remote) return SDP_DIRECTION_SENDRECV;
  return SdpUtil::ConvertMediaDirection(SdpUtil::GetAudioDirection(remote));
}

}  // namespace

// Needs mEarlyMediaDialog to be set with both SDPs. It returns -1 if something is missing or the
// channel cannot be created, otherwise the result of Start. It does not clean up after a failure;
// ProcessEarlymedia stops the audio and deletes the dialog.
int CallSession::StartEarlyMedia(SdpDirectionType direction, AudioInterface* interface) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (!mEarlyMediaDialog) {
    IMS_LOG(2, "%s: :(%d) mEarlyMediaDialog Dialog NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  resip::SdpContents* local = mEarlyMediaDialog->GetLocalSdp();
  resip::SdpContents* remote = mEarlyMediaDialog->GetRemoteSdp();
  ImsUserProfile* profile = GetUserProfile();
  if (!local || !remote || !profile) {
    IMS_LOG(1, "%s: :(%d) No local or remote sdp", METHOD_NAME, mSessionId);
    return -1;
  }
  InitializeAudioSession(interface);
  const bool xq = XqManager::IsXqEnabled(mHandle);
  const int mno = static_cast<int>(profile->mMno);
  mAudioSession.SetMno(mno);
  const bool offerer = mEarlyMediaDialog->IsLocalOfferer();
  const int created = CreateAudioChannel(*local, *remote, offerer, xq);
  if (created < 0) {
    IMS_LOG(1, "%s: :(%d) AudioSession::Create failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  IMS_LOG(2, "%s: :(%d) AudioSession::Create %d", METHOD_NAME, mSessionId, created);
  const ImsUserProfile::MEDIA_Config& media = profile->mMediaConfig;
  // AV sync needs a video session that already has a direction; -1 means there is none, and audio
  // then starts without sync.
  const bool avSync =
      media.enableAvSync && IsVideoCallType(mCallType) && mVideoSession.GetDirection() != -1;
  mAudioSession.EnableAVSync(avSync ? 1 : 0);
  if (mAudioSession.IsRoutingRequired()) AddMediaRoute(mAudioSession.GetRemoteAddress());

  const int earlyTimeout = profile->mEarlyMediaRtpTimeoutTimer;
  // A nonzero early timeout replaces the normal RTP timeout and passes 0 for RTCP. With 20 the
  // pair is 20 and 0; with 0 it is media.rtpTimeout and media.rtcpTimeout.
  mAudioSession.SetRtcpOnCall(*local, *remote, offerer,
                              earlyTimeout ? earlyTimeout : media.rtpTimeout,
                              earlyTimeout ? 0 : media.rtcpTimeout);
  mAudioSession.SetCallOptions();

  int d = direction;
  // The requested direction is cut down to what the peer's SDP allows: sendrecv against a sendonly
  // peer leaves recvonly.
  if (profile->mUsePemHeader && mno != 34) d = direction & MirroredAudioDirection(remote);
  // The engine gets exactly this direction, not the one of the local SDP.
  mAudioSession.SetDirection(d);
  // ProcessEarlymedia checks this mark before it changes the direction of a running channel.
  mAudioSession.SetEarlyMedia(true);
  const int result = mAudioSession.Start();
  IMS_LOG(2, "%s: :(%d) AudioSession::Start %d", METHOD_NAME, mSessionId, result);

  if (CallManager* manager = GetCallManager()) {
    if (mAudioSession.GetInterface() == AudioInterfaceFactory::GetAudioInterface("DROMO"))
      manager->InitToneGenerator(AUDIO_STREAM_DTMF, kToneVolume);
    else
      manager->DeinitToneGenerator(AUDIO_STREAM_DTMF);
  }
  UpdateAudioRcvingMedia();
  return result;
}

// Uses the dialog copy that ProcessEarlymedia created, so it returns -1 while there is no early
// dialog. Every failing step also returns -1, and DoStartVideoEarlymedia does the cleanup.
int CallSession::StartVideoEarlyMedia(SdpDirectionType direction, int crbtType) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (!mEarlyMediaDialog) {
    IMS_LOG(1, "%s: :(%d) Session Dialog NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  resip::SdpContents* local = mEarlyMediaDialog->GetLocalSdp();
  resip::SdpContents* remote = mEarlyMediaDialog->GetRemoteSdp();
  if (!local) {
    IMS_LOG(1, "%s: :(%d) localSdp  NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  if (!remote) {
    IMS_LOG(1, "%s: :(%d) remoteSdp  NULL", METHOD_NAME, mSessionId);
    return -1;
  }
  ImsUserProfile* profile = GetUserProfile();
  mVideoSession.SetMno(GetMno());
  if (mVideoSession.SetMediaConfig(profile, false, direction) < 0) {
    IMS_LOG(1, "%s: :(%d) VideoSession::SetMediaConfig failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  IMS_LOG(2, "%s: :(%d) crbt_type : %d ", METHOD_NAME, mSessionId, crbtType);
  const bool precond =
      mEarlyMediaDialog->mLocalPrecondEnabled && mEarlyMediaDialog->mRemotePrecondEnabled;
  if (mVideoSession.Update(*local, *remote, mEarlyMediaDialog->IsLocalOfferer(), direction, precond,
                           crbtType, 0) < 0) {
    IMS_LOG(1, "%s: :(%d)VideoSession::Update failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  if (mVideoSession.Start(mSessionId) < 0) {
    IMS_LOG(1, "%s: :(%d) VideoSession::Start failed.", METHOD_NAME, mSessionId);
    return -1;
  }
  // No direction at all counts as receiving here and sets bit 0x04. Any other direction that does
  // not receive clears 0x04 and 0x08 together: 0x0D becomes 0x01.
  if (direction == SDP_DIRECTION_NONE || Receives(direction))
    mRcvingMedia |= 0x04;
  else
    mRcvingMedia &= static_cast<unsigned char>(~0x0C);
  IMS_LOG(2, "%s: :(%d) mRcvingMedia %d", METHOD_NAME, mSessionId, mRcvingMedia);
  AddMediaRoute(mVideoSession.GetRemoteAddress());
  if (profile && profile->mMediaConfig.enableAvSync) {
    // This looks at the direction the video session really has, which need not be the one
    // requested.
    if (Receives(mVideoSession.GetDirection())) {
      // A timer that is already pending is left to run, so a repeated start neither adds a second
      // one nor postpones the first.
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

// Works out the usable direction d and whether QoS is met, then changes, stops or starts early
// media, or reports ringing. mRingingReceived is true while early media is in use and false once
// ringing has been reported and the local tone takes its place.
void CallSession::ProcessEarlymedia(CallUacSession* uac, resip::SipMessage* msg) {
  if (!uac || !msg) return;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const int event = SipToEvent(msg);
  if (profile && profile->IsKoreaOperator() && event != EVT_INVITE_180 && event != EVT_INVITE_183 &&
      event != EVT_UPDATE_REQ) {
    IMS_LOG(2, "%s: :(%d) sipEvent=%d, Do not ProcessEarlyMedia for KOR operator.", METHOD_NAME,
            mSessionId, event);
    return;
  }
  if (event == EVT_INVITE_183) NotifyStatusChanged(15, 0, "", nullptr, "", 0);
  CallDialog* dialog = uac->GetDialog();
  IMS_LOG(2, "%s: :(%d) uac->GetDialog=%d, mEarlyMediaDialog=%d, mRingingReceived=%d", METHOD_NAME,
          mSessionId, dialog ? 1 : 0, mEarlyMediaDialog ? 1 : 0, mRingingReceived);

  int d = uac->mEarlyMediaDir;
  bool qos = false;
  std::string codec;
  if (dialog) {
    codec = GetAudioCodecName(dialog);
    if (profile && mno != 34) d = d & MirroredAudioDirection(dialog->GetRemoteSdp());
    // Without a dialog qos stays false. With one it starts as true, and preconditions can lower it
    // only if both sides enabled them: the peer's voice and video needs are checked first, then
    // our own.
    qos = true;
    if (dialog->mLocalPrecondEnabled && dialog->mRemotePrecondEnabled) {
      const PrecondTable& table = dialog->mPrecondTable;
      if (RemoteQosMissing(table.mVoice) || RemoteQosMissing(table.mVideo))
        qos = false;
      else
        qos = dialog->IsLocalPrecondMet();
    }
  }
  IMS_LOG(2, "%s: :(%d) direction=%d, isQosMet=%d, audioCodec=%s", METHOD_NAME, mSessionId, d, qos,
          codec.c_str());

  // Once ringing was reported, mno 11 goes back to ringing on another 180: early media is stopped
  // and status 4 is sent again. A 200 to an UPDATE is ignored, and other events continue below.
  if (mno == 11 && uac->mRingingNotified) {
    if (event == EVT_UPDATE_200) {
      IMS_LOG(2, "%s: return EVT_UPDATE_200", METHOD_NAME);
      return;
    }
    if (event == EVT_INVITE_180) {
      if (mEarlyMediaDialog) {
        IMS_LOG(2, "%s: :(%d) stop early media", METHOD_NAME, mSessionId);
        StopAudio();
        delete mEarlyMediaDialog;
        mEarlyMediaDialog = nullptr;
      }
      NotifyStatusChanged(4, 0, "", nullptr, codec, 0);
      return;
    }
  }

  // Kept in the session because video does not start here; DoStartVideoEarlymedia uses it when the
  // host asks.
  mVideoEarlymediaDir = uac->GetEarlyMediaDir(msg, SDP_DIRECTION_NONE);
  resip::SdpContents* sdp = GetSdpContents(msg);
  if (sdp) {
    const auto& video = SdpUtil::getVideoMedium(sdp);
    // Port 0 means the medium is refused. Resetting the state makes a later host request for early
    // video fail. This has to come before the check below, so that a 200 refusing the video is not
    // ignored.
    if (video.name() == "video" && video.port() == 0) {
      IMS_LOG(2, "%s: Reset video crbt type to VIDEO_CRBT_OFF due to video port = 0", METHOD_NAME);
      mVideoEarlymediaState = 0;
      if (mVideoSession.GetDirection() != -1) {
        IMS_LOG(2, "%s: Stop video early media due to video port = 0", METHOD_NAME);
        StopVideo();
      }
    }
  }
  if (mVideoEarlymediaState >= 1 && event == EVT_UPDATE_200) {
    IMS_LOG(2,
            "%s: :(%d) Ignore incoming EVT_UPDATE_200 message if it's already "
            "video crbt started.",
            METHOD_NAME, mSessionId);
    return;
  }

  // Media on another dialog cannot go on with the old channel. The audio is stopped and the old
  // copy deleted, but the method continues, so early media can start again on the new dialog
  // further down.
  if (checkIfEarlyMediaChanged(mEarlyMediaDialog, dialog)) {
    StopAudio();
    delete mEarlyMediaDialog;
    // Same dialog, new direction. Values below 1 are left out here because the ringing branch
    // below deals with them.
    mEarlyMediaDialog = nullptr;
  } else if (mEarlyMediaDialog && d >= 1 && mAudioSession.IsEarlyMedia() &&
             mAudioSession.GetChannelDirection() != d) {
    if (mRingingReceived) {
      IMS_LOG(2, "%s: :(%d) EarlyMedia direction was changed", METHOD_NAME, mSessionId);
      mAudioSession.SetDirection(d);
      mAudioSession.Modify();
    } else if (d & SDP_DIRECTION_RECVONLY) {
      IMS_LOG(2, "%s: :(%d) received active Early media while playing local tone", METHOD_NAME,
              mSessionId);
      NotifyStatusChanged(12, 0, "", nullptr, codec, 0);
      if (CallManager* manager = GetCallManager()) manager->DoStopLocalRingBackTone(nullptr);
      mRingingReceived = true;
      mAudioSession.SetDirection(d);
      mAudioSession.Modify();
      return;
    }
  }

  // Two cases lead to ringing: no direction although QoS is met, or a 180 while QoS is not met. A
  // 183 with d 0 and QoS not met fits neither and ends without a start at the check below.
  if ((d <= 0 && qos) || (event == EVT_INVITE_180 && !qos)) {
    if (mEarlyMediaDialog) {
      // The channel is only made inactive and its dialog kept, so a later message with a usable
      // direction can revive it through the direction check above.
      mAudioSession.SetDirection(SDP_DIRECTION_INACTIVE);
      mAudioSession.Modify();
    }
    mRingingReceived = false;
    // Every leg is marked, not only the one that received this message, so a further response on
    // another leg also finds ringing already reported.
    for (CallUacSession* leg : mUacList) {
      leg->mEarlyMedia = false;
      leg->mRingingNotified = true;
    }
    NotifyStatusChanged(4, 0, "", nullptr, codec, 0);
    return;
  }

  // A 180 that gets this far has QoS met and a usable direction, so early media carries on and
  // ringing is not reported.
  if (event == EVT_INVITE_180) {
    mRingingReceived = true;
    if (mEarlyMediaDialog) {
      IMS_LOG(2, "%s: :(%d) during earlymedia playing receive 180 Ringing", METHOD_NAME,
              mSessionId);
      // The timeout is set before SetCallOptions, the same order as in StartEarlyMedia.
      mAudioSession.SetRtpTimeout(2);
      mAudioSession.SetCallOptions();
    }
  }
  // This check also protects the copy below: qos is true only when dialog is not null. The copy
  // belongs to the session, and each path that ends early media deletes it and sets the pointer to
  // null.
  if (mEarlyMediaDialog || !qos) return;
  mEarlyMediaDialog = new CallDialog(*dialog);
  // mno 33 is told which response started the media, 183 or 180. For any other event, such as an
  // UPDATE, it gets no status 12.
  if (mno == 33) {
    if (event == EVT_INVITE_183)
      NotifyStatusChanged(12, 183, "", nullptr, codec, 0);
    else if (event == EVT_INVITE_180)
      NotifyStatusChanged(12, 180, "", nullptr, codec, 0);
  } else {
    NotifyStatusChanged(12, 0, "", nullptr, codec, 0);
  }
  mRingingReceived = true;
  // The leg's own direction is passed, not the masked d; StartEarlyMedia masks it only if the
  // profile uses the PEM header. If the channel then differs from d, the next message that passes
  // the direction check above adjusts it.
  if (StartEarlyMedia(static_cast<SdpDirectionType>(uac->mEarlyMediaDir), nullptr) <= -1) {
    StopAudio();
    delete mEarlyMediaDialog;
    mEarlyMediaDialog = nullptr;
    IMS_LOG(2, "%s: :(%d) uac early media start failed", METHOD_NAME, mSessionId);
    // Takes back the value set before the start, and status 4 makes the call continue as a ringing
    // one.
    mRingingReceived = false;
    NotifyStatusChanged(4, 0, "", nullptr, codec, 0);
  }
}

void CallSession::DoStartVideoEarlymedia(const EventMessage& event) {
  // The host's request is answered here once, whatever the outcome, so its slot
  // comes back.
  bool started = false;
  if (mVideoEarlymediaState < 1) {
    IMS_LOG(2, "%s: :(%d) NOT in video crbt", METHOD_NAME, mSessionId);
  } else if (mVideoSession.GetDirection() != -1) {
    // Video that is already running is left untouched, but started stays false, so the host gets a
    // failure for the repeated request.
    IMS_LOG(2, "%s: Already during video crbt", METHOD_NAME);
  } else if (StartVideoEarlyMedia(static_cast<SdpDirectionType>(mVideoEarlymediaDir),
                                  mVideoEarlymediaState) <= -1) {
    // A failed video start ends the audio early media as well: the shared dialog copy is deleted,
    // the video state goes to 0 and the host is told to ring.
    StopAudio();
    delete mEarlyMediaDialog;
    mEarlyMediaDialog = nullptr;
    IMS_LOG(2, "%s: :(%d) uac early media start failed", METHOD_NAME, mSessionId);
    mVideoEarlymediaState = 0;
    NotifyStatusChanged(4, 0, "", nullptr, "", 0);
  } else {
    started = true;
  }
  // A payload that is missing or is not a Request gives null here. There is then nothing to
  // answer, though the start above has already taken effect.
  auto* request = dynamic_cast<Request*>(event.GetPayload());
  if (!request || !mRoot) return;
  if (started)
    mRoot->OnResponse(request, 0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  else
    mRoot->OnResponse(request, static_cast<unsigned int>(mHandle), GeneralRespData::FAILURE,
                      GeneralRespData::REASON_REQUEST_FAILED);
}

// Returns true whatever the outcome; success or failure reaches the host only through OnResponse.
bool CallSession::OnStartVideoEarlymediaEvent(EventMessage& message) {
  DoStartVideoEarlymedia(message);
  return true;
}

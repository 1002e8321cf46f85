// The call type of a call: derived from an SDP body, stored with its video consequences.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;

// The media getters return references, so a missing section cannot show as null; it is recognised
// by a name that does not match.
bool Present(const Medium& medium, const char* name) { return medium.name() == name; }

// Port 0 marks a refused or disabled stream in SDP. A section "m=video 0" is therefore Present but
// not InUse.
bool InUse(const Medium& medium, const char* name) {
  return Present(medium, name) && medium.port() != 0;
}

bool HasVideoParameter(const resip::NameAddr& contact) {
  return contact.exists(resip::p_video) || contact.exists(resip::ExtensionParameter("video"));
}

}  // namespace

// The range is inclusive and written in raw numbers: 9, 10 and 11 match, 8 and 12 do not.
// Renumbering the enum would silently change the answer.
bool CallSession::IsTTyCallType(int callType) { return callType >= 9 && callType <= 11; }

// Works out a type without storing it; SetCallType does the storing. The result starts as voice,
// is refined from the SDP or the Contacts, and is then mapped to its emergency and conference
// variants. The present mCallType is an input, because a held or one-way video stream may have to
// keep it.
CallType CallSession::GetCallTypeFromSdp(resip::SdpContents* sdp) {
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  // Without a profile both values fall back to "off": video results that pass through
  // voiceFallback become voice, and a text section is not turned into TTY or RTT.
  const bool videoFeature = profile && profile->IsSupportFeature(6);
  const int tty = profile ? profile->getTtyType() : 0;
  const int current = static_cast<int>(mCallType);
  // A null argument means the SDP of the stored INVITE. If that has none either, sdp stays null
  // and the Contact check below applies.
  if (!sdp) sdp = GetSdpContents(mInviteMsg.get());

  // Gives the video type only when the profile has feature 6, otherwise its voice partner.
  // RTT_VIDEO thus drops to RTT_VOICE and keeps its text part.
  auto voiceFallback = [&](int video, int voice) {
    if (videoFeature) return video;
    IMS_LOG(2, "%s: :(%d) Call Type change Video to Voice for no video feature tag", METHOD_NAME,
            mSessionId);
    return voice;
  };

  int result = IMS_CALL_TYPE_VOICE;
  if (!sdp) {
    // For other mno values, or without an incoming leg that has remote contacts, a call without
    // SDP stays voice.
    const bool contactRule = mno == 1 || mno == 3 || mno == 11 || mno == 12 || mno == 54;
    if (contactRule && mUas && mUas->GetDialog() &&
        !mUas->GetDialog()->GetRemoteContact().empty()) {
      IMS_LOG(2, "%s: :(%d) INVITE without SDP case should check Contacts for Get Call Type",
              METHOD_NAME, mSessionId);
      for (const resip::NameAddr& contact : mUas->GetDialog()->GetRemoteContact()) {
        if (!HasVideoParameter(contact)) continue;
        IMS_LOG(2, "%s: :(%d) Video in Contact set call type to Video", METHOD_NAME, mSessionId);
        result = voiceFallback(IMS_CALL_TYPE_VIDEO, IMS_CALL_TYPE_VOICE);
        // The first contact with a video parameter decides, even if the missing feature turned the
        // result back into voice.
        break;
      }
    }
  } else {
    const Medium& audio = SdpUtil::getAudioMedium(sdp);
    const Medium& video = SdpUtil::getVideoMedium(sdp);
    const Medium& text = SdpUtil::getTextMedium(sdp);
    const bool textInUse = InUse(text, "text");
    // Text changes the video type only with a non-zero text port and tty 3. With tty 2 the same
    // body gives plain video.
    auto videoCheck = [&]() {
      if (textInUse && tty == 3) return voiceFallback(IMS_CALL_TYPE_RTT_VIDEO, IMS_CALL_TYPE_RTT_VOICE);
      return voiceFallback(IMS_CALL_TYPE_VIDEO, IMS_CALL_TYPE_VOICE);
    };
    // Passes a kept type through the feature test again. VIDEO goes back to videoCheck, so it can
    // become RTT_VIDEO once text is in use; one-way video and voice types come out unchanged.
    auto keepCheck = [&](int candidate) {
      if (candidate == IMS_CALL_TYPE_RTT_VIDEO)
        return voiceFallback(IMS_CALL_TYPE_RTT_VIDEO, IMS_CALL_TYPE_RTT_VOICE);
      if (candidate == IMS_CALL_TYPE_VIDEO) return videoCheck();
      return candidate;
    };
    // Audio is judged before video: no audio section gives NONE and audio port 0 gives USSD, even
    // if the body has a usable video section.
    if (!Present(audio, "audio")) {
      IMS_LOG(2, "%s: :(%d) no audio, must not get here", METHOD_NAME, mSessionId);
      result = IMS_CALL_TYPE_NONE;
    } else if (audio.port() == 0) {
      result = IMS_CALL_TYPE_USSD;
    } else if (InUse(video, "video")) {
      IMS_LOG(2, "%s: :(%d) has video", METHOD_NAME, mSessionId);
      const SdpDirectionType a = SdpUtil::GetMediaDirection(audio);
      const SdpDirectionType v = SdpUtil::GetMediaDirection(video);
      const bool audioBoth = a == SDP_DIRECTION_SENDRECV;
      switch (v) {
        case SDP_DIRECTION_SENDRECV: result = videoCheck(); break;
        // With a current type of 0 there is nothing to keep, so inactive video is rated like
        // active video. Any other current type survives, so pausing video does not by itself turn
        // a video call into voice.
        case SDP_DIRECTION_INACTIVE: result = current == 0 ? videoCheck() : keepCheck(current); break;
        case SDP_DIRECTION_SENDONLY:
          if (mno == 22) {
            IMS_LOG(2, "%s: :(%d) CMHK Current mCallType (%d)", METHOD_NAME, mSessionId, current);
            result = keepCheck(current == 0 ? IMS_CALL_TYPE_VIDEO : current);
          } else if (mno == 58) {
            IMS_LOG(2, "%s: :(%d) TELSTRA Current mCallType (%d)", METHOD_NAME, mSessionId,
                    current);
            // Types 0 and 1 are both upgraded here, whereas the mno 22 branch upgrades just 0 and
            // keeps 1.
            result = current < 2 ? videoCheck() : keepCheck(current);
          } else if (mno == 3) {
            result = keepCheck(IMS_CALL_TYPE_VIDEO_RX);
          } else {
            // Two-way audio beside sendonly video means that video alone is one-way, giving
            // VIDEO_RX. If audio is one-way too, as in a hold, the current type is kept. The
            // recvonly case mirrors this with VIDEO_TX.
            result = keepCheck(audioBoth ? IMS_CALL_TYPE_VIDEO_RX : current);
          }
          break;
        case SDP_DIRECTION_RECVONLY:
          if (mno == 3)
            result = IMS_CALL_TYPE_VIDEO_TX;
          else
            result = keepCheck(audioBoth ? IMS_CALL_TYPE_VIDEO_TX : current);
          break;
        default: result = keepCheck(current); break;
      }
    } else {
      IMS_LOG(2, "%s: :(%d) no video", METHOD_NAME, mSessionId);
      if (Present(text, "text")) {
        IMS_LOG(2, "%s: :(%d) has text", METHOD_NAME, mSessionId);
        if (textInUse && tty == 2) result = IMS_CALL_TYPE_TTY;
        else if (textInUse && tty == 3) result = IMS_CALL_TYPE_RTT_VOICE;
      } else {
        IMS_LOG(2, "%s: :(%d) no text", METHOD_NAME, mSessionId);
      }
    }
  }

  // This runs before the conference step, so an emergency voice call has already become E911_VOICE
  // and no longer matches the plain voice type tested there.
  if (profile && profile->mIsEmergency) {
    switch (result) {
      case IMS_CALL_TYPE_VOICE: result = IMS_CALL_TYPE_E911_VOICE; break;
      case IMS_CALL_TYPE_VIDEO: result = IMS_CALL_TYPE_E911_VIDEO; break;
      case IMS_CALL_TYPE_RTT_VOICE: result = IMS_CALL_TYPE_RTT_E911_VOICE; break;
      case IMS_CALL_TYPE_RTT_VIDEO: result = IMS_CALL_TYPE_RTT_E911_VIDEO; break;
      default: break;
    }
  }
  if (profile && (profile->IsKoreaOperator() || mno == 34) &&
      (mConfType == 0 || mConfType == 1 || mIsMtConfParticipant)) {
    if (result == IMS_CALL_TYPE_VOICE) {
      IMS_LOG(2, "%s: :(%d) Call Type changed to Audio Conference..", METHOD_NAME, mSessionId);
      result = IMS_CALL_TYPE_AUDIO_CONF;
    } else if (result == IMS_CALL_TYPE_VIDEO) {
      IMS_LOG(2, "%s: :(%d) Call Type changed to Video Conference..", METHOD_NAME, mSessionId);
      result = IMS_CALL_TYPE_VIDEO_CONF;
    }
  }
  IMS_LOG(2, "%s: :(%d) GetCallTypeFromSdp(%d)", METHOD_NAME, mSessionId, result);
  return static_cast<CallType>(result);
}

// Returns -1, cast to the enum, for a null SDP, a missing video section or video port 0. Callers
// must expect this value outside the named directions.
SdpDirectionType CallSession::GetVideoDirectionFromSdp(resip::SdpContents* sdp) {
  int result = -1;
  if (sdp) {
    const Medium& video = SdpUtil::getVideoMedium(sdp);
    if (!Present(video, "video"))
      IMS_LOG(2, "%s: :(%d) no video", METHOD_NAME, mSessionId);
    else if (video.port() != 0)
      result = SdpUtil::GetMediaDirection(video);
  }
  IMS_LOG(2, "%s: :(%d) GetVideoDirectionFromSdp(%d)", METHOD_NAME, mSessionId, result);
  return static_cast<SdpDirectionType>(result);
}

// Stores the type first, then the default video size, then starts or stops video. With
// noVideoUpdate the first two still happen. Passing NONE asks for the type to be derived from the
// INVITE.
void CallSession::SetCallType(CallType callType, bool noVideoUpdate, bool localOnly) {
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const int oldType = static_cast<int>(mCallType);
  const int newType =
      callType == IMS_CALL_TYPE_NONE ? static_cast<int>(GetCallTypeFromSdp(nullptr)) : callType;

  if (mno == 2 && IsRttCallType(oldType) && !IsRttCallType(newType)) {
    IMS_LOG(2, "%s: :(%d) - mRttNwkBearerId is cleared due to RTT downgrading", METHOD_NAME,
            mSessionId);
    mRttNwkBearerId = -1;
  }
  if (oldType != newType) {
    // The hold flag has to go here, because the start/stop step further down is skipped while it
    // is set and StopVideo would not run.
    if (mSessionDialog && newType == IMS_CALL_TYPE_VOICE && IsVideoCallType(oldType))
      mSessionDialog->mLocalVideoHold = false;
    // From type 7 or 8, just 18 and 19 are taken over as they are. VOICE and VIDEO become their
    // E911 forms, and other new types leave mCallType untouched.
    if ((oldType == 7 || oldType == 8) && newType != 18 && newType != 19) {
      // An emergency call stays one.
      if (newType == IMS_CALL_TYPE_VIDEO) mCallType = IMS_CALL_TYPE_E911_VIDEO;
      else if (newType == IMS_CALL_TYPE_VOICE) mCallType = IMS_CALL_TYPE_E911_VOICE;
      IMS_LOG(2, "%s: :(%d) - New Emergency CallType: %d", METHOD_NAME, mSessionId, mCallType);
    } else {
      mCallType = static_cast<CallType>(newType);
      IMS_LOG(2, "%s: :(%d) - New CallType: %d", METHOD_NAME, mSessionId, mCallType);
    }
    IMS_LOG(2, "%s: mCallType: %d", METHOD_NAME, mCallType);
  }

  if (profile) {
    // The size is set again from the profile on each call that has one, so an earlier H263
    // override does not stick.
    SdpUtil::GetFrameSizeByProfile(profile->mMediaConfig.displayFormat, mDefaultVideoWidth,
                                   mDefaultVideoHeight);
    CallDialog* uasDialog = mUas ? mUas->GetDialog() : nullptr;
    resip::SdpContents* candidate = uasDialog ? uasDialog->GetCandidateSdp() : nullptr;
    if (profile->IsKoreaOperator() && IsVideoCallType(mCallType) && candidate) {
      const Medium& video = SdpUtil::getVideoMedium(candidate);
      // Just the first codec in the list counts. H263 in first place gives 144 by 176; H263 listed
      // second leaves the profile's size.
      if (Present(video, "video") && !video.codecs().empty()) {
        const std::string name = video.codecs().front().getName().c_str();
        IMS_LOG(2, "%s: videoCodecName %s", METHOD_NAME, name.c_str());
        if (name == "H263") {
          mDefaultVideoWidth = 144;
          mDefaultVideoHeight = 176;
        }
      }
    }
  }
  if (noVideoUpdate || !profile || !mSessionDialog) return;

  resip::SdpContents* local = mSessionDialog->GetLocalSdp();
  const int current = mVideoSession.GetDirection();
  const int v = localOnly ? 0 : static_cast<int>(GetVideoDirectionFromSdp(local));
  const int a = local ? static_cast<int>(SdpUtil::GetAudioDirection(local)) : -1;
  // Audio and video sharing the same one-way or inactive direction is taken as a hold of the whole
  // call, so video is left as it is. Sendrecv audio with sendonly video goes on to the steps
  // below.
  if (mno != 3 && a == v &&
      (v == SDP_DIRECTION_SENDONLY || v == SDP_DIRECTION_RECVONLY || v == SDP_DIRECTION_INACTIVE)) {
    IMS_LOG(2, "%s: TMO/AT&T specific case (%d/%d). Skip StartVideo()", METHOD_NAME, a, v);
    return;
  }
  // Clearing the hold for a video session whose direction is -1 lets the next step start or stop
  // video.
  if (current == -1) {
    mVideoSession.SetHeldInfo(mSessionId, true, false);
    mSessionDialog->mLocalVideoHold = false;
  }
  if (!localOnly && !mSessionDialog->mLocalVideoHold) {
    if (IsVideoCallType(mCallType)) {
      const bool soft = v == SDP_DIRECTION_RECVONLY && profile->mIsSoftphoneEnabled;
      StartVideo(static_cast<SdpDirectionType>(soft ? SDP_DIRECTION_RECVONLY : -1));
    } else {
      StopVideo();
    }
  }
  // The direction in current was read before StartVideo or StopVideo ran, so this compares with
  // the state before the change. With localOnly, v is 0 and the notification goes out whenever
  // this point is reached.
  if (mno == 3 && (v == 0 || (current == 0 && !mSessionDialog->mLocalVideoHold)))
    NotifyModifyVideo(v, a != SDP_DIRECTION_SENDRECV);
}

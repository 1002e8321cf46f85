// The media of a call as far as its signalling needs it: channels stopped, the call type an SDP
// describes, and the video session prepared for the call. Starting media on negotiated SDP,
// RTP supervision and the conference completion belong to the call's media control.
#include "call/CallDialog.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

int CallSession::GetAudioChannel() { return mAudioSession.GetChannelId(); }

std::string CallSession::GetAudioCodecName(CallDialog* /*dialog*/) {
  return mAudioSession.GetAudioCodecName();
}

CallType CallSession::GetCallTypeFromSdp(resip::SdpContents* sdp) {
  if (!sdp) sdp = GetSdpContents(mInviteMsg.get());
  if (!sdp) return IMS_CALL_TYPE_VOICE;
  const auto& video = SdpUtil::getVideoMedium(sdp);
  const bool hasVideo = video.name() == "video" && video.port() != 0;
  const auto& text = SdpUtil::getTextMedium(sdp);
  const bool hasText = text.name() == "text" && text.port() != 0;
  if (hasText) return hasVideo ? IMS_CALL_TYPE_RTT_VIDEO : IMS_CALL_TYPE_RTT_VOICE;
  return hasVideo ? IMS_CALL_TYPE_VIDEO : IMS_CALL_TYPE_VOICE;
}

void CallSession::SetCallType(CallType callType, bool withProfile, bool /*notify*/) {
  mCallType = callType;
  ImsUserProfile* profile = withProfile ? GetUserProfile() : nullptr;
  if (!profile) return;
  int first = 0;
  int second = 0;
  SdpUtil::GetFrameSizeByProfile(profile->mMediaConfig.displayFormat, first, second);
  mDefaultVideoHeight = first;
  mDefaultVideoWidth = second;
}

int CallSession::StartAudio(AudioInterface* /*interface*/) {
  // Channels are the media control's; here a call starts when both sides agreed on audio.
  const resip::SdpContents* local = mSessionDialog ? mSessionDialog->GetLocalSdp() : nullptr;
  const resip::SdpContents* remote = mSessionDialog ? mSessionDialog->GetRemoteSdp() : nullptr;
  if (local && remote && SdpUtil::getAudioMedium(local).name() == "audio" &&
      SdpUtil::getAudioMedium(remote).name() == "audio" &&
      SdpUtil::getAudioMedium(remote).port() != 0)
    return 0;
  IMS_LOG(2, "%s: :(%d) no negotiated audio to start (local %d remote %d)", METHOD_NAME,
          mSessionId, local != nullptr, remote != nullptr);
  return -1;
}

void CallSession::StartVideo(SdpDirectionType direction) {
  IMS_LOG(2, "%s: :(%d) direction %d", METHOD_NAME, mSessionId, direction);
  // The video session works for this call, its operator and configured bandwidth.
  mVideoSession.SetSessionId(mSessionId);
  if (ImsUserProfile* profile = GetUserProfile()) {
    mVideoSession.SetMno(static_cast<int>(profile->mMno));
    if (profile->mSdpCreator)
      mVideoSession.SetConfiguredVideoAs(profile->mSdpCreator->GetMediaConfig());
  }
  if (mSessionDialog) mVideoSession.SetLocalSdpBeforeNego(mSessionDialog->GetLocalSdp());
}

void CallSession::StopAudio() {
  mAudioSession.Stop();
  mAudioSession.Delete();
  if (CallManager* manager = GetCallManager()) manager->DeinitToneGenerator(AUDIO_STREAM_DTMF);
}

void CallSession::StopVideo() {
  mVideoSession.Stop();
  mVideoSession.Delete();
}

void CallSession::StopText() {
  mTextSession.Stop();
  mTextSession.Delete();
}

void CallSession::OnConfCallEstablished() {
  IMS_LOG(2, "%s: :(%d) conference established", METHOD_NAME, mSessionId);
  mConfInitDone = true;
}

void CallSession::OnRtpRtcpTimeout(int type) {
  IMS_LOG(2, "%s: :(%d) type %d", METHOD_NAME, mSessionId, type);
}

void CallSession::OnRtpRtcpTimeoutClear(int type) {
  IMS_LOG(2, "%s: :(%d) type %d", METHOD_NAME, mSessionId, type);
}

void CallSession::UpdateSessionDialog(CallDialog* dialog, bool /*keepRoutes*/) {
  if (!dialog || dialog == mSessionDialog) return;
  auto* copy = new CallDialog(*dialog);
  if (mSessionDialog) {
    UnRegisterDialogHandler(mSessionDialog);
    delete mSessionDialog;
  }
  mSessionDialog = copy;
}

void CallSession::UpdateAudioDirection(bool /*connected*/, int direction) {
  IMS_LOG(2, "%s: :(%d) direction %d", METHOD_NAME, mSessionId, direction);
}

void CallSession::ProcessEarlymedia(CallUacSession* /*uac*/, resip::SipMessage* /*msg*/) {
  IMS_LOG(2, "%s: :(%d) early media not played", METHOD_NAME, mSessionId);
}

int CallSession::StartText(AudioInterface* /*interface*/) {
  IMS_LOG(2, "%s: :(%d) no negotiated text to start", METHOD_NAME, mSessionId);
  return -1;
}

// Which voice engine a call's audio runs on, and moving a running call to another engine on
// the host's request.
#include "call/CallDialog.h"
#include "call/CallEndReasons.h"
#include "call/CallSession.h"
#include "media/AudioInterfaceFactory.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/SystemProperty.h"
#include "runtime/records/UAProfileData.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Chooses the audio engine for a call and moves a running call from one engine to another. A
// request can name an engine, ask for a stop, or leave the choice to the default, which depends on
// the network and profile. A stop saves the audio direction and marks the audio as stopped; the
// next request picks up both and restarts on its target. Without such a stop the move reads the
// direction and stops the audio itself. If the restart fails on a call with a session dialog, the
// call ends with a BYE.
constexpr const char* kThirdPartyProperty = "net.sip.vzthirdpartyapi";

// Works backwards: it asks the factory for each known engine and compares pointers. A null or
// unlisted engine gives UNKNOWN, which matters only to the log.
std::string EngineName(AudioInterface* interface) {
  for (const char* name : {"DROMO", "KVO", "NURT"})
    if (interface == AudioInterfaceFactory::GetAudioInterface(name)) return name;
  return "UNKNOWN";
}

}  // namespace

// Without a profile the PDN and access information are empty, so DROMO is chosen unless the
// property is "true".
AudioInterface* CallSession::SelectAudioInterface() {
  const std::string thirdParty =
      SystemProperty::GetInstance()->ReadProperty(kThirdPartyProperty, "false");
  ImsUserProfile* profile = GetUserProfile();
  const std::string pdn = profile ? profile->mPdn : "";
  IMS_LOG(1, "%s: :(%d) Current pdn is %s, ThirdParyMode %s", METHOD_NAME, mSessionId, pdn.c_str(),
          thirdParty.c_str());
  const std::string pani = profile ? profile->mCurPani : "";
  // The second test allows other parameters in between: "IEEE-802.11;x=1;i-wlan-node-id=ab" fails
  // the first test but passes the second.
  const bool wlan = pani.find("IEEE-802.11;i-wlan-node-id=") != std::string::npos ||
                    (pani.find("IEEE-802.11;") != std::string::npos &&
                     pani.find("i-wlan-node-id") != std::string::npos);
  if (pdn == "wifi" || (profile && profile->mIsSoftphoneEnabled) || thirdParty == "true" || wlan)
    return AudioInterfaceFactory::GetAudioInterface("KVO");
  return AudioInterfaceFactory::GetAudioInterface("DROMO");
}

void CallSession::DoUpdateAudioInterface(const AudioInterfaceData* data) {
  if (!data) {
    IMS_LOG(2, "%s: :(%d) data is null", METHOD_NAME, mSessionId);
    return;
  }
  const std::string thirdParty =
      SystemProperty::GetInstance()->ReadProperty(kThirdPartyProperty, "false");
  IMS_LOG(2, "%s: :(%d) mode=%s thridParty=%s", METHOD_NAME, mSessionId, data->mMode.c_str(),
          thirdParty.c_str());
  if (mState == IDLE) return;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  const std::string& mode = data->mMode;

  AudioInterface* target = nullptr;
  // Softphone or third-party mode overrides the engine the host named, and a STOP leaves the audio
  // running.
  if ((profile && profile->mIsSoftphoneEnabled) || thirdParty == "true") {
    if (mode == "STOP") return;
    target = AudioInterfaceFactory::GetAudioInterface("KVO");
  } else if (mode == "STOP") {
    // In other engine modes STOP changes nothing, and the next request stops the audio itself.
    if (profile && profile->mVoiceEngineMode == 1) {
      // Read before StopAudio, so that the later restart gets the direction the call had while its
      // audio ran.
      mSavedAudioDir = mAudioSession.GetDirection();
      const int state = mAudioSession.GetState();
      if (state == MediaSession::STATE_STARTED || state == MediaSession::STATE_STOPPED) StopAudio();
      // Set even if StopAudio was skipped, so that the next request does not return early.
      mAudioStoppedForSwitch = true;
    }
    return;
  } else if (mode == "DROMO" || mode == "KVO" || mode == "NURT") {
    target = AudioInterfaceFactory::GetAudioInterface(mode);
  } else {
    target = SelectAudioInterface();
  }

  AudioInterface* current = mAudioSession.GetInterface();
  // The same engine normally means nothing to do. Audio stopped for a switch must still be
  // restarted, though: STOP followed by DROMO on a DROMO call gets past this check.
  if (target == current && !mAudioStoppedForSwitch && !(mno == 1 && mSessionId == kConfSessionId))
    return;
  IMS_LOG(2, "%s: :(%d) Change audio interface from %s to %s", METHOD_NAME, mSessionId,
          EngineName(current).c_str(), EngineName(target).c_str());

  int direction;
  if (mAudioStoppedForSwitch) {
    direction = mSavedAudioDir;
    // The mark serves one restart; left set, it would make a later request reuse an outdated
    // direction.
    mAudioStoppedForSwitch = false;
  } else {
    direction = mAudioSession.GetDirection();
    StopAudio();
  }
  // The text of a real-time-text call stays on the text engine.
  if (!IsRttCallType(mCallType)) StopText();

  if (mEarlyMediaDialog) {
    StartEarlyMedia(static_cast<SdpDirectionType>(direction), target);
  } else if (StartAudio(target) <= -1 && mSessionDialog) {
    std::unique_ptr<CallEndData::Reason> reason;
    // Only this operator value gets a reason in the BYE; for the others the pointer stays null.
    if (mno == 54) reason = CallEndReasons::Make(CallEndReasons::kInternalError);
    SendBye(reason.get());
    SetState(TERMINATING);
    // The call is ending: no text channel or direction follows, and no second BYE.
    return;
  }
  // Text was stopped above, so a TTY call needs it started again on the new engine; a failure ends
  // the call as failed audio does.
  if (IsTTyCallType(mCallType)) {
    IMS_LOG(2, "%s: :(%d) Change Text interface for TTY Call", METHOD_NAME, mSessionId);
    if (StartText(target) <= -1 && mSessionDialog) {
      SendBye(nullptr);
      SetState(TERMINATING);
      return;
    }
  }
  if (profile && profile->IsCanadaOperator() && mSessionDialog &&
      mSessionDialog->GetLocalSdp() &&
      SdpUtil::GetAudioDirection(mSessionDialog->GetLocalSdp()) == SDP_DIRECTION_RECVONLY)
    UpdateAudioDirection(false, 0);
}

bool CallSession::OnUpdateAudioInterfaceEvent(EventMessage& message) {
  // A payload owned by the message is preferred to a shared one. A payload of another type becomes
  // null, which DoUpdateAudioInterface logs and ignores.
  Object* payload = message.GetOwnedPayload() ? message.GetOwnedPayload() : message.GetPayload();
  DoUpdateAudioInterface(dynamic_cast<AudioInterfaceData*>(payload));
  return true;
}

// Every SDP a call leg receives: an offer becomes the candidate answer of its dialog, an
// answer together with our offer becomes the dialog's negotiated SDP.
#include "call/CallDialog.h"
#include "call/CallEndReasons.h"
#include "call/CallManager.h"
#include "call/CallSession.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"
#include "ua/NetUtils.h"

namespace {

// The audio medium's own first connection address, else the session's.
std::string MediaAddress(resip::SdpContents* sdp) {
  // A null SDP gives an empty address, so checkIfEarlyMediaChanged can compare dialogs that have
  // no remote SDP yet.
  if (!sdp) return "";
  // The result is not a pointer and cannot be null; the name test is what tells a real audio
  // medium from anything else.
  const auto& audio = SdpUtil::getAudioMedium(sdp);
  if (audio.name() == "audio" && !audio.connections().empty())
    return audio.connections().front().address().c_str();
  return sdp->session().connection().address().c_str();
}

}  // namespace

// Returns 0 once the candidate answer and the peer's offer have been handed to the dialog. Any
// other value is a refusal, including -1 when there is no profile or SDP creator. A refusal clears
// the candidate, so that one from an earlier offer is not taken for the answer to this one.
int CallSession::HandleSdpOffer(resip::SdpContents* offer, CallDialog* dialog) {
  IMS_LOG(4, "%s: :(%d)", METHOD_NAME, mSessionId);
  UpdateQos(dialog);
  ImsUserProfile* profile = GetUserProfile();
  SdpCreator* creator = profile ? profile->mSdpCreator : nullptr;
  resip::SdpContents candidate;
  int result = -1;
  if (creator) {
    try {
      result = creator->CreateCandidateSdpAnswer(candidate, dialog, offer);
    } catch (const std::exception& e) {
      // A peer's SDP that fails to parse late is refused like any unusable offer.
      IMS_LOG(1, "%s: :(%d) offer not readable: %s", METHOD_NAME, mSessionId, e.what());
      result = -1;
    }
  }
  if (result != 0) {
    IMS_LOG(2, "%s: :(%d) not acceptable sdp offer. reject", METHOD_NAME, mSessionId);
    if (dialog) dialog->SetCandidateSdp(nullptr);
    return result;
  }
  IMS_LOG(2, "%s: :(%d) create candidate sdp answer success. continue.", METHOD_NAME, mSessionId);
  dialog->SetCandidateSdp(&candidate);
  dialog->SetRemoteSdp(offer);
  return 0;
}

// Returns nothing, so a caller sees a refused answer only through the state: WAIT_CANCEL for
// operators 2 and 15 while the INVITE is unanswered, no change otherwise.
void CallSession::HandleSdpAnswer(resip::SdpContents* answer, CallDialog* dialog) {
  IMS_LOG(4, "%s: :(%d)", METHOD_NAME, mSessionId);
  UpdateQos(dialog);
  ImsUserProfile* profile = GetUserProfile();
  if (!profile) {
    IMS_LOG(1, "%s: :(%d) profile was null, can't handle SDP Answer", METHOD_NAME, mSessionId);
    return;
  }
  const int mno = static_cast<int>(profile->mMno);
  // This flag and alwaysHold do nothing here themselves; they only steer CreateNegotiatedSdpOffer.
  bool answeredByPstn = false;
  if (mno == 3 && !profile->mIsEmergency && !mRemoteMmtelCapa) {
    IMS_LOG(2, "%s: :(%d) Setting isAnswerByPSTN for DiZ", METHOD_NAME, mSessionId);
    answeredByPstn = true;
  }
  bool alwaysHold = false;
  CallManager* manager = GetCallManager();
  CallSession* conf = manager ? manager->GetConfSession() : nullptr;
  // All four conditions are needed: with no hold in progress or no conference session, the answer
  // is judged in the normal way.
  if (mno == 2 && mModifyType == SESSION_MODIFY_HOLD && conf && conf->mUpdateConfCmd == 0) {
    IMS_LOG(2, "%s: :(%d) Always hold request success for TMO conference call", METHOD_NAME,
            mSessionId);
    alwaysHold = true;
  }
  resip::SdpContents negotiated;
  int result = -1;
  if (profile->mSdpCreator) {
    // SDP is parsed lazily, so a malformed answer may throw only when it is used; it then takes
    // the same path as a refused one.
    try {
      result = profile->mSdpCreator->CreateNegotiatedSdpOffer(negotiated, dialog, answer,
                                                              answeredByPstn, alwaysHold);
    } catch (const std::exception& e) {
      IMS_LOG(1, "%s: :(%d) answer not readable: %s", METHOD_NAME, mSessionId, e.what());
      result = -1;
    }
  }
  if (result != 0) {
    IMS_LOG(2, "%s: :(%d) not acceptable sdp answer. reject", METHOD_NAME, mSessionId);
    // Only a call still waiting for its first answer is cancelled. An unusable answer in
    // WAIT_UAC_MODIFY, for example, returns here and the call goes on in its present state.
    if (mState != WAIT_UAC_SESSION || (mno != 2 && mno != 15)) return;
    // Operator 2 gets a CANCEL without a Reason and the host hears status 11 with 503 at once; 15
    // gets a Reason and no status report from here.
    if (mno == 2) {
      SendCancel(nullptr);
      NotifyStatusChanged(11, 503, "INVALIDSDP", nullptr, "", 0);
    } else {
      auto reason = CallEndReasons::Make(CallEndReasons::kInvalidSdp);
      SendCancel(reason.get());
    }
    IMS_LOG(2, "%s: :(%d) Send Cancel : Invalid SDP offer or answer", METHOD_NAME, mSessionId);
    SetState(WAIT_CANCEL);
    return;
  }
  IMS_LOG(2, "%s: :(%d) create negotiated sdp success. continue", METHOD_NAME, mSessionId);
  // Has to run before SetLocalSdp below replaces our offer with the negotiated SDP.
  // mInitialLocalSdp is filled only while empty, so a later renegotiation does not overwrite the
  // first offer.
  if (resip::SdpContents* offer = dialog->GetLocalSdp()) {
    if (!mInitialLocalSdp) {
      mInitialLocalSdp = std::make_unique<resip::SdpContents>(*offer);
      mVideoSession.SetLocalSdpBeforeNego(offer);
    }
  } else {
    IMS_LOG(1, "%s: :(%d) no local sdp set!", METHOD_NAME, mSessionId);
  }
  dialog->SetLocalSdp(&negotiated);
  dialog->SetRemoteSdp(answer);
}

bool CallSession::checkIfEarlyMediaChanged(CallDialog* current, CallDialog* next) {
  if (!current || !next) return false;
  // A different remote tag means another leg of a forked call. Operator 62 skips this test and is
  // judged by address and codec alone.
  if (current->GetRemoteTag() != next->GetRemoteTag() && GetMno() != 62) {
    IMS_LOG(2, "%s: :(%d) updated early media, remote-tags changed; re-start early media",
            METHOD_NAME, mSessionId);
    return true;
  }
  // Compares the address the audio really uses: a changed session address does not count if the
  // audio medium has its own.
  if (!NetUtils::IsSameIpAddr(MediaAddress(current->GetRemoteSdp()),
                              MediaAddress(next->GetRemoteSdp()))) {
    IMS_LOG(2, "%s: :(%d) updated early media, ip address changed; re-start early media",
            METHOD_NAME, mSessionId);
    return true;
  }
  // Must stand before the codec test, which dereferences both SDPs.
  if (!next->GetLocalSdp() || !next->GetRemoteSdp()) {
    IMS_LOG(1, "%s: :(%d) early media dialog without SDP!", METHOD_NAME, mSessionId);
    return false;
  }
  if (mAudioSession.IsCodecInfoChanged(*next->GetLocalSdp(), *next->GetRemoteSdp(),
                                       next->IsLocalOfferer())) {
    IMS_LOG(2, "%s: :(%d) updated early media, codec info changed; re-start early media",
            METHOD_NAME, mSessionId);
    return true;
  }
  return false;
}

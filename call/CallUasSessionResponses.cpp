// What the incoming leg sends: the responses to the INVITE it answers with the copies kept
// for retransmission, the ringing report, and the 200s to PRACK, UPDATE and CANCEL with the
// leg's own UPDATE.
#include <memory>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Copies by length, so the result doesn't depend on a terminating zero in the resip buffer.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// The description an offer is made for: only its call type is read.
std::unique_ptr<CallSetupData> SetupOfType(int callType) {
  return std::make_unique<CallSetupData>(0, -1, "", "", "", "", "", callType, 0, 0, 0, nullptr,
                                         "", "", std::map<std::string, std::string>{}, "", "",
                                         false);
}

// The comparison is exact and case-sensitive over each entry's whole value: "v_cc" matches, "V_CC"
// does not. A null message or an absent header counts as no match, so callers can pass either
// without checking first.
bool HasHeaderValue(resip::SipMessage* msg, const char* name, const char* value) {
  if (!msg) return false;
  resip::ExtensionHeader header(name);
  if (!msg->exists(header)) return false;
  for (const auto& entry : msg->header(header))
    if (Text(entry.value()) == value) return true;
  return false;
}

}  // namespace

// The first Contact sent to the peer stays the leg's own: when a 183 has set it, the 180 that
// follows changes nothing. Send180 and Send183 call this while they still hold the sent message,
// before it is moved into mSentResponses.
void CallUasSession::TakeLocalContact(const resip::SipMessage& response) {
  if (!mDialog->GetLocalContact().empty() || !response.exists(resip::h_Contacts)) return;
  mDialog->SetLocalContact(response.header(resip::h_Contacts));
}

// The common way out for every newly built response to an INVITE. It returns 0 once the message
// has been handed to the session and -1 if it could not be built; in that case nothing is sent or
// journaled and the caller's pointer stays as it was. Callers must therefore check the result
// before they use what `sent` points to.
int CallUasSession::ComposeAndSend(int code, const std::string& reason, resip::SdpContents* sdp,
                                   bool reliable, bool callWaiting, bool answersOffer,
                                   int callType, resip::SipMessage* request,
                                   std::unique_ptr<resip::SipMessage>* sent) {
  ImsUserProfile* profile = Profile();
  if (!mCs || !profile || !profile->mCallMsgCreator || !request) {
    IMS_LOG(1, "%s: no profile, creator or request for %d", METHOD_NAME, code);
    return -1;
  }
  auto response = std::make_unique<resip::SipMessage>();
  if (profile->mCallMsgCreator->MakeInviteResponse(response.get(), mDialog.get(), request, code,
                                                   reason, sdp, reliable, callWaiting,
                                                   answersOffer, callType) != 0) {
    IMS_LOG(1, "%s: response %d not built", METHOD_NAME, code);
    return -1;
  }
  // A 100 carries no To tag, while every later response must carry the same one, or the peer would
  // see separate dialogs. The dialog's tag is added only where the creator has left none.
  if (code > 100 && response->exists(resip::h_To) &&
      !response->header(resip::h_To).exists(resip::p_tag))
    response->header(resip::h_To).param(resip::p_tag) = mDialog->GetLocalTag();
  mCs->SendSipMsg(*response);
  // With an empty reason the entry ends in a space, as in "180 ", whereas a resend is journaled as
  // "180 again". The two can be told apart in the journal.
  mJournal.push_back(std::to_string(code) + " " + reason);
  // Ownership passes on only after the send, so a caller can keep exactly the message that went
  // out for retransmission.
  if (sent) *sent = std::move(response);
  return 0;
}

// Entry point for all responses to the INVITE. It tries three things in order: resend the kept
// copy for this code, resend a response passed in as `request`, and only then compose a new one.
// `request` replaces the INVITE as the message answered for a 491 alone; for other codes a request
// passed here is not used.
int CallUasSession::SendInviteResp(int code, std::string reason, int callType, bool delayedOffer,
                                   resip::SipMessage* request) {
  IMS_LOG(2, "%s() code(%d)", "SendInviteResp", code);
  if (!mCs) return -1;
  auto kept = mSentResponses.find(code);
  // This lookup stands before the mFinalSent check on purpose: a repeated 200 must still go out
  // after the INVITE has had its final response. Copies exist for a 200 and for the reliable 180
  // and 183 that are retransmitted; any other response is composed anew each time.
  if (kept != mSentResponses.end() && kept->second) {
    IMS_LOG(2, "%s: has SipMessage try to re-transmission %d", METHOD_NAME, code);
    mCs->SendSipMsg(*kept->second);
    mJournal.push_back(std::to_string(code) + " again");
    return 0;
  }
  // The session's retransmission hands over its own first copy: resent as it is.
  if (request && request->isResponse()) {
    mCs->SendSipMsg(*request);
    mJournal.push_back(std::to_string(code) + " again");
    return 0;
  }
  resip::SipMessage* answered = mInvite.get();
  // A 491 refuses a different, colliding request. The leg's own INVITE stays open then: `toInvite`
  // is false, so mFinalSent neither blocks this response nor is set by it.
  if (code == 491 && request) answered = request;
  if (!answered) {
    IMS_LOG(1, "%s: no INVITE to answer", METHOD_NAME);
    return -1;
  }
  const bool toInvite = answered == mInvite.get();
  // Nothing follows the final response, a late provisional one neither (RFC 3261 §13.3.1).
  if (toInvite && mFinalSent) {
    IMS_LOG(1, "%s: the INVITE has its final response, %d not sent", METHOD_NAME, code);
    return -1;
  }
  int result;
  switch (code) {
    case 180: result = Send180(delayedOffer); break;
    case 183: result = Send183(callType, delayedOffer); break;
    case 200: result = Send200(callType, delayedOffer); break;
    case 580: result = Send580(); break;
    default:
      result = ComposeAndSend(code, reason, nullptr, false, false, false, 1,
                              answered, nullptr);
      break;
  }
  // Only a final response that really went out closes the INVITE: a 183 leaves the flag alone, a
  // 486 sets it. When a Send method falls back to RefuseInvite, its result is -1 here, but the
  // nested SendInviteResp call has already set the flag for the 488 or 500 it sent.
  if (result == 0 && toInvite && code >= 200) mFinalSent = true;
  return result;
}

// The offer or answer of a response could not be built: the INVITE is refused instead and the
// leg has failed.
static int RefuseInvite(CallUasSession& leg, int code) {
  // The refusal goes back through SendInviteResp, so it is marked as the final response like any
  // other. The -1 tells the caller that the response it asked for was not sent, even though the
  // refusal may have been. The leg ends in UAS_FAILED whether or not the refusal could be sent.
  IMS_LOG(1, "%s: no SDP for the response, INVITE answered %d", METHOD_NAME, code);
  leg.SendInviteResp(code, "", 1, false, nullptr);
  leg.SetState(UAS_FAILED);
  return -1;
}

// Sends the ringing response, with our offer in it when the INVITE brought none and `delayedOffer`
// is set. A 180 sent unreliably is neither kept nor repeated by a timer, so a second request for
// it composes a new message.
int CallUasSession::Send180(bool delayedOffer) {
  ImsUserProfile* profile = Profile();
  // Never reliably to a caller that did not offer 100rel: it would not PRACK. A caller that
  // requires it gets every provisional response reliably (RFC 3262 §3).
  const bool reliable = ((profile && profile->mUseProvisionalResponse100rel) || mPrackRequired ||
                         mDelayed180Reliable || IsPrackRequired(mInvite.get())) &&
                        PeerTakes100rel();
  // The flag counts for one 180 only. It is set when a delayed 180 is scheduled and used up here,
  // so that it can't make a later 180 reliable.
  mDelayed180Reliable = false;
  std::unique_ptr<resip::SdpContents> offer;
  if (delayedOffer) {
    IMS_LOG(2, "%s: Create SDP Delayed Offer (180)", METHOD_NAME);
    offer = std::make_unique<resip::SdpContents>();
    if (!profile || !profile->mSdpCreator ||
        profile->mSdpCreator->CreateSdpOffer(SESSION_MODIFY_OFFER_IN_RESPONSE, *offer,
                                             mDialog.get(), nullptr, nullptr) != 0)
      return RefuseInvite(*this, 500);
    // From here on we are the offering side: the peer owes the answer, so no answer of ours is
    // pending and an old candidate no longer applies.
    mDialog->SetLocalOfferer(true);
    mAnswerPending = false;
    mDialog->SetLocalSdp(offer.get());
    mDialog->SetCandidateSdp(nullptr);
  }
  const bool callWaiting = mCs->IsSecondCall(static_cast<unsigned int>(mCs->GetHandle()));
  std::unique_ptr<resip::SipMessage> sent;
  if (ComposeAndSend(180, "", offer.get(), reliable, callWaiting, false, 1, mInvite.get(),
                     &sent) != 0)
    return -1;
  TakeLocalContact(*sent);
  // Send200 reads this to decide whether the offer must be repeated: an offer in an unreliable 180
  // may never have arrived and does not count.
  if (reliable && delayedOffer) mOfferReliable = true;
  if (reliable) {
    IMS_LOG(2, "%s: Prack required so start 180 re-transmission timer", METHOD_NAME);
    // The key is one below the dialog's counter as it stands after the response was built: with
    // GetRSeq() at 8, this 180 is filed under 7. The entry must therefore be made after
    // ComposeAndSend and before another reliable response is built.
    mRseqCodes[static_cast<int>(mDialog->GetRSeq()) - 1] = 180;
    mSentResponses[180] = std::move(sent);
    // The interval is the profile's T1, or SIP's default of 500 ms where the profile has 0 or
    // there is no profile.
    mCs->StartRetransmissionTimer(180, profile && profile->mTimer1 ? profile->mTimer1 : 500);
  }
  return 0;
}

// Sends the session progress response, which always carries SDP, and starts the wait for the
// dedicated bearers. Unlike the 180, it is reliable whenever the peer takes 100rel, whatever the
// profile says.
int CallUasSession::Send183(int callType, bool delayedOffer) {
  ImsUserProfile* profile = Profile();
  if (!profile) return -1;
  const int mno = Mno();
  const bool reliable = PeerTakes100rel();
  IMS_LOG(2, "%s: 183 : prackRequired = %d", METHOD_NAME, reliable);
  resip::SdpContents sdp;
  if (delayedOffer) {
    IMS_LOG(2, "%s: Create SDP Delayed Offer (183)", METHOD_NAME);
    auto setup = SetupOfType(static_cast<int>(mCs->mCallType));
    if (!profile->mSdpCreator ||
        profile->mSdpCreator->CreateSdpOffer(SESSION_MODIFY_OFFER_IN_RESPONSE, sdp, mDialog.get(),
                                             setup.get(), nullptr) != 0)
      return RefuseInvite(*this, 500);
    mDialog->SetLocalOfferer(true);
  } else if (mno == 34 && mDialog->GetCandidateSdp()) {
    // For this operator the candidate already negotiated is sent as it stands; without one the
    // answer is created like everybody else's.
    sdp = *mDialog->GetCandidateSdp();
  } else if (!profile->mSdpCreator ||
             profile->mSdpCreator->CreateSdpAnswer(sdp, mDialog.get(), callType) != 0) {
    // An answer that can't be made means the caller's offer is not acceptable, hence 488. A
    // failure to build our own offer above is our side's problem and gives 500.
    return RefuseInvite(*this, 488);
  }
  std::unique_ptr<resip::SipMessage> sent;
  if (ComposeAndSend(183, "", &sdp, reliable, false, false, 1, mInvite.get(), &sent) != 0)
    return -1;
  mDialog->SetLocalSdp(&sdp);
  if (reliable && delayedOffer) mOfferReliable = true;
  if (reliable) {
    // A reliable 183 settles the offer, so the pending answer and the candidate are dropped. After
    // an unreliable one both stay, and Send200 puts the binding answer into the 200.
    mRseqCodes[static_cast<int>(mDialog->GetRSeq()) - 1] = 183;
    mAnswerPending = false;
    mDialog->SetCandidateSdp(nullptr);
  }
  TakeLocalContact(*sent);
  // Each timer bounds the wait for one bearer: 1 is voice, 2 is video. OnLocalPrecondMet cancels
  // them and onDbrTimeout handles their expiry; both rely on the two flags set here to know which
  // waits are running.
  if (!mDialog->IsLocalPrecondMet()) {
    mCs->StartDbrTimer(profile->mDbrTimer, 1);
    mVoiceDbrTimerOn = true;
    const PrecondStatus& video = mDialog->mPrecondTable.mVideo;
    // The video wait starts only if a wanted direction is still missing. With mLocalDesDir 3 and
    // mLocalCurrDir 1, 1 & 3 gives 1, which is not 3, so the timer runs; with mLocalCurrDir 3 it
    // does not.
    if (mCs->mCallType == IMS_CALL_TYPE_VIDEO && video.mLocalDesStrength == 0 &&
        !mDialog->mVideoLocalPrecondMet &&
        (video.mLocalCurrDir & video.mLocalDesDir) != video.mLocalDesDir) {
      mCs->StartDbrTimer(profile->mDbrTimer, 2);
      mVideoDbrTimerOn = true;
    }
  }
  // In the excluded cases no copy is kept either, so another request for a 183 builds a new one.
  // The RSeq entry above is made for every reliable 183, retransmitted or not.
  if (mno != 3 && !profile->mIsGcfMode && reliable) {
    mSentResponses[183] = std::move(sent);
    mCs->StartRetransmissionTimer(183, profile->mTimer1 ? profile->mTimer1 : 500);
  }
  return 0;
}

// Accepts the INVITE. What the 200 carries depends on who offered and on what an earlier response
// has already settled: our answer, our offer, or no SDP at all. Everything after the composing
// step runs only if the 200 was sent.
int CallUasSession::Send200(int callType, bool delayedOffer) {
  ImsUserProfile* profile = Profile();
  if (!profile) return -1;
  const int mno = Mno();
  mCs->HandleSessionExpireRequest(mInvite.get(), mDialog.get());
  std::unique_ptr<resip::SipMessage> sent;
  resip::SdpContents* offered = mCs->GetSdpContents(mInvite.get());
  int composed;
  if (offered) {
    // True as long as no reliable response has carried the answer. Otherwise the exchange is
    // complete and the 200 goes without a body.
    if (mAnswerPending) {
      resip::SdpContents answer;
      if (!profile->mSdpCreator ||
          profile->mSdpCreator->CreateSdpAnswer(answer, mDialog.get(), callType) != 0)
        return RefuseInvite(*this, 488);
      composed = ComposeAndSend(200, "", &answer, false, false, true, callType, mInvite.get(),
                                &sent);
      if (composed == 0) {
        mDialog->SetLocalSdp(&answer);
        mDialog->SetCandidateSdp(nullptr);
        mAnswerPending = false;
      }
    } else {
      composed = ComposeAndSend(200, "", nullptr, false, false, false, 1, mInvite.get(), &sent);
    }
  } else if (!delayedOffer) {
    composed = ComposeAndSend(200, "", mDialog->GetLocalSdp(), false, false, false, 1,
                              mInvite.get(), &sent);
  } else if (mState != UAS_REINVITE && mOfferReliable) {
    // The peer already has our offer from a reliable 180 or 183, and a second one here would open
    // a new exchange.
    composed = ComposeAndSend(200, "", nullptr, false, false, false, 1, mInvite.get(), &sent);
  } else if (mState != UAS_REINVITE) {
    // No reliable response carried our offer: the 200 is the first that binds, it carries it.
    if (!mDialog->GetLocalSdp()) {
      // Built only if no 18x has left a local description. An offer already shown in an unreliable
      // 180 or 183 is sent again instead, so the peer doesn't get two different ones.
      resip::SdpContents offer;
      auto setup = SetupOfType(static_cast<int>(mCs->mCallType));
      if (!profile->mSdpCreator ||
          profile->mSdpCreator->CreateSdpOffer(SESSION_MODIFY_OFFER_IN_RESPONSE, offer,
                                               mDialog.get(), setup.get(), nullptr) != 0)
        return RefuseInvite(*this, 500);
      mDialog->SetLocalOfferer(true);
      mDialog->SetLocalSdp(&offer);
    }
    composed = ComposeAndSend(200, "", mDialog->GetLocalSdp(), false, false, false, 1,
                              mInvite.get(), &sent);
  } else {
    IMS_LOG(2, "%s: Create SDP Delayed Offer (200)", METHOD_NAME);
    resip::SdpContents* local = mDialog->GetLocalSdp();
    const SdpDirectionType direction =
        local ? SdpUtil::GetAudioDirection(local) : SDP_DIRECTION_NONE;
    // A re-INVITE without SDP asks us for an offer, and that offer must not undo a hold. The type
    // picked below follows from the current audio direction and the operator. For mno 52, sendonly
    // gives SESSION_MODIFY_HOLD and recvonly SESSION_MODIFY_REFRESH; for mno 41, recvonly keeps
    // the default set here.
    SESSION_MODIFY_TYPE type = SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE;
    const bool held = direction == SDP_DIRECTION_INACTIVE || direction == SDP_DIRECTION_SENDONLY;
    // For a Canadian operator the direction alone is not enough: unless the hold is our own
    // (mLocalHold), the default type stays.
    if (held && mno != 62 && (mDialog->mLocalHold || !profile->IsCanadaOperator())) {
      IMS_LOG(2, "%s: Initial offer being set to sendonly as per current hold state",
              METHOD_NAME);
      if (mno == 57 || mno == 92 || mno == 108 || mno == 122)
        type = SESSION_MODIFY_REFRESH;
      else if (mno == 41 || mno == 52)
        type = SESSION_MODIFY_HOLD;
      else
        type = SESSION_MODIFY_OFFER_IN_REINVITE_RESPONSE_HELD;
    } else if (direction == SDP_DIRECTION_RECVONLY &&
               (mno == 52 || mno == 57 || mno == 92 || mno == 108)) {
      IMS_LOG(2, "%s: We assume ReINVITE without SDP during call HOLD.", METHOD_NAME);
      type = SESSION_MODIFY_REFRESH;
    }
    const int setupType = mCs->mCallType == IMS_CALL_TYPE_VOICE
                              ? 1
                              : static_cast<int>(mCs->GetCallTypeFromSdp(nullptr));
    auto setup = SetupOfType(setupType);
    resip::SdpContents offer;
    if (!profile->mSdpCreator ||
        profile->mSdpCreator->CreateSdpOffer(type, offer, mDialog.get(), setup.get(), nullptr) !=
            0)
      return RefuseInvite(*this, 500);
    mDialog->SetLocalOfferer(true);
    composed = ComposeAndSend(200, "", &offer, false, false, false, 1, mInvite.get(), &sent);
    // The dialog takes the new offer only after it has gone out; a failed 200 leaves the previous
    // descriptions in place.
    if (composed == 0) {
      mAnswerPending = false;
      mDialog->SetLocalSdp(&offer);
      mDialog->SetCandidateSdp(nullptr);
    }
  }
  if (composed != 0) return -1;
  // Both sides must show the value: the INVITE that asks for it and the 200 that confirms it.
  if (mno == 4 && HasHeaderValue(sent.get(), "P-SKT-CC-Info", "v_cc") &&
      HasHeaderValue(mInvite.get(), "P-SKT-CC-Info", "v_cc")) {
    IMS_LOG(2, "%s: SKT - support video conference call", METHOD_NAME);
    mCs->mVideoConfIndication = "1";
  }
  // mReInvite is still false during the first 200 and is set just below, so Korean operators keep
  // the route set of the initial INVITE while others take it from each 200 that has Record-Route
  // headers. The assignment must stay after this test.
  if (mDialog->mReInvite && profile->IsKoreaOperator()) {
    IMS_LOG(2, "%s() - Do NOT save Routes for Re-Invite", METHOD_NAME);
  } else if (sent->exists(resip::h_RecordRoutes) && !sent->header(resip::h_RecordRoutes).empty()) {
    IMS_LOG(2, "%s() - save Routes for Re-Invite", METHOD_NAME);
    mCs->mSavedRoutes = sent->header(resip::h_RecordRoutes);
  }
  mDialog->mReInvite = true;
  // The move leaves `sent` empty, so every look at the response has to come before it. The kept
  // copy is what SendInviteResp resends when the 200 is asked for again.
  mSentResponses[200] = std::move(sent);
  if (mno == 9 || mno == 16 || mno == 17 || mno == 33 || mno == 35) {
    IMS_LOG(2, "%s() - move StartAllMediaForUAS after getting ack to 200OK", METHOD_NAME);
  } else if (!mDialog->GetRemoteSdp()) {
    // Our offer is in this 200: the media start with the answer the ACK brings.
    IMS_LOG(2, "%s() - media wait for the answer in the ACK", METHOD_NAME);
  } else if (!mCs->GetSessionDialog() && !mInactiveOffer) {
    // Media start now only if both descriptions are known, the session has no dialog of its own
    // yet and the offer was not inactive.
    mCs->StartAllMediaForUAS(mDialog.get());
  }
  return 0;
}

// Reports the lost bearer as 580 only if preconditions are in use and a failure description can be
// built. In all other cases a plain 500 goes out, so the journal may show 500 although 580 was
// asked for. Either one is final for the INVITE.
int CallUasSession::Send580() {
  ImsUserProfile* profile = Profile();
  if (PrecondInUse() && mDialog->GetLocalSdp() && profile && profile->mSdpCreator) {
    resip::SdpContents sdp;
    if (profile->mSdpCreator->CreatePreconditionFailureSdp(sdp, mDialog.get()) == 0)
      return ComposeAndSend(580, "", &sdp, false, false, false, 1, mInvite.get(), nullptr);
    IMS_LOG(1, "%s: no precondition-failure SDP", METHOD_NAME);
  }
  return ComposeAndSend(500, "Dedicated Bearer Lost", nullptr, false, false, false, 1,
                        mInvite.get(), nullptr);
}

void CallUasSession::NotifyRinging() {
  IMS_LOG(2, "%s: Notify RINGING state to FW", METHOD_NAME);
  mJournal.push_back("RINGING");
  if (!mCs) return;
  // While an offer is still being negotiated, the candidate describes the coming call better than
  // the local description, which is the fallback. With neither, ringing is reported with an empty
  // codec name.
  resip::SdpContents* sdp = mDialog->GetCandidateSdp();
  if (!sdp) sdp = mDialog->GetLocalSdp();
  std::string codecName;
  if (sdp) {
    try {
      const auto& audio = SdpUtil::getAudioMedium(sdp);
      if (!audio.codecs().empty()) {
        // The first codec listed is the preferred one. For EVS the plain name says too little, so
        // a more specific one is derived from the codec entry.
        const auto& codec = audio.codecs().front();
        codecName = Text(codec.getName());
        if (codecName == "EVS") codecName = SdpUtil::GetEvsCodecName(codec);
      }
    } catch (const std::exception&) {
      // A description whose audio part can't be read must not stop the ringing report; it only
      // loses the codec name.
      codecName.clear();
    }
    IMS_LOG(2, "%s: audioCodecName %s", METHOD_NAME, codecName.c_str());
  }
  mCs->NotifyStatusChanged(3, 0, "", nullptr, codecName, 0);
}

// Answers the PRACK itself, separately from the INVITE. The result says whether a response was
// sent, not whether it accepted: a 488 returns 0 as well.
int CallUasSession::SendPrackResp(resip::SipMessage* prack) {
  IMS_LOG(2, "UAS %s()", "SendPrackResp");
  ImsUserProfile* profile = Profile();
  if (!mCs || !prack || !profile || !profile->mCallMsgCreator) return -1;
  resip::SipMessage response;
  resip::SdpContents* body = mCs->GetSdpContents(prack);
  int built;
  // If the INVITE had no offer, SDP in the PRACK is the peer's answer to ours and needs no reply
  // in kind. Otherwise it is a new offer, and the 200 must carry the answer.
  if (!body || mNoOfferInInvite) {
    built = profile->mCallMsgCreator->MakePrackResponse(&response, prack, 200, mDialog.get(),
                                                        nullptr);
  } else {
    mCs->HandleSessionExpireRequest(prack, mDialog.get());
    IMS_LOG(2, "%s: call type %d", METHOD_NAME, static_cast<int>(mCs->mCallType));
    resip::SdpContents answer;
    if (!profile->mSdpCreator ||
        profile->mSdpCreator->CreateSdpAnswer(answer, mDialog.get(),
                                              static_cast<int>(mCs->mCallType)) != 0) {
      IMS_LOG(1, "%s: no answer to the PRACK's offer", METHOD_NAME);
      built = profile->mCallMsgCreator->MakePrackResponse(&response, prack, 488, mDialog.get(),
                                                          nullptr);
    } else {
      built = profile->mCallMsgCreator->MakePrackResponse(&response, prack, 200, mDialog.get(),
                                                          &answer);
      if (built == 0) mDialog->SetLocalSdp(&answer);
    }
  }
  if (built != 0) return -1;
  mCs->SendSipMsg(response);
  mJournal.push_back("PRACK " + std::to_string(response.header(resip::h_StatusLine).statusCode()));
  return 0;
}

// Offers the call again without video; onDbrTimeout uses it when the voice bearer is up but the
// video bearer never came. The peer's answer comes back in the 200 to this UPDATE.
int CallUasSession::SendUpdate(int callType) {
  IMS_LOG(2, "%s()", "SendUpdate");
  ImsUserProfile* profile = Profile();
  if (!mCs || !profile || !profile->mSdpCreator || !profile->mCallMsgCreator) return -1;
  auto setup = SetupOfType(callType);
  resip::SdpContents offer;
  if (profile->mSdpCreator->CreateSdpOffer(SESSION_MODIFY_REMOVE_VIDEO, offer, mDialog.get(),
                                           setup.get(), nullptr) != 0) {
    IMS_LOG(1, "%s: no offer, UPDATE not sent", METHOD_NAME);
    return -1;
  }
  // A new request in the dialog needs a higher CSeq, and MakeUpdate builds from the dialog, so the
  // step comes first. It waits until there is an offer, so that a failed offer uses up no number.
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage update;
  if (profile->mCallMsgCreator->MakeUpdate(&update, nullptr, mDialog.get(), &offer) != 0) {
    IMS_LOG(1, "%s: UPDATE not built", METHOD_NAME);
    return -1;
  }
  mDialog->SetLocalSdp(&offer);
  mCs->SendSipMsg(update);
  mJournal.push_back("UPDATE");
  // Set only once the UPDATE is out; the early returns above leave no offer marked as open.
  mUpdateOfferPending = true;
  mInactiveOffer = false;
  return 0;
}

int CallUasSession::SendUpdateResp(resip::SipMessage* update) {
  IMS_LOG(2, "UAS %s()", "SendUpdateResp");
  ImsUserProfile* profile = Profile();
  if (!mCs || !update || !profile || !profile->mCallMsgCreator) return -1;
  mCs->HandleSessionExpireRequest(update, mDialog.get());
  IMS_LOG(2, "%s: call type %d", METHOD_NAME, static_cast<int>(mCs->mCallType));
  // Only mno 33 differs: an UPDATE without Session-Expires gets a 200 without the timer headers.
  // For the others they are requested in every 200.
  const bool timerHeaders = !(Mno() == 33 && !update->exists(resip::h_SessionExpires));
  resip::SipMessage response;
  int built;
  if (mCs->GetSdpContents(update)) {
    resip::SdpContents answer;
    if (!profile->mSdpCreator ||
        profile->mSdpCreator->CreateSdpAnswer(answer, mDialog.get(),
                                              static_cast<int>(mCs->mCallType)) != 0) {
      IMS_LOG(1, "%s: no answer to the UPDATE's offer", METHOD_NAME);
      built = profile->mCallMsgCreator->MakeUpdateResponse(&response, mDialog.get(), update, 488,
                                                           false, nullptr);
    } else {
      built = profile->mCallMsgCreator->MakeUpdateResponse(&response, mDialog.get(), update, 200,
                                                           timerHeaders, &answer);
      if (built == 0) mDialog->SetLocalSdp(&answer);
    }
  } else {
    // An UPDATE without SDP, such as a session refresh, is confirmed without a body and leaves the
    // local description alone.
    built = profile->mCallMsgCreator->MakeUpdateResponse(&response, mDialog.get(), update, 200,
                                                         timerHeaders, nullptr);
  }
  if (built != 0) return -1;
  mCs->SendSipMsg(response);
  mJournal.push_back("UPDATE " + std::to_string(response.header(resip::h_StatusLine).statusCode()));
  // Send200 holds the media back while this is set, so answering an UPDATE before the call is
  // accepted lets them start with the 200.
  mInactiveOffer = false;
  return 0;
}

// Confirms the CANCEL only. The cancelled INVITE still needs its own final response, and
// mFinalSent is not touched here.
int CallUasSession::SendCancelResp(resip::SipMessage* cancel) {
  IMS_LOG(2, "UAS %s()", "SendCancelResp");
  ImsUserProfile* profile = Profile();
  if (!mCs || !cancel || !profile || !profile->mCallMsgCreator) return -1;
  resip::SipMessage response;
  if (profile->mCallMsgCreator->MakeCancelResponse(&response, mDialog.get(), cancel, 200) != 0)
    return -1;
  mCs->SendSipMsg(response);
  mJournal.push_back("CANCEL 200");
  return 0;
}

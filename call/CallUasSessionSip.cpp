// The incoming leg's handling of the caller's messages: the common steps of every message and
// the handlers of the states up to ringing, the re-INVITE, the wait for the ACK and the
// activation of an inactive call. The reliable provisional and QoS waits are in
// CallUasSessionQos.cpp.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUasSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "rutil/Random.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Takes the messages of the incoming call leg and drives its state machine. OnSip runs the steps
// common to the states, then hands the message to the handler for mState, which answers it and may
// set the next state. Offers pass through AnswerOffer, which leaves its outcome as the dialog's
// candidate SDP, and FailWith refuses the INVITE and ends the leg. The handlers use mCs and
// mDialog without testing them, so they must be entered through OnSip, which does. Retransmission
// timers and mSentResponses are changed together, so that an entry stands for a response still
// being repeated.
const char* MethodName(resip::SipMessage* msg) {
  // The static buffer keeps the returned pointer valid after the return. The next call on the same
  // thread overwrites it, so use the name before asking for another.
  static thread_local std::string name;
  name = msg && msg->exists(resip::h_CSeq)
             ? resip::getMethodName(msg->header(resip::h_CSeq).method()).c_str()
             : "";
  return name.c_str();
}

bool IsKorean(ImsUserProfile* p) { return p && p->IsKoreaOperator(); }
bool IsChinese(ImsUserProfile* p) { return p && p->IsChinaOperator(); }

}  // namespace

// Success is judged by whether a candidate SDP exists afterwards, not by the code from
// HandleSdpOffer. That code only goes out through result, which stays untouched when mCs or
// mDialog is null.
bool CallUasSession::AnswerOffer(resip::SdpContents* offer, int* result) {
  if (!mCs || !mDialog) return false;
  // Clearing first ties the final test to this offer: a candidate left by an earlier negotiation
  // would make a refused offer look accepted.
  mDialog->SetCandidateSdp(nullptr);
  const int r = mCs->HandleSdpOffer(offer, mDialog.get());
  if (result) *result = r;
  return mDialog->GetCandidateSdp() != nullptr;
}

// Once the state is UAS_FAILED, OnSip has no handler for the leg and only logs what still arrives,
// so callers return right after this.
void CallUasSession::FailWith(int code, const std::string& reason) {
  SendInviteResp(code, reason, 0, false, nullptr);
  SetState(UAS_FAILED);
}

// Two transactions are answered here: the CANCEL gets its own response and the INVITE gets 487.
// This holds only before a final response to the INVITE; OnSip_WaitAck therefore answers a CANCEL
// without calling it.
void CallUasSession::CancelCall(resip::SipMessage* cancel) {
  SendCancelResp(cancel);
  mFinalCode = 487;
  FailWith(487);
}

// When the response cannot be built, nothing is sent and the journal gets no entry, so a PRACK
// line in the journal means the response was handed to mCs.
void CallUasSession::RespondPrack(resip::SipMessage* prack, int code) {
  ImsUserProfile* profile = Profile();
  if (!mCs || !prack || !profile || !profile->mCallMsgCreator) return;
  resip::SipMessage response;
  if (profile->mCallMsgCreator->MakePrackResponse(&response, prack, code, mDialog.get(),
                                                  nullptr) != 0)
    return;
  mCs->SendSipMsg(response);
  mJournal.push_back("PRACK " + std::to_string(code));
}

// Serves refusals and the 200 to an UPDATE that needs no SDP answer. An UPDATE whose offer was
// accepted is answered through SendUpdateResp instead.
void CallUasSession::RespondUpdate(resip::SipMessage* update, int code, bool retryAfter) {
  ImsUserProfile* profile = Profile();
  if (!mCs || !update || !profile || !profile->mCallMsgCreator) return;
  // A 200 carries the session timer the UPDATE asks for (RFC 4028 9): take it first.
  if (code == 200) mCs->HandleSessionExpireRequest(update, mDialog.get());
  resip::SipMessage response;
  if (profile->mCallMsgCreator->MakeUpdateResponse(&response, mDialog.get(), update, code,
                                                   code == 200, nullptr) != 0)
    return;
  if (retryAfter) response.header(resip::h_RetryAfter).value() = 1;
  mCs->SendSipMsg(response);
  mJournal.push_back("UPDATE " + std::to_string(code));
}

// Looks up the RAck's sequence number in mRseqCodes and returns the code stored there. On 0 the
// PRACK has already been answered with 481, so the caller must return without responding again.
// With 7 stored for a 183 and our INVITE at CSeq 1, a RAck of "7 1 INVITE" gives 183, while "7 2
// INVITE" gives 0.
int CallUasSession::AckedReliableCode(resip::SipMessage* prack) {
  // Only a PRACK of a reliable response we sent to this INVITE acknowledges anything.
  unsigned rseq = 0;
  bool ours = false;
  auto acked = mRseqCodes.end();
  try {
    if (prack->exists(resip::h_RAck) && mInvite) {
      const resip::RAckCategory& rack = prack->header(resip::h_RAck);
      rseq = rack.rSequence();
      acked = mRseqCodes.find(static_cast<int>(rseq));
      // The number alone is not enough: method and CSeq must also match, or a RAck meant for an
      // earlier INVITE could pass for one of this INVITE.
      ours = rseq != 0 && acked != mRseqCodes.end() && rack.method() == resip::INVITE &&
             rack.cSequence() == mInvite->header(resip::h_CSeq).sequence();
    }
  } catch (const std::exception&) {
    ours = false;  // a RAck that does not parse names nothing
  }
  if (!ours) {
    IMS_LOG(1, "%s: PRACK for no reliable response (RAck %u)", METHOD_NAME, rseq);
    RespondPrack(prack, 481);
    return 0;
  }
  // The lookup leaves the entry in mRseqCodes, so a PRACK naming the same response matches again.
  return acked->second;
}

void CallUasSession::RefuseUntaken(resip::SipMessage* msg) {
  // What the state does not take still gets its final response, so that the caller's
  // transaction ends at once instead of running out: a further INVITE before our final
  // response 500 with Retry-After (RFC 3261 §14.2), an UPDATE 500 with Retry-After (RFC 3311
  // §5.2), a PRACK 481: no unacknowledged response of ours waits for it (RFC 3262 §3).
  switch (mCs->SipToEvent(msg)) {
    case EVT_INVITE_REQ: {
      ImsUserProfile* profile = Profile();
      // An INVITE numbered no higher than the one in progress is taken as a repeat of it and gets
      // no 500. With ours at 5, another 5 is dropped here and 6 is refused.
      if (!profile || !profile->mCallMsgCreator || !mInvite ||
          msg->header(resip::h_CSeq).sequence() <= mInvite->header(resip::h_CSeq).sequence())
        return;
      // The refusal is built for the new request and sent directly, not through FailWith, because
      // the first INVITE is still open and the state must stay as it is.
      resip::SipMessage response;
      if (profile->mCallMsgCreator->MakeInviteResponse(&response, mDialog.get(), msg, 500, "",
                                                       nullptr, false, false, false, 1) != 0)
        return;
      // Gives a wait of 0 to 10 seconds. The cast comes before the modulo because the random value
      // may be negative: -1 becomes 4294967295, and the remainder is 3 instead of a negative
      // number.
      response.header(resip::h_RetryAfter).value() =
          static_cast<unsigned>(resip::Random::getRandom()) % 11;
      mCs->SendSipMsg(response);
      mJournal.push_back("INVITE 500");
      return;
    }
    case EVT_UPDATE_REQ: RespondUpdate(msg, 500, true); return;
    case EVT_PRACK_REQ: RespondPrack(msg, 481); return;
    default: return;
  }
}

// Stops both codes, whichever of them the PRACK named. Erasing the entry along with the timer
// makes a second call harmless, as it finds nothing left to stop.
void CallUasSession::StopProvisionalRetransmissions() {
  if (mSentResponses.count(183)) {
    IMS_LOG(2, "%s: stop 183 re-transmission after receive PRACK", METHOD_NAME);
    mCs->CancelRetransmissionTimer(183, true);
    mSentResponses.erase(183);
  }
  if (mSentResponses.count(180)) {
    IMS_LOG(2, "%s: stop 180 re-transmission after receive PRACK", METHOD_NAME);
    mCs->CancelRetransmissionTimer(180, true);
    mSentResponses.erase(180);
  }
}

// The state after the 180 depends on mPrackRequired: without it the leg goes straight to waiting
// for the user, otherwise the PRACK has to come first.
void CallUasSession::SendRingingThenWait() {
  SendInviteResp(180, "", 0, false, nullptr);
  if (!mPrackRequired) {
    SetState(UAS_WAIT_USER_ACCEPT);
    return;
  }
  // The 180 went reliably: its PRACK ends the wait, and no further 180 is owed.
  mPrackRequired = false;
  SetState(UAS_WAIT_PRACK_REQ);
}

// Returns -1 only when there is no message, session or dialog to work with. A return of 0 means
// the message was dealt with, which includes refused and ignored ones.
int CallUasSession::OnSip(resip::SipMessage* msg) {
  if (!msg || !mCs || !mDialog) return -1;
  IMS_LOG(2, "%s: %s", MethodName(msg), GetStateName(mState).c_str());
  ImsUserProfile* profile = Profile();
  const resip::ExtensionHeader sessionIdHeader("Session-ID");
  // Runs before the CSeq check and for requests and responses alike, so a request refused below as
  // out of order still updates the stored Session-ID.
  if (Mno() == 15 && msg->exists(sessionIdHeader)) {
    IMS_LOG(2, "%s: %s() set remote Session-id header in PRACK USC ", METHOD_NAME, "OnSip");
    SetRemoteSessionId(msg);
  }
  if (msg->isRequest()) {
    const unsigned cseq = msg->header(resip::h_CSeq).sequence();
    const resip::MethodTypes method = msg->method();
    // ACK and CANCEL carry the INVITE's number; any other request below the dialog's remote
    // number is out of order.
    if (method != resip::ACK && method != resip::CANCEL && mDialog->GetRemoteCSeq() != 0 &&
        cseq < mDialog->GetRemoteCSeq()) {
      // With the remote CSeq at 10, an UPDATE numbered 9 is refused here, while a request numbered
      // 10 passes. The state's handler does not see a refused request, and methods other than
      // these three are only logged.
      IMS_LOG(1, "%s: CSeq %u below the remote CSeq %u", METHOD_NAME, cseq,
              mDialog->GetRemoteCSeq());
      if (method == resip::PRACK) RespondPrack(msg, 500);
      else if (method == resip::UPDATE) RespondUpdate(msg, 500);
      else if (method == resip::INVITE) SendInviteResp(500, "", 0, false, msg);
      return 0;
    }
    // The number only rises. After INVITE 1 and PRACK 2, the ACK carries 1 again and leaves the
    // stored 2 alone.
    if (cseq > mDialog->GetRemoteCSeq()) mDialog->SetRemoteCSeq(cseq);
  } else if (msg->header(resip::h_CSeq).method() == resip::UPDATE &&
             msg->header(resip::h_StatusLine).statusCode() >= 200) {
    // Any final response to our UPDATE, success or failure, settles our offer. It is cleared
    // before the handler runs, so that a later UPDATE offer from the peer is not turned away with
    // 491.
    mUpdateOfferPending = false;
  } else if (msg->header(resip::h_CSeq).method() == resip::INVITE && profile &&
             profile->mIsSoftphoneEnabled) {
    // The ringing timer stops on any response to an INVITE, provisional ones included, before the
    // code is looked at.
    mCs->Cancel18XRingingTimer();
    const int code = msg->header(resip::h_StatusLine).statusCode();
    // Only 480 to 489 ends the leg at this point; other codes go on to the state's handler. The
    // state is set directly instead of through FailWith because a response is not itself answered.
    if (code >= 480 && code <= 489) {
      mFinalCode = code;
      mFinalReason = msg->header(resip::h_StatusLine).reason().c_str();
      SetState(UAS_FAILED);
      return 0;
    }
  }
  // The route set is the INVITE's Record-Route: later requests of the dialog leave it.
  if (mState == UAS_IDLE && msg->isRequest() && msg->method() == resip::INVITE)
    UpdateRouteSet(msg);
  // UAS_ESTABLISHED has no case, so a re-INVITE reaches its handler only if the state is already
  // UAS_REINVITE. A new state that must react to messages needs its own case.
  switch (mState) {
    case UAS_IDLE: OnSip_Idle(msg); break;
    case UAS_WAIT_PROGRESS: OnSip_WaitProgress(msg); break;
    case UAS_REINVITE: OnSip_Reinvite(msg); break;
    case UAS_WAIT_PRACK_REQ: OnSip_WaitPrackReq(msg); break;
    case UAS_WAIT_QOS: OnSip_WaitQos(msg); break;
    case UAS_WAIT_UPDATE_REQ: OnSip_WaitUpdateReq(msg); break;
    case UAS_WAIT_USER_ACCEPT: OnSip_WaitUserAccept(msg); break;
    case UAS_WAIT_ACK: OnSip_WaitAck(msg); break;
    case UAS_WAIT_ACTIVATION_INVITE_REQ: OnSip_WaitActivationInviteReq(msg); break;
    case UAS_WAIT_USER_CONF: OnSip_WaitUserConf(msg); break;
    default: IMS_LOG(1, "%s: Not handled %d", MethodName(msg), mState); break;
  }
  return 0;
}

// An acceptable INVITE is not answered here; the leg only moves to UAS_WAIT_PROGRESS. The refusals
// do send their final response at once.
void CallUasSession::OnSip_Idle(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_Idle", GetStateName(mState).c_str());
  if (mCs->SipToEvent(msg) != EVT_INVITE_REQ) {
    IMS_LOG(2, "%s: ignored", METHOD_NAME);
    return;
  }
  mJournal.push_back("INVITE");
  ImsUserProfile* profile = Profile();
  if (profile && profile->IsOrange()) {
    // The access network is recognised by substring. Any other text, an empty one included, counts
    // as unacceptable coverage and the call is refused with 488.
    const std::string& pani = profile->mCurPani;
    if (pani.find("IEEE-802.11;") != std::string::npos ||
        pani.find("3GPP-E-UTRAN") != std::string::npos) {
      IMS_LOG(2, "%s: initial INVITE in LTE/WIFI coverage is acceptable!", METHOD_NAME);
    } else {
      IMS_LOG(1, "%s: initial INVITE in 3G/2G coverage is not acceptable!", METHOD_NAME);
      FailWith(488);
      return;
    }
  }
  resip::SdpContents* offer = mCs->GetSdpContents(msg);
  if (offer) {
    int result = 0;
    if (!AnswerOffer(offer, &result)) {
      std::string reason;
      // Only this pair of result code and operator gets a reason text; other refused offers get a
      // 488 with none.
      if (result == -2 && Mno() == 3) {
        IMS_LOG(2, "%s: DIZ ", METHOD_NAME);
        reason = "Codec Not Supported";
      }
      FailWith(488, reason);
      return;
    }
    // An offer whose audio direction is 0 still lets the call proceed, but the flag makes
    // OnSip_WaitAck go on to wait for an activating INVITE after the ACK instead of to
    // UAS_ESTABLISHED.
    if (mDialog->GetRemoteSdp() && SdpUtil::GetAudioDirection(mDialog->GetRemoteSdp()) == 0)
      mInactiveOffer = true;
    SetState(UAS_WAIT_PROGRESS);
    return;
  }
  // Reached when no offer was obtained. mNoOfferInInvite must already be set by then, as this
  // handler only reads it; with the flag clear the call is refused.
  if (mNoOfferInInvite) {
    IMS_LOG(2, "%s: Handling INVITE Without SDP Offer", METHOD_NAME);
    SetState(UAS_WAIT_PROGRESS);
    return;
  }
  IMS_LOG(1, "%s: initial INVITE without offer is not acceptable!", METHOD_NAME);
  FailWith(488);
}

void CallUasSession::OnSip_WaitProgress(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitProgress", GetStateName(mState).c_str());
  if (mCs->SipToEvent(msg) == EVT_CANCEL_REQ) {
    mJournal.push_back("CANCEL");
    CancelCall(msg);
    return;
  }
  RefuseUntaken(msg);
}

void CallUasSession::OnSip_WaitUserConf(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitUserConf", GetStateName(mState).c_str());
  if (mCs->SipToEvent(msg) == EVT_CANCEL_REQ) {
    mJournal.push_back("CANCEL");
    CancelCall(msg);
    return;
  }
  RefuseUntaken(msg);
}

// The cases below are ordered and the first that fits decides, so moving one changes which calls
// ask the user. What reaches the end is answered 200 without asking.
void CallUasSession::OnSip_Reinvite(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_Reinvite", GetStateName(mState).c_str());
  if (mCs->SipToEvent(msg) != EVT_INVITE_REQ) {
    IMS_LOG(2, "%s: ignored", METHOD_NAME);
    return;
  }
  mJournal.push_back("re-INVITE");
  ImsUserProfile* profile = Profile();
  const int mno = Mno();
  resip::SdpContents* offer = mCs->GetSdpContents(msg);
  if (!offer && CallSession::CarriesSdp(*msg)) {
    // An offer that cannot be read is refused; the call stays as it was.
    IMS_LOG(1, "%s: offer not readable", METHOD_NAME);
    FailWith(488);
    return;
  }
  if (!offer) {
    // With no offer from the peer, the SDP in the ACK is the answer. OnSip_WaitAck uses this flag
    // to store that SDP as the remote one if none is known yet.
    mNoOfferInInvite = true;
    SendInviteResp(200, "", static_cast<int>(mCs->mCallType), true, nullptr);
    SetState(UAS_WAIT_ACK);
    return;
  }
  mAnswerPending = true;
  // Read before AnswerOffer, so that the resume case further down sees the hold state from before
  // this offer.
  const bool prevRemoteVideoHeld = mDialog->mRemoteVideoHold;
  if (!AnswerOffer(offer)) {
    FailWith(488);
    return;
  }
  resip::SdpContents* local = mDialog->GetLocalSdp();
  // The current type comes from our local SDP and the requested type from the candidate
  // AnswerOffer just made. Without a local SDP the current type is 0.
  const int cur = local ? static_cast<int>(mCs->GetCallTypeFromSdp(local)) : 0;
  mRequestedCallType = static_cast<int>(mCs->GetCallTypeFromSdp(mDialog->GetCandidateSdp()));
  const int req = mRequestedCallType;
  // Going from type 1 to type 9 is not put to the user: it skips the call type change below and is
  // answered with 9 at the end.
  const bool ttyChange = cur == 1 && req == 9;
  // Compares against the session's mCallType, not the type derived from the local SDP.
  const bool rttChange =
      CallSession::IsRttCallType(static_cast<int>(mCs->mCallType)) != CallSession::IsRttCallType(req);
  const bool fake = mDialog->mCallTypeChangedOnFake;
  // A missing local SDP gives -1, which differs from direction 0, so it does not block the call
  // type change check below.
  const int videoDir = local ? static_cast<int>(SdpUtil::GetVideoDirection(local)) : -1;
  const int textDir = local ? static_cast<int>(SdpUtil::GetTextDirection(local)) : -1;
  IMS_LOG(2,
          "%s: curCallType %d, mRequestedCallType %d, isTtyChange %d, isRttChange %d, "
          "localSdpVideoDir %d, hasCallTypeChangedOnFake %d, prevRemoteVideoHeld %d",
          METHOD_NAME, cur, req, ttyChange, rttChange, videoDir, fake, prevRemoteVideoHeld);
  // Sends the 200 and enters the ACK wait in one step, so that no path can do one without the
  // other.
  auto answer = [&](int type) {
    SendInviteResp(200, "", type, false, nullptr);
    SetState(UAS_WAIT_ACK);
  };
  const bool secondCall = mCs->IsSecondCall(static_cast<unsigned int>(-1));
  const bool conference = mCs->mSessionId == 20;
  if (fake) {
    // The current type is kept except for two pairs: current 2 with requested 3 answers 3, and
    // current 4 with requested 3 answers 1.
    int type = cur;
    if (cur == 2 && req == 3) {
      IMS_LOG(2, "%s: Local camera on & Remote camera off case set call type to video RX",
              METHOD_NAME);
      type = 3;
    } else if (cur == 4 && req == 3) {
      IMS_LOG(2, "%s: Local & Remote camera off case set call type to voice", METHOD_NAME);
      type = 1;
    }
    // The flag counts for one re-INVITE only; left set, it would send the next one down this path
    // too.
    mDialog->mCallTypeChangedOnFake = false;
    answer(type);
    return;
  }
  if (prevRemoteVideoHeld && mno == 3) {
    // Our camera decides the answer to a resumed video. A request for 2 is answered with 2 when
    // the camera is on and 4 when off; a request for 3 gives 3 or 1. Other requests keep the
    // current type.
    int type = cur;
    if (req == 3) type = mDialog->mLocalCameraOn ? 3 : 1;
    else if (req == 2) type = mDialog->mLocalCameraOn ? 2 : 4;
    IMS_LOG(2, "%s: Remote request resume video with call type %d, answer call type is %d",
            METHOD_NAME, req, type);
    answer(type);
    return;
  }
  if (videoDir != 0 && cur != req && !ttyChange && !rttChange) {
    // These operators skip the precondition check below: a second call is refused with 486, a
    // conference is answered with type 1, and otherwise the user decides.
    if (mno == 9 || mno == 16 || mno == 17) {
      if (secondCall) {
        IMS_LOG(2, "%s: Reject upgrade request during multicall", METHOD_NAME);
        FailWith(486);
      } else if (conference) {
        answer(1);
      } else {
        SetState(UAS_WAIT_USER_CONF);
      }
      return;
    }
    const PrecondStatus& voice = mDialog->mPrecondTable.mVoice;
    const PrecondStatus& video = mDialog->mPrecondTable.mVideo;
    // A precondition is unmet when a desired direction bit is missing from the current ones, and
    // only strengths 0 and 1 count. With desired 3 and current 1, 1 & 3 is 1, not 3, so it is
    // unmet; with current 3 it is met.
    auto unmet = [](const PrecondStatus& e) {
      return (e.mRemoteDesStrength == 0 || e.mRemoteDesStrength == 1) &&
             (e.mRemoteCurrDir & e.mRemoteDesDir) != e.mRemoteDesDir;
    };
    // Preconditions matter only when both sides use them. This test comes first, so a conference
    // or a second call with unmet preconditions also gets the 183 and waits for the PRACK.
    if (mDialog->mLocalPrecondEnabled && mDialog->mRemotePrecondEnabled &&
        (unmet(voice) || unmet(video))) {
      SendInviteResp(183, "", 0, false, nullptr);
      SetState(UAS_WAIT_PRACK_REQ);
    } else if (conference) {
      answer(1);
    } else if (IsKorean(profile) && secondCall) {
      IMS_LOG(2, "%s: Reject upgrade request during multicall", METHOD_NAME);
      FailWith(603);
    } else {
      SetState(UAS_WAIT_USER_CONF);
    }
    return;
  }
  // The call type block above excludes real-time text changes, so they are decided here. One with
  // text direction 0 falls through and is answered without asking the user.
  if (rttChange && textDir != 0) {
    SetState(UAS_WAIT_USER_CONF);
    return;
  }
  if (IsKorean(profile) && secondCall) {
    IMS_LOG(2, "%s: Reject hold/resume request during multicall", METHOD_NAME);
    FailWith(603);
    return;
  }
  // Refreshed from this re-INVITE just before the 200, so the answer does not rest on what an
  // earlier message announced. Either header is enough.
  if (mno == 49) mDialog->mRemotePrecondEnabled = IsPrecondSupported(msg) || IsPrecondRequired(msg);
  // Apart from the change to 9, the answer keeps the session's present type, not the requested
  // one.
  answer(ttyChange ? 9 : static_cast<int>(mCs->mCallType));
}

void CallUasSession::OnSip_WaitUserAccept(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitUserAccept", GetStateName(mState).c_str());
  ImsUserProfile* profile = Profile();
  switch (mCs->SipToEvent(msg)) {
    case EVT_UPDATE_REQ: {
      resip::SdpContents* offer = mCs->GetSdpContents(msg);
      if (!offer) {
        IMS_LOG(2, "%s: Incoming UPDATE without SDP after 180 Sending - 200OK", METHOD_NAME);
        RespondUpdate(msg, 200);
        return;
      }
      if (mUpdateOfferPending) {
        // Two offers crossed (RFC 3311 5.2): ours stands, the peer retries later.
        IMS_LOG(1, "%s: UPDATE offer while ours is pending", METHOD_NAME);
        RespondUpdate(msg, 491);
        return;
      }
      // Set before AnswerOffer so that the offer is handled with the precondition support this
      // UPDATE announces.
      mDialog->mLocalPrecondEnabled = IsPrecondSupported(msg);
      if (!AnswerOffer(offer)) {
        // Two requests are open: the UPDATE gets its 488, then FailWith refuses the INVITE, which
        // has no final response yet.
        RespondUpdate(msg, 488);
        FailWith(488);
        return;
      }
      if (IsChinese(profile)) mCs->SendUpdateRespPreprocess(mDialog.get());
      SendUpdateResp(msg);
      return;
    }
    case EVT_UPDATE_200: {
      // The peer took the downgrade, so the 200 to the INVITE can go out now, with type 1. The
      // value -1 means no accept is waiting on an UPDATE, which makes a late failure response have
      // no effect.
      mDowngradeAcceptCallType = -1;
      SendInviteResp(200, "", 1, mNoOfferInInvite, nullptr);
      SetState(UAS_WAIT_ACK);
      return;
    }
    case EVT_UPDATE_491: {
      // The retry repeats the accept that sent the UPDATE, with that accept's call type.
      mCs->Start491SessionTimer(mCs->GetSession491TimerInterval(),
                                static_cast<CallType>(mDowngradeAcceptCallType));
      return;
    }
    case EVT_UPDATE_408:
    case EVT_UPDATE_481:
    case EVT_UPDATE_503:
    case EVT_UPDATE_708:
    case EVT_UPDATE_OTHER:
      // The accept's downgrade failed (the stack's own codes included): the 200 it waits for
      // can never follow, so the call ends as an offer this side cannot take does.
      if (mDowngradeAcceptCallType < 0 || msg->header(resip::h_StatusLine).statusCode() < 200)
        return;
      // Reset before the call is ended, so that a further failure response finds no accept
      // pending. A 503 with type 1 pending ends the call; the same 503 with -1 stored is ignored
      // above.
      mDowngradeAcceptCallType = -1;
      IMS_LOG(1, "%s: downgrade UPDATE answered %d: call ended", METHOD_NAME,
              msg->header(resip::h_StatusLine).statusCode());
      FailWith(488);
      return;
    case EVT_CANCEL_REQ:
      mJournal.push_back("CANCEL");
      CancelCall(msg);
      return;
    case EVT_PRACK_REQ:
      // On 0 the PRACK was already answered with 481, and the retransmissions go on because
      // nothing of ours was acknowledged.
      if (AckedReliableCode(msg) == 0) return;
      StopProvisionalRetransmissions();
      SendPrackResp(msg);
      return;
    case EVT_INVITE_REQ: RefuseUntaken(msg); return;
    default: return;
  }
}

// Only the ACK leaves this state. Our 200 is the INVITE's final response, so refusals here concern
// just the request at hand and do not go through FailWith.
void CallUasSession::OnSip_WaitAck(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitAck", GetStateName(mState).c_str());
  ImsUserProfile* profile = Profile();
  const int mno = Mno();
  switch (mCs->SipToEvent(msg)) {
    case EVT_INVITE_REQ:
      // The new request is passed along so that the 491 answers it and not the INVITE whose ACK is
      // awaited.
      SendInviteResp(491, "", 0, false, msg);
      return;
    case EVT_PRACK_REQ:
      if (AckedReliableCode(msg) == 0) return;
      if ((mno == 3 || mno == 34) && mSentResponses.count(180)) {
        mCs->CancelRetransmissionTimer(180, true);
        mSentResponses.erase(180);
      }
      SendPrackResp(msg);
      return;
    case EVT_UPDATE_REQ: {
      IMS_LOG(2, "%s() - UPDATE recvd", "OnSip_WaitAck");
      resip::SdpContents* offer = mCs->GetSdpContents(msg);
      if (offer && !AnswerOffer(offer)) {
        // Our 200 went out already: only the UPDATE is refused, the session stays as agreed.
        RespondUpdate(msg, 488);
        return;
      }
      // An accepted offer always leaves a candidate, so this branch takes only an UPDATE without
      // an offer, when no earlier exchange left a candidate either.
      if ((IsKorean(profile) || IsChinese(profile)) && !mDialog->GetCandidateSdp()) {
        IMS_LOG(2, "%s() candidateSdp is null. just respond 200OK skipping to handle SDP",
                "OnSip_WaitAck");
        RespondUpdate(msg, 200);
      } else {
        SendUpdateResp(msg);
      }
      return;
    }
    case EVT_CANCEL_REQ:
      // Our 200 went out already: the CANCEL has no effect on the INVITE, the ACK is awaited.
      IMS_LOG(2, "%s() - Cancel recvd", "OnSip_WaitAck");
      mJournal.push_back("CANCEL");
      SendCancelResp(msg);
      return;
    case EVT_ACK_REQ: {
      mJournal.push_back("ACK");
      resip::SdpContents* sdp = mCs->GetSdpContents(msg);
      if (sdp) {
        // Done before HandleSdpAnswer, so that the remote SDP is in place when the answer is
        // handled. One already known is kept.
        if (mNoOfferInInvite && !mDialog->GetRemoteSdp()) mDialog->SetRemoteSdp(sdp);
        mCs->HandleSdpAnswer(sdp, mDialog.get());
      }
      // The ACK is what ends the repeating of our 200; until then the timer must keep running, as
      // a lost 200 would otherwise leave the caller without an answer.
      mCs->CancelRetransmissionTimer(200, true);
      mSentResponses.erase(200);
      mDialog->removeQos = false;
      // A call offered as inactive starts no media here. Once an activating INVITE is accepted the
      // flag is cleared, and the ACK of that second 200 passes on to UAS_ESTABLISHED.
      if (mInactiveOffer) {
        SetState(UAS_WAIT_ACTIVATION_INVITE_REQ);
        return;
      }
      if (mno == 9 || mno == 16 || mno == 17 || mno == 33 || mno == 35) {
        IMS_LOG(2, "%s() - move StartAllMediaForUAS here", "OnSip_WaitAck");
        // For these operators media starts on the ACK, before the state changes to
        // UAS_ESTABLISHED.
        mCs->StartAllMediaForUAS(mDialog.get());
      }
      SetState(UAS_ESTABLISHED);
      return;
    }
    default: return;
  }
}

void CallUasSession::OnSip_WaitActivationInviteReq(resip::SipMessage* msg) {
  IMS_LOG(2, "%s() %s", "OnSip_WaitActivationInviteReq", GetStateName(mState).c_str());
  if (mCs->SipToEvent(msg) != EVT_INVITE_REQ) return;
  // Stored before anything is sent, because the responses below name no request of their own, and
  // AckedReliableCode compares a PRACK with the CSeq of mInvite.
  SetInvite(*msg);
  // The call is answered and acknowledged already: a refused activation leaves it as it was
  // (RFC 3261 §14.1), waiting for another activation or the host's end.
  resip::SdpContents* offer = mCs->GetSdpContents(msg);
  if (!offer) {
    IMS_LOG(1, "%s: Activation INVITE without offer is not acceptable!", METHOD_NAME);
    SendInviteResp(488, "", 0, false, nullptr);
    return;
  }
  if (!AnswerOffer(offer)) {
    SendInviteResp(488, "", 0, false, nullptr);
    return;
  }
  // Cleared only after the offer was accepted. A refused activation leaves it set, so the call
  // still counts as inactive and the next INVITE is tried the same way.
  mInactiveOffer = false;
  mAnswerPending = true;
  SendInviteResp(200, "", 0, false, nullptr);
  SetState(UAS_WAIT_ACK);
}

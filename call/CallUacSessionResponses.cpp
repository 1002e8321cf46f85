// The outgoing leg's handling of the messages of its dialog: the checks and final responses
// that hold in every state, the per-state handlers, the answered INVITE, the IMS error bodies,
// and the bearer events.
#include <list>
#include <vector>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/ElapsedRealTime.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

namespace {

// Copies by explicit length, so the result does not depend on a terminating zero in the stack's
// buffer.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

constexpr int32_t kStrengthMandatory = 0;

// A null profile counts as no match, so callers can test the operator without checking the pointer
// first.
bool IsChina(ImsUserProfile* p) { return p && p->IsChinaOperator(); }
bool IsKorea(ImsUserProfile* p) { return p && p->IsKoreaOperator(); }

// A missing header and an empty value both give "", so comparing the result with a literal is
// simply false when the header is absent.
std::string FirstHeaderValue(const resip::SipMessage& msg, const char* name) {
  resip::ExtensionHeader header(name);
  if (!msg.exists(header) || msg.header(header).empty()) return "";
  return Text(msg.header(header).front().value());
}

// The entry wants resources that are neither reserved nor covered by its current status.
bool EntryWaits(const PrecondStatus& e, bool qosReady) {
  // Directions are bit masks, and the entry is covered once its current bits include the desired
  // ones. With desired 3 and current 1, 1 & 3 gives 1, which is not 3, so the entry waits; with
  // current 3 it does not. A desired mask of 0 never waits, nor does a strength other than
  // mandatory.
  return e.mLocalDesStrength == kStrengthMandatory && !qosReady &&
         (e.mLocalCurrDir & e.mLocalDesDir) != e.mLocalDesDir;
}

// The calling side of a dialog uses the Record-Route entries in reverse, so a response listing A,
// B gives B, A. An empty list means the message had none, and callers then keep the routes they
// already hold.
std::list<std::string> RoutesAsText(const resip::SipMessage& msg) {
  std::list<std::string> out;
  if (!msg.exists(resip::h_RecordRoutes)) return out;
  const auto& routes = msg.header(resip::h_RecordRoutes);
  std::vector<resip::NameAddr> entries(routes.begin(), routes.end());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) out.push_back(Text(resip::Data::from(*it)));
  return out;
}

}  // namespace

// True as well when voice needs no reservation at all: its strength is not mandatory, or its
// current direction already covers the desired one.
bool CallUacSession::VoiceQosMet() const {
  return !EntryWaits(mDialog->mPrecondTable.mVoice, mDialog->mVoiceLocalPrecondMet);
}

// Works in two stages. INVITE responses first pass the checks that hold in every state, which may
// drop them, change mState or end the leg at once; whatever is left goes to the handler of the
// state as it then stands. Ignored messages also give 0, and only a null message gives -1.
int CallUacSession::OnSip(resip::SipMessage* msg) {
  if (!msg) return -1;
  IMS_LOG(2, "%s() %s mReInvite: %d", "OnSip", GetStateName(mState).c_str(), mDialog->mReInvite);
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  std::unique_ptr<resip::SipMessage> keptReliable;
  if (msg->isRequest()) {
    // The remote CSeq only moves forward, so a repeated or late request cannot lower it.
    if (msg->exists(resip::h_CSeq) && msg->header(resip::h_CSeq).sequence() > mDialog->GetRemoteCSeq())
      mDialog->SetRemoteCSeq(msg->header(resip::h_CSeq).sequence());
  } else if (msg->exists(resip::h_CSeq) && msg->header(resip::h_CSeq).method() == resip::INVITE) {
    resip::SipMessage* invite = Invite();
    const uint32_t respCSeq = msg->header(resip::h_CSeq).sequence();
    // A response to another INVITE transaction must not move this leg: with the stored INVITE at
    // CSeq 2, a late response to CSeq 1 stops here. Without a stored INVITE this test and the
    // Call-ID test are skipped.
    if (invite && invite->exists(resip::h_CSeq) &&
        respCSeq != invite->header(resip::h_CSeq).sequence()) {
      IMS_LOG(2, "%s() ignore curr INVITE req CSeq %d, received INVITE resp CSeq %d", "OnSip",
              static_cast<int>(invite->header(resip::h_CSeq).sequence()), static_cast<int>(respCSeq));
      return 0;
    }
    if (invite && invite->exists(resip::h_CallId) && msg->exists(resip::h_CallId) &&
        !(invite->header(resip::h_CallId) == msg->header(resip::h_CallId))) {
      IMS_LOG(2, "%s() ignore curr INVITE req CallId %s, received INVITE resp CallId %s", "OnSip",
              Text(invite->header(resip::h_CallId).value()).c_str(),
              Text(msg->header(resip::h_CallId).value()).c_str());
      return 0;
    }
    // The copy is taken now but becomes mLastRelProvResp only after the handler has run.
    // OnSip_WaitPrackResp compares the new response with the previous one, and storing it here
    // would make each response look like a repeat of itself.
    if (IsPrackRequired(msg)) {
      IMS_LOG(2, "%s: Receive ProvisionalResponse!", "OnSip");
      keptReliable = std::make_unique<resip::SipMessage>(*msg);
    }
    const int code = msg->header(resip::h_StatusLine).statusCode();
    const std::string reason = Text(msg->header(resip::h_StatusLine).reason());
    // A response in this range without Alert-Info clears the text an earlier one left behind.
    if (code >= 180 && code <= 183 && mCs) {
      mCs->mAlertInfoText = msg->exists(resip::h_AlertInfos) && !msg->header(resip::h_AlertInfos).empty()
                                ? Text(msg->header(resip::h_AlertInfos).front().uri())
                                : "";
    }
    if (code == 180 || code == 183) {
      // The result is not used here; the ringing decision below reads mEarlyMedia instead.
      IsEarlyMedia(msg);
      if (mno == 15 && msg->exists(resip::ExtensionHeader("Session-ID"))) SetRemoteSessionId(msg);
    }
    bool toHandler = false;
    bool failure = false;
    // A 180 counts as ringing when there is no early media, or, for two networks, when it has no
    // body even though early media is on. Any other INVITE response resets mRingingNotified, so a
    // 183 after a 180 clears it.
    if (code == 180 && !mEarlyMedia) {
      mRingingNotified = true;
      toHandler = true;
    } else if (code == 180 && (mno == 11 || mno == 14) && !msg->getContents()) {
      mRingingNotified = true;
      toHandler = true;
    } else {
      mRingingNotified = false;
    }
    // Here a 491 is handled as a plain final failure instead of a race condition. Only the
    // treatment changes: mFinalCode still receives 491.
    const bool forcedFailure = code == 491 && (IsChina(profile) || mno == 148);
    if (!toHandler) {
      if (code == 181) {
        // The state changes before the dispatch below, so a 181 that reaches an idle leg is
        // handled by OnSip_Processing, not OnSip_Idle. For Korean operators the state stays, and
        // OnSip_Idle then ignores the 181.
        if (!IsKorea(profile)) SetState(UAC_FORWARDED);
        toHandler = true;
      } else if (forcedFailure) {
        IMS_LOG(2, "force to change 491 to 480 only in case of china and ZAIN_KW");
        failure = true;
      } else if (code >= 300 && code <= 399) {
        // The body is read before the state changes, so mErrContents and the service URN are in
        // place once the leg shows UAC_ALL_FAILED.
        if (code == 380) ProcessErrResp(msg, 380);
        mFinalCode = code;
        mFinalReason = reason;
        SetState(UAC_ALL_FAILED);
        return 0;
      } else if (code == 491) {
        mFinalCode = code;
        mFinalReason = reason;
        // This state has no handler, so the dispatch below only logs the message; the leg stays
        // here with its code and reason.
        SetState(CALL_UAC_RACE_CONDITION);
        toHandler = true;
      } else if (code < 400) {
        toHandler = true;
      } else {
        if (code == 504) ProcessErrResp(msg, 504);
        if (code == 503 && msg->exists(resip::h_RetryAfter) && profile) {
          // Stored as a point in time rather than a duration. Retry-After is in seconds: with a
          // clock at 50000 and a value of 30 the result is 80000. Widening before the
          // multiplication keeps large values from wrapping at 32 bits.
          profile->mRetryAfterUntil =
              static_cast<uint64_t>(ElapsedRealTime()) +
              static_cast<uint64_t>(msg->header(resip::h_RetryAfter).value()) * 1000ULL;
        }
        failure = true;
      }
    }
    if (failure) {
      // In this state an earlier 200 has already been acknowledged, so the dialog is up and a
      // failed second INVITE does not end it by itself. The test has to come before SetState
      // overwrites the state.
      if (mno == 34 && mState == UAS_WAIT_ACTIVATION_INVITE_RESP) {
        IMS_LOG(2, "%s: Sending BYE and making state as failed", "OnSip");
        SendBye(nullptr);
      }
      mFinalCode = code;
      mFinalReason = reason;
      SetState(UAC_ALL_FAILED);
      return 0;
    }
  }
  // Reads mState after the checks above, which may have changed it. States without a handler, such
  // as UAC_ESTABLISHED, only log the message.
  switch (mState) {
    case UAC_IDLE: OnSip_Idle(msg); break;
    case UAC_PROCESSING:
    case UAC_EARLYMEDIA:
    case UAC_FORWARDED: OnSip_Processing(msg); break;
    case UAC_WAIT_PRACK_RESP: OnSip_WaitPrackResp(msg); break;
    case UAC_WAIT_QOS: OnSip_WaitQOS(msg); break;
    case UAC_WAIT_UPDATE_RESP: OnSip_WaitUpdateResp(msg); break;
    case UAS_WAIT_ACTIVATION_INVITE_RESP: OnSip_WaitActivationInviteResp(msg); break;
    case UAC_SUBSCRIBE_RESP: OnSip_WaitSubscribeResp(msg); break;
    case CALL_UAC_WAIT_BYE_RESP: OnSip_WaitByeResp(msg); break;
    case CALL_UAC_WAIT_CANCEL_RESP: OnSip_WaitCancelResp(msg); break;
    default: IMS_LOG(2, "%s Ignore mState %d", "OnSip", static_cast<int>(mState)); break;
  }
  // Runs after the handler on purpose, see the copy above. The failure paths return earlier and
  // leave the previous response in place.
  if (keptReliable) mLastRelProvResp = std::move(keptReliable);
  return 0;
}

// Applies the SDP of a provisional response and then decides which bearers the leg must wait for.
// Callers have already checked that the message carries SDP. The idle flag marks the leg's first
// response, for which two networks have rules of their own.
void CallUacSession::SdpStep(resip::SipMessage* msg, bool idle) {
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  mDialog->mRemotePrecondEnabled = IsPrecondRequired(msg);
  mCs->HandleSdpAnswer(mCs->GetSdpContents(msg), mDialog);
  if (mDialog->GetLocalSdp())
    mCs->SetCallType(mCs->GetCallTypeFromSdp(mDialog->GetLocalSdp()), true, false);
  if (!mDialog->IsLocalPrecondMet()) {
    // This network starts no timer here and only follows the voice timer, whose id is -1 when it
    // is not running. On a first response a stopped timer leaves the flag as it was; on a later
    // one it clears the flag.
    if (mno == 2) {
      const bool running = mCs->mDbrTimerId[0] != -1;
      if (idle) {
        if (running) mWaitingVoiceQos = true;
      } else if (!running) {
        mCs->CancelDbrTimer(IMS_CALL_TYPE_VOICE);
        mWaitingVoiceQos = false;
      } else {
        mWaitingVoiceQos = true;
      }
    } else if (static_cast<int>(mCs->GetCallType()) < 9 &&
               !(idle && mno == 9 && msg->isResponse() &&
                 msg->header(resip::h_StatusLine).statusCode() == 180)) {
      const int waitMs = profile ? profile->mDbrTimer : 0;
      // Voice and video wait separately, each with its own timer and flag. OnLocalPrecondMet ends
      // a wait when the bearer comes up, onDbrTimeout when it does not.
      if (EntryWaits(mDialog->mPrecondTable.mVoice, mDialog->mVoiceLocalPrecondMet)) {
        mCs->StartDbrTimer(waitMs, IMS_CALL_TYPE_VOICE);
        mWaitingVoiceQos = true;
      }
      // Reads the call type that was just set from the local SDP, so a call that is not of the
      // video type waits for voice at most.
      if (static_cast<int>(mCs->GetCallType()) == IMS_CALL_TYPE_VIDEO &&
          EntryWaits(mDialog->mPrecondTable.mVideo, mDialog->mVideoLocalPrecondMet)) {
        mCs->StartDbrTimer(waitMs, IMS_CALL_TYPE_VIDEO);
        mWaitingVideoQos = true;
      }
    }
  }
  IMS_LOG(2, "%s(): mWaitingVoiceQos = %d", "SdpStep", mWaitingVoiceQos);
  IMS_LOG(2, "%s(): mWaitingVideoQos = %d", "SdpStep", mWaitingVideoQos);
}

void CallUacSession::UpdateOrWaitQos() {
  if (mDialog->IsLocalPrecondMet()) {
    // When the UPDATE cannot be sent the state stays as it was, because no response would ever end
    // UAC_WAIT_UPDATE_RESP.
    if (SendUpdate(false) == 0) SetState(UAC_WAIT_UPDATE_RESP);
  } else {
    SetState(UAC_WAIT_QOS);
  }
}

void CallUacSession::StateByEarlyMedia() { SetState(mEarlyMedia ? UAC_EARLYMEDIA : UAC_PROCESSING); }

// Callers must have checked IsPrackRequired, since RSeq is read here without a test. The state is
// left to them as well: OnSip_Processing moves on to wait for the PRACK's response, while
// OnSip_WaitPrackResp is already waiting.
void CallUacSession::PrackReliable(resip::SipMessage* msg, bool routeSet) {
  mLastRseq = msg->header(resip::h_RSeq).value();
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (routeSet && msg->header(resip::h_StatusLine).statusCode() != 181 &&
      profile && (profile->mIsGcfMode || profile->IsChinaOperator()))
    UpdateRouteSet(msg);
  SendPrack(msg);
}

void CallUacSession::OnSip_Idle(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_Idle", GetStateName(mState).c_str());
  if (!mCs) return;
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  const SIP_EVENT event = mCs->SipToEvent(msg);
  if (event == EVT_INVITE_200) {
    // The stack parses headers when they are first read and throws on malformed ones. The catch
    // keeps a bad Reason header from stopping the ACK below.
    try {
      if (msg->exists(resip::h_Reasons))
        for (const resip::Token& reason : msg->header(resip::h_Reasons))
          if (Text(reason.value()).find("conference") != std::string::npos ||
              (reason.exists(resip::p_text) &&
               Text(reason.param(resip::p_text)).find("conference") != std::string::npos))
            mCs->setConfSubscribeNeeded(true);
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: Reason not readable", "OnSip_Idle");
    }
    // The ACK is due for every 2xx, usable answer or not, and stops the peer from repeating it. It
    // also has to precede the BYE that EndWithoutAnswer may send.
    SendAck(true);
    // For these operators a re-INVITE keeps the routes saved earlier. In the other cases a 200
    // without Record-Route leaves them untouched too.
    if (mDialog->mReInvite && IsKorea(profile)) {
      IMS_LOG(2, "%s() - Do NOT save Routes for Re-Invite", "OnSip_Idle");
    } else {
      std::list<std::string> routes = RoutesAsText(*msg);
      if (!routes.empty()) {
        IMS_LOG(2, "%s() - save Routes for Re-Invite", "OnSip_Idle");
        mCs->mKeptHeaders = routes;
      }
    }
    if (mno == 4) {
      const bool vcc = FirstHeaderValue(*msg, "P-SKT-CC-Info") == "v_cc";
      if (vcc) IMS_LOG(2, "%s: SKT - support video conference call", "OnSip_Idle");
      // This path also clears the indication when the header is missing or differs;
      // ProcessInvite200 only ever sets it.
      mCs->mVideoConfIndication = vcc ? "1" : "";
    }
    if (IsKorea(profile) && msg->exists(resip::h_Organization) &&
        msg->header(resip::h_Organization).value() == "DTMF-enabled")
      mCs->mIgnoreRtpTimeout = true;
    // There are three cases: an answer in the 200 is applied, a missing one is fine if an earlier
    // message already brought remote SDP, and with neither the call ends.
    resip::SdpContents* sdp = mCs->GetSdpContents(msg);
    if (sdp) {
      mCs->HandleSdpAnswer(sdp, mDialog);
    } else if (!mDialog->GetRemoteSdp()) {
      EndWithoutAnswer();
      return;
    }
    // Without a readable answer the one in force stays, as for an answer that cannot be
    // used: the re-INVITE's transaction is over and must not leave its leg waiting.
    if (mNeedActivation && SendActivationInvite() == 0) {
      // A second INVITE is now out, and its 200 establishes the leg in
      // OnSip_WaitActivationInviteResp. If it could not be sent there is nothing to wait for, so
      // the leg counts as established at once.
      SetState(UAS_WAIT_ACTIVATION_INVITE_RESP);
    } else {
      SetState(UAC_ESTABLISHED);
    }
    // Runs for both outcomes above, whereas ProcessInvite200 leaves this to the second INVITE's
    // 200 when one is pending.
    mCs->HandleSessionExpireResponse(msg, mDialog);
    return;
  }
  if (event != EVT_INVITE_180 && event != EVT_INVITE_182 && event != EVT_INVITE_183) return;
  // The SDP goes in before the choice of state, so the dialog flags it sets are in place when
  // IsUpdateReqired is asked below.
  if (mCs->GetSdpContents(msg)) SdpStep(msg, true);
  // On a conference leg of these operators, a provisional response with a readable Q.850 cause
  // goes no further: it gets no PRACK and leads to no UPDATE. Cause 21 with early media cancels
  // the INVITE; any other cause, or 21 without early media, leaves the leg idle. If several
  // entries carry a cause, the last one counts.
  if (IsChina(profile) && mCs->isConferenceSession()) {
    int cause = -1;
    try {
      if (msg->exists(resip::h_Reasons))
        for (const resip::Token& reason : msg->header(resip::h_Reasons))
          if (reason.value() == "Q.850" && reason.exists(resip::p_cause))
            cause = static_cast<int>(reason.param(resip::p_cause));
    } catch (const std::exception&) {
      // A header that breaks off halfway counts as having no cause, even if an earlier entry was
      // readable.
      cause = -1;
    }
    if (cause >= 0) {
      IMS_LOG(2, "%s: : q850cause(%d)", "OnSip_Idle", cause);
      if (cause == 21 && mEarlyMedia) {
        IMS_LOG(2, "%s: : early media come with Q.850 cause=21. Cancel conf session here.",
                "OnSip_Idle");
        SendCancel(Invite());
        SetState(CALL_UAC_WAIT_CANCEL_RESP);
      }
      return;
    }
  }
  // PRACK comes before any UPDATE. If an UPDATE is needed too, OnPrackAnswered sends it once the
  // PRACK has been accepted.
  if (IsPrackRequired(msg)) {
    mLastRseq = msg->header(resip::h_RSeq).value();
    SendPrack(msg);
    SetState(UAC_WAIT_PRACK_RESP);
  } else if (mDialog->IsUpdateReqired()) {
    UpdateOrWaitQos();
  } else {
    StateByEarlyMedia();
  }
}

void CallUacSession::OnSip_Processing(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_Processing", GetStateName(mState).c_str());
  if (!mCs) return;
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  const SIP_EVENT event = mCs->SipToEvent(msg);
  switch (event) {
    case EVT_INVITE_180:
    case EVT_INVITE_181:
    case EVT_INVITE_182:
    case EVT_INVITE_183: {
      // Has to come before PrackReliable, which overwrites mLastRseq with the number of this
      // response.
      if (!IsProvRespInOrder(msg)) {
        IMS_LOG(1, "%s(): ignoring out-of-order provisional response", "OnSip_Processing");
        return;
      }
      // OnSip has done this for 180 and 183 only; here 181 and 182 are covered as well.
      IsEarlyMedia(msg);
      const bool withSdp = mCs->GetSdpContents(msg) != nullptr;
      if (IsPrackRequired(msg)) {
        PrackReliable(msg, true);
        SetState(UAC_WAIT_PRACK_RESP);
      } else if (mDialog->IsUpdateReqired()) {
        // During a video CRBT the UPDATE goes out only if both the local side and the early media
        // support preconditions. Otherwise nothing is sent and the state stays, though SDP in the
        // response is still applied below.
        if (mCs->mIsDuringVideoCrbt <= 0 ||
            (mDialog->mLocalPrecondEnabled && mDialog->mEarlyMediaPrecondSupported)) {
          UpdateOrWaitQos();
        } else {
          IMS_LOG(2, "%s(): DO NOT SEND UPDDATE due to unsatisfied condition during video crbt",
                  "OnSip_Processing");
        }
      } else if (!mEarlyMedia) {
        SetState(UAC_PROCESSING);
      } else if (mno != 11) {
        SetState(UAC_EARLYMEDIA);
      } else if (withSdp) {
        SetState(UAC_EARLYMEDIA);
      } else {
        // For this network early media holds only while the response itself carries SDP. Without
        // it the early media is dropped, and a 180 counts as ringing after all, which OnSip had
        // ruled out because mEarlyMedia was still set.
        mEarlyMedia = false;
        mEarlyMediaDir = -1;
        if (event == EVT_INVITE_180) mRingingNotified = true;
        SetState(UAC_PROCESSING);
        return;
      }
      // Comes last here, unlike in OnSip_Idle, so the state above was chosen from what the dialog
      // held before this SDP.
      if (withSdp) SdpStep(msg, false);
      return;
    }
    case EVT_INVITE_200: ProcessInvite200(msg); return;
    case EVT_PRACK_200: OnPrackAnswered(false); return;
    case EVT_UPDATE_REQ: OnPeerUpdate(msg, false, true); return;
    case EVT_UPDATE_200: OnUpdateAnswered(msg); return;
    default: return;
  }
}

// Picks the step after an accepted PRACK: wait for bearers, send the UPDATE, or carry on with
// early media or processing. With guardDuplicate the leg sends the UPDATE once and notes it in
// mUpdateSent, so the answers to several PRACKs do not each trigger one. Without it the flag is
// neither read nor set.
void CallUacSession::OnPrackAnswered(bool guardDuplicate) {
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  if (mDialog->IsUpdateReqired()) {
    // A result of 1 from the bearer check lets the UPDATE go out although the local preconditions
    // are not marked as met.
    if (!mDialog->IsLocalPrecondMet() && mCs->CheckPreviousDedicatedBearer(mDialog) != 1) {
      SetState(UAC_WAIT_QOS);
    } else if (!guardDuplicate) {
      if (SendUpdate(false) == 0) SetState(UAC_WAIT_UPDATE_RESP);
    } else if (!mUpdateSent) {
      if (SendUpdate(false) == 0) {
        SetState(UAC_WAIT_UPDATE_RESP);
        mUpdateSent = true;
      }
    } else {
      // The UPDATE is already out, so this PRACK answer only returns the leg to its early media or
      // processing state.
      StateByEarlyMedia();
      IMS_LOG(2, "%s: %s: Ignore duplication update sip", "OnSip_WaitPrackResp",
              GetStateName(mState).c_str());
    }
    return;
  }
  // This network gets an UPDATE although none is required, provided remote SDP is known and an
  // activation is still due.
  if (guardDuplicate && mno == 116 && mDialog->GetRemoteSdp() && mNeedActivation) {
    if (SendUpdate(false) == 0) {
      SetState(UAC_WAIT_UPDATE_RESP);
      mUpdateSent = true;
    }
    return;
  }
  StateByEarlyMedia();
}

// Takes over what the peer's UPDATE says about preconditions and early media, then answers it. The
// two flags add a network to the list below, because the states that call this differ in which
// networks they include. For networks not listed, mRemotePrecondEnabled keeps its earlier value.
void CallUacSession::OnPeerUpdate(resip::SipMessage* msg, bool withMno66, bool withMno76) {
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  if (mno == 1 || (withMno76 && mno == 76) || (withMno66 && mno == 66) || IsChina(profile)) {
    const bool required = IsPrecondRequired(msg);
    IMS_LOG(2, "%s: SetRemotePrecondEnabled()=%d", "OnPeerUpdate", required);
    mDialog->mRemotePrecondEnabled = required;
  }
  if (IsEarlyMedia(msg)) {
    IMS_LOG(2, "%s: GetEarlyMediaDir()=%d", "OnPeerUpdate", mEarlyMediaDir);
    // This also leaves a wait for a PRACK or UPDATE response; that response is then handled by
    // OnSip_Processing, which accepts both. Without early media the state does not change.
    SetState(UAC_EARLYMEDIA);
    if (IsChina(profile)) {
      bool supported = false;
      try {
        if (msg->exists(resip::h_Supporteds))
          for (const resip::Token& t : msg->header(resip::h_Supporteds))
            supported = supported || t.value() == "precondition";
        if (msg->exists(resip::h_Requires))
          for (const resip::Token& t : msg->header(resip::h_Requires))
            supported = supported || t.value() == "precondition";
      } catch (const std::exception&) {
        // An unreadable header counts as no support, even if "precondition" was found before the
        // error.
        supported = false;
      }
      mDialog->mEarlyMediaPrecondSupported = supported;
      IMS_LOG(2, "%s: EearlyMediaPrecondSupported = %d in UPDATE", "OnPeerUpdate", supported);
    }
  } else {
    mRingingNotified = true;
  }
  SendUpdateResp(msg);
}

void CallUacSession::OnUpdateAnswered(resip::SipMessage* msg) {
  // A 200 without SDP keeps the remote SDP in force.
  if (resip::SdpContents* sdp = mCs->GetSdpContents(msg)) mDialog->SetRemoteSdp(sdp);
  try {
    if (msg->exists(resip::h_SessionExpires))
      mDialog->mSessionExpires = msg->header(resip::h_SessionExpires).value();
  } catch (const std::exception&) {
    // The error is only logged: the old mSessionExpires stays and the leg still leaves its wait
    // below.
    IMS_LOG(1, "%s: Session-Expires not readable", "OnUpdateAnswered");
  }
  StateByEarlyMedia();
}

void CallUacSession::OnSip_WaitPrackResp(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitPrackResp", GetStateName(mState).c_str());
  if (!mCs) return;
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  switch (mCs->SipToEvent(msg)) {
    case EVT_INVITE_183: {
      // An unreliable 183 needs no PRACK and is dropped while one is pending.
      if (!IsPrackRequired(msg)) return;
      if (mLastRelProvResp) {
        IMS_LOG(2, "%s: Check Provisional Response", "OnSip_WaitPrackResp");
        const resip::SipMessage& kept = *mLastRelProvResp;
        // A repeat has the same RSeq, CSeq, Call-ID and To tag; two missing tags count as equal.
        // After a 183 with RSeq 1, the same 183 again is ignored, while one with RSeq 2 gets its
        // own PRACK.
        const bool same =
            kept.exists(resip::h_RSeq) && kept.header(resip::h_RSeq).value() == msg->header(resip::h_RSeq).value() &&
            kept.header(resip::h_CSeq).sequence() == msg->header(resip::h_CSeq).sequence() &&
            kept.header(resip::h_CallId) == msg->header(resip::h_CallId) &&
            kept.header(resip::h_To).exists(resip::p_tag) == msg->header(resip::h_To).exists(resip::p_tag) &&
            (!kept.header(resip::h_To).exists(resip::p_tag) ||
             kept.header(resip::h_To).param(resip::p_tag) == msg->header(resip::h_To).param(resip::p_tag));
        if (same) {
          IMS_LOG(2, "%s: Same Provisional Response ignore that", "OnSip_WaitPrackResp");
          return;
        }
      }
      IMS_LOG(2, "%s: %s: receive 183 again with 100rel from Network", "OnSip_WaitPrackResp",
              GetStateName(mState).c_str());
      // The state stays, as the leg is now waiting for the response to this newer PRACK.
      PrackReliable(msg, true);
      return;
    }
    case EVT_INVITE_200: ProcessInvite200(msg); return;
    case EVT_PRACK_200: OnPrackAnswered(true); return;
    case EVT_PRACK_708:
      SendCancel(Invite());
      SetState(CALL_UAC_WAIT_CANCEL_RESP);
      return;
    case EVT_PRACK_OTHER:
      // Networks differ on a refused PRACK: one ignores it and keeps waiting, one goes on to wait
      // for its bearers, and for the rest the leg fails.
      if (mno == 34) return;
      SetState(mno == 35 ? UAC_WAIT_QOS : UAC_FAILED);
      return;
    case EVT_UPDATE_REQ: OnPeerUpdate(msg, false, false); return;
    case EVT_CANCEL_200: SetState(UAC_ALL_FAILED); return;
    default: return;
  }
}

void CallUacSession::OnSip_WaitQOS(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitQOS", GetStateName(mState).c_str());
  if (!mCs) return;
  // Only a reliable 183 without SDP is handled while waiting for bearers. Its PRACK takes the leg
  // out of this state, and OnPrackAnswered brings it back if the bearers are still missing. The
  // usual way out is OnLocalPrecondMet.
  if (mCs->SipToEvent(msg) == EVT_INVITE_183 && !mCs->GetSdpContents(msg) && IsPrackRequired(msg)) {
    mLastRseq = msg->header(resip::h_RSeq).value();
    SendPrack(msg);
    SetState(UAC_WAIT_PRACK_RESP);
  }
}

void CallUacSession::OnSip_WaitUpdateResp(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitUpdateResp", GetStateName(mState).c_str());
  if (!mCs) return;
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  switch (mCs->SipToEvent(msg)) {
    case EVT_INVITE_183:
      // The PRACK goes out without a change of state because the UPDATE's response is still due.
      if (!mCs->GetSdpContents(msg) && IsPrackRequired(msg)) {
        mLastRseq = msg->header(resip::h_RSeq).value();
        SendPrack(msg);
      }
      return;
    case EVT_INVITE_200: ProcessInvite200(msg); return;
    case EVT_UPDATE_REQ: OnPeerUpdate(msg, true, false); return;
    case EVT_UPDATE_200: OnUpdateAnswered(msg); return;
    case EVT_UPDATE_408:
    case EVT_UPDATE_481:
      // In SIP a 408 or 481 to a request inside a dialog means the dialog is lost, so the leg is
      // ended rather than retried.
      SendBye(nullptr);
      SetState(CALL_UAC_WAIT_BYE_RESP);
      return;
    case EVT_UPDATE_491:
      // Both sides sent an offer at once. The state stays while the session's timer runs.
      mCs->Start491SessionTimer(mCs->GetSession491TimerInterval(), mCs->GetCallType());
      return;
    case EVT_UPDATE_503:
      if (mno == 34) {
        SendCancel(Invite());
        SetState(CALL_UAC_WAIT_CANCEL_RESP);
      }
      return;
    case EVT_UPDATE_708:
      // CANCEL ends the whole INVITE with every dialog it opened, so it is used only if this is
      // the session's sole leg. With others present, a BYE ends just this dialog.
      if (mCs->mUacList.size() == 1 && mCs->mUacList.front() == this) {
        SendCancel(Invite());
        SetState(CALL_UAC_WAIT_CANCEL_RESP);
      } else {
        SendBye(nullptr);
        SetState(CALL_UAC_WAIT_BYE_RESP);
      }
      return;
    case EVT_UPDATE_OTHER: {
      const int code = msg->header(resip::h_StatusLine).statusCode();
      // Kept for the session even where a CANCEL follows; a later failure response to the INVITE
      // replaces it in OnSip.
      mFinalCode = code;
      if (code == 504 || mno == 34) {
        SendCancel(Invite());
        SetState(CALL_UAC_WAIT_CANCEL_RESP);
      } else {
        SetState(UAC_FAILED);
      }
      return;
    }
    case EVT_CANCEL_200: SetState(UAC_ALL_FAILED); return;
    default: return;
  }
}

void CallUacSession::OnSip_WaitActivationInviteResp(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitActivationInviteResp", GetStateName(mState).c_str());
  if (!mCs) return;
  const SIP_EVENT event = mCs->SipToEvent(msg);
  if (event == EVT_INVITE_200) {
    // A 200 without SDP is accepted here, as the earlier exchange has already supplied the remote
    // SDP.
    if (resip::SdpContents* sdp = mCs->GetSdpContents(msg)) mDialog->SetRemoteSdp(sdp);
    SendAck(true);
    SetState(UAC_ESTABLISHED);
    mCs->HandleSessionExpireResponse(msg, mDialog);
  } else if (event == EVT_INVITE_OTHER) {
    mFinalCode = msg->header(resip::h_StatusLine).statusCode();
    SetState(UAC_ALL_FAILED);
  }
}

void CallUacSession::OnSip_WaitSubscribeResp(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitSubscribeResp", GetStateName(mState).c_str());
  if (!mCs) return;
  const SIP_EVENT event = mCs->SipToEvent(msg);
  // A refused subscription does not harm the call: 403 returns the leg to established just as 200
  // does.
  if (event == EVT_SUBSCRIBE_403 || event == EVT_SUBSCRIBE_200) SetState(UAC_ESTABLISHED);
  else IMS_LOG(2, "%s: ignore event %d", "OnSip_WaitSubscribeResp", static_cast<int>(event));
}

void CallUacSession::OnSip_WaitByeResp(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitByeResp", GetStateName(mState).c_str());
  if (!mCs) return;
  const SIP_EVENT event = mCs->SipToEvent(msg);
  if (event == EVT_BYE_RESP) SetState(UAC_FINISHED);
  else IMS_LOG(2, "%s: ignore event %d", "OnSip_WaitByeResp", static_cast<int>(event));
}

void CallUacSession::OnSip_WaitCancelResp(resip::SipMessage* msg) {
  IMS_LOG(2, "%s: %s", "OnSip_WaitCancelResp", GetStateName(mState).c_str());
  if (!mCs) return;
  const SIP_EVENT event = mCs->SipToEvent(msg);
  // The leg can also end before this: a failure response to the cancelled INVITE sets
  // UAC_ALL_FAILED in OnSip without reaching this handler.
  if (event == EVT_CANCEL_200) SetState(UAC_ALL_FAILED);
  else IMS_LOG(2, "%s: ignore event %d", "OnSip_WaitCancelResp", static_cast<int>(event));
}

// Callers must have sent the ACK already and must return right after this, so that the leg does
// not go on to be marked established.
void CallUacSession::EndWithoutAnswer() {
  // The 2xx is the last place an answer to our offer can come from: a call without one has
  // no media, so it ends.
  IMS_LOG(1, "%s: 200 OK without an answer to the offer: BYE", "ProcessInvite200");
  SendBye(nullptr);
  // No response code caused this end, so any code left from earlier is cleared and mNoAnswer tells
  // the session the reason.
  mFinalCode = 0;
  mFinalReason.clear();
  mNoAnswer = true;
  SetState(UAC_ALL_FAILED);
}

// Handles the 200 of a leg that has already seen a provisional response; OnSip_Idle has its own
// path for a 200 that comes first. The session must not be null, which the calling handlers check.
void CallUacSession::ProcessInvite200(resip::SipMessage* resp) {
  ImsUserProfile* profile = mCs->GetUserProfile();
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  SendAck(true);
  std::list<std::string> routes = RoutesAsText(*resp);
  if (!routes.empty()) {
    IMS_LOG(2, "%s() - save Routes for Re-Invite", "ProcessInvite200");
    mCs->mKeptHeaders = routes;
  }
  // SDP from an earlier provisional response or UPDATE is enough; the call ends only when neither
  // this 200 nor an earlier message brought any.
  if (resip::SdpContents* sdp = mCs->GetSdpContents(resp)) {
    mCs->HandleSdpAnswer(sdp, mDialog);
  } else if (!mDialog->GetRemoteSdp()) {
    EndWithoutAnswer();
    return;
  }
  resip::ExtensionHeader sessionId("Session-ID");
  if (resp->exists(sessionId) && !resp->header(sessionId).empty()) {
    if (mno == 15) {
      SetRemoteSessionId(resp);
    } else {
      const resip::Data& value = resp->header(sessionId).front().value();
      // Outside the one network handled above, the received value becomes the dialog's local
      // session id.
      mDialog->SetLocalSessionId(value);
      IMS_LOG(2, "%s() Session-id header : %s", "ProcessInvite200", Text(value).c_str());
    }
  }
  if (mno == 4 && FirstHeaderValue(*resp, "P-SKT-CC-Info") == "v_cc") {
    IMS_LOG(2, "%s: SKT - support video conference call", "ProcessInvite200");
    mCs->mVideoConfIndication = "1";
  }
  // Session-Expires is handled only once the leg is established. While a second INVITE is pending,
  // OnSip_WaitActivationInviteResp does it with that INVITE's 200.
  if (!mNeedActivation) {
    SetState(UAC_ESTABLISHED);
    mCs->HandleSessionExpireResponse(resp, mDialog);
  } else if (SendActivationInvite() == 0) {
    SetState(UAS_WAIT_ACTIVATION_INVITE_RESP);
  } else {
    SetState(UAC_ESTABLISHED);
    mCs->HandleSessionExpireResponse(resp, mDialog);
  }
}

// Keeps the XML body of a 380 or 504 in mErrContents for the session. It changes neither the state
// nor the final code; OnSip does that whether or not a body was accepted here.
void CallUacSession::ProcessErrResp(resip::SipMessage* resp, int code) {
  IMS_LOG(2, "%s() %s", "ProcessErrResp", GetStateName(mState).c_str());
  if (!resp || !resp->exists(resip::h_ContentType) || !resp->getContents()) {
    IMS_LOG(2, "%s: There is no Content so just process by respCode!", "ProcessErrResp");
    return;
  }
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  std::string source;
  // A malformed identity leaves the source empty, which ends the 504 case below; a 380 goes on
  // without it.
  try {
    if (resp->exists(resip::h_PAssertedIdentities) && !resp->header(resip::h_PAssertedIdentities).empty())
      source = Text(resp->header(resip::h_PAssertedIdentities).front().uri().toString());
  } catch (const std::exception&) {
    source.clear();
  }
  if (code == 504) {
    if (source.empty()) {
      IMS_LOG(2, "%s() no P-Asserted-Identity header - do nothing", "ProcessErrResp");
      return;
    }
    // Can be read without another check, because a non-empty source means the header exists and
    // was parsed.
    const resip::Uri& asserted = resp->header(resip::h_PAssertedIdentities).front().uri();
    bool match = false;
    if (profile) {
      // The asserted identity must equal an entry of the registration's Service-Route or Path.
      // Without a profile nothing matches, and the body is left unused.
      for (const auto* list : {&profile->mServiceRoute, &profile->mPath}) {
        for (const resip::NameAddr& entry : *list) {
          try {
            if (entry.uri() == asserted) {
              match = true;
              break;
            }
          } catch (const std::exception&) {
            // One malformed entry is skipped and the rest of the list still counts.
            continue;
          }
        }
        if (match) break;
      }
    }
    if (!match && !IsKorea(profile)) {
      IMS_LOG(2, "%s() P-Asserted-Identity header not match with Service-Route or Path",
              "ProcessErrResp");
      return;
    }
  }
  const resip::Mime& type = resp->header(resip::h_ContentType);
  if (!resip::isEqualNoCase(type.type(), "application") ||
      !resip::isEqualNoCase(type.subType(), "3gpp-ims+xml")) {
    IMS_LOG(2, "%s() content type is %s/%s(not application/3gpp-ims+xml)", "ProcessErrResp",
            Text(type.type()).c_str(), Text(type.subType()).c_str());
    return;
  }
  IMS_LOG(2, "%s() trigger actions of xml", "ProcessErrResp");
  // Who sent the body that the host will act on, with the user part masked.
  std::string masked = source.empty() ? std::string("(none)") : source;
  const size_t at = masked.find('@');
  const size_t colon = masked.find(':');
  if (at != std::string::npos) {
    // Keeps the scheme and the host: "sip:user@host" becomes "sip:***@host". A colon after the @
    // belongs to a port, so "user@host:5060" is masked from its start.
    const size_t from = colon != std::string::npos && colon < at ? colon + 1 : 0;
    masked.replace(from, at - from, "***");
  }
  IMS_LOG(2, "%s() IMS XML of %d taken from %s", "ProcessErrResp", code, masked.c_str());
  mErrContents = std::make_unique<AdditionalContents>("application/3gpp-ims+xml",
                                                      Text(resp->getContents()->getBodyData()));
  if (code == 380 && resp->exists(resip::h_Contacts) && !resp->header(resip::h_Contacts).empty() &&
      mCs) {
    const std::string urn = Text(resp->header(resip::h_Contacts).front().uri().toString());
    IMS_LOG(2, "%s() ServiceUrn : %s", "ProcessErrResp", urn.c_str());
    mCs->mServiceUrn = urn;
  }
}

// Ends the wait of one medium and sends the UPDATE once nothing is left to wait for. With voice
// and video both waiting, the video bearer only clears its own flag; the voice bearer that follows
// triggers the UPDATE.
void CallUacSession::OnLocalPrecondMet(CallType bearerType, int notiType) {
  IMS_LOG(2, "%s()", "OnLocalPrecondMet");
  const int type = static_cast<int>(bearerType);
  if ((mWaitingVoiceQos || mWaitingVideoQos) && mCs) {
    mCs->CancelDbrTimer(bearerType);
    if (type == IMS_CALL_TYPE_VIDEO) mWaitingVideoQos = false;
    else if (type == IMS_CALL_TYPE_VOICE) mWaitingVoiceQos = false;
  }
  IMS_LOG(2, "%s(): mWaitingVoiceQos = %d", "OnLocalPrecondMet", mWaitingVoiceQos);
  IMS_LOG(2, "%s(): mWaitingVideoQos = %d", "OnLocalPrecondMet", mWaitingVideoQos);
  IMS_LOG(2, "%s(): mState = %d", "OnLocalPrecondMet", static_cast<int>(mState));
  // A bearer that comes up in another state, for example while a PRACK is pending, sends nothing
  // here; OnPrackAnswered then decides about the UPDATE.
  if (mWaitingVoiceQos || mWaitingVideoQos || mState != UAC_WAIT_QOS || !mCs) return;
  IMS_LOG(2, "%s(): isDuringVideoCrbt = %d, CallType = %d, bearerType = %d, notiType = %d",
          "OnLocalPrecondMet", 0, static_cast<int>(mCs->GetCallType()), type, notiType);
  // On failure the leg stays in UAC_WAIT_QOS with its precondition table unchanged.
  if (SendUpdate(false) != 0) return;
  PrecondStatus* entry = type == IMS_CALL_TYPE_VOICE   ? &mDialog->mPrecondTable.mVoice
                         : type == IMS_CALL_TYPE_VIDEO ? &mDialog->mPrecondTable.mVideo
                                                       : nullptr;
  if (entry) {
    entry->mConfStatusType = 0;
    entry->mConfDir = 0;
  }
  SetState(UAC_WAIT_UPDATE_RESP);
}

// The two media end differently. Without its video bearer the call goes on as voice, through an
// UPDATE that removes the video; without its voice bearer the INVITE is cancelled. A video expiry
// therefore always gives false.
bool CallUacSession::onDbrTimeout(CallType bearerType) {
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  const int type = static_cast<int>(bearerType);
  if (type == IMS_CALL_TYPE_VIDEO) {
    mWaitingVideoQos = false;
    // With voice still missing there is no call to reduce yet, so the outcome is left to the voice
    // bearer or its own timeout.
    if (!VoiceQosMet()) {
      IMS_LOG(2, "%s: Waiting Voice DRB Open..", "onDbrTimeout");
      return false;
    }
    IMS_LOG(2, "%s: Voice DRB Open but Video DRB Timeout", "onDbrTimeout");
    if (!profile || !profile->mSdpCreator || !profile->mCallMsgCreator) return false;
    CallSetupData data(-1, -1, "", "", "", "", "", IMS_CALL_TYPE_VOICE, 0, 0, 0, nullptr, "", "",
                       {}, "", "", false);
    resip::SdpContents offer;
    if (profile->mSdpCreator->CreateSdpOffer(SESSION_MODIFY_REMOVE_VIDEO, offer, mDialog, &data,
                                             nullptr) != 0) {
      IMS_LOG(1, "%s: no voice-only offer, nothing sent", "onDbrTimeout");
      return false;
    }
    // A new request in a dialog needs a higher CSeq than the last one, so it is raised before the
    // UPDATE is built.
    mDialog->IncreaseLocalCSeq();
    resip::SipMessage update;
    if (profile->mCallMsgCreator->MakeUpdate(&update, nullptr, mDialog, &offer) != 0) {
      IMS_LOG(1, "%s: UPDATE not built, nothing sent", "onDbrTimeout");
      return false;
    }
    // The voice-only offer becomes the local SDP only after the UPDATE was built; the earlier
    // failures leave the old one in force.
    mDialog->SetLocalSdp(&offer);
    mCs->SendSipMsg(update);
    SetState(UAC_WAIT_UPDATE_RESP);
    return false;
  }
  if (type != IMS_CALL_TYPE_VOICE) return false;
  mWaitingVoiceQos = false;
  // Without voice the call cannot go on, so a pending video wait is dropped along with it.
  mWaitingVideoQos = false;
  // The voice requirement may have been met by the time the timer fires; the expiry then has no
  // effect.
  if (VoiceQosMet()) {
    IMS_LOG(4, "%s: ignore", "onDbrTimeout");
    return false;
  }
  IMS_LOG(2, "%s: Voice Dedicated Bearer Timeout", "onDbrTimeout");
  if (!profile || !profile->mCallMsgCreator || !Invite()) return true;
  resip::SdpContents failure;
  bool haveSdp = false;
  // The failure SDP is optional, so an exception while building it must not prevent the CANCEL.
  try {
    haveSdp = profile->mSdpCreator &&
              profile->mSdpCreator->CreatePreconditionFailureSdp(failure, mDialog) == 0;
  } catch (const std::exception&) {
    haveSdp = false;
  }
  // Stays null for networks other than the two below, and their CANCEL is built without a reason.
  std::unique_ptr<CallEndData::Reason> reason;
  if (mno == 34) {
    IMS_LOG(2, "%s:  KDI Set Reason header for CANCEL in Dedicated Bearer Timeout case",
            "onDbrTimeout");
    reason = std::make_unique<CallEndData::Reason>("SIP", -1, "Precondition Timeout", 0);
  } else if (mno == 12) {
    IMS_LOG(2, "%s:  BMC Set Reason Dedicated Bearer Timeout", "onDbrTimeout");
    reason = std::make_unique<CallEndData::Reason>("SIP", -1, "Dedicated Bearer Timeout", 0);
  }
  resip::SipMessage cancel;
  // Without a precondition-failure body the CANCEL goes out bare.
  if (profile->mCallMsgCreator->MakeCancel(&cancel, Invite(), haveSdp ? &failure : nullptr,
                                           reason.get(), nullptr) != 0) {
    IMS_LOG(1, "%s: CANCEL not built", "onDbrTimeout");
    return true;
  }
  mCs->SendSipMsg(cancel);
  // Started only after the CANCEL was handed over. The state is not changed here: the INVITE's
  // failure response ends the leg in OnSip.
  mCs->StartCancelGuard();
  return true;
}

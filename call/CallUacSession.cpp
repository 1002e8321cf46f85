// The outgoing leg: its record, construction, state, checks, closing and the requests it sends
// in its dialog.
#include "call/CallUacSession.h"

#include <vector>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "msgcreator/CallMsgCreator.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Passing the size keeps the copy independent of a terminating zero in the Data buffer.
std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

// Looks for the tag in Require or Supported, depending on the flag. A missing header and one that
// cannot be parsed both count as "not listed", so callers need no exception handling. The
// comparison is case-sensitive.
bool ListsTag(const resip::SipMessage& msg, bool require, const char* tag) {
  try {
    const auto& tokens = require ? msg.header(resip::h_Requires) : msg.header(resip::h_Supporteds);
    if (require ? !msg.exists(resip::h_Requires) : !msg.exists(resip::h_Supporteds)) return false;
    for (const resip::Token& token : tokens)
      if (token.value() == tag) return true;
  } catch (const std::exception&) {
    return false;
  }
  return false;
}

// The caller's side uses Record-Route entries in reverse. A response listing P3, P2, P1 yields the
// route set P1, P2, P3, so the proxy nearest to us comes first. Without the header the result is
// empty, and setting it empties the dialog's routes.
resip::ParserContainer<resip::NameAddr> ReversedRecordRoute(const resip::SipMessage& msg) {
  resip::ParserContainer<resip::NameAddr> reversed;
  if (!msg.exists(resip::h_RecordRoutes)) return reversed;
  const auto& routes = msg.header(resip::h_RecordRoutes);
  std::vector<resip::NameAddr> entries(routes.begin(), routes.end());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) reversed.push_back(*it);
  return reversed;
}

// The SDP of a body: the body itself, or the first SDP part of a multipart/mixed body.
const resip::SdpContents* SdpOfBody(const resip::Contents* body, bool* multipart) {
  *multipart = false;
  if (!body) return nullptr;
  if (auto* sdp = dynamic_cast<const resip::SdpContents*>(body)) return sdp;
  // The multipart flag is set even if no part turns out to be SDP; the constructor uses it to mark
  // this side as offerer in that case too.
  if (auto* mixed = dynamic_cast<const resip::MultipartMixedContents*>(body)) {
    *multipart = true;
    // Looks at the direct parts; a multipart nested inside another is not opened.
    for (const resip::Contents* part : mixed->parts())
      if (auto* sdp = dynamic_cast<const resip::SdpContents*>(part)) return sdp;
  }
  return nullptr;
}

}  // namespace

// Builds the leg in one of two ways. If the session already has a dialog and a response is given,
// that dialog is copied and updated. Otherwise a new dialog is filled from the response, and
// without a response it gets just what the INVITE's body supplies. A null session is accepted, and
// the dialog is then not registered anywhere.
CallUacSession::CallUacSession(CallSession* cs, resip::SipMessage* resp)
    : mCs(cs), mDialog(new CallDialog()), mInvite(cs ? &cs->mInviteMsg : nullptr) {
  // mInvite points at the session's INVITE holder and not at the message itself, so when the
  // stored INVITE is replaced the leg follows along.
  resip::SipMessage* invite = Invite();
  CallDialog* established = cs ? cs->mSessionDialog : nullptr;
  ImsUserProfile* profile = cs ? cs->GetUserProfile() : nullptr;
  const int mno = profile ? static_cast<int>(profile->mMno) : -1;
  try {
    if (established && resp) {
      delete mDialog;
      // The leg needs an object of its own because its destructor deletes mDialog; sharing the
      // session's pointer would destroy the established dialog with the leg.
      mDialog = new CallDialog(*established);
      if (resp->exists(resip::h_Contacts)) mDialog->SetRemoteContact(resp->header(resip::h_Contacts));
      if (resp->exists(resip::h_To) && resp->header(resip::h_To).exists(resip::p_tag))
        mDialog->SetRemoteTag(resp->header(resip::h_To).param(resip::p_tag));
      const bool keepsRoutes = mno == 9 || mno == 17 || mno == 33 || mno == 34 ||
                               (profile && (profile->IsKoreaOperator() || profile->mIsGcfMode));
      // For these profiles a 200 to a re-INVITE leaves the copied route set alone, so the ACK
      // follows the existing route. In other cases the route set is replaced from the response,
      // and becomes empty if it has no Record-Route.
      if (keepsRoutes && cs->SipToEvent(resp) == EVT_INVITE_200 && cs->GetState() == WAIT_UAC_MODIFY) {
        IMS_LOG(2, "200OK to reINVITE recvd. Do not update record-routes to routes for followed tx ACK.");
        mDialog->mReInvite = true;
      } else {
        mDialog->SetRouteSet(ReversedRecordRoute(*resp));
      }
    } else if (resp) {
      // A response echoes our own CSeq, From and Call-ID, so the local half of the dialog can be
      // read back from it.
      if (resp->exists(resip::h_CSeq)) mDialog->SetLocalCSeq(resp->header(resip::h_CSeq).sequence());
      if (resp->exists(resip::h_From)) {
        mDialog->SetLocalNameAddr(resp->header(resip::h_From));
        if (resp->header(resip::h_From).exists(resip::p_tag))
          mDialog->SetLocalTag(resp->header(resip::h_From).param(resip::p_tag));
      }
      // The address we dialled, from the INVITE, is preferred over the To of the response. The tag
      // is stripped from it because the remote tag is stored separately, from the response.
      if (invite && invite->exists(resip::h_To)) {
        resip::NameAddr remote = invite->header(resip::h_To);
        remote.remove(resip::p_tag);
        mDialog->SetRemoteNameAddr(remote);
      } else if (resp->exists(resip::h_To)) {
        resip::NameAddr remote = resp->header(resip::h_To);
        remote.remove(resip::p_tag);
        mDialog->SetRemoteNameAddr(remote);
      }
      if (resp->exists(resip::h_To) && resp->header(resip::h_To).exists(resip::p_tag))
        mDialog->SetRemoteTag(resp->header(resip::h_To).param(resip::p_tag));
      if (resp->exists(resip::h_CallId)) mDialog->SetCallId(resp->header(resip::h_CallId));
      mDialog->SetRouteSet(ReversedRecordRoute(*resp));
      if (invite && invite->exists(resip::h_Contacts))
        mDialog->SetLocalContact(invite->header(resip::h_Contacts));
      if (resp->exists(resip::h_Contacts)) mDialog->SetRemoteContact(resp->header(resip::h_Contacts));
      // This reflects what our INVITE announced in Supported, not what the peer answered.
      mDialog->mLocalPrecondEnabled = invite && IsPrecondSupported(invite);
      InitSessionExpire();
    }
  } catch (const std::exception& e) {
    // A header that cannot be parsed ends the copying at that point. Values set earlier stay, and
    // construction continues with the INVITE's body.
    IMS_LOG(1, "%s: response headers not readable: %s", "CallUacSession", e.what());
  }
  if (invite && invite->getContents()) {
    bool multipart = false;
    const resip::SdpContents* sdp = nullptr;
    try {
      sdp = SdpOfBody(invite->getContents(), &multipart);
    } catch (const std::exception&) {
      sdp = nullptr;
    }
    // The SDP in the INVITE is the one we sent, so it becomes the local description and this side
    // the offerer.
    if (sdp) mDialog->SetLocalSdp(sdp);
    if (sdp || multipart) mDialog->SetLocalOfferer(true);
    // Applies to a first dialog, not to one copied from an established call. SendUpdate and
    // SendActivationInvite clear the flag once their offer has gone out.
    if (!established && mDialog->GetLocalSdp() &&
        SdpUtil::GetAudioDirection(mDialog->GetLocalSdp()) == 0)
      mNeedActivation = true;
  }
  // Registration waits until here because the branch above may have replaced mDialog; registering
  // earlier would leave the session with a deleted pointer.
  if (cs) cs->RegisterDialogHandler(mDialog);
  // On such a Wi-Fi access both local preconditions count as met from the start. The search
  // includes the semicolon, so "IEEE-802.11;" matches and "IEEE-802.11a;" does not.
  if (profile && profile->mDbrWifiCheck &&
      profile->mCurPani.find("IEEE-802.11;") != std::string::npos) {
    mDialog->mVoiceLocalPrecondMet = true;
    mDialog->mVideoLocalPrecondMet = true;
  }
}

CallUacSession::~CallUacSession() {
  mLastRelProvResp.reset();
  // Unregister before deleting, or the session would keep a handler entry for a freed dialog.
  if (mCs) mCs->UnRegisterDialogHandler(mDialog);
  delete mDialog;
  mDialog = nullptr;
  mErrContents.reset();
}

std::string CallUacSession::GetStateName(CALL_UAC_STATE state) {
  switch (state) {
    case UAC_IDLE: return "UAC_IDLE";
    case UAC_PROCESSING: return "UAC_PROCESSING";
    case UAC_WAIT_PRACK_RESP: return "UAC_WAIT_PRACK_RESP";
    case UAC_WAIT_QOS: return "UAC_WAIT_QOS";
    case UAC_WAIT_UPDATE_RESP: return "UAC_WAIT_UPDATE_RESP";
    case UAC_EARLYMEDIA: return "UAC_EARLYMEDIA";
    case UAC_ESTABLISHED: return "UAC_ESTABLISHED";
    case UAS_WAIT_ACTIVATION_INVITE_RESP: return "UAS_WAIT_ACTIVATION_INVITE_RESP";
    case UAC_FAILED: return "UAC_FAILED";
    case UAC_ALL_FAILED: return "UAC_ALL_FAILED";
    case UAC_FORWARDED: return "UAC_FORWARDED";
    case UAC_SUBSCRIBE_RESP: return "UAC_SUBSCRIBE_RESP";
    case CALL_UAC_WAIT_BYE_RESP: return "CALL_UAC_WAIT_BYE_RESP";
    case CALL_UAC_WAIT_CANCEL_RESP: return "CALL_UAC_WAIT_CANCEL_RESP";
    case CALL_UAC_RACE_CONDITION: return "CALL_UAC_RACE_CONDITION";
    default: return "UAC_Unknown";
  }
}

CALL_UAC_STATE CallUacSession::GetState() {
  IMS_LOG(2, "%s() %s", "GetState", GetStateName(mState).c_str());
  return mState;
}

// Does not check whether a transition is allowed; callers must. Entering one of the four listed
// states also forgets a sent UPDATE, while a move to UAC_WAIT_QOS, for example, keeps mUpdateSent.
void CallUacSession::SetState(CALL_UAC_STATE state) {
  IMS_LOG(2, "%s() %s to %s", "SetState", GetStateName(mState).c_str(),
          GetStateName(state).c_str());
  mState = state;
  if (state == UAC_IDLE || state == UAC_ESTABLISHED || state == UAC_FAILED ||
      state == UAC_ALL_FAILED)
    mUpdateSent = false;
}

void CallUacSession::CloseUacSession() {
  IMS_LOG(2, "%s() mState %s", "CloseUacSession", GetStateName(mState).c_str());
  // In other states a transaction may still be open, so the leg is left untouched and the caller
  // gets no sign of it except the log.
  if (mState != UAC_PROCESSING && mState != UAC_EARLYMEDIA && mState != UAC_ESTABLISHED &&
      mState != UAC_FORWARDED) {
    IMS_LOG(2, "%s() UAC remain jobs. do not close.", "CloseUacSession");
    return;
  }
  CallEndData::Reason reason("USER", 108, "New Dialog Established", 0);
  SendBye(&reason);
  SetState(CALL_UAC_WAIT_BYE_RESP);
  if (mRingingNotified && mCs) {
    // The host heard ringing from this dialog: it is calling again until another one rings.
    mCs->mNotifyCallingAgain = true;
    // The flag is raised just for the duration of this call, so that later status reports are not
    // taken for a repeated "calling".
    mCs->NotifyStatusChanged(2, 0, "", nullptr, "", 0);
    mCs->mNotifyCallingAgain = false;
    mRingingNotified = false;
  }
}

// True for requests alone: a response that lists the tag in Supported still gives false.
// IsPrecondRequired reads Require and accepts both kinds of message.
bool CallUacSession::IsPrecondSupported(resip::SipMessage* msg) {
  const bool result = msg && msg->isRequest() && ListsTag(*msg, false, "precondition");
  IMS_LOG(2, "%s:  %d", "IsPrecondSupported", result);
  return result;
}

bool CallUacSession::IsPrecondRequired(resip::SipMessage* msg) {
  const bool result = msg && ListsTag(*msg, true, "precondition");
  IMS_LOG(2, "%s:  %d", "IsPrecondRequired", result);
  return result;
}

// Both the 100rel tag and RSeq are needed, because a PRACK has to quote the RSeq number in its
// RAck header.
bool CallUacSession::IsPrackRequired(resip::SipMessage* msg) {
  const bool result =
      msg && msg->isResponse() && ListsTag(*msg, true, "100rel") && msg->exists(resip::h_RSeq);
  IMS_LOG(2, "%s:  %d", "IsPrackRequired", result);
  return result;
}

// Checks a reliable provisional response against the last RSeq without updating it. With mLastRseq
// 5, 6 is in order, while 7 (a gap) and 5 (a repeat) are not. While mLastRseq is 0 any first
// number passes, and so do responses that need no PRACK.
bool CallUacSession::IsProvRespInOrder(resip::SipMessage* msg) {
  bool result = true;
  if (IsPrackRequired(msg) && mLastRseq != 0) {
    const uint32_t rseq = msg->header(resip::h_RSeq).value();
    if (rseq != mLastRseq + 1) {
      IMS_LOG(2, "%s: provisional response out-of-order: respRseq %d, mLastRseq %d",
              "IsProvRespInOrder", static_cast<int>(rseq), static_cast<int>(mLastRseq));
      result = false;
    }
  }
  IMS_LOG(2, "%s:  %d", "IsProvRespInOrder", result);
  return result;
}

// Maps the first P-Early-Media value to 3, 2, 1 or 0 by searching for the direction word, so
// "sendrecv, gated" gives 3. A value without a direction word, such as "supported", returns the
// passed direction unchanged.
SdpDirectionType CallUacSession::GetEarlyMediaDir(resip::SipMessage* msg, SdpDirectionType dir) {
  resip::ExtensionHeader header("P-Early-Media");
  if (!msg || !msg->exists(header) || msg->header(header).empty()) return dir;
  const std::string value = Text(msg->header(header).front().value());
  if (value.find("sendrecv") != std::string::npos) return static_cast<SdpDirectionType>(3);
  if (value.find("sendonly") != std::string::npos) return static_cast<SdpDirectionType>(2);
  if (value.find("recvonly") != std::string::npos) return static_cast<SdpDirectionType>(1);
  if (value.find("inactive") != std::string::npos) return static_cast<SdpDirectionType>(0);
  return dir;
}

// Decides by header first, then by SDP, and remembers the direction in mEarlyMediaDir. A message
// that says nothing thus keeps the earlier answer: with mPEarlyMediaOnly set, a "sendrecv" in one
// response still counts for a later one without the header. USSD calls return before any of this
// is touched.
bool CallUacSession::IsEarlyMedia(resip::SipMessage* msg) {
  if (mCs && static_cast<int>(mCs->GetCallType()) == IMS_CALL_TYPE_USSD) {
    IMS_LOG(2, "%s:  false : ussd call", "IsEarlyMedia");
    return false;
  }
  int dir = mEarlyMediaDir;
  IMS_LOG(2, "%s: Current Early media direction: %d", "IsEarlyMedia", dir);
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  resip::ExtensionHeader header("P-Early-Media");
  if (msg && msg->exists(header) && !msg->header(header).empty()) {
    dir = GetEarlyMediaDir(msg, static_cast<SdpDirectionType>(dir));
  } else if (!profile || !profile->mPEarlyMediaOnly) {
    IMS_LOG(2, "%s:  no P-Early-Media, will check SDP direction.", "IsEarlyMedia");
    const resip::SdpContents* sdp = mCs && msg ? mCs->GetSdpContents(msg) : nullptr;
    // A response without a body is judged by the remote SDP already stored in the dialog.
    if (!sdp) sdp = mDialog->GetRemoteSdp();
    if (sdp)
      dir = static_cast<int>(SdpUtil::ConvertMediaDirection(SdpUtil::GetAudioDirection(sdp)));
  }
  if (dir != mEarlyMediaDir) {
    IMS_LOG(2, "%s: New Early media direction: %d", "IsEarlyMedia", dir);
    mEarlyMediaDir = dir;
  }
  // Any direction above 0 counts, so a header with "recvonly" (1) gives true; inactive (0) and
  // negative values give false.
  mEarlyMedia = dir > 0;
  return mEarlyMedia;
}

void CallUacSession::SetRemoteSessionId(resip::SipMessage* msg) {
  resip::ExtensionHeader header("Session-ID");
  if (!msg || !msg->exists(header) || msg->header(header).empty()) return;
  const std::string text = Text(msg->header(header).front().value());
  IMS_LOG(2, "UAC %s() : sessionIdHdrString : %s", "SetRemoteSessionId", text.c_str());
  std::string id = text;
  const size_t semi = text.find(';');
  if (semi != std::string::npos) {
    // The part before the first semicolon is the peer's own id: "abc;remote=def" yields "abc".
    // Without a semicolon the whole value is used.
    id = text.substr(0, semi);
    const size_t remote = text.find("remote=");
    if (remote != std::string::npos) {
      // Skips the seven characters of "remote=" and takes the rest of the value, including
      // parameters that follow. The comparison with our id affects the log alone; the peer's id is
      // stored either way.
      const std::string theirs = text.substr(remote + 7);
      ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
      const std::string ours = profile ? profile->mLocalSessionId : "";
      if (theirs != ours) {
        if (theirs == std::string(32, '0'))
          IMS_LOG(2, "UAC %s() : peer support RFC7989 session-ID %s", "SetRemoteSessionId",
                  theirs.c_str());
        else
          IMS_LOG(2, "UAC %s() : peer has wrong session-ID %s", "SetRemoteSessionId",
                  theirs.c_str());
      }
    }
  }
  resip::Data value(id);
  // The id goes to the session, to its established dialog if there is one, and to this leg's
  // dialog, which can be a different object.
  if (mCs) {
    mCs->SetRemoteSessionId(value);
    if (mCs->mSessionDialog) mCs->mSessionDialog->SetRemoteSessionId(value);
    else IMS_LOG(2, "UAC %s() : mSessionDialog is null", "SetRemoteSessionId");
  }
  if (mDialog) mDialog->SetRemoteSessionId(value);
  else IMS_LOG(2, "UAC %s() : mDialog is null", "SetRemoteSessionId");
}

// Reads the interval and refresher from our own INVITE, not from the response. If the refresher
// parameter is absent, mRefresher keeps its value; "uac" means this side refreshes.
void CallUacSession::InitSessionExpire() {
  resip::SipMessage* invite = Invite();
  if (!invite || !invite->exists(resip::h_SessionExpires)) return;
  try {
    const auto& expires = invite->header(resip::h_SessionExpires);
    mDialog->mSessionExpires = expires.value();
    if (expires.exists(resip::p_refresher))
      mDialog->mRefresher = expires.param(resip::p_refresher) == "uac";
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: Session-Expires not readable", "InitSessionExpire");
  }
}

// Unlike the constructor, this keeps the present routes when the message has no Record-Route, so
// such a message cannot wipe them.
void CallUacSession::UpdateRouteSet(resip::SipMessage* msg) {
  if (!msg || !msg->exists(resip::h_RecordRoutes) || msg->header(resip::h_RecordRoutes).empty())
    return;
  mDialog->SetRouteSet(ReversedRecordRoute(*msg));
}

// Senders.

void CallUacSession::SendPrack(resip::SipMessage* response) {
  IMS_LOG(2, "%s()", "SendPrack");
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator || !response) return;
  // A PRACK is a new request in the dialog and needs the next CSeq, so the number is raised before
  // the dialog is handed to the builder. A failed build leaves a gap, which SIP permits.
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage prack;
  if (profile->mCallMsgCreator->MakePrack(&prack, mDialog, response, Invite(), nullptr) != 0) {
    IMS_LOG(1, "%s: PRACK not built", "SendPrack");
    return;
  }
  mCs->SendSipMsg(prack);
}

// Returns 0 once the UPDATE has been handed over for sending and -1 if nothing was sent. The
// argument selects the kind of offer: video precondition met, or a plain re-offer.
int CallUacSession::SendUpdate(bool videoPrecondMet) {
  IMS_LOG(2, "%s()", "SendUpdate");
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator || !profile->mSdpCreator) return -1;
  // Must be set before the offer is created, because CreateSdpOffer is given this dialog.
  if (static_cast<int>(profile->mMno) == 50) mDialog->mVoiceLocalPrecondMet = true;
  // The call type is the one real input here; the other fields are left blank or neutral.
  CallSetupData data(-1, -1, "", "", "", "", "", static_cast<int>(mCs->GetCallType()), 0, 0, 0,
                     nullptr, "", "", {}, "", "", false);
  resip::SdpContents offer;
  const SESSION_MODIFY_TYPE type =
      videoPrecondMet ? SESSION_MODIFY_VIDEO_PRECOND_MET : SESSION_MODIFY_REOFFER;
  // An offer that cannot be built sends nothing: the CSeq stays and the leg keeps its state.
  if (profile->mSdpCreator->CreateSdpOffer(type, offer, mDialog, &data, nullptr) != 0) {
    IMS_LOG(1, "%s: no offer for the UPDATE, nothing sent", "SendUpdate");
    return -1;
  }
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage update;
  if (profile->mCallMsgCreator->MakeUpdate(&update, nullptr, mDialog, &offer) != 0) {
    IMS_LOG(1, "%s: UPDATE not built, nothing sent", "SendUpdate");
    return -1;
  }
  // The new offer is recorded after the message has been built, so a failed build leaves the
  // dialog describing the SDP that was last sent.
  mDialog->SetLocalSdp(&offer);
  mCs->SendSipMsg(update);
  mNeedActivation = false;
  return 0;
}

// Does the same job as SendUpdate but with a re-INVITE, and has the same return values and the
// same order: offer, CSeq, message, local SDP, send.
int CallUacSession::SendActivationInvite() {
  IMS_LOG(2, "%s()", "SendActivationInvite");
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator || !profile->mSdpCreator) return -1;
  CallSetupData data(-1, -1, "", "", "", "", "", static_cast<int>(mCs->GetCallType()), 0, 0, 0,
                     nullptr, "", "", {}, "", "", false);
  resip::SdpContents offer;
  if (profile->mSdpCreator->CreateSdpOffer(SESSION_MODIFY_REOFFER, offer, mDialog, &data,
                                           nullptr) != 0) {
    IMS_LOG(1, "%s: no offer for the re-INVITE, nothing sent", "SendActivationInvite");
    return -1;
  }
  mDialog->IncreaseLocalCSeq();
  auto invite = std::make_unique<resip::SipMessage>();
  if (profile->mCallMsgCreator->MakeInvite(SESSION_MODIFY_REOFFER, invite.get(), mDialog, nullptr,
                                           &offer, nullptr) != 0) {
    IMS_LOG(1, "%s: re-INVITE not built, nothing sent", "SendActivationInvite");
    return -1;
  }
  mDialog->SetLocalSdp(&offer);
  // Send before the move below: afterwards invite is empty and must not be dereferenced. The move
  // replaces the session's stored INVITE, so GetCallTypeFromSdp with a null argument then reads
  // this offer, and a raw pointer to the former INVITE should not be kept across this call.
  mCs->SendSipMsg(*invite);
  // Later ACKs and CANCELs of this leg refer to the re-INVITE.
  if (mInvite) *mInvite = std::move(invite);
  mNeedActivation = false;
  return 0;
}

// Answers a peer's UPDATE in one of three ways: 200 without a body if it carries no offer, 200
// with an answer, or 488 if no answer can be made.
void CallUacSession::SendUpdateResp(resip::SipMessage* update) {
  IMS_LOG(2, "%s()", "SendUpdateResp");
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator || !update) return;
  resip::SdpContents* offer = mCs->GetSdpContents(update);
  resip::SipMessage answer;
  if (!offer) {
    if (profile->mCallMsgCreator->MakeUpdateResponse(&answer, mDialog, update, 200, true,
                                                     nullptr) != 0)
      return;
    mCs->SendSipMsg(answer);
    return;
  }
  // The peer made this offer, so the offerer role moves away from us before the offer is
  // processed.
  mDialog->SetLocalOfferer(false);
  // The offer has to be handled before the candidate SDP is read on the next line. A null
  // candidate would make GetCallTypeFromSdp fall back to the INVITE's SDP.
  mCs->HandleSdpOffer(offer, mDialog);
  int callType = static_cast<int>(mCs->GetCallTypeFromSdp(mDialog->GetCandidateSdp()));
  IMS_LOG(2, "%s() CallType: %d,  mCs->GetCallType: %d, mCs->GetState: %d , uac_state: %d",
          "SendUpdateResp", callType, static_cast<int>(mCs->GetCallType()),
          static_cast<int>(mCs->GetState()), static_cast<int>(mState));
  // Keeps a voice call (1) as voice during early media. An offer rated 4 is forced back in any
  // session state, one rated 2 just while the session is in WAIT_UAC_SESSION.
  if (profile->IsChinaOperator() && static_cast<int>(mCs->GetCallType()) == 1 &&
      (callType == 4 || (callType == 2 && mCs->GetState() == WAIT_UAC_SESSION)) &&
      mState == UAC_EARLYMEDIA) {
    IMS_LOG(2,
            "%s() Video CRBT not supported, set forced CALL_TYPE_VOICE to send 200OK (UPDATE) "
            "with video port =0",
            "SendUpdateResp");
    callType = 1;
  }
  resip::SdpContents sdp;
  bool built = false;
  try {
    // A missing creator, an error code and an exception all end as "not built" and lead to the 488
    // below.
    built = profile->mSdpCreator &&
            profile->mSdpCreator->CreateSdpAnswer(sdp, mDialog, callType) == 0;
  } catch (const std::exception&) {
    built = false;
  }
  // An offer we cannot answer is refused rather than answered with an empty body.
  if (!built) {
    IMS_LOG(1, "%s() no answer to the offer: 488", "SendUpdateResp");
    if (profile->mCallMsgCreator->MakeUpdateResponse(&answer, mDialog, update, 488, false,
                                                     nullptr) == 0)
      mCs->SendSipMsg(answer);
    return;
  }
  if (profile->mCallMsgCreator->MakeUpdateResponse(&answer, mDialog, update, 200, true, &sdp) != 0)
    return;
  // Recorded once the 200 exists; after a 488 or a failed build the previous local SDP remains in
  // force.
  mDialog->SetLocalSdp(&sdp);
  mCs->SendSipMsg(answer);
}

// An ACK repeats the CSeq number of its INVITE, so the local CSeq is not raised here and a stored
// INVITE is required. The flag tells the builder whether it acknowledges a 200 or another final
// response.
void CallUacSession::SendAck(bool twoHundred) {
  IMS_LOG(2, "%s()", "SendAck");
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator || !Invite()) return;
  resip::SipMessage ack;
  if (profile->mCallMsgCreator->MakeAck(&ack, mDialog, Invite(), twoHundred) != 0) {
    IMS_LOG(1, "%s: ACK not built", "SendAck");
    return;
  }
  mCs->SendSipMsg(ack);
}

// Built from the INVITE passed in and not from the dialog, since a CANCEL must match the request
// it cancels and reuses its CSeq number.
void CallUacSession::SendCancel(resip::SipMessage* invite) {
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator || !invite) return;
  resip::SipMessage cancel;
  if (profile->mCallMsgCreator->MakeCancel(&cancel, invite, nullptr, nullptr, nullptr) != 0) {
    IMS_LOG(1, "%s: CANCEL not built", "SendCancel");
    return;
  }
  mCs->SendSipMsg(cancel);
  // Started after the CANCEL has been handed over; the early returns above leave no guard running.
  mCs->StartCancelGuard();
}

void CallUacSession::SendBye(CallEndData::Reason* reason) {
  ImsUserProfile* profile = mCs ? mCs->GetUserProfile() : nullptr;
  if (!profile || !profile->mCallMsgCreator) return;
  // A BYE is a new request in the dialog, so it takes a fresh CSeq, unlike ACK and CANCEL.
  mDialog->IncreaseLocalCSeq();
  resip::SipMessage bye;
  if (profile->mCallMsgCreator->MakeBye(&bye, mDialog, reason) != 0) {
    IMS_LOG(1, "%s: BYE not built", "SendBye");
    return;
  }
  mCs->SendSipMsg(bye);
}

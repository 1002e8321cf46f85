// The incoming leg's record: construction for a new INVITE or a re-INVITE, its states with
// their side effects, the peer's Session-ID, the option-tag checks and the route set.
#include "call/CallUasSession.h"

#include <algorithm>
#include <cctype>

#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/Helper.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

std::string Text(const resip::Data& data) { return std::string(data.data(), data.size()); }

bool SameToken(const resip::Data& a, const char* b) {
  const std::string x = Text(a);
  const std::string y = b;
  return x.size() == y.size() &&
         std::equal(x.begin(), x.end(), y.begin(), [](char l, char r) {
           return std::tolower(static_cast<unsigned char>(l)) ==
                  std::tolower(static_cast<unsigned char>(r));
         });
}

bool HasSupported(resip::SipMessage* msg, const char* tag) {
  if (!msg || !msg->exists(resip::h_Supporteds)) return false;
  for (const resip::Token& t : msg->header(resip::h_Supporteds))
    if (SameToken(t.value(), tag)) return true;
  return false;
}

bool HasRequire(resip::SipMessage* msg, const char* tag) {
  if (!msg || !msg->exists(resip::h_Requires)) return false;
  for (const resip::Token& t : msg->header(resip::h_Requires))
    if (SameToken(t.value(), tag)) return true;
  return false;
}

const char* const kStateNames[] = {
    "UAS_IDLE",          "UAS_WAIT_PROGRESS",    "UAS_REINVITE",
    "UAS_WAIT_PRACK_REQ", "UAS_WAIT_QOS",        "UAS_WAIT_UPDATE_REQ",
    "UAS_WAIT_USER_ACCEPT", "UAS_WAIT_ACK",      "UAS_WAIT_ACTIVATION_INVITE_REQ",
    "UAS_ESTABLISHED",   "UAS_WAIT_USER_CONF",   "UAS_CANCELED",
    "UAS_FAILED",
};

}  // namespace

CallUasSession::CallUasSession(CallSession* session)
    : mCs(session), mDialog(std::make_unique<CallDialog>()) {
  if (mCs && mCs->mInviteMsg) mInvite = std::make_unique<resip::SipMessage>(*mCs->mInviteMsg);
  ImsUserProfile* profile = Profile();
  CallDialog* established = mCs ? mCs->GetSessionDialog() : nullptr;
  if (!established) {
    mDialog->SetLocalTag(resip::Helper::computeTag(resip::Helper::tagSize));
    mState = UAS_IDLE;
    if (!mInvite) return;
    resip::SipMessage& invite = *mInvite;
    try {
      if (invite.exists(resip::h_To)) {
        resip::NameAddr local = invite.header(resip::h_To);
        local.param(resip::p_tag) = mDialog->GetLocalTag();
        mDialog->SetLocalNameAddr(local);
      }
      if (invite.exists(resip::h_From)) {
        mDialog->SetRemoteNameAddr(invite.header(resip::h_From));
        if (invite.header(resip::h_From).exists(resip::p_tag))
          mDialog->SetRemoteTag(invite.header(resip::h_From).param(resip::p_tag));
      }
      if (invite.exists(resip::h_CallId)) mDialog->SetCallId(invite.header(resip::h_CallId));
      if (invite.exists(resip::h_CSeq)) mDialog->SetRemoteCSeq(invite.header(resip::h_CSeq).sequence());
      // The route set of a new dialog is the INVITE's Record-Route as received, none without
      // one; the Route headers only led the INVITE to us.
      if (invite.exists(resip::h_RecordRoutes))
        mDialog->SetRouteSet(invite.header(resip::h_RecordRoutes));
      if (invite.exists(resip::h_Contacts)) mDialog->SetRemoteContact(invite.header(resip::h_Contacts));
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: INVITE headers not readable", METHOD_NAME);
    }
    resip::ExtensionHeader sessionIdHeader("Session-ID");
    if (invite.exists(sessionIdHeader) && !invite.header(sessionIdHeader).empty()) {
      if (Mno() == 15) {
        IMS_LOG(2, "%s() Session-id header USC ", METHOD_NAME);
        SetRemoteSessionId(&invite);
      } else {
        const resip::Data value = invite.header(sessionIdHeader).front().value();
        mDialog->SetLocalSessionId(value);
        IMS_LOG(2, "%s() Session-id header : %s", METHOD_NAME, value.c_str());
      }
    }
    resip::SdpContents* offer = mCs->GetSdpContents(&invite);
    if (offer) {
      mDialog->SetLocalOfferer(false);
      mDialog->SetRemoteSdp(offer);
      mAnswerPending = true;
    } else if (CallSession::CarriesSdp(invite)) {
      // An offer that cannot be read (malformed, or past what the library reads) is refused
      // with 488 when the INVITE is taken, not answered as if there were none.
      IMS_LOG(1, "%s: offer not readable", METHOD_NAME);
    } else {
      mNoOfferInInvite = true;
    }
    mDialog->mRemotePrecondEnabled = IsPrecondSupported(&invite) || IsPrecondRequired(&invite);
    mDialog->mLocalPrecondEnabled = profile && profile->IsPreConditionSupport();
    const int mno = Mno();
    mPrackRequired = (mno == 1 || mno == 33 || mno == 34) && IsPrackRequired(&invite);
  } else {
    mDialog = std::make_unique<CallDialog>(*established);
    // The answers of a re-INVITE carry no precondition lines; the ACK clears this again.
    mDialog->removeQos = true;
    // The established dialog keeps its route set; only the remote target may move.
    if (mInvite && mInvite->exists(resip::h_Contacts))
      mDialog->SetRemoteContact(mInvite->header(resip::h_Contacts));
    mDialog->SetLocalOfferer(false);
    mState = UAS_REINVITE;
    mReInviteLeg = true;
  }
  if (mCs) mCs->RegisterDialogHandler(mDialog.get());
  mRequestedCallType = 0;
}

CallUasSession::~CallUasSession() {
  if (mCs && mKeptUpdateTimerId >= 0) mCs->CancelDelayedMessage(mKeptUpdateTimerId);
  if (mCs && mDialog) mCs->UnRegisterDialogHandler(mDialog.get());
}

bool CallUasSession::Scripted(const std::string& op, int* result) {
  auto it = mScripted.find(op);
  if (it == mScripted.end()) return false;
  mJournal.push_back(op + " scripted");
  *result = it->second;
  return true;
}

ImsUserProfile* CallUasSession::Profile() { return mCs ? mCs->GetUserProfile() : nullptr; }

int CallUasSession::Mno() {
  ImsUserProfile* profile = Profile();
  return profile ? static_cast<int>(profile->mMno) : -1;
}

bool CallUasSession::PrecondInUse() const {
  return mDialog && mDialog->mLocalPrecondEnabled && mDialog->mRemotePrecondEnabled;
}

bool CallUasSession::PeerTakes100rel() {
  return IsPrackSupported(mInvite.get()) || IsPrackRequired(mInvite.get());
}

bool CallUasSession::WlanAccess() {
  ImsUserProfile* profile = Profile();
  return profile && profile->mPrecondOnWlan &&
         profile->mCurPani.find("IEEE-802.11;") != std::string::npos;
}

int CallUasSession::GetState() {
  IMS_LOG(2, "UAS %s() %s", "GetState", GetStateName(mState).c_str());
  return mState;
}

std::string CallUasSession::GetStateName(CALL_UAS_STATE state) {
  const int index = static_cast<int>(state);
  if (index < 0 || index >= static_cast<int>(sizeof(kStateNames) / sizeof(kStateNames[0])))
    return "UAS_Unknown";
  return kStateNames[index];
}

void CallUasSession::SetState(CALL_UAS_STATE state) {
  IMS_LOG(2, "%s() %s to %s", "SetState", GetStateName(mState).c_str(),
          GetStateName(state).c_str());
  mState = state;
  if (!mCs) return;
  ImsUserProfile* profile = Profile();
  if (state == UAS_WAIT_USER_ACCEPT) {
    if (profile && profile->mIsSoftphoneEnabled && !profile->IsCountryinUS())
      mCs->Start18XRingingTimer(3000);
    else
      NotifyRinging();
    if (mSavedAcceptCallType >= 0) {
      IMS_LOG(2, "%s: Processing postponed accept request", METHOD_NAME);
      SendEventMessage(CreateEventMessage(mCs, CallSession::EVENT_ACCEPT_CALL));
    }
  } else if (state == UAS_WAIT_ACK) {
    mCs->CancelRetransmissionTimer(180, true);
    mCs->StartRetransmissionTimer(200, profile && profile->mTimer1 ? profile->mTimer1 : 500);
  }
}

void CallUasSession::SetRemoteSessionId(resip::SipMessage* msg) {
  resip::ExtensionHeader header("Session-ID");
  if (!msg || !msg->exists(header) || msg->header(header).empty()) return;
  const std::string value = Text(msg->header(header).front().value());
  IMS_LOG(2, "UAS %s() : sessionIdHdrString : %s", "SetRemoteSessionId", value.c_str());
  std::string id = value;
  const size_t semi = value.find(';');
  if (semi != std::string::npos) {
    id = value.substr(0, semi);
    const size_t remote = value.find("remote=");
    if (remote != std::string::npos) {
      const std::string theirs = value.substr(remote + 7);
      ImsUserProfile* profile = Profile();
      const std::string own = profile ? profile->mLocalSessionId : "";
      if (theirs == own) {
      } else if (theirs == "00000000000000000000000000000000") {
        IMS_LOG(2, "UAS %s() : peer support RFC7989 session-ID %s", "SetRemoteSessionId",
                theirs.c_str());
      } else {
        IMS_LOG(2, "UAS %s() : peer has wrong session-ID %s", "SetRemoteSessionId",
                theirs.c_str());
      }
    }
  }
  resip::Data data(id);
  if (mCs && mCs->mDialog)
    mCs->mDialog->SetRemoteSessionId(data);
  else
    IMS_LOG(2, "UAS %s() : mCs->mDialog is null", "SetRemoteSessionId");
  if (mCs && mCs->GetSessionDialog())
    mCs->GetSessionDialog()->SetRemoteSessionId(data);
  else
    IMS_LOG(2, "UAS %s() : mSessionDialog is null", "SetRemoteSessionId");
  if (mDialog)
    mDialog->SetRemoteSessionId(data);
  else
    IMS_LOG(2, "UAS %s() : mDialog is null", "SetRemoteSessionId");
}

bool CallUasSession::IsPrecondSupported(resip::SipMessage* msg) {
  const bool result = msg && msg->isRequest() && HasSupported(msg, "precondition");
  IMS_LOG(2, "UAS %s() : %d", "IsPrecondSupported", result);
  return result;
}

bool CallUasSession::IsPrecondRequired(resip::SipMessage* msg) {
  const bool result = HasRequire(msg, "precondition");
  IMS_LOG(2, "UAS %s() : %d", "IsPrecondRequired", result);
  return result;
}

bool CallUasSession::IsPrackRequired(resip::SipMessage* msg) {
  const bool result = HasRequire(msg, "100rel");
  IMS_LOG(2, "UAS %s() : %d", "IsPrackRequired", result);
  return result;
}

bool CallUasSession::IsPrackSupported(resip::SipMessage* msg) {
  const bool result = msg && msg->isRequest() && HasSupported(msg, "100rel");
  IMS_LOG(2, "UAS %s() : %d", "IsPrackSupported", result);
  return result;
}

void CallUasSession::UpdateRouteSet(resip::SipMessage* msg) {
  // An established dialog keeps the route set it was made with.
  if (mReInviteLeg || !msg || !mDialog || !msg->exists(resip::h_RecordRoutes)) return;
  if (msg->header(resip::h_RecordRoutes).empty()) return;
  mDialog->SetRouteSet(msg->header(resip::h_RecordRoutes));
}

void CallUasSession::SetInvite(const resip::SipMessage& invite) {
  mInvite = std::make_unique<resip::SipMessage>(invite);
  mFinalSent = false;
  mSentResponses.erase(200);
}

// The legs of a call: one outgoing leg per early dialog, the incoming leg, and whether the peer
// can do video.
#include "call/CallDialog.h"
#include "call/CallSession.h"
#include "call/CallUacSession.h"
#include "call/CallUasSession.h"
#include "resip/stack/ExtensionParameter.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"

namespace {

bool HasVideoFeature(const resip::NameAddr& entry) { return entry.exists(resip::p_video); }

bool HasIcsiRef(const resip::NameAddr& entry) {
  return entry.exists(resip::ExtensionParameter("+g.3gpp.icsi-ref"));
}

}  // namespace

CallUacSession* CallSession::AllocateUac(resip::SipMessage* message) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  if (!message) return nullptr;
  resip::Data tag;
  try {
    if (message->isResponse()) {
      if (message->exists(resip::h_To) && message->header(resip::h_To).exists(resip::p_tag))
        tag = message->header(resip::h_To).param(resip::p_tag);
    } else if (message->exists(resip::h_From) &&
               message->header(resip::h_From).exists(resip::p_tag)) {
      tag = message->header(resip::h_From).param(resip::p_tag);
    }
  } catch (...) {
    tag = resip::Data();
  }
  for (CallUacSession* uac : mUacList) {
    CallDialog* dialog = uac->GetDialog();
    if (!dialog || dialog->GetRemoteTag() != tag) continue;
    IMS_LOG(2, "%s: :(%d) Found a existing UAC", METHOD_NAME, mSessionId);
    if (message->exists(resip::h_Contacts) && !message->header(resip::h_Contacts).empty())
      dialog->SetRemoteContact(message->header(resip::h_Contacts));
    return uac;
  }
  const resip::MethodTypes method =
      message->exists(resip::h_CSeq) ? message->header(resip::h_CSeq).method() : resip::UNKNOWN;
  const int status = message->isResponse() ? message->header(resip::h_StatusLine).statusCode() : 0;
  if (message->isResponse() && method == resip::INVITE && status == 100) {
    IMS_LOG(2, "%s: :(%d) got 100 Trying", METHOD_NAME, mSessionId);
    if (!mSessionDialog) {
      IMS_LOG(2, "%s: :(%d) notify CALL_TRYING for INVITE", METHOD_NAME, mSessionId);
      NotifyStatusChanged(1, 0, "", nullptr, "", 0);
    }
    return nullptr;
  }
  if (method == resip::SUBSCRIBE || (method == resip::INVITE && status > 100)) {
    if (GetMno() == 3 && (status == 180 || status == 183 || status == 200))
      for (CallUacSession* uac : mUacList) uac->CloseUacSession();
    IMS_LOG(2, "%s: :(%d) Creating a NEW UAC", METHOD_NAME, mSessionId);
    auto* uac = new CallUacSession(this, message);
    mUacList.push_back(uac);
    return uac;
  }
  IMS_LOG(2, "%s: :(%d) Cannot create a NEW UAC", METHOD_NAME, mSessionId);
  return nullptr;
}

void CallSession::ClearOneUac(const resip::Data& tag) {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  for (auto it = mUacList.begin(); it != mUacList.end(); ++it) {
    CallDialog* dialog = (*it)->GetDialog();
    if (!dialog || dialog->GetRemoteTag() != tag) continue;
    IMS_LOG(2, "%s: :(%d) find matching uac", METHOD_NAME, mSessionId);
    if (mDialog == dialog) mDialog = nullptr;
    delete *it;
    mUacList.erase(it);
    return;
  }
  IMS_LOG(2, "%s: :(%d) cannot find matching uac", METHOD_NAME, mSessionId);
}

void CallSession::CreateUas() {
  IMS_LOG(2, "%s: :(%d)", METHOD_NAME, mSessionId);
  ClearUas();
  mUas = std::make_unique<CallUasSession>(this);
  mDialog = mUas->GetDialog();
}

bool CallSession::RemoteVideoCapa(resip::SipMessage* message) {
  if (!message) message = mInviteMsg.get();
  if (!message) return false;
  ImsUserProfile* profile = GetUserProfile();
  const int mno = GetMno();
  if (profile && profile->IsKoreaOperator()) {
    resip::ExtensionHeader info("P-TTA-VoLTE-Info");
    if (!message->exists(info) || !mInviteMsg || !mInviteMsg->exists(info)) return false;
    if (message->exists(resip::h_AcceptContacts) &&
        !message->header(resip::h_AcceptContacts).empty()) {
      const resip::NameAddr& first = message->header(resip::h_AcceptContacts).front();
      if (!HasIcsiRef(first) && HasVideoFeature(first)) {
        IMS_LOG(2, "%s: :(%d) Remote has VIDEO feature but don't have mmtel", METHOD_NAME,
                mSessionId);
        return false;
      }
    }
    IMS_LOG(2, "%s: :(%d) Remote has VIDEO feature", METHOD_NAME, mSessionId);
    return true;
  }
  if (mno == 33) {
    IMS_LOG(2, "%s: :(%d) DCM remote UE is set to have VIDEO feature.", METHOD_NAME, mSessionId);
    return true;
  }
  if (mno == 58) {
    IMS_LOG(2, "%s: :(%d) Australia Telstra remote UE is set to have VIDEO feature.", METHOD_NAME,
            mSessionId);
    return true;
  }
  resip::SipMessage* source = message;
  if (!source->exists(resip::h_Contacts) || source->header(resip::h_Contacts).empty())
    source = mInviteMsg.get();
  if (!source || !source->exists(resip::h_Contacts) || source->header(resip::h_Contacts).empty())
    return false;
  if (!HasVideoFeature(source->header(resip::h_Contacts).front())) return false;
  IMS_LOG(2, "%s: :(%d) Remote has VIDEO feature", METHOD_NAME, mSessionId);
  return true;
}

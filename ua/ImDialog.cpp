#include "ua/ImDialog.h"

#include <functional>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "rutil/BaseException.h"
#include "rutil/Random.h"
#include "sdp/IMSdpCreator.h"

namespace {

// 32 random bits, as RFC 3261 asks of a tag.
resip::Data NewTag() { return resip::Random::getCryptoRandomHex(4); }

// One field of dialog state from a peer's message: a missing or unreadable header leaves
// that field at its initial value instead of failing the whole dialog.
void Take(const char* what, const std::function<void()>& step) {
  try {
    step();
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "ImDialog: %s missing or unreadable: %s", what, e.getMessage().c_str());
  }
}

bool IsMultipartMixed(const resip::Contents& body) {
  const resip::Mime& type = body.header(resip::h_ContentType);
  return resip::isEqualNoCase(type.type(), "multipart") &&
         resip::isEqualNoCase(type.subType(), "mixed");
}

bool IsApplicationSdp(const resip::Contents& body) {
  const resip::Mime& type = body.header(resip::h_ContentType);
  return resip::isEqualNoCase(type.type(), "application") &&
         resip::isEqualNoCase(type.subType(), "sdp");
}

// A copy of a list header, every value read now: a value that does not parse would otherwise
// throw later, in whoever uses the dialog. Empty when the header is absent or damaged.
void CopyList(const char* what, const resip::SipMessage& msg, const resip::H_RecordRoutes&,
              BaseDialog::NameAddrs& to, bool reversed) {
  Take(what, [&] {
    if (!msg.exists(resip::h_RecordRoutes)) return;
    const auto& from = msg.header(resip::h_RecordRoutes);
    BaseDialog::NameAddrs copy = reversed ? from.reversed() : from;
    copy.parseAll();
    to = copy;
  });
}

void CopyList(const char* what, const resip::SipMessage& msg, const resip::H_Contacts&,
              BaseDialog::NameAddrs& to) {
  Take(what, [&] {
    if (!msg.exists(resip::h_Contacts)) return;
    BaseDialog::NameAddrs copy = msg.header(resip::h_Contacts);
    copy.parseAll();
    to = copy;
  });
}

const resip::Data& TagOf(const resip::NameAddr& party) {
  return party.exists(resip::p_tag) ? party.param(resip::p_tag) : resip::Data::Empty();
}

}  // namespace

ImDialog::ImDialog(IMSdpCreator* sdpCreator) : mSdpCreator(sdpCreator) {}

ImDialog::~ImDialog() {
  delete mLocalSdp;
  delete mRemoteSdp;
}

void ImDialog::Reset() {
  BaseDialog::Reset();
  delete mLocalSdp;
  mLocalSdp = nullptr;
  delete mRemoteSdp;
  mRemoteSdp = nullptr;
}

resip::SdpContents* ImDialog::GetLocalSdp() { return mLocalSdp; }
resip::SdpContents* ImDialog::GetRemoteSdp() { return mRemoteSdp; }

void ImDialog::SetLocalSdp(resip::Contents* body) {
  delete mLocalSdp;
  mLocalSdp = nullptr;
  if (auto* sdp = dynamic_cast<resip::SdpContents*>(body)) {
    mLocalSdp = static_cast<resip::SdpContents*>(sdp->clone());
  }
  if (mSdpCreator) mLocalMsrpAddress = mSdpCreator->GetMsrpAddress(mLocalSdp);
}

void ImDialog::SetRemoteSdp(resip::Contents* body) {
  delete mRemoteSdp;
  mRemoteSdp = nullptr;
  if (auto* sdp = dynamic_cast<resip::SdpContents*>(body)) {
    mRemoteSdp = static_cast<resip::SdpContents*>(sdp->clone());
  }
  if (mSdpCreator) {
    mRemoteMsrpAddress = mSdpCreator->GetMsrpAddress(mRemoteSdp);
    mIsMsrpClient = !mSdpCreator->IsMsrpSetupActive(mRemoteSdp);
  }
  IMS_LOG(2, "%s: mIsMsrpClient = %s", "ImDialog::SetRemoteSdp", mIsMsrpClient ? "true" : "false");
}

ImDialog* ImDialog::CreateIncomingDialog(IMSdpCreator* sdpCreator, resip::SipMessage* invite) {
  static const char* const METHOD = "ImDialog::CreateIncomingDialog";
  IMS_LOG(2, "%s: ", METHOD);
  if (!invite) return nullptr;
  const resip::SipMessage& msg = *invite;
  auto* dialog = new ImDialog(sdpCreator);

  Take("CSeq", [&] {
    const uint32_t cseq = msg.header(resip::h_CSeq).sequence();
    dialog->mLocalCSeq = cseq;
    // RFC 3261 12.1.1: the remote sequence number is the request's.
    dialog->mRemoteCSeq = cseq;
  });
  Take("To", [&] {
    const resip::NameAddr& to = msg.header(resip::h_To);
    to.checkParsed();
    dialog->mLocalNameAddr = to;
  });
  dialog->mLocalTag = NewTag();
  Take("From", [&] {
    const resip::NameAddr& from = msg.header(resip::h_From);
    dialog->mRemoteNameAddr = from;
    dialog->mRemoteTag = TagOf(from);
  });
  if (dialog->mRemoteTag.empty()) IMS_LOG(1, "%s: INVITE without From tag", METHOD);
  Take("Call-ID", [&] {
    const resip::CallID& callId = msg.header(resip::h_CallID);
    callId.checkParsed();
    dialog->mCallId = callId;
  });
  CopyList("Record-Route", msg, resip::h_RecordRoutes, dialog->mRouteSet, false);
  CopyList("Contact", msg, resip::h_Contacts, dialog->mRemoteContact);
  if (dialog->mRemoteContact.empty()) IMS_LOG(1, "%s: INVITE without Contact", METHOD);

  Take("body", [&] {
    resip::Contents* body = msg.getContents();
    if (body && IsMultipartMixed(*body)) {
      IMS_LOG(2, "%s: Extract sdp from MultipartMixedContents", METHOD);
      resip::Contents* found = nullptr;
      if (auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(body)) {
        for (resip::Contents* part : mixed->parts()) {
          if (part && IsApplicationSdp(*part)) {
            IMS_LOG(2, "%s: Found sdp.", METHOD);
            found = part;
            break;
          }
        }
      }
      body = found;
    }
    if (dynamic_cast<resip::SdpContents*>(body)) {
      dialog->SetRemoteSdp(body);
    } else {
      IMS_LOG(2, "%s: No remote sdp contents", METHOD);
    }
  });

  Take("Direction", [&] {
    static const resip::ExtensionHeader& h_Direction = *new resip::ExtensionHeader("Direction");
    bool forked = false;
    if (msg.exists(h_Direction) && !msg.header(h_Direction).empty()) {
      forked = resip::isEqualNoCase(msg.header(h_Direction).front().value(), "Out");
    }
    dialog->mIsForkedInvite = forked;
  });
  IMS_LOG(2, "%s: Forked INVITE: %s", METHOD, dialog->mIsForkedInvite ? "true" : "false");
  return dialog;
}

ImDialog* ImDialog::CreateOutgoingDialog(IMSdpCreator* sdpCreator, resip::SipMessage* request,
                                         resip::SipMessage* response) {
  static const char* const METHOD = "ImDialog::CreateOutgoingDialog";
  IMS_LOG(2, "%s: ", METHOD);
  if (!request || !response) return nullptr;
  const resip::SipMessage& req = *request;
  const resip::SipMessage& rsp = *response;
  auto* dialog = new ImDialog(sdpCreator);

  Take("CSeq", [&] { dialog->mLocalCSeq = rsp.header(resip::h_CSeq).sequence(); });
  Take("From", [&] {
    const resip::NameAddr& from = rsp.header(resip::h_From);
    dialog->mLocalNameAddr = from;
    dialog->mLocalTag = TagOf(from);
  });
  Take("To", [&] {
    const resip::NameAddr& to = rsp.header(resip::h_To);
    dialog->mRemoteNameAddr = to;
    dialog->mRemoteTag = TagOf(to);
  });
  if (dialog->mRemoteTag.empty()) IMS_LOG(1, "%s: answer without To tag", METHOD);
  Take("Call-ID", [&] {
    const resip::CallID& callId = rsp.header(resip::h_CallID);
    callId.checkParsed();
    dialog->mCallId = callId;
  });
  // RFC 3261 12.1.2: the caller's route set is the Record-Route list backwards.
  CopyList("Record-Route", rsp, resip::h_RecordRoutes, dialog->mRouteSet, true);
  CopyList("Contact", req, resip::h_Contacts, dialog->mLocalContact);
  CopyList("answer Contact", rsp, resip::h_Contacts, dialog->mRemoteContact);
  if (dialog->mRemoteContact.empty()) IMS_LOG(1, "%s: answer without Contact", METHOD);

  Take("body", [&] {
    resip::Contents* local = req.getContents();
    if (local && !dynamic_cast<resip::SdpContents*>(local)) {
      resip::Contents* found = nullptr;
      if (IsMultipartMixed(*local)) {
        if (auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(local)) {
          for (resip::Contents* part : mixed->parts()) {
            if (dynamic_cast<resip::SdpContents*>(part)) {
              found = part;
              break;
            }
          }
        }
      }
      local = found;
    }
    if (!local) {
      IMS_LOG(2, "%s(): local sdp content not found!", METHOD);
      return;
    }
    dialog->SetLocalSdp(local);
    if (resip::Contents* remote = rsp.getContents()) dialog->SetRemoteSdp(remote);
  });
  return dialog;
}

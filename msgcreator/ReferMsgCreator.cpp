#include "msgcreator/ReferMsgCreator.h"

#include <exception>
#include <memory>
#include <vector>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/RecipientList.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/HeaderFieldValue.h"
#include "resip/stack/Mime.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/CallRecords.h"
#include "ua/ImsUserProfile.h"

using namespace callmsg;

namespace {

std::string Text(const resip::Data& d) { return std::string(d.data(), d.size()); }

bool HasDialog(CallDialog* dialog, const char* what) {
  if (dialog && !dialog->GetRemoteNameAddr().uri().host().empty()) return true;
  IMS_LOG(1, "%s: no dialog with a remote party", what);
  return false;
}

// The URI of the dialog's first local Contact with its local tag.
void FromLocalContact(SipMessageBuilder& b, CallDialog& dialog) {
  if (dialog.GetLocalContact().empty()) return;
  b.SetFrom(Text(dialog.GetLocalContact().front().uri().toString()),
            Text(dialog.GetLocalTag()), "");
}

}  // namespace

ReferMsgCreator::ReferMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

ReferMsgCreator::~ReferMsgCreator() = default;

int ReferMsgCreator::MakeRefer(resip::SipMessage* out, CallDialog* dialog) {
  return MakeRefer(out, dialog, nullptr);
}

int ReferMsgCreator::MakeRefer(resip::SipMessage* out, CallDialog* dialog, CallReferData* refer) {
  if (!mProfile || !out || !refer || !HasDialog(dialog, METHOD_NAME)) {
    IMS_LOG(1, "%s: no profile, message or REFER data", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    SipMessageBuilder b(mProfile, dialog, nullptr);
    b.SetRequest(resip::REFER, "", "", true);
    b.SetReferTo(refer->mReferTo);
    if (!refer->mReferredBy.empty()) b.SetReferredBy(refer->mReferredBy);
    b.SetEvent("refer");
    b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
    const int callType = static_cast<int>(refer->mCallType);
    if (callType == 2 || callType == 3 || callType == 4) b.AddAcceptContact("video", "", false);
    if (mno == 2) {
      b.SetReferSub("true");
      b.AddSupported("norefersub");
      if (!refer->mAssociatedFrom.empty()) b.AddPAssociatedFrom(refer->mAssociatedFrom);
    }
    if (p.mIsSoftphoneEnabled && refer->mReferKind == -1) {
      b.SetExtensionHeader("X-ATT-Client", "VoLTE; DS");
      FromLocalContact(b, *dialog);
    }
    std::unique_ptr<resip::Contents> list;
    if (refer->mReferKind == 1) {
      if (mno == 4 || mno == 34) {
        if (mno == 4) {
          b.SetReferSub("true");
          b.AddSupported("norefersub");
        }
      } else {
        std::string participants = refer->mParticipants;
        if (participants.empty()) {
          IMS_LOG(1, "%s: participant REFER without participants", METHOD_NAME);
          return -1;
        }
        b.AddRequire("recipient-list-invite");
        list.reset(MakeReferList(participants));
        if (!list) return -1;
        b.SetContents(list.get(), -1, "", "");
      }
    }
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: REFER not built", METHOD_NAME);
      return -1;
    }
    if (!refer->mTargetDialog.empty()) {
      // Kept as the caller wrote it, its parameters included; text that is no Call-ID
      // throws and nothing is sent.
      const resip::Data text(refer->mTargetDialog);
      resip::HeaderFieldValue raw(text.data(), static_cast<unsigned int>(text.size()));
      resip::CallID target(raw, resip::Headers::TargetDialog, nullptr);
      target.checkParsed();
      built.header(resip::h_TargetDialog) = target;
    }
    // The dialog's route set as it stands, whatever the builder wrote.
    const BaseDialog::NameAddrs& routes = dialog->GetRouteSet();
    if (routes.empty()) {
      built.remove(resip::h_Routes);
    } else {
      built.header(resip::h_Routes) = routes;
    }
    resip::Uri& requestUri = built.header(resip::h_RequestLine).uri();
    if (refer->mRequestTarget.empty()) {
      requestUri = dialog->GetRemoteNameAddr().uri();
    } else {
      const resip::Uri target{resip::Data(refer->mRequestTarget)};
      const bool loose = routes.empty() ||
                         Contains(Text(routes.front().uri().toString()), ";lr");
      if (loose) {
        requestUri = target;
      } else {
        // A strict router takes the request itself and the target travels last in Route.
        requestUri = routes.front().uri();
        built.header(resip::h_Routes).pop_front();
        built.header(resip::h_Routes).push_back(resip::NameAddr(target));
      }
    }
    SelectTransType(resip::REFER, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REFER not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

resip::Contents* ReferMsgCreator::MakeReferList(std::string& text) {
  std::vector<std::string> participants;
  size_t comma = text.find(',');
  if (comma == std::string::npos) {
    participants.push_back(text);
    text.clear();
  }
  for (; comma != std::string::npos; comma = text.find(',')) {
    participants.push_back(text.substr(0, comma));
    text.erase(0, comma + 1);
  }
  return recipientlist::MakeCopyControlList(participants, false);
}

int ReferMsgCreator::MakeReferCancel(resip::SipMessage* out, CallDialog* dialog,
                                     CallReferData* /*refer*/) {
  if (!mProfile || !out || !HasDialog(dialog, METHOD_NAME)) return -1;
  ImsUserProfile& p = *mProfile;
  if (!p.mIsSoftphoneEnabled) {
    IMS_LOG(2, "%s: a REFER is withdrawn only by INFO of a soft phone: nothing sent",
            METHOD_NAME);
    return -1;
  }
  try {
    IMS_LOG(2, "%s: Refer Cancel by INFO", METHOD_NAME);
    SipMessageBuilder b(mProfile, dialog, nullptr);
    const resip::GenericContents body(resip::Data("REFER Cancel"),
                                      resip::Mime("application", "text"));
    b.SetContents(&body, 12, "application", "text");
    b.SetRequest(resip::INFO, "", "", true);
    FromLocalContact(b, *dialog);
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: INFO not built", METHOD_NAME);
      return -1;
    }
    built.header(resip::h_RequestLine).uri() = dialog->GetRemoteNameAddr().uri();
    SelectTransType(resip::INFO, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: INFO not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

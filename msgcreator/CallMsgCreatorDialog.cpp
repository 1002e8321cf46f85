// The requests a call sends inside its dialog: PRACK, UPDATE, ACK, CANCEL, BYE and INFO.
#include <exception>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreator.h"
#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

using namespace callmsg;

namespace {

// A message holding only the top Via of msg, for SipMessageBuilder::SetVia; false when msg
// has none.
bool TopViaOf(const resip::SipMessage& msg, resip::SipMessage& holder) {
  if (!msg.exists(resip::h_Vias) || msg.header(resip::h_Vias).empty()) return false;
  holder.header(resip::h_Vias).push_back(msg.header(resip::h_Vias).front());
  return true;
}

bool HasRemoteTarget(CallDialog* dialog, const char* what) {
  if (dialog && !dialog->GetRemoteContact().empty()) return true;
  IMS_LOG(1, "%s: no remote Contact in the dialog, nothing to send", what);
  return false;
}

std::string Imei(const ImsUserProfile& p) {
  return p.mGlobalConfig ? p.mGlobalConfig->mImei : std::string();
}

}  // namespace

int CallMsgCreator::MakePrack(resip::SipMessage* out, CallDialog* dialog,
                              resip::SipMessage* response, resip::SipMessage* invite,
                              resip::SdpContents* sdp) {
  if (!mProfile || !out || !HasRemoteTarget(dialog, METHOD_NAME)) return -1;
  ImsUserProfile& p = *mProfile;
  try {
    if (!response || !response->isResponse() || !response->exists(resip::h_RSeq) ||
        !response->exists(resip::h_CSeq)) {
      IMS_LOG(1, "%s: no reliable response to acknowledge", METHOD_NAME);
      return -1;
    }
    SipMessageBuilder b(mProfile, dialog, invite);
    const std::string target = dialog->GetRemoteContact().front().uri().toString().c_str();
    b.SetRequest(resip::PRACK, target, "", true);
    const resip::CSeqCategory& cseq = response->header(resip::h_CSeq);
    b.SetRAck(static_cast<int>(response->header(resip::h_RSeq).value()),
              static_cast<int>(cseq.sequence()), cseq.method());
    if (sdp) b.SetContents(sdp, -1, "", "");
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (Mno(p) == 58 || p.mIsEmergency) StripPreferredIdentity(built);
    SelectTransType(resip::PRACK, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: PRACK not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeUpdate(resip::SipMessage* out, CallSetupData* setup, CallDialog* dialog,
                               resip::SdpContents* sdp) {
  if (!mProfile || !out || !HasRemoteTarget(dialog, METHOD_NAME)) return -1;
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    SipMessageBuilder b(mProfile, dialog, nullptr);
    b.SetRequest(resip::UPDATE, "", "", true);
    if (sdp) b.SetContents(sdp, -1, "", "");
    AddFieldForOptionTags(&b, true);
    AddFeatureTagToContacts(&b);
    if (sdp && PrecondInUse(dialog)) b.AddRequire("precondition");
    AddSessionTimer(b, *dialog, false);
    // The setup record's fourth value carries the reason cause and its first text the reason
    // text the call session set.
    if (setup && setup->mValue4 != 0) b.AddReason(setup->mValue4, setup->mText1);
    if (mno == 2 && dialog->mRefresher) b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if ((!sdp && mno == 2) || mno == 58 || p.mIsEmergency) StripPreferredIdentity(built);
    SelectTransType(resip::UPDATE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: UPDATE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeAck(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* acked,
                            bool twoHundred) {
  if (!mProfile || !out || !acked) {
    IMS_LOG(1, "%s: no profile, message or INVITE to acknowledge", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    if (!acked->exists(resip::h_CSeq)) {
      IMS_LOG(1, "%s: no CSeq to acknowledge", METHOD_NAME);
      return -1;
    }
    SipMessageBuilder b(mProfile, dialog, acked);
    b.SetRequest(resip::ACK, "", "", true);
    b.SetCSeq(static_cast<int>(acked->header(resip::h_CSeq).sequence()), resip::ACK);
    if (!twoHundred) {
      // The ACK of an error response is part of the INVITE transaction: same top Via.
      resip::SipMessage via;
      if (!TopViaOf(*acked, via)) {
        IMS_LOG(1, "%s: no Via to acknowledge with", METHOD_NAME);
        return -1;
      }
      b.SetVia(via);
    }
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    // An error response's To carries the tag the ACK must repeat.
    if (!twoHundred && acked->isResponse() && acked->exists(resip::h_To)) {
      built.header(resip::h_To) = acked->header(resip::h_To);
    }
    if (p.IsKoreaOperator()) {
      StripPreferredIdentity(built);
      built.remove(resip::h_Allows);
    }
    if (Mno(p) == 58 || p.mIsEmergency) StripPreferredIdentity(built);
    if (twoHundred) {
      SelectTransType(resip::ACK, p.mInterface, &built, true);
    } else {
      // Same transaction, same way as the INVITE went.
      SelectTransType(resip::INVITE, p.mInterface, &built, false);
    }
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: ACK not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

void CallMsgCreator::AddByeReasonHeaders(SipMessageBuilder* builder,
                                         CallEndData::Reason* reason) {
  if (!builder || !reason) return;
  builder->AddReason(reason->mProtocol, reason->mCause, reason->mText, reason->mParams);
}

int CallMsgCreator::MakeCancel(resip::SipMessage* out, resip::SipMessage* invite,
                               resip::SdpContents* sdp, CallEndData::Reason* reason,
                               CallDialog* /*dialog*/) {
  if (!mProfile || !out || !invite) {
    IMS_LOG(1, "%s: no profile, message or INVITE to cancel", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const bool korea = p.IsKoreaOperator();
  try {
    resip::SipMessage via;
    if (!invite->isRequest() || invite->header(resip::h_RequestLine).method() != resip::INVITE ||
        !invite->exists(resip::h_To) || !TopViaOf(*invite, via)) {
      IMS_LOG(1, "%s: no INVITE with Via and To to cancel", METHOD_NAME);
      return -1;
    }
    SipMessageBuilder b(mProfile, nullptr, invite);
    b.SetRequest(resip::CANCEL, "", "", true);
    b.SetTo(invite->header(resip::h_To).uri().toString().c_str(), "", "", !korea);
    // The CANCEL matches the INVITE's transaction by its top Via (RFC 3261 9.1).
    b.SetVia(via);
    if (sdp) b.SetContents(sdp, -1, "", "");
    AddByeReasonHeaders(&b, reason);
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (korea) {
      StripPreferredIdentity(built);
      built.remove(resip::h_Allows);
    }
    if (Mno(p) == 58 || p.mIsEmergency) StripPreferredIdentity(built);
    SelectTransType(resip::INVITE, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: CANCEL not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeBye(resip::SipMessage* out, CallDialog* dialog,
                            CallEndData::Reason* reason) {
  if (!mProfile || !out || !HasRemoteTarget(dialog, METHOD_NAME)) return -1;
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    SipMessageBuilder b(mProfile, dialog, nullptr);
    b.SetRequest(resip::BYE, "", "", true);
    if (reason) {
      if (mno == 4 && reason->mCause == 200) {
        // The call joined a conference.
        b.SetExtensionHeader("P-SKT-CC-Info", "v_cc");
      } else {
        AddByeReasonHeaders(&b, reason);
        if (p.IsKoreaOperator()) {
          b.SetExtensionHeader("P-SKT-BYE-CAUSE", reason->mCause == 102 ? "no_rtp" : "normal");
          b.AddPPreferredService(kMmtelService);
        }
      }
    }
    AddFeatureTagToContacts(&b);
    if (p.mUseCallPcscfList && (mno == 58 || mno == 61 || mno == 74)) {
      b.AddPPreferredIdentity(Imei(p), p.mLocalIpAddr);
    }
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (p.mIsGcfMode && p.mUseCallPcscfList) built.remove(resip::h_ProxyRequires);
    SelectTransType(resip::BYE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: BYE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeInfo(resip::SipMessage* out, CallDialog* dialog, CallSendInfo* info,
                             resip::SdpContents* sdp) {
  if (!mProfile || !out || !HasRemoteTarget(dialog, METHOD_NAME)) return -1;
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, dialog, nullptr);
    b.SetRequest(resip::INFO, "", "", true);
    AddFeatureTagToContacts(&b);
    const AdditionalContents* extra = info ? info->mAdditionalContents.get() : nullptr;
    if (info) {
      IMS_LOG(2, "MakeInfo::callType");
      if (info->mCallType == IMS_CALL_TYPE_USSD) {
        if (extra) {
          IMS_LOG(2, "MakeInfo::support 3gpp 24.390");
          b.AddAccept("application", "vnd.3gpp.ussd+xml");
        }
        b.SetExtensionHeader("Info-Package", "g.3gpp.ussd");
        IMS_LOG(2, "MakeInfo::set Info-pakage");
      }
    }
    if (extra) {
      std::string type;
      std::string subtype;
      if (!SplitContentType(extra->mContentType, type, subtype)) {
        IMS_LOG(1, "%s: contents without type/subtype, no INFO", METHOD_NAME);
        return -1;
      }
      resip::GenericContents body(resip::Data(extra->mContent),
                                  resip::Mime(type.c_str(), subtype.c_str()));
      b.SetContents(&body, -1, "", "");
    } else {
      IMS_LOG(2, "MakeInfo::sendinfo null or no additional contents");
      if (sdp) b.SetContents(sdp, -1, "", "");
    }
    b.SetContentDisposition("Info-Package");
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    SelectTransType(resip::INFO, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: INFO not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

// The call creator's responses to the INVITE, re-INVITE, PRACK, UPDATE, CANCEL, BYE and INFO a
// call receives. Every response copies the peer's Via, From, Call-ID and CSeq from the request
// as they are; only this side's To tag, Contact and headers are added.
#include <exception>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreator.h"
#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"

using namespace callmsg;

namespace {

// A request of that method with the Via and CSeq a response copies.
bool IsRequestFor(const resip::SipMessage* msg, resip::MethodTypes method) {
  try {
    return msg && msg->isRequest() && msg->header(resip::h_RequestLine).method() == method &&
           msg->exists(resip::h_Vias) && !msg->header(resip::h_Vias).empty() &&
           msg->exists(resip::h_CSeq);
  } catch (const std::exception&) {
    return false;
  }
}

// The access-network text is brought up to date before the response is built.
void RefreshPani(resip::SipMessage* request, int handle) {
  if (OutOfTransManager* router = ZelIms::GetInstance()->GetOutOfTransManager()) {
    router->GeneratePani(request, handle);
  }
}

}  // namespace

int CallMsgCreator::MakeInviteResponse(resip::SipMessage* out, CallDialog* dialog,
                                       resip::SipMessage* invite, int status, std::string reason,
                                       resip::SdpContents* sdp, bool reliable, bool callWaiting,
                                       bool offerReceived, int callType) {
  if (!mProfile || !out || !IsRequestFor(invite, resip::INVITE)) {
    IMS_LOG(1, "%s: no profile, message or INVITE to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const bool precond = PrecondInUse(dialog);
  const bool provisional = status == 180 || status == 183;
  try {
    SipMessageBuilder b(mProfile, dialog, invite);
    b.SetStatus(status, reason);
    if (status == 180 && dialog && !dialog->mExtraHeaders.empty()) {
      b.SetThirdPartyExtraHeaders(dialog->mExtraHeaders);
    }
    if ((mno == 33 || mno == 34 || mno == 35) && provisional) {
      IMS_LOG(2, "No need supported header in JPN");
    } else {
      AddFieldForOptionTags(&b, precond);
    }
    AddFeatureTagToContacts(&b);
    if (p.getTtyType() == 3 && provisional) b.AddContactFeatureTag(44);

    bool reliableSent = false;
    if (provisional) {
      if (sdp && precond) b.AddRequire("precondition");
      if (reliable) {
        if (!dialog) {
          IMS_LOG(1, "%s: reliable response without a dialog to number it", METHOD_NAME);
          return -1;
        }
        b.AddRequire("100rel");
        b.SetRSeq(static_cast<int>(dialog->GetRSeq()));
        reliableSent = true;
      }
      if (status == 180 && callWaiting && mno != 87) {
        b.AddAlertInfo("<urn:alert:service:call-waiting>");
      }
      if (status == 183) b.SetDefulatAllow();
    } else if (status == 200) {
      if (precond && sdp && (p.mIsGcfMode || p.IsChinaOperator())) {
        b.AddRequire("precondition");
      }
      if (mno != 1) {
        if (dialog && dialog->mPeerSupportsTimer) b.AddRequire("timer");
        if (dialog) AddSessionTimer(b, *dialog, true);
        if (p.IsKoreaOperator() && sdp && offerReceived) {
          b.AddPPreferredService(kMmtelService);
          if (IsLte(p) && p.IsSupportFeature(9)) {
            b.SetExtensionHeader("P-TTA-VoLTE-Info", "avchange");
          }
          if (callType == IMS_CALL_TYPE_VIDEO && mno == 4) {
            b.SetExtensionHeader("P-SKT-CC-Info", "v_cc");
          }
        }
      }
      b.SetDefulatAllow();
    }

    if (sdp) b.SetContents(sdp, -1, "", "");
    if (mno != 58 && mno != 116 && callType != IMS_CALL_TYPE_USSD) {
      AddGeoHeadersContents(&b, nullptr, sdp, status);
    }
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    // Numbered only once the response exists: a gap would make the peer drop the next one.
    if (reliableSent) dialog->IncreaseRSeq();

    if (!p.mIsGcfMode && !p.IsKoreaOperator() && !p.IsChinaOperator() && mno != 135) {
      SelectTransType(resip::INVITE, invite, &built);
    } else {
      SelectTransType(resip::INVITE, invite, nullptr);
    }
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::Make100Trying(resip::SipMessage* out, CallDialog* dialog,
                                  resip::SipMessage* invite) {
  if (!mProfile || !out || !IsRequestFor(invite, resip::INVITE)) {
    IMS_LOG(1, "%s: no profile, message or INVITE to answer", METHOD_NAME);
    return -1;
  }
  try {
    SipMessageBuilder b(mProfile, dialog, invite);
    b.SetStatus(100, "Trying");
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    SelectTransType(resip::INVITE, mProfile->mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakePrackResponse(resip::SipMessage* out, resip::SipMessage* prack,
                                      int status, CallDialog* dialog, resip::SdpContents* sdp) {
  if (!mProfile || !out || !IsRequestFor(prack, resip::PRACK)) {
    IMS_LOG(1, "%s: no profile, message or PRACK to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, nullptr, prack);
    b.SetStatus(status, "");
    if (dialog && sdp) {
      IMS_LOG(2, "MakePrackResponse(): Add SDP for Prack Response");
      b.SetContents(sdp, -1, "", "");
      if (status == 200) {
        AddSessionTimer(b, *dialog, true);
        if (PrecondInUse(dialog)) b.AddRequire("precondition");
        b.SetDefulatAllow();
      }
    }
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    if (Mno(p) == 35) AddFieldForOptionTags(&b, true);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (!p.mIsGcfMode && Mno(p) == 33) SelectTransType(resip::PRACK, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeUpdateResponse(resip::SipMessage* out, CallDialog* dialog,
                                       resip::SipMessage* update, int status, bool refresh,
                                       resip::SdpContents* sdp) {
  if (!mProfile || !out || !IsRequestFor(update, resip::UPDATE)) {
    IMS_LOG(1, "%s: no profile, message or UPDATE to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const bool precond = PrecondInUse(dialog);
  try {
    SipMessageBuilder b(mProfile, dialog, update);
    b.SetStatus(status, "");
    if (sdp) b.SetContents(sdp, -1, "", "");
    if (mno == 1 && !precond) {
      IMS_LOG(1, "%s: OptionTags skip", METHOD_NAME);
    } else {
      AddFieldForOptionTags(&b, true);
    }
    AddFeatureTagToContacts(&b);
    if (status == 200) {
      if (refresh && dialog) {
        if (dialog->mPeerSupportsTimer) b.AddRequire("timer");
        AddSessionTimer(b, *dialog, true);
      }
      if (p.IsChinaOperator()) {
        const bool asked =
            HasSupported(*update, "precondition") || HasRequire(*update, "precondition");
        if (sdp && dialog && dialog->mLocalPrecondEnabled && asked) {
          b.AddRequire("precondition");
        }
      } else if (sdp && precond) {
        b.AddRequire("precondition");
      }
      b.SetDefulatAllow();
    }
    RefreshPani(update, p.mHandle);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (!p.mIsGcfMode && mno == 33) SelectTransType(resip::UPDATE, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeCancelResponse(resip::SipMessage* out, CallDialog* dialog,
                                       resip::SipMessage* cancel, int status) {
  if (!mProfile || !out || !IsRequestFor(cancel, resip::CANCEL)) {
    IMS_LOG(1, "%s: no profile, message or CANCEL to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, dialog, cancel);
    b.SetStatus(status, "");
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (!p.mIsGcfMode && Mno(p) == 33) SelectTransType(resip::CANCEL, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeByeResponse(resip::SipMessage* out, resip::SipMessage* bye, int status,
                                    CallDialog* /*dialog*/) {
  if (!mProfile || !out || !IsRequestFor(bye, resip::BYE)) {
    IMS_LOG(1, "%s: no profile, message or BYE to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, nullptr, bye);
    b.SetStatus(status, "");
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    RefreshPani(bye, p.mHandle);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (!p.mIsGcfMode && Mno(p) == 33) SelectTransType(resip::BYE, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeInfoResponse(resip::SipMessage* out, CallDialog* dialog,
                                     resip::SipMessage* info) {
  if (!mProfile || !out || !IsRequestFor(info, resip::INFO)) {
    IMS_LOG(1, "%s: no profile, message or INFO to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, dialog, info);
    b.SetStatus(200, "OK");
    b.SetCSeq(static_cast<int>(info->header(resip::h_CSeq).sequence()), resip::INFO);
    b.SetDefulatAllow();
    IMS_LOG(2, "MakeInfoResponse ");
    AddFeatureTagToContacts(&b);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (!p.mIsGcfMode && Mno(p) == 33) SelectTransType(resip::INFO, p.mInterface, &built, false);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: response not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

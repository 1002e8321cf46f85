// Group chat management by REFER to the focus, and the session-timer refreshes of a
// messaging session (RFC 4028) with the answer to the peer's.
#include <exception>

#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

constexpr int REFER_ADD = 1;
constexpr int REFER_REMOVE = 2;
constexpr int REFER_LEADER = 4;
constexpr int REFER_ALIAS = 16;

// Session-Expires and Min-SE of a refresh; Min-SE only above the RFC 4028 default of 90 s.
void AddRefreshInterval(SipMessageBuilder& builder, ImDialog& dialog, bool answering) {
  if (dialog.GetSessionInterval() < 1) return;
  const bool local = dialog.IsRefresher();
  builder.SetSessionExpires(dialog.GetSessionInterval(),
                            (local != answering) ? "uac" : "uas");
  if (dialog.GetMinSE() >= 91) builder.SetMinSE(dialog.GetMinSE());
}

void SetSdpBody(SipMessageBuilder& builder, const resip::SdpContents& sdp) {
  builder.SetContents(&sdp, static_cast<int>(sdp.getBodyData().size()), "application", "sdp");
}

}  // namespace

int IMMsgCreator::MakeRefer(resip::SipMessage* out, ImDialog* dialog, ImReferData* data) {
  if (!mProfile || !out || !dialog || !data) {
    IMS_LOG(1, "%s: no profile, message, dialog or request", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, nullptr);
  builder.SetRequest(resip::REFER, "", "", true);
  builder.SetContributionId(data->mContributionId);
  if (!data->mConversationId.empty()) builder.SetConversationId(data->mConversationId);
  if (!data->mInReplyToContributionId.empty()) {
    builder.SetInReplyToContributionId(data->mInReplyToContributionId);
  }

  const bool multiple = data->mParticipants.size() >= 2;
  if (!multiple && data->mReferTo.empty()) {
    // A REFER names exactly one Refer-To (RFC 3515); the focus would refuse one without.
    IMS_LOG(1, "%s: nothing to refer to, nothing to send", METHOD_NAME);
    return -1;
  }
  std::string cid;
  if (!multiple) {
    if (!data->mReferTo.empty()) builder.SetReferTo(data->mReferTo);
  } else {
    // RFC 5368: the list travels in the body and Refer-To names it. The identifier comes from
    // the crypto source, so that no one can guess it.
    cid = GenerateRandomString(5, 10) + "@" + mProfile->mDomain;
    builder.SetReferTo("cid:" + cid);
    builder.SetContentId("<" + cid + ">");
    std::unique_ptr<resip::GenericContents> list =
        CreateRecipientListContents(ImParticipant::Translate(data->mParticipants));
    if (!list) return -1;
    builder.SetContents(list.get(), static_cast<int>(list->getBodyData().size()), "application",
                        "resource-lists+xml");
    builder.SetContentDisposition("recipient-list");
  }
  if (!data->mSubject.empty()) builder.SetSubject(data->mSubject);

  if (Mno() == 9) {
    const auto tag = ImsUserProfile::mFeatureTagMap.find(11);
    builder.AddAcceptContact(
        ICSI_TAG, tag != ImsUserProfile::mFeatureTagMap.end() ? tag->second : std::string(),
        false);
    builder.AddAcceptContact(IARI_TAG, CMCC_GM_IARI, false);
    if (data->mReferKind & REFER_ALIAS) {
      builder.SetReferToParam("method=MUNN;nn", data->mReferToParam1);
    }
    if (data->mReferKind & REFER_LEADER) {
      builder.SetReferToParam("method=SETPLC;plccmd=gaccede;plcvalue", data->mReferToParam2);
    }
    if (multiple && (data->mReferKind & REFER_ADD)) {
      builder.SetReferTo("cid:" + cid + ";method=INVITE");
    } else if (multiple && (data->mReferKind & REFER_REMOVE)) {
      builder.SetReferTo("cid:" + cid + ";method=BYE");
    }
    // The focus is addressed at its own target.
    if (!dialog->GetRemoteContact().empty()) {
      builder.SetTo(dialog->GetRemoteContact().front().uri().toString().c_str(),
                    dialog->GetRemoteTag().c_str(), "", true);
    } else {
      IMS_LOG(1, "%s: no focus target in the dialog, To left to the dialog", METHOD_NAME);
    }
  }

  try {
    builder.SetReferredBy(data->mNameAddr3.uri().toString().c_str());
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: referring party unreadable, nothing to send", METHOD_NAME);
    return -1;
  }
  builder.SetReferSub(data->mFlag ? "true" : "false");
  // "norefersub" asks the focus for no implicit subscription (RFC 4488): only with
  // Refer-Sub false.
  if (!data->mFlag) builder.AddRequire(multiple ? "multiple-refer,norefersub" : "norefersub");

  if (mProfile->mImTech == "SIMPLE") {
    builder.AddAcceptContact(SIMPLE_IM_TAG, "", false);
    AddKoreanRequireExplicit(builder);
  } else if (IsCpm()) {
    builder.AddPPreferredService(CPM_CHAT_GROUP_ICSI);
  }
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::REFER, mProfile->mInterface, out, false);
  return 0;
}

int IMMsgCreator::MakeUpdate(resip::SipMessage* out, ImDialog* dialog) {
  if (!mProfile || !out || !dialog) {
    IMS_LOG(1, "%s: no profile, message or dialog", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, nullptr);
  builder.SetRequest(resip::UPDATE, "", "", true);
  builder.AddSupported("timer");
  AddRefreshInterval(builder, *dialog, false);
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::UPDATE, mProfile->mInterface, out, false);
  return 0;
}

int IMMsgCreator::MakeReInvite(resip::SipMessage* out, ImDialog* dialog) {
  if (!mProfile || !out || !dialog) {
    IMS_LOG(1, "%s: no profile, message or dialog", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, nullptr);
  builder.SetRequest(resip::INVITE, "", "", true);
  if (dialog->GetSessionInterval() >= 1) {
    AddRefreshInterval(builder, *dialog, false);
    builder.AddAccept("application", "sdp");
    builder.AddSupported("timer");
  }
  resip::SdpContents* sdp = dialog->GetLocalSdp();
  if (!sdp) {
    IMS_LOG(1, "%s: Local SDP is null", METHOD_NAME);
    return -1;
  }
  SetSdpBody(builder, *sdp);
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", METHOD_NAME);
    return -1;
  }
  SelectTransType(resip::INVITE, mProfile->mInterface, out, false);
  return 0;
}

int IMMsgCreator::MakeSessionRefreshResponse(resip::SipMessage* out, ImDialog* dialog,
                                             resip::SipMessage* request, int status) {
  if (!mProfile || !out || !dialog || !request || !request->isRequest()) {
    IMS_LOG(1, "%s: no profile, message, dialog or request", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, request);
  builder.SetStatus(status, "");
  builder.AddSupported("timer");
  if (status == 200) {
    if (dialog->IsTimerRequired()) builder.AddRequire("timer");
    AddRefreshInterval(builder, *dialog, true);
    builder.SetDefulatAllow();
    if (request->header(resip::h_RequestLine).method() == resip::INVITE) {
      // A re-INVITE is an offer (or asks for one): the 200 answers with the session's SDP,
      // unchanged (RFC 3261 13.3.1, RFC 3264 section 8).
      resip::SdpContents* sdp = dialog->GetLocalSdp();
      if (!sdp) {
        IMS_LOG(1, "%s: Local SDP is null", METHOD_NAME);
        return -1;
      }
      SetSdpBody(builder, *sdp);
    }
  }
  return Finish(builder, out, METHOD_NAME) ? 0 : -1;
}

// Requests inside a messaging session's dialog (BYE, ACK, CANCEL) and the responses to
// received session INVITEs, BYEs and MESSAGEs.
#include <exception>

#include "messaging/ImHelper.h"
#include "msgcreator/HeaderReaders.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/InviteDialogSteps.h"
#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/siputil/SipUtil.h"
#include "sdp/IMSdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"

namespace {

// The messaging headers a 200 repeats from the INVITE it answers.
void CopyMessagingIds(SipMessageBuilder& builder, const resip::SipMessage& invite) {
  builder.SetContributionId(
      resiputils::GetExtensionHeader(invite, resiputils::h_ContributionID).c_str());
  builder.SetInReplyToContributionId(
      resiputils::GetExtensionHeader(invite, resiputils::h_InReplyToContributionID).c_str());
  builder.SetConversationId(
      resiputils::GetExtensionHeader(invite, resiputils::h_ConversationID).c_str());
}

// An SDP body with the length of its text.
void SetSdpBody(SipMessageBuilder& builder, const resip::SdpContents& sdp) {
  builder.SetContents(&sdp, static_cast<int>(sdp.getBodyData().size()), "application", "sdp");
}

// A request inside a dialog carries the To tag the dialog gave.
bool InsideDialog(const resip::SipMessage& request) {
  return request.exists(resip::h_To) && request.header(resip::h_To).exists(resip::p_tag) &&
         !request.header(resip::h_To).param(resip::p_tag).empty();
}

}  // namespace

int IMMsgCreator::MakeBye(resip::SipMessage* out, ImDialog* dialog, const ReasonHdr& reason) {
  if (!mProfile || !out || !dialog) {
    IMS_LOG(1, "%s: no profile, message or dialog", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, nullptr);
  builder.SetRequest(resip::BYE, "", "", true);
  if (reason.mCause != -1) builder.AddReason(reason.mCause, reason.mText);
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::INVITE, mProfile->mInterface, out, false);
  return 0;
}

int IMMsgCreator::MakeByeResponse(resip::SipMessage* out, resip::SipMessage* bye, int status) {
  if (!mProfile || !out || !bye) {
    IMS_LOG(1, "%s: no profile, message or BYE", METHOD_NAME);
    return -1;
  }
  resip::SipMessage response;
  if (mProfile->MakeResponse(response, *bye, status, "") != 0) return -1;
  // A BYE's answer ends the dialog: no target to give.
  response.remove(resip::h_Contacts);
  *out = response;
  AddMoreInfoToSipUA(out);
  return 0;
}

int IMMsgCreator::MakeInviteAck(resip::SipMessage* out, ImDialog* dialog,
                                resip::SipMessage* response, bool newBranch) {
  IMS_LOG(2, "%s", "MakeInviteAck");
  (void)newBranch;
  if (!mProfile || !out) {
    IMS_LOG(1, "%s: no profile or message", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, response);
  if (!invitesteps::PrepareAck(builder, dialog, response)) return -1;
  resip::SipMessage ack;
  if (!Finish(builder, &ack, METHOD_NAME)) return -1;
  invitesteps::CompleteAck(&ack, response);
  *out = ack;
  SelectTransType(resip::INVITE, mProfile->mInterface, out, false);
  return 0;
}

int IMMsgCreator::MakeCancel(resip::SipMessage* out, resip::SipMessage* invite,
                             const ReasonHdr& reason, bool newBranch) {
  (void)newBranch;
  if (!mProfile || !out) {
    IMS_LOG(1, "%s: no profile or message", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, nullptr, invite);
  if (!invitesteps::PrepareCancel(builder, invite)) return -1;
  if (reason.mCause != -1) builder.AddReason(reason.mCause, reason.mText);
  resip::SipMessage cancel;
  if (!Finish(builder, &cancel, METHOD_NAME)) return -1;
  invitesteps::CompleteCancel(&cancel, invite);
  *out = cancel;
  SelectTransType(resip::INVITE, mProfile->mInterface, out, false);
  return 0;
}

int IMMsgCreator::MakeMessageResponse(resip::SipMessage* out, resip::SipMessage* message,
                                      int status) {
  if (!mProfile || !out || !message) {
    IMS_LOG(1, "%s: no profile, message or MESSAGE", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, nullptr, message);
  builder.SetStatus(status, "");
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::MESSAGE, message, nullptr);
  return 0;
}

int IMMsgCreator::MakeSlmInviteResponse(resip::SipMessage* out, ImDialog* dialog,
                                        resip::SipMessage* invite, int status) {
  if (!mProfile || !out || !invite) {
    IMS_LOG(1, "%s: no profile, message or INVITE", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, invite);
  builder.SetStatus(status, "");
  builder.SetDefulatAllow();
  if (status == 200) {
    if (!dialog) {
      IMS_LOG(1, "%s: no dialog to answer in", METHOD_NAME);
      return -1;
    }
    CopyMessagingIds(builder, *invite);
    SdpContentsPtr answer = mIMSdpHelper->CreateSlmSdpResponse(dialog->GetRemoteSdp());
    if (!answer) {
      IMS_LOG(1, "%s: no SDP answer, nothing to send", METHOD_NAME);
      return -1;
    }
    SetSdpBody(builder, *answer);
    if (!Finish(builder, out, METHOD_NAME)) return -1;
    dialog->SetLocalSdp(answer.get());
  } else if (!Finish(builder, out, METHOD_NAME)) {
    return -1;
  }
  SelectTransType(resip::INVITE, invite, nullptr);
  return 0;
}

int IMMsgCreator::MakeFtInviteResponse(resip::SipMessage* out, ImDialog* dialog,
                                       resip::SipMessage* invite, int status,
                                       const WarningHdr& warning) {
  IMS_LOG(2, "%s: %s", METHOD_NAME, "MakeFtInviteResponse");
  if (!mProfile || !out || !invite) {
    IMS_LOG(1, "%s: no profile, message or INVITE", METHOD_NAME);
    return -1;
  }
  SipMessageBuilder builder(mProfile, dialog, invite);
  builder.SetStatus(status, "");
  builder.SetDefulatAllow();
  if (status == 200) {
    CopyMessagingIds(builder, *invite);
    if (dialog) {
      AddSessionTimerHeaders(builder, dialog);
      // The session put its answer into the dialog before asking.
      if (resip::SdpContents* local = dialog->GetLocalSdp()) SetSdpBody(builder, *local);
    }
  } else if (warning.mCode != -1) {
    builder.AddWarning(warning.mCode, warning.mAgent, warning.mText);
  }
  if (IsCpm()) {
    builder.AddContactFeatureTag(12);
  } else {
    builder.AddContactFeatureTag(21);
    for (unsigned feature : {22u, 23u, 24u}) {
      if (mProfile->IsSupportFeature(static_cast<int>(feature))) builder.AddContactFeatureTag(feature);
    }
  }
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::INVITE, invite, nullptr);
  return 0;
}

int IMMsgCreator::MakeImInviteResponse(resip::SipMessage* out, ImDialog* dialog,
                                       resip::SipMessage* invite, int status,
                                       const std::string& serviceTag, const WarningHdr& warning,
                                       RequestAcceptImSession* accept) {
  IMS_LOG(2, "%s", "MakeImInviteResponse");
  if (!mProfile || !out || !invite) {
    IMS_LOG(1, "%s: no profile, message or INVITE", METHOD_NAME);
    return -1;
  }
  bool focus = false;
  try {
    focus = invite->exists(resip::h_AcceptContacts) &&
            !invite->header(resip::h_AcceptContacts).empty() &&
            builderparams::HasParam(invite->header(resip::h_AcceptContacts).front(), "isfocus");
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: Accept-Contact unreadable, not a focus", METHOD_NAME);
  }

  SipMessageBuilder builder(mProfile, dialog, invite);
  builder.SetStatus(status, "");
  builder.SetDefulatAllow();
  SdpContentsPtr answer;  // kept in the dialog once the response is built
  if (status == 200) {
    try {
      if (accept && !accept->mUserAlias.empty() && invite->exists(resip::h_To)) {
        std::string tag = dialog ? dialog->GetLocalTag().c_str() : std::string();
        if (tag.empty()) tag = resip::Helper::computeTag(resip::Helper::tagSize).c_str();
        builder.SetTo(invite->header(resip::h_To).uri().toString().c_str(), tag,
                      accept->mUserAlias, true);
      }
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: To of the INVITE unreadable", METHOD_NAME);
      return -1;
    }
    CopyMessagingIds(builder, *invite);
    bool setupActive = true;
    if (dialog) {
      AddSessionTimerHeaders(builder, dialog);
      setupActive = dialog->IsMsrpClient();
    }
    // The answer's direction mirrors the offer's message medium.
    SdpDirectionType answerDirection = SDP_DIRECTION_SENDRECV;
    try {
      auto* offer = dynamic_cast<resip::SdpContents*>(ImHelper::GetContents(invite, "application", "sdp"));
      if (offer) {
        const SdpDirectionType direction =
            SdpUtil::GetMediaDirection(ImHelper::GetMedia(*offer, "message"));
        if (direction == SDP_DIRECTION_SENDONLY) {
          answerDirection = SDP_DIRECTION_RECVONLY;
        } else if (direction == SDP_DIRECTION_RECVONLY) {
          answerDirection = SDP_DIRECTION_SENDONLY;
        }
        IMS_LOG(2, "direction:%d resDirection:%d", static_cast<int>(direction),
                static_cast<int>(answerDirection));
      }
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: offer unreadable, answered sendrecv", METHOD_NAME);
    }
    if (dialog) {
      if (InsideDialog(*invite) && dialog->GetLocalSdp()) {
        // A refresh or re-offer of a running session: the MSRP session stays as it is, so the
        // answer is the SDP the dialog already has (RFC 3264 section 8).
        SetSdpBody(builder, *dialog->GetLocalSdp());
      } else {
        resip::SdpContents* remote = dialog->GetRemoteSdp();
        answer = mIMSdpHelper->CreateSdp(
            focus, mIMSdpHelper->IsClosedChat(remote), setupActive, !serviceTag.empty(), {}, {},
            serviceTag.empty() ? nullptr : remote, answerDirection);
        if (!answer) {
          IMS_LOG(1, "%s: no SDP answer, nothing to send", METHOD_NAME);
          return -1;
        }
        SetSdpBody(builder, *answer);
      }
    }
  } else if (warning.mCode != -1) {
    builder.AddWarning(warning.mCode, warning.mAgent, warning.mText);
  }

  if (IsCpm()) {
    builder.AddContactFeatureTag(11);
    if (focus) {
      for (unsigned feature : {21u, 22u, 24u, 23u}) {
        if (mProfile->IsSupportFeature(static_cast<int>(feature))) builder.AddContactFeatureTag(feature);
      }
      // The alias of carrier 9's group answer is already in To (above).
      if (Mno() == 9) builder.AddContactFeatureTag(35);
    }
    if (mProfile->IsSupportFeature(24)) builder.AddContactFeatureTag(24);
    if (mProfile->IsSupportFeature(30)) builder.AddContactFeatureTag(30);
  } else {
    builder.AddAcceptContact(serviceTag.empty() ? SIMPLE_IM_TAG : serviceTag, "", false);
    AddKoreanRequireExplicit(builder);
  }
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  if (answer) dialog->SetLocalSdp(answer.get());
  SelectTransType(resip::INVITE, invite, nullptr);
  return 0;
}

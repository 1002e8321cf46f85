// Requests outside any dialog: delivery notifications, message revocation and standalone
// messages in pager mode (MESSAGE) and large-message mode (INVITE).
#include <exception>

#include "messaging/CpimWrapper.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/IMMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/PlainContents.h"
#include "resip/stack/SafeHeaderText.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/IMSdpCreator.h"
#include "ua/ImsUserProfile.h"

using namespace imcreator;

namespace {

// What a notification or revocation names for its service type under CPM.
struct ServiceValues {
  const std::string* preferredService;  // null: none
  const std::string* acceptContact;     // null: the ICSI flag without value
  unsigned featureTag;
};

ServiceValues ServiceOf(int serviceType, const char* kind) {
  switch (serviceType) {
    case 0:
      return {&IMMsgCreator::SLM_PAGER_ICSI, &IMMsgCreator::SLM_PAGER_PCENT_ICSI, 10};
    case 1:
      return {&IMMsgCreator::CPM_CHAT_ICSI, &IMMsgCreator::CPM_CHAT_PCENT_ICSI, 11};
    case 2:
      return {&IMMsgCreator::CPM_FT_ICSI, &IMMsgCreator::CPM_FT_PCENT_ICSI, 12};
    default:
      IMS_LOG(1, "%s: Unsupported service type!", kind);
      // An empty P-Preferred-Service would be a malformed header: it is left out.
      return {nullptr, nullptr, 11};
  }
}

void AddServiceAcceptContact(SipMessageBuilder& builder, const ServiceValues& service) {
  builder.AddAcceptContact(IMMsgCreator::ICSI_TAG,
                           service.acceptContact ? *service.acceptContact : std::string(), false);
}

// The URI of a built message's From or To as text.
std::string UriText(const resip::NameAddr& address) { return address.uri().toString().c_str(); }

// The spam report part of a text message; null when there is no complete report or its
// values would break its lines.
std::unique_ptr<resip::Contents> SpamReportPart(const ReportData& report, bool& refused) {
  refused = false;
  if (report.mStr1.empty() || report.mStr2.empty() || report.mStr3.empty()) return nullptr;
  for (const std::string* value : {&report.mStr1, &report.mStr2, &report.mStr3}) {
    if (resip::hasLineBreakOrNul(resip::Data(*value))) {
      refused = true;
      return nullptr;
    }
  }
  const std::string text = "Spam-From:" + report.mStr1 + "\r\n" + "Spam-To:" + report.mStr2 +
                           "\r\n" + "DateTime:" + report.mStr3 + "\r\n";
  resip::Mime type(resip::Data("text"), resip::Data("plain"));
  type.param(resip::p_charset) = resip::Data("UTF-8");
  // The part owns its text (a body made over borrowed bytes would outlive them).
  auto part = std::make_unique<resip::PlainContents>(resip::Data(text), type);
  part->header(resip::h_ContentLength).value() = resip::Data(std::to_string(text.size()));
  return part;
}

// The conversation a standalone message belongs to.
void AddConversationIds(SipMessageBuilder& builder, const FtSessionParam& param) {
  builder.SetContributionId(param.mContributionId);
  builder.SetConversationId(param.mConversationId);
  builder.SetInReplyToContributionId(param.mInReplyToContributionId);
}

// The From of a standalone message's CPIM part: the identity it is sent for, else the From of
// the built request.
std::string CpimFrom(const FtSessionParam& param, resip::SipMessage& msg) {
  return param.mAssociatedId.empty() ? UriText(msg.header(resip::h_From)) : param.mAssociatedId;
}

// False (logged under kind) when a CPIM header would break its line.
bool Encodable(const CpimWrapper& wrapper, const char* kind) {
  if (wrapper.IsEncodable()) return true;
  IMS_LOG(1, "%s: CPIM header would break its line, nothing to send", kind);
  return false;
}

// What every large-mode INVITE carries before its service tags.
void AddLargeModeHeaders(SipMessageBuilder& builder, const FtSessionParam& param) {
  builder.SetMinSE(90);
  builder.AddAccept("application", "sdp");
  builder.SetDefaultSessionExpires();
  AddConversationIds(builder, param);
}

}  // namespace

template <typename Request>
bool IMMsgCreator::StartStandalone(const char* kind, resip::SipMessage* out, Request* request,
                                   std::string& target) const {
  IMS_LOG(2, "%s: ", kind);
  if (!mProfile || !out || !request) {
    IMS_LOG(1, "%s: no profile, message or request", kind);
    return false;
  }
  return StandaloneTarget(request->mRecipients, target, kind);
}

template <typename Attach>
int IMMsgCreator::FinishStandalone(resip::SipMessage& msg, resip::SipMessage* out,
                                   resip::MethodTypes method, const char* kind, Attach attach) {
  try {
    if (!attach()) return -1;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: body not made, nothing to send", kind);
    return -1;
  }
  *out = msg;
  SelectTransType(method, mProfile->mInterface, out, true);
  return 0;
}

int IMMsgCreator::MakeMessage(resip::SipMessage* out, RequestSendImNotiStatus* noti,
                              resip::Contents* body) {
  if (!mProfile || !out || !noti || !body) {
    IMS_LOG(1, "%s: no profile, message, notification or body", METHOD_NAME);
    return -1;
  }
  // Past an IMDN record route the notification follows the route (address of record only).
  std::string target = noti->mRemoteUri;
  if (!noti->mRecRoutes.empty() && mProfile->mRcsProfileVersion != "UP_1.0") {
    try {
      const resip::NameAddr route(resip::Data(noti->mRecRoutes.front().mNameAddr), false);
      resip::Uri aor;
      aor.scheme() = route.uri().scheme();
      aor.user() = route.uri().user();
      aor.host() = route.uri().host();
      aor.port() = route.uri().port();
      target = aor.toString().c_str();
    } catch (const std::exception&) {
      IMS_LOG(1, "%s: IMDN record route unreadable, nothing to send", METHOD_NAME);
      return -1;
    }
  }
  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::MESSAGE, target, "", true);
  builder.SetTo(target, "", "", true);
  builder.SetContents(body, -1, "", "");
  builder.AddReqDisposition("no-fork");
  builder.AddSupported("path");
  if (mProfile->mSupportGruu) builder.AddSupported("gruu");
  if (IsCpm()) {
    const ServiceValues service = ServiceOf(noti->mServiceType, METHOD_NAME);
    if (service.preferredService) builder.AddPPreferredService(*service.preferredService);
    builder.SetConversationId(noti->mConversationId);
    AddServiceAcceptContact(builder, service);
    builder.AddContactFeatureTag(service.featureTag);
    builder.SetContributionId(noti->mContributionId);
  } else {
    builder.AddAcceptContact(SIMPLE_IM_TAG, "", false);
    AddKoreanRequireExplicit(builder);
  }
  AddTelUriIdentity(builder);
  if (!noti->mAssociatedId.empty()) builder.AddPAssociatedFrom(noti->mAssociatedId);
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::MESSAGE, mProfile->mInterface, out, true);
  return 0;
}

int IMMsgCreator::MakeMessage(resip::SipMessage* out, RequestSendMsgRevokeRequest* revoke) {
  if (!mProfile || !out || !revoke) {
    IMS_LOG(1, "%s: no profile, message or revoke request", METHOD_NAME);
    return -1;
  }
  const std::string& target = revoke->mRemoteUri;
  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::MESSAGE, target, "", true);
  builder.SetTo(target, "", "", true);
  // One Contribution-ID: CPM names the same value again, which must not repeat the header.
  builder.SetContributionId(revoke->mContributionId);
  if (IsCpm()) {
    const ServiceValues service = ServiceOf(revoke->mServiceType, METHOD_NAME);
    if (service.preferredService) builder.AddPPreferredService(*service.preferredService);
    builder.SetConversationId(revoke->mConversationId);
    AddServiceAcceptContact(builder, service);
    builder.AddContactFeatureTag(service.featureTag);
  } else {
    builder.AddAcceptContact(SIMPLE_IM_TAG, "", false);
  }
  builder.AddAcceptContact("+g.gsma.rcs.msgrevoke", "", true);
  builder.AddAcceptContact("require", "", false);
  builder.AddAcceptContact("explicit", "", false);
  if (!revoke->mAssociatedId.empty()) builder.AddPAssociatedFrom(revoke->mAssociatedId);
  std::unique_ptr<resip::GenericContents> body =
      CreateMessageRevokeContents(target, revoke->mMessageId);
  if (!body) return -1;
  builder.SetContents(body.get(), -1, "", "");
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::MESSAGE, mProfile->mInterface, out, true);
  return 0;
}

int IMMsgCreator::MakeMessage(resip::SipMessage* out, RequestSendImSlmMessage* request) {
  std::string target;
  if (!StartStandalone(METHOD_NAME, out, request, target)) return -1;
  const bool group = request->mRecipients.size() >= 2;
  const FtSessionParam& param = request->mParam;
  const std::string& type = request->mMessage.mContentType;

  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::MESSAGE, target, "", true);
  builder.SetTo(target, "", "", true);
  AddConversationIds(builder, param);
  builder.AddPPreferredService(group ? SLM_PAGER_GROUP_ICSI : SLM_PAGER_ICSI);
  AddPAssociatedFromForMno2(builder, param.mAssociatedId);
  AddTelUriIdentity(builder);
  if (Mno() == 9) {
    if (request->mBarCycle) builder.AddAcceptContact(BAR_CYCLE_TAG, "", false);
    if (request->mMessage.mIsPublicMsg) {
      builder.AddAcceptContact(IARI_TAG, PUBLIC_ACCOUNT_MSG_ISCI, false);
    }
    if (StartsWithNoCase(type, VEMOTICON_TYPE)) {
      builder.AddAcceptContact(IARI_TAG, VEMOTICON_IARI, false);
    } else if (StartsWithNoCase(type, CARD_TYPE)) {
      builder.AddAcceptContact(IARI_TAG, CARD_MSG_IARI, false);
    } else {
      builder.AddAcceptContact(ICSI_TAG, SLM_PAGER_PCENT_ICSI, false);
    }
  } else {
    builder.AddAcceptContact(ICSI_TAG, SLM_PAGER_PCENT_ICSI, false);
    if (StartsWithNoCase(type, FT_HTTP_TYPE)) {
      builder.AddAcceptContact(IARI_TAG, FTHTTP_PCENT_IARI, true);
      builder.AddAcceptContact("require", "", false);
      builder.AddAcceptContact("explicit", "", false);
    }
  }
  resip::SipMessage msg;
  if (!Finish(builder, &msg, METHOD_NAME)) return -1;
  msg.remove(resip::h_Contacts);

  const std::string kind = METHOD_NAME;
  return FinishStandalone(msg, out, resip::MESSAGE, kind.c_str(), [&] {
    std::string from = CpimFrom(param, msg);
    if (Mno() == 2) resiputils::AddCpimFromIdentity(from, mProfile->mInstanceId);
    CpimWrapper wrapper(request, from, UriText(msg.header(resip::h_To)));
    wrapper.mProfile = mProfile;
    if (!Encodable(wrapper, kind.c_str())) return false;
    std::unique_ptr<resip::CpimContents> cpim = wrapper.GetCpimContents();
    bool refused = false;
    std::unique_ptr<resip::Contents> spam = SpamReportPart(request->mSpamReport, refused);
    if (refused) {
      IMS_LOG(1, "%s: spam report would break its lines, nothing to send", kind.c_str());
      return false;
    }
    const bool withSpam = spam != nullptr;
    resip::MultipartMixedContents mixed;
    if (withSpam) {
      mixed.parts().push_back(spam.release());
      mixed.parts().push_back(cpim.release());
    }
    return SetStandaloneBody(&msg, withSpam ? &mixed : nullptr, cpim.get(), request->mRecipients,
                             group, "recipient-list-message") == 0;
  });
}

int IMMsgCreator::MakeMessage(resip::SipMessage* out, RequestSlmSendFile* request) {
  std::string target;
  if (!StartStandalone(METHOD_NAME, out, request, target)) return -1;
  const bool group = request->mRecipients.size() >= 2;
  const FtSessionParam& param = request->mParam;

  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::MESSAGE, target, "", true);
  builder.SetTo(target, "", "", true);
  AddConversationIds(builder, param);
  builder.AddAcceptContact(ICSI_TAG, SLM_PAGER_PCENT_ICSI, false);
  builder.AddPPreferredService(group ? SLM_PAGER_GROUP_ICSI : SLM_PAGER_ICSI);
  AddPAssociatedFromForMno2(builder, param.mAssociatedId);
  AddTelUriIdentity(builder);
  resip::SipMessage msg;
  if (!Finish(builder, &msg, METHOD_NAME)) return -1;
  msg.remove(resip::h_Contacts);

  const std::string kind = METHOD_NAME;
  return FinishStandalone(msg, out, resip::MESSAGE, kind.c_str(), [&] {
    std::string from = CpimFrom(param, msg);
    if (Mno() == 2) resiputils::AddCpimFromIdentity(from, mProfile->mInstanceId);
    CpimWrapper wrapper(request, from, UriText(msg.header(resip::h_To)));
    if (!Encodable(wrapper, kind.c_str())) return false;
    std::unique_ptr<resip::CpimContents> cpim = wrapper.GetCpimContents();
    if (wrapper.IsContentMissing()) return false;
    return SetStandaloneBody(&msg, nullptr, cpim.get(), request->mRecipients, group, "") == 0;
  });
}

int IMMsgCreator::MakeInvite(resip::SipMessage* out, RequestSendImSlmMessage* request) {
  std::string target;
  if (!StartStandalone(METHOD_NAME, out, request, target)) return -1;
  const bool group = request->mRecipients.size() >= 2;
  const FtSessionParam& param = request->mParam;

  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::INVITE, target, "", true);
  builder.SetTo(target, "", "", true);
  AddLargeModeHeaders(builder, param);
  builder.AddContactFeatureTag(10);
  builder.AddPPreferredService(group ? SLM_LMM_GROUP_ICSI : SLM_LMM_ICSI);
  AddPAssociatedFromForMno2(builder, param.mAssociatedId);
  AddTelUriIdentity(builder);
  if (Mno() == 1) builder.AddSupported("timer");
  if (Mno() == 9) {
    if (request->mBarCycle) builder.AddAcceptContact(BAR_CYCLE_TAG, "", false);
    if (request->mMessage.mIsPublicMsg) {
      builder.AddAcceptContact(IARI_TAG, PUBLIC_ACCOUNT_MSG_ISCI, false);
    }
  }
  builder.AddAcceptContact(ICSI_TAG, SLM_LMM_PCENT_ICSI, false);
  resip::SipMessage msg;
  if (!Finish(builder, &msg, METHOD_NAME)) return -1;

  // The size the offer announces is the text's length in bytes.
  SdpContentsPtr sdp = mIMSdpHelper->CreateSlmSdpOffer(
      static_cast<long long>(request->mMessage.mBody.size()));
  if (!sdp) {
    IMS_LOG(1, "%s: no SDP offer, nothing to send", METHOD_NAME);
    return -1;
  }
  const std::string kind = METHOD_NAME;
  return FinishStandalone(msg, out, resip::INVITE, kind.c_str(), [&] {
    bool refused = false;
    std::unique_ptr<resip::Contents> spam = SpamReportPart(request->mSpamReport, refused);
    if (refused) {
      IMS_LOG(1, "%s: spam report would break its lines, nothing to send", kind.c_str());
      return false;
    }
    std::unique_ptr<resip::CpimContents> cpimHeaders;
    if (!spam && Mno() == 9 && !request->mMessage.mMessageId.empty()) {
      // The CPIM headers travel here; the content itself goes over MSRP.
      CpimWrapper wrapper(request, CpimFrom(param, msg), UriText(msg.header(resip::h_To)));
      wrapper.mProfile = mProfile;
      if (!Encodable(wrapper, kind.c_str())) return false;
      cpimHeaders = std::make_unique<resip::CpimContents>(wrapper.EncodeHeaders());
    }
    const bool multipart = spam || cpimHeaders;
    resip::MultipartMixedContents mixed;
    if (multipart) {
      if (spam) mixed.parts().push_back(spam.release());
      mixed.parts().push_back(sdp->clone());
      if (cpimHeaders) mixed.parts().push_back(cpimHeaders.release());
    }
    return SetStandaloneBody(&msg, multipart ? &mixed : nullptr, sdp.get(), request->mRecipients,
                             group, "recipient-list-invite") == 0;
  });
}

int IMMsgCreator::MakeInvite(resip::SipMessage* out, RequestSlmSendFile* request) {
  std::string target;
  if (!StartStandalone(METHOD_NAME, out, request, target)) return -1;
  const bool group = request->mRecipients.size() >= 2;
  const FtSessionParam& param = request->mParam;

  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  if (Mno() == 9 && request->mPayload.mBarCycle) {
    builder.AddAcceptContact(BAR_CYCLE_TAG, "", false);
  }
  builder.SetRequest(resip::INVITE, target, "", true);
  builder.SetTo(target, "", "", true);
  AddLargeModeHeaders(builder, param);
  builder.AddAcceptContact(ICSI_TAG, SLM_LMM_PCENT_ICSI, false);
  builder.AddContactFeatureTag(10);
  builder.AddPPreferredService(group ? SLM_LMM_GROUP_ICSI : SLM_LMM_ICSI);
  AddPAssociatedFromForMno2(builder, param.mAssociatedId);
  AddTelUriIdentity(builder);
  if (Mno() == 1) builder.AddSupported("timer");
  resip::SipMessage msg;
  if (!Finish(builder, &msg, METHOD_NAME)) return -1;

  SdpContentsPtr sdp = mIMSdpHelper->CreateSlmSdpOffer(static_cast<long long>(request->mFileSize));
  if (!sdp) {
    IMS_LOG(1, "%s: no SDP offer, nothing to send", METHOD_NAME);
    return -1;
  }
  return FinishStandalone(msg, out, resip::INVITE, METHOD_NAME, [&] {
    return SetStandaloneBody(&msg, nullptr, sdp.get(), request->mRecipients, group, "") == 0;
  });
}

int IMMsgCreator::SetStandaloneBody(resip::SipMessage* msg, resip::MultipartMixedContents* mixed,
                                    resip::Contents* single,
                                    const std::vector<ImParticipant>& recipients, bool group,
                                    const char* requireTag) {
  if (mixed) {
    if (group) {
      std::unique_ptr<resip::GenericContents> list = CreateRecipientListContents(recipients);
      if (!list) return -1;
      mixed->parts().push_back(list.release());
      msg->header(resip::h_Requires).push_back(resip::Token(requireTag));
    }
    msg->setContents(mixed);
    return 0;
  }
  if (group) return SetMultiContentsForGroup(msg, single, recipients);
  msg->setContents(single);
  return 0;
}

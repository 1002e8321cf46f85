// The INVITEs that start a chat or a file transfer.
#include <exception>

#include "messaging/CpimWrapper.h"
#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "msgcreator/IMMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/CpimContents.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Helper.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/IMSdpCreator.h"
#include "ua/ImsUserProfile.h"

using namespace imcreator;

namespace {

// The prefix of the P-Preferred-Service value of an enriched-call service.
const char* const GSMA_SERVICE_PREFIX = "urn:urn-7:3gpp-service.ims.icsi.gsma.";
// The carrier whose network takes no P-Preferred-Service for enriched-call services.
constexpr int MNO_WITHOUT_EC_SERVICE = 54;

}  // namespace

int IMMsgCreator::MakeInvite(resip::SipMessage* out, ImStartSessionData* data) {
  IMS_LOG(2, "%s: :%s", METHOD_NAME, ImsLogChecker("profile").c_str());
  if (!mProfile || !out || !data || !data->mParam) {
    IMS_LOG(1, "%s: no profile, message or session parameters", METHOD_NAME);
    return -1;
  }
  const ImSessionParam& param = *data->mParam;
  ImMessage* first = data->mMessage.get();
  const bool group = param.mSessionType != 0;
  const bool rejoin = group && param.mGroupFlag;

  // One-to-one and rejoined group chats go to the first participant; a new group chat to the
  // conference factory, with every participant in the recipient list.
  std::string target;
  bool escape = true;
  if (!group || rejoin) {
    if (param.mRecipients.empty()) {
      IMS_LOG(1, "%s: no participant, nothing to send", METHOD_NAME);
      return -1;
    }
    target = param.mRecipients.front();
    escape = !rejoin;
  } else {
    if (param.mRecipients.empty()) {
      IMS_LOG(1, "%s: group chat without participants, nothing to send", METHOD_NAME);
      return -1;
    }
    target = ConfFactoryUri();
  }

  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::INVITE, target, "", escape);
  builder.SetTo(target, "", "", escape);
  builder.SetDefaultSessionExpires();

  if (!param.mEnrichedCallFlag) {
    builder.AddPPreferredService(group ? CPM_CHAT_GROUP_ICSI : CPM_CHAT_ICSI);
    if (IsCpm()) {
      builder.AddAcceptContact(ICSI_TAG, CPM_CHAT_PCENT_ICSI, false);
      builder.SetConversationId(param.mConversationId);
      builder.AddContactFeatureTag(11);
      if (group) {
        builder.SetSessionReplaces(param.mSessionReplaces);
        for (unsigned feature : {21u, 22u, 24u, 23u}) {
          if (mProfile->IsSupportFeature(static_cast<int>(feature))) {
            builder.AddContactFeatureTag(feature);
          }
        }
      }
      if (StartsWithNoCase(param.mStr3, FT_HTTP_TYPE)) {
        builder.AddAcceptContact(IARI_TAG, FTHTTP_PCENT_IARI, true);
        builder.AddAcceptContact("require", "", false);
        builder.AddAcceptContact("explicit", "", false);
      }
      if (mProfile->IsSupportFeature(24)) builder.AddContactFeatureTag(24);
      if (mProfile->IsSupportFeature(30)) builder.AddContactFeatureTag(30);
    } else {
      builder.AddAcceptContact(SIMPLE_IM_TAG, "", false);
      const std::string type = first ? first->mContentType : std::string();
      if (StartsWithNoCase(type, PUSH_LOCATION_TYPE)) {
        builder.AddAcceptContact(IARI_TAG, GEOPUSH_PCENT_IARI, true);
        builder.AddAcceptContact("require", "", false);
        builder.AddAcceptContact("explicit", "", false);
      }
      if (StartsWithNoCase(type, FT_HTTP_TYPE)) {
        builder.AddAcceptContact(IARI_TAG, FTHTTP_PCENT_IARI, true);
        builder.AddAcceptContact("require", "", false);
        builder.AddAcceptContact("explicit", "", false);
      }
      AddKoreanRequireExplicit(builder);
    }
  } else {
    const std::string& serviceTag = param.mAcceptContact;
    builder.AddAcceptContact(serviceTag, "", false);
    builder.AddAcceptContact("require", "", false);
    builder.AddAcceptContact("explicit", "", false);
    if (!serviceTag.empty()) {
      for (const auto& [feature, name] : mServiceNames) {
        if (serviceTag.find(name) == std::string::npos) continue;
        builder.AddContactFeatureTag(static_cast<unsigned>(feature));
        if (Mno() != MNO_WITHOUT_EC_SERVICE) builder.AddPPreferredService(GSMA_SERVICE_PREFIX + name);
      }
    }
    // A zero interval would make a Session-Expires that RFC 4028 refuses.
    if (mProfile->mSessionExpires > 0) builder.SetSessionExpires(mProfile->mSessionExpires, "uac");
  }

  if (Mno() == 9) builder.AddAcceptContact(IARI_TAG, CMCC_GM_IARI, false);
  builder.SetContributionId(param.mContributionId);
  builder.SetInReplyToContributionId(param.mInReplyToContributionId);
  builder.SetMinSE(90);
  builder.AddAccept("application", "sdp");
  AddPAssociatedFromForMno2(builder, param.mAssociatedId);
  if (!param.mAlias.empty()) {
    builder.SetFrom(mProfile->mImpu, resip::Helper::computeTag(resip::Helper::tagSize).c_str(),
                    param.mAlias);
    builder.AddPPreferredIdentityWithAlias(mProfile->mImpu, param.mAlias);
  }
  if (!param.mSubject.empty()) builder.SetSubject(param.mSubject);

  SdpContentsPtr sdp = mIMSdpHelper->CreateSdp(group, param.mClosedGroupFlag, true,
                                               param.mEnrichedCallFlag, param.mList1,
                                               param.mList2, nullptr, SDP_DIRECTION_SENDRECV);
  if (!sdp) {
    IMS_LOG(1, "%s: no SDP offer, nothing to send", METHOD_NAME);
    return -1;
  }

  try {
    std::unique_ptr<resip::CpimContents> cpim;
    if (first && !first->mBody.empty()) {
      CpimWrapper wrapper(first, ImHelper::ANONYMOUS_URI,
                          ImHelper::ANONYMOUS_URI);
      wrapper.mProfile = mProfile;
      if (!wrapper.IsEncodable()) {
        IMS_LOG(1, "%s: first message header would break its line, nothing to send",
                METHOD_NAME);
        return -1;
      }
      cpim = std::make_unique<resip::CpimContents>(wrapper.EncodeContents());
    }
    resip::MultipartMixedContents mixed;
    const resip::Contents* body = sdp.get();
    if (!group || rejoin) {
      if (cpim) {
        IMS_LOG(2, "%s: contain first msg", METHOD_NAME);
        mixed.parts().push_back(sdp->clone());
        mixed.parts().push_back(cpim.release());
        body = &mixed;
      }
    } else {
      std::unique_ptr<resip::GenericContents> list =
          CreateRecipientListContents(ImParticipant::Translate(param.mRecipients));
      if (!list) return -1;
      mixed.parts().push_back(sdp->clone());
      mixed.parts().push_back(list.release());
      if (cpim) mixed.parts().push_back(cpim.release());
      body = &mixed;
      builder.AddRequire("recipient-list-invite");
    }
    builder.SetContents(body, -1, "", "");
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: body not made, nothing to send", METHOD_NAME);
    return -1;
  }

  AddTelUriIdentity(builder);
  builder.AddSupported("timer");
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::INVITE, mProfile->mInterface, out, true);
  return 0;
}

int IMMsgCreator::MakeInvite(resip::SipMessage* out, FtStartSessionData* data,
                             resip::Contents* contents) {
  IMS_LOG(2, "%s: :%s", METHOD_NAME, ImsLogChecker("profile").c_str());
  if (!mProfile || !out || !data || !data->mParam || !contents) {
    IMS_LOG(1, "%s: no profile, message, session parameters or body", METHOD_NAME);
    return -1;
  }
  const FtSessionParam& param = *data->mParam;
  const FtPayload* payload = data->mPayload.get();
  const bool group = param.mSessionType != 0;

  std::string target;
  bool escape = true;
  if (group && !param.mStr2.empty()) {
    target = param.mStr2;
    escape = false;
  } else if (group) {
    target = ConfFactoryUri();
  } else if (Mno() == 9 && param.mRecipients.size() >= 2) {
    target = OneToManyUri().empty() ? ConfFactoryUri() : OneToManyUri();
  } else if (!param.mRecipients.empty()) {
    target = param.mRecipients.front();
  } else {
    IMS_LOG(1, "%s: no recipient, nothing to send", METHOD_NAME);
    return -1;
  }

  SipMessageBuilder builder(mProfile, nullptr, nullptr);
  builder.SetRequest(resip::INVITE, target, "", escape);
  builder.SetTo(target, "", "", escape);
  builder.SetDefaultSessionExpires();
  builder.SetConversationId(param.mConversationId);
  builder.SetContributionId(param.mContributionId);
  builder.SetInReplyToContributionId(param.mInReplyToContributionId);
  if (!param.mAlias.empty()) {
    builder.SetFrom(mProfile->mImpu, resip::Helper::computeTag(resip::Helper::tagSize).c_str(),
                    param.mAlias);
  }
  builder.AddPPreferredService(group ? CPM_FT_GROUP_ICSI : CPM_FT_ICSI);
  if (IsCpm()) {
    builder.AddContactFeatureTag(12);
    builder.AddAcceptContact(ICSI_TAG, CPM_FT_PCENT_ICSI, false);
  } else {
    builder.AddAcceptContact(SIMPLE_IM_TAG, "", false);
    if (payload && StartsWithNoCase(payload->mStr3, PUSH_LOCATION_TYPE)) {
      builder.AddAcceptContact(IARI_TAG, GEOPUSH_PCENT_IARI, true);
      builder.AddAcceptContact("require", "", false);
      builder.AddAcceptContact("explicit", "", false);
    }
    AddKoreanRequireExplicit(builder);
  }
  AddPAssociatedFromForMno2(builder, param.mAssociatedId);
  builder.AddSupported("timer");
  AddTelUriIdentity(builder);
  if (Mno() == 9 && payload) {
    if (payload->mPublicAccount) builder.AddAcceptContact(IARI_TAG, PUBLIC_ACCOUNT_MSG_ISCI, false);
    if (payload->mBarCycle) builder.AddAcceptContact(BAR_CYCLE_TAG, "", false);
  }
  builder.SetContents(contents, -1, "", "");
  if (!Finish(builder, out, METHOD_NAME)) return -1;
  SelectTransType(resip::INVITE, mProfile->mInterface, out, true);
  return 0;
}

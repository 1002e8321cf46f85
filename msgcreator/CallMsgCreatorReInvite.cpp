// The re-INVITE of an established call, the call-pull INVITE and the conference INVITE.
#include <exception>
#include <memory>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreator.h"
#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/RecipientList.h"
#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "runtime/Log.h"
#include "sdp/SdpCreator.h"
#include "sdp/SdpUtil.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"

using namespace builderparams;
using namespace callmsg;

namespace {

void ClearPrecondition(ImsUserProfile& p, resip::SdpContents::Session::Medium& medium) {
  if (p.mSdpCreator) p.mSdpCreator->ClearMediumPrecondition(medium);
}

bool IsVideoSetup(const CallSetupData* setup, std::initializer_list<int> types) {
  if (!setup) return false;
  for (int t : types) {
    if (static_cast<int>(setup->mCallType) == t) return true;
  }
  return false;
}

}  // namespace

int CallMsgCreator::MakeReInvite(SESSION_MODIFY_TYPE type, resip::SipMessage* out,
                                 CallSetupData* setup, CallDialog* dialog,
                                 resip::SdpContents* sdp) {
  if (!mProfile || !out || !dialog || !sdp) {
    IMS_LOG(1, "%s: no profile, message, dialog or SDP", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const int kind = static_cast<int>(type);
  const bool korea = p.IsKoreaOperator();
  try {
    SipMessageBuilder b(mProfile, dialog, nullptr);

    // Preconditions some carriers do not renegotiate on this change.
    if (mno == 1 && (IsVideoSetup(setup, {2, 3, 4, 6}) || kind == 6)) {
      AddFieldForOptionTags(&b, false);
      ClearPrecondition(p, SdpUtil::getVideoMedium(sdp));
    } else if (p.IsChinaOperator() && kind == 5) {
      IMS_LOG(2, "%s: Remove precondition", METHOD_NAME);
      AddFieldForOptionTags(&b, false);
      ClearPrecondition(p, SdpUtil::getAudioMedium(sdp));
      ClearPrecondition(p, SdpUtil::getVideoMedium(sdp));
    } else if (mno == 32 && (kind == 3 || kind == 4)) {
      IMS_LOG(2, "%s: Remove precondition", METHOD_NAME);
      AddFieldForOptionTags(&b, false);
      ClearPrecondition(p, SdpUtil::getAudioMedium(sdp));
    } else {
      AddFieldForOptionTags(&b, true);
    }

    b.SetRequest(resip::INVITE, "", "", true);
    b.SetContents(sdp, -1, "", "");
    if (mno == 3 && setup && !setup->mExtraHeaders.empty()) {
      IMS_LOG(2, "%s: has extra headers", METHOD_NAME);
      b.SetThirdPartyExtraHeaders(setup->mExtraHeaders);
    }
    if (p.mIsGcfMode) b.SetPEarlyMedia("supported");
    AddFeatureTagToContacts(&b);

    const bool videoCall = IsVideoSetup(setup, {2});
    if (korea) {
      if (IsLte(p)) b.SetExtensionHeader("P-TTA-VoLTE-Info", "avchange");
      b.AddPPreferredService(kMmtelService);
      if (p.IsSupportFeature(5)) {
        b.AddAcceptContact("audio", "", false);
      } else {
        b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
      }
      if (videoCall) {
        b.AddAcceptContact("video", "", false);
        if (mno == 4) b.SetExtensionHeader("P-SKT-CC-Info", "v_cc");
      }
      b.AddAcceptContact("require", "", false);
      b.AddAcceptContact("explicit", "", false);
      if (kind == 3 && setup && !setup->mAlertInfo.empty()) {
        b.AddAlertInfo("<urn:alert:service:call-waiting>");
      }
    } else if (mno == 9 || mno == 17 || mno == 113) {
      b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
      if (videoCall) b.AddAcceptContact("video", "", false);
    }

    AddSessionTimer(b, *dialog, false);
    // The setup's fourth value and first text carry the reason the call session set.
    if (setup && setup->mValue4 != 0) b.AddReason(setup->mValue4, setup->mText1);
    if (mno == 9 || mno == 17) {
      IMS_LOG(2, "add more headers for cmcc");
      b.AddSupported("histinfo");
      if (setup && static_cast<int>(setup->mCallType) != IMS_CALL_TYPE_USSD) {
        b.AddAccept("application", "sdp");
        b.AddAccept("application", "3gpp-ims+xml");
      }
    }
    const bool emergency = IsVideoSetup(setup, {7, 8});
    if (mno == 75 || (mno == 58 && !emergency)) {
      IMS_LOG(2, "remove PIDF in reINVITE for CELLC, TELSTRA");
    } else {
      AddGeoHeadersContents(&b, setup, sdp, 0);
    }
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;

    if (mno == 3 && kind == 7 && p.mGlobalConfig && p.mGlobalConfig->mCallConfig.mCallFlag1 &&
        built.exists(resip::h_AcceptContacts) && !built.header(resip::h_AcceptContacts).empty()) {
      resip::NameAddr& first = built.header(resip::h_AcceptContacts).front();
      if (HasParam(first, "video")) {
        RemoveParam(first, "video");
        IMS_LOG(2, "%s: p_video=%d", METHOD_NAME, HasParam(first, "video") ? 1 : 0);
      }
    }
    RemoveUnnecessaryFeature(&built);
    SelectTransType(resip::INVITE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: re-INVITE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakePullingInvite(resip::SipMessage* out, CallPullingData* pulling,
                                      resip::SdpContents* sdp) {
  if (!mProfile || !out || !pulling || !sdp) {
    IMS_LOG(1, "%s: no profile, message, pull data or SDP", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetRequest(resip::INVITE, pulling->mTargetUri, "", true);
    b.SetPEarlyMedia("supported");
    b.AddAccept("application", "sdp");
    b.AddAccept("application", "3gpp-ims+xml");
    b.SetReplaces(pulling->mCallId, pulling->mToTag, pulling->mFromTag);
    b.AddSupported("replaces");
    b.SetDefaultSessionExpires();
    b.SetDefaultMinSE();
    AddFieldForOptionTags(&b, true);
    AddFeatureTagToContacts(&b);
    const bool display = Mno(p) == 18 && !pulling->mToDisplayName.empty();
    b.SetTo(pulling->mToUri, "", display ? pulling->mToDisplayName : std::string(), true);
    if (!pulling->mFromUri.empty()) {
      b.SetFrom(pulling->mFromUri, NewTag(), "");
      b.AddPPreferredIdentity(pulling->mFromUri);
    }
    if (p.mIsSoftphoneEnabled) b.SetExtensionHeader("X-ATT-Client", "VoLTE; DS");
    b.AddPPreferredService(kMmtelService);
    if (p.mSupportGruu) b.AddSupported("gruu");
    b.SetContents(sdp, -1, "", "");
    b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
    AddUnnecessaryHeaders(&b);
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    SelectTransType(resip::INVITE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: call-pull INVITE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int CallMsgCreator::MakeConfInvite(resip::SipMessage* out, ConfCallSetupData* conf) {
  if (!mProfile || !out || !conf) {
    IMS_LOG(1, "%s: no profile, message or conference record", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const bool korea = p.IsKoreaOperator();
  const bool merge = conf->mConfType == CONF_TYPE_ADHOC_MERGE;
  const bool list = conf->mConfType == CONF_TYPE_ADHOC_LIST;
  const bool withList = (merge && mno == 34) || (list && mno != 4 && mno != 34);
  if (withList && conf->mParticipants.empty()) {
    IMS_LOG(1, "%s: conference list without participants", METHOD_NAME);
    return -1;
  }
  if (!p.mSdpCreator) {
    IMS_LOG(1, "%s: no SDP creator for the offer", METHOD_NAME);
    return -1;
  }
  try {
    resip::SdpContents offer;
    if (p.mSdpCreator->CreateSdpInitialOffer(SESSION_MODIFY_INITIAL, offer,
                                             static_cast<CallType>(conf->mCallType), nullptr,
                                             nullptr) != 0) {
      IMS_LOG(1, "%s: no SDP offer", METHOD_NAME);
      return -1;
    }
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetRequest(resip::INVITE, conf->mConfUri, "", true);
    b.SetTo(conf->mConfUri, "", "", true);
    b.SetPEarlyMedia("supported");
    b.AddAccept("application", "sdp");
    b.AddAccept("application", "3gpp-ims+xml");
    b.SetDefaultSessionExpires();
    b.SetDefaultMinSE();
    if (mno == 3 && !conf->mExtraHeaders.empty()) b.SetThirdPartyExtraHeaders(conf->mExtraHeaders);
    if (mno == 73) b.AddPPreferredService(kMmtelService);
    AddFieldForOptionTags(&b, true);
    AddFeatureTagToContacts(&b);
    if (!conf->mOrigUri.empty()) {
      if (mno == 1) {
        b.SetFrom(conf->mOrigUri, NewTag(), "");
        b.AddPPreferredIdentity(conf->mOrigUri);
      } else if (mno == 2 && conf->mOrigUri != p.mImpu) {
        b.AddPAssociatedFrom(conf->mOrigUri);
      }
    }
    if (korea && p.IsSupportFeature(5)) {
      b.AddAcceptContact("audio", "", false);
    } else {
      b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
    }
    if (korea) {
      b.AddAcceptContact("require", "", false);
      b.AddAcceptContact("explicit", "", false);
      if (IsLte(p)) b.SetExtensionHeader("P-TTA-VoLTE-Info", "avchange");
      b.AddPPreferredService(kMmtelService);
    } else if (p.mIsGcfMode || p.IsChinaOperator()) {
      b.AddPPreferredService(kMmtelService);
    }
    if (conf->mCallType == 2 || conf->mCallType == 6) b.AddAcceptContact("video", "", false);
    AddUnnecessaryHeaders(&b);
    if (mno == 4 && conf->mCallType == 2) {
      b.SetExtensionHeader("P-SKT-CC-Info", "v_cc");
      b.AddSupported("replaces");
      b.AddSupported("histinfo");
    }
    if (merge && mno == 34) {
      b.AddPPreferredService(kMmtelService);
      b.AddSupported("histinfo");
      b.AddSupported("gruu");
    }
    if (list && mno == 3) b.AddRequire("recipient-list-invite");
    if (withList) {
      std::unique_ptr<resip::Contents> part(MakeConfList(conf->mParticipants));
      if (!part) return -1;
      resip::MultipartMixedContents body;
      body.parts().push_back(offer.clone());
      body.parts().push_back(part.release());
      b.SetContents(&body, -1, "", "");
    } else {
      b.SetContents(&offer, -1, "", "");
    }
    resip::SipMessage built;
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    SelectTransType(resip::INVITE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: conference INVITE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

resip::Contents* CallMsgCreator::MakeConfList(std::vector<std::string>& participants) {
  // One carrier's focus takes the participants as the host wrote them.
  const bool raw = mProfile && Mno(*mProfile) == 34;
  return recipientlist::MakeCopyControlList(participants, raw);
}

// The Contact of outgoing messages: address, identity and registration parameters, media
// feature tags, and the carrier header P-Preferred-Association with its line tags.
#include <algorithm>
#include <sstream>

#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/SystemProperty.h"
#include "ua/BaseDialog.h"
#include "ua/GlobalConfig.h"

using namespace builderparams;

namespace {

const char* const kIcsiRef = "+g.3gpp.icsi-ref";
const char* const kIariRef = "+g.3gpp.iari-ref";

bool Holds(const std::vector<unsigned>& ids, unsigned id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string TagText(unsigned id) {
  auto it = ImsUserProfile::mFeatureTagMap.find(id);
  return it == ImsUserProfile::mFeatureTagMap.end() ? std::string() : it->second;
}

// "a,b," becomes "\"a,b\""; empty when the list holds no entry.
std::string QuotedList(const std::string& list) {
  const size_t last = list.rfind(',');
  if (last == std::string::npos) return std::string();
  std::string text = list;
  text[last] = '"';
  return "\"" + text;
}

// Name and value of a tag text that carries "=value".
void SplitTag(const std::string& text, std::string& name, std::string& value) {
  const size_t eq = text.find('=');
  name = text.substr(0, eq);
  value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

}  // namespace

SipMessageBuilder& SipMessageBuilder::GenerateContact(bool withFeatureTags) {
  if (!mProfile) return *this;
  try {
    // 1. The dialog's own Contact wins as it is.
    if (mDialog && !mDialog->GetLocalContact().empty()) {
      mMessage.header(resip::h_Contacts) = mDialog->GetLocalContact();
      return *this;
    }
    ImsUserProfile& p = *mProfile;
    const int mno = static_cast<int>(p.mMno);
    const bool isRegister = IsRequestMethod(resip::REGISTER);
    const bool isInvite = IsRequestMethod(resip::INVITE);

    // 2. The URI.
    resip::Uri uri;
    if (p.mSupportGruu && !p.mPubGruu.getAor(false).empty()) {
      uri = p.mPubGruu;
      IMS_LOG(2, "%s: Set from pubgruu %s", METHOD_NAME,
              ImsLogChecker(p.mPubGruu.toString().c_str()).c_str());
    } else {
      const resip::Uri impu{resip::Data(p.mImpu)};
      resip::Data user;
      if (impu.user() == "anonymous") {
        // no user part
      } else if ((mno == 53 || mno == 7) && isRegister) {
        IMS_LOG(2,
                "%s: Operator doesnot want to add user value(IMSI) in Register Contact header ",
                METHOD_NAME);
      } else if (mno == 135 && isInvite) {
        user = resip::Uri(resip::Data(p.mOrigImpu)).user();
      } else if (mno == 140) {
        IMS_LOG(2,
                "%s: TWODEGREE_NZ doesnot want to add user value in Contact header of SIP msg",
                METHOD_NAME);
      } else {
        user = impu.user();
      }
      const std::string simState =
          SystemProperty::GetInstance()->ReadProperty("gsm.sim.state", "");
      if (mno == 3 && simState == "ABSENT" && p.mUseCallPcscfList && p.mIsEmergency &&
          isInvite) {
        user = "user";
      }
      uri.scheme() = "sip";
      uri.user() = user;
      uri.host() = resip::Data(p.mLocalIpAddr);
      uri.port() = static_cast<int>(p.mLServerPort);
    }

    resip::NameAddr contact(uri);
    // 3. Display name.
    if (p.mIsSoftphoneEnabled) {
      if (isRegister && !p.mContactDisplayName.empty()) {
        contact.displayName() = resip::Data(p.mContactDisplayName);
      }
    } else if (!p.mDisplayName.empty()) {
      contact.displayName() = resip::Data(p.mDisplayName);
    }

    // 4. Parameters, in this order.
    if (mno == 2) UpdateLinesParam(contact);
    if (mno == 4 && isRegister && Holds(p.mFeatureList, 6)) AddFlag(contact, "v_cc");
    if (mno == 6 && isRegister) AddParam(contact, "reg-id", "1", false);
    if (isRegister && (p.mIsGcfMode || ((mno == 9 || mno == 17 || mno == 113) &&
                                        (p.mPdn == "ims" || p.mPdn == "emergency")))) {
      const bool wlan = p.mCurPani.find("IEEE-802.11") != std::string::npos;
      AddParam(contact, "+g.3gpp.accesstype", wlan ? "wlan1" : "cellular2", true);
    }
    if (!p.mInstanceId.empty()) {
      bool add = true;
      if (mno == 3) {
        add = (p.mIsEmergency && p.mCurPani.find("IEEE-802.11") == std::string::npos) ||
              !isInvite;
      } else if (mno == 1) {
        add = !(p.mIsSoftphoneEnabled && isInvite);
      } else if ((mno == 11 || mno == 124) && !p.mIsEmergency) {
        add = isRegister;
        if (!add) IMS_LOG(2, "%s: Remove instance ID for Rogers/Eastlink Canada.", METHOD_NAME);
      }
      if (add) AddParam(contact, "+sip.instance", p.mInstanceId, true);
    }
    if (isRegister) {
      if (p.mIsEmergency) {
        AddFlag(contact.uri(), "sos");
      } else {
        AddParam(contact, "q", "1.0", false);
      }
    }
    if (withFeatureTags) AddFeatureTagToContact(contact);
    if (p.mMobilityType == 2) {
      AddParam(contact, "mobility", "fixed", true);
    } else if (mno == 1) {
      AddParam(contact, "mobility", "mobile", true);
    }

    // 5. First value of Contact.
    InsertFirstValue(mMessage.header(resip::h_Contacts), contact);
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

SipMessageBuilder& SipMessageBuilder::SetContactWithoutFeatureTag() {
  return GenerateContact(false);
}

SipMessageBuilder& SipMessageBuilder::AddContactFeatureTag(ImsUserProfile::FeatureTag id) {
  if (!Holds(mContactFeatureTags, id)) mContactFeatureTags.push_back(id);
  return *this;
}

SipMessageBuilder& SipMessageBuilder::AddFeatureTagToContact() {
  try {
    if (!mMessage.exists(resip::h_Contacts) || mMessage.header(resip::h_Contacts).empty()) {
      return *this;
    }
    resip::NameAddr& contact = mMessage.header(resip::h_Contacts).front();
    AddFeatureTagToContact(contact);
    if (Mno() == 2) UpdateLinesParam(contact);
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

void SipMessageBuilder::AddFeatureTagToContact(resip::NameAddr& contact) const {
  if (!mContactFeatureTags.empty()) {
    AddFeatureTagToContact(contact, mContactFeatureTags);
  } else if (IsFeatureTagForCapex()) {
    AddFeatureTagToContact(contact, {});
  } else if (mProfile) {
    AddFeatureTagToContact(contact, mProfile->mFeatureList);
  }
}

void SipMessageBuilder::AddFeatureTagToContact(resip::NameAddr& contact,
                                               const std::vector<unsigned>& ids) const {
  if (!mProfile) return;
  ResetFeatureTagInContact(contact);
  WriteFeatureTags(contact, ids);
}

std::string SipMessageBuilder::SrvccTags() const {
  const ImsUserProfile& p = *mProfile;
  int level = 0;
  if (p.mIsGcfMode) {
    level = 10;
  } else if (p.mGlobalConfig) {
    level = p.mGlobalConfig->mSrvccConfig;
  }
  if (level <= 8) return std::string();
  if (level == 9) return "+g.3gpp.mid-call";
  const int mno = static_cast<int>(p.mMno);
  if (mno == 35) {
    if (IsRequestMethod(resip::INVITE) || IsRequestMethod(resip::UPDATE)) {
      return "+g.3gpp.srvcc-alerting;+g.3gpp.ps2cs-srvcc-orig-pre-alerting";
    }
    if (mMessage.isResponse() && mMessage.header(resip::h_StatusLine).statusCode() == 183 &&
        MessageMethod() == resip::INVITE) {
      return "+g.3gpp.srvcc-alerting";
    }
    return std::string();
  }
  if (mno == 12) return p.mIsEmergency ? std::string() : "+g.3gpp.mid-call;+g.3gpp.srvcc-alerting";
  return "+g.3gpp.mid-call;+g.3gpp.srvcc-alerting;+g.3gpp.ps2cs-srvcc-orig-pre-alerting";
}

void SipMessageBuilder::WriteFeatureTags(resip::NameAddr& contact,
                                         const std::vector<unsigned>& ids) const {
  const ImsUserProfile& p = *mProfile;
  const int mno = static_cast<int>(p.mMno);
  // Added empty so that it keeps the first place once the services are known.
  AddFlag(contact, kIcsiRef);
  if (p.mIsGcfMode || mno == 9) AddFlag(contact, "audio");

  std::string services;
  std::string applications;
  for (unsigned id : ids) {
    std::string text = TagText(id);
    if (text.empty()) continue;
    if (id <= 8 || id > 40) {
      AddFlag(contact, text);
    } else if (id <= 16) {
      services += text + ",";
      if (id == 9 && !IsRequestMethod(resip::REGISTER)) {
        const std::string srvcc = SrvccTags();
        if (!srvcc.empty()) AddFlag(contact, srvcc);
      }
    } else if (id == 33 && mno == 9) {
      AddFlag(contact, "barCycle");
    } else {
      if (id == 40) {
        auto it = mFeatureTagOverrides.find(40);
        if (it != mFeatureTagOverrides.end()) text = it->second;
      }
      applications += text + ",";
      if (id == 19) AddFlag(contact, "+g.oma.sip-im");
    }
  }

  const std::string icsi = QuotedList(services);
  if (icsi.empty()) {
    RemoveParam(contact, kIcsiRef);
  } else {
    contact.param(resip::ExtensionParameter(kIcsiRef)) = resip::Data(icsi);
  }
  const std::string iari = QuotedList(applications);
  if (!iari.empty()) contact.param(resip::ExtensionParameter(kIariRef)) = resip::Data(iari);

  if (mno == 3) AddThirdPartyFeatureTagsToContact(contact);
  if (p.mAddRcsTelephonyTag && IsRequestMethod(resip::REGISTER) && p.IsRcsProfile()) {
    AddFlag(contact, TagText(p.IsVolteSupported() ? 41 : 42));
  }
}

void SipMessageBuilder::ResetFeatureTagInContact(resip::NameAddr& contact) const {
  static const char* const kKnownTags[] = {
      "+g.3gpp.smsip",      "+g.3gpp.icsi-ref",           "audio",
      "video",              "+g.gsma.rcs.ipcall",         "+g.gsma.rcs.ipvideocallonly",
      "+g.3gpp.cs-voice",   "+g.3gpp.iari-ref",           "+g.oma.sip-im",
  };
  for (const char* name : kKnownTags) RemoveParam(contact, name);
  for (unsigned id : {41u, 42u}) {
    const std::string text = TagText(id);
    // As written here (the whole text is the name) and as parsed back (name and value).
    RemoveParam(contact, text);
    std::string name, value;
    SplitTag(text, name, value);
    RemoveParam(contact, name);
  }
  if (HasParam(contact, "text")) {
    IMS_LOG(2, "%s() remove text", "ResetFeatureTagInContact");
    RemoveParam(contact, "text");
  }
  ResetThirdPartyFeatureTagInContact(contact);
}

void SipMessageBuilder::AddThirdPartyFeatureTagsToContact(resip::NameAddr& contact) const {
  if (!mProfile) return;
  for (const auto& tag : mProfile->mThirdPartyFeatureTags) {
    if (tag.empty()) continue;
    AddFlag(contact, tag);
    mProfile->mThirdPartyResetTags.push_back(tag);
  }
}

void SipMessageBuilder::ResetThirdPartyFeatureTagInContact(resip::NameAddr& contact) const {
  IMS_LOG(2, "%s()", "ResetThirdPartyFeatureTagInContact");
  if (!mProfile) return;
  for (const auto& tag : mProfile->mThirdPartyResetTags) {
    if (!tag.empty()) RemoveParam(contact, tag);
  }
  mProfile->mThirdPartyResetTags.clear();
}

SipMessageBuilder& SipMessageBuilder::UpdateFeatureTags(ImsUserProfile::FeatureTag id,
                                                        std::string tag) {
  mFeatureTagOverrides.emplace(id, std::move(tag));
  return *this;
}

bool SipMessageBuilder::IsFeatureTagForCapex() const {
  if (mMessage.isRequest()) return IsRequestMethod(resip::OPTIONS);
  return mMessage.isResponse() && mMessage.exists(resip::h_CSeq) &&
         mMessage.header(resip::h_CSeq).method() == resip::OPTIONS;
}

void SipMessageBuilder::UpdateLinesParam(resip::NameAddr& contact) {
  if (!mProfile || mProfile->mPreferredAssociationList.size() < 2) return;
  for (int n = 1; n <= 20; ++n) RemoveParam(contact, "+lines" + std::to_string(n));
  AddFlag(contact, "+lines" + std::to_string(mProfile->mPreferredAssociationList.size() - 1));
}

SipMessageBuilder& SipMessageBuilder::AddPPreferredAssociation() {
  if (!mProfile || Mno() != 2 || mProfile->mPreferredAssociationList.size() < 2) return *this;
  try {
    ImsUserProfile& p = *mProfile;
    auto paramsOf = [this](const std::vector<unsigned>& ids) {
      resip::NameAddr holder;
      AddFeatureTagToContact(holder, ids);
      std::ostringstream text;
      holder.encodeParameters(text);
      return text.str();
    };
    std::vector<unsigned> mainIds;
    for (unsigned id : p.mFeatureList) {
      if (id == 4 || id == 6 || id == 9 || id == 43) mainIds.push_back(id);
    }
    const std::string mainTags = paramsOf(mainIds);
    IMS_LOG(2, "%s: Generated feature tag: %s", METHOD_NAME, mainTags.c_str());
    const std::string lineTags =
        paramsOf(Holds(p.mFeatureList, 7) ? std::vector<unsigned>{7} : std::vector<unsigned>{});
    IMS_LOG(2, "%s: Generated virtual line feature tag: %s", METHOD_NAME, lineTags.c_str());

    static const std::string& kPlaceholder = *new std::string("[CONTACT_FEATURE_TAGS]");
    std::string value;
    bool first = true;
    for (auto& entry : p.mPreferredAssociationList) {
      size_t at = entry.find(kPlaceholder);
      if (at != std::string::npos) {
        size_t from = at;
        size_t length = kPlaceholder.size();
        if (from > 0 && entry[from - 1] == ';') {
          --from;
          ++length;
        }
        entry.replace(from, length, first ? mainTags : lineTags);
      }
      value += entry + ",";
      first = false;
    }
    value.pop_back();
    IMS_LOG(2, "Adding P-Preferred-Association header: %s", ImsLogChecker(value).c_str());
    static const resip::ExtensionHeader& kHeader = *new resip::ExtensionHeader("P-Preferred-Association");
    mMessage.remove(kHeader);
    InsertFirst("P-Preferred-Association", value);
    mMessage.header(resip::h_UserAgent).value() =
        resip::Data(p.mUserAgent + " " + p.mUserAgentSuffix);
  } catch (const std::exception& e) {
    Fail(METHOD_NAME, e);
  }
  return *this;
}

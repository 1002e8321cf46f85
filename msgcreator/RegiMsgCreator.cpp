#include "msgcreator/RegiMsgCreator.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>

#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "runtime/records/RegiRecords.h"
#include "rutil/Random.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "xml/GeoMsgCreator.h"

using namespace builderparams;

namespace {

bool IsWifi(const ImsUserProfile& p) { return p.mCurPani.find("IEEE-802.11") != std::string::npos; }

// Carriers whose registrar takes no access-network header on the initial REGISTER.
bool WithoutPaniOnInitial(int mno) {
  switch (mno) {
    case 1:
    case 36:
    case 37:
    case 40:
    case 41:
    case 44:
    case 45:
    case 53:
    case 54:
    case 61:
    case 98:
    case 123:
      return true;
    default:
      return false;
  }
}

// A host name or an address literal: the URI parser would otherwise stop at the first
// other character and register with a truncated domain.
bool IsHostText(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') {
      return false;
    }
  }
  return true;
}

void RemoveLocationHeaders(resip::SipMessage& msg) {
  msg.remove(resip::ExtensionHeader("Geolocation"));
  msg.remove(resip::ExtensionHeader("Geolocation-Routing"));
}

}  // namespace

RegiMsgCreator::RegiMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

RegiMsgCreator::~RegiMsgCreator() = default;

void RegiMsgCreator::AddFieldForOptionTags(SipMessageBuilder* builder) {
  if (!builder || !mProfile) return;
  if (mProfile->mSupportPath) builder->AddSupported("path");
  if (mProfile->mSupportGruu) builder->AddSupported("gruu");
}

bool RegiMsgCreator::StartFrom(SipMessageBuilder& builder, resip::SipMessage* prev,
                               unsigned& next, const char* kind) {
  if (!mProfile) {
    IMS_LOG(1, "%s: no profile, no REGISTER", kind);
    return false;
  }
  if (!prev || !prev->isRequest() || !prev->exists(resip::h_CSeq)) {
    IMS_LOG(1, "%s: no previous REGISTER to build on", kind);
    return false;
  }
  // Every REGISTER of a registration takes the next number on its Call-ID (RFC 3261 10.2).
  next = prev->header(resip::h_CSeq).sequence() + 1;
  builder.SetBody(prev);
  builder.SetCSeq(static_cast<int>(next), resip::REGISTER);
  return true;
}

void RegiMsgCreator::ApplyStoredDigest(SipMessageBuilder& builder) {
  const ImsUserProfile& p = *mProfile;
  builder.ModifyAuthorization(p.mNonce, p.mResponse, p.mNonceCount, p.mQop, p.mCnonce,
                              p.mOpaque, p.mAuts, p.mDigestAlgo, p.mRealm);
}

int RegiMsgCreator::Finish(SipMessageBuilder& builder, resip::SipMessage* out, bool force,
                           const char* kind) {
  if (builder.Build(out) != 0) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", kind);
    return -1;
  }
  SelectTransType(resip::REGISTER, mProfile->mInterface, out, force);
  return 0;
}

bool RegiMsgCreator::MakeNewSecurityClient(SipMessageBuilder* builder, unsigned cseq) {
  if (!builder || !mProfile) return false;
  ImsUserProfile& p = *mProfile;
  // The new pair is inbound to the same address as every pair still in the kernel, so it may
  // take none of their SPIs; nor those of the current offer, which after a failed answer were
  // never made into a pair but may still be known to the P-CSCF.
  std::set<uint32_t> taken;
  for (const auto& sa : p.mDeviceSasInUse) {
    taken.insert(sa.second.first);
    taken.insert(sa.second.second);
  }
  for (const std::string* spi : {&p.mLClientSpi, &p.mLServerSpi}) {
    if (!spi->empty()) taken.insert(static_cast<uint32_t>(std::strtoul(spi->c_str(), nullptr, 10)));
  }
  auto isFree = [&taken](uint32_t r) { return !taken.count(r + 100) && !taken.count(r + 101); };
  // spi-c is r + 100 and spi-s r + 101. A few fresh draws (the crypto source keeps the
  // process-wide C generator out of it); then the next free pair, so a crowded range still ends.
  constexpr uint32_t kPairs = 100000u;
  constexpr int kDraws = 16;
  auto draw = [cseq] {
    return (static_cast<uint32_t>(resip::Random::getCryptoRandom()) + 4u * cseq) % kPairs;
  };
  uint32_t r = draw();
  for (int i = 1; i < kDraws && !isFree(r); ++i) r = draw();
  for (uint32_t step = 0; step < kPairs && !isFree(r); ++step) r = (r + 1) % kPairs;
  if (!isFree(r)) {
    IMS_LOG(1, "%s: no free SPI pair left, no new security offer", METHOD_NAME);
    return false;
  }
  p.mLClientSpi = std::to_string(r + 100);
  p.mLServerSpi = std::to_string(r + 101);
  // The new pair needs a client port no pair in the kernel is bound to: the association set-up
  // refuses a second pair on a port it already protects. The port of a failed offer carries no
  // pair and is offered again rather than stepped over. The server port stays.
  unsigned portC = p.mLClientPort;
  while (p.mDeviceSasInUse.count(portC)) ++portC;
  builder->ModifySecurityClient(std::to_string(portC), p.mLClientSpi, p.mLServerSpi);
  return true;
}

void RegiMsgCreator::AddLocation(SipMessageBuilder& builder) {
  const ImsUserProfile& p = *mProfile;
  const bool send =
      p.mSupportedGeolocationPhase >= 2 && IsWifi(p) && static_cast<int>(p.mMno) != 58;
  std::string entity;
  std::string document;
  if (send) {
    const size_t colon = p.mImpu.find(':');
    entity = colon == std::string::npos ? p.mImpu : p.mImpu.substr(colon + 1);
    if (p.mGeoMsgCreator) document = p.mGeoMsgCreator->MakeGeoMsg(0, entity, "");
  }
  if (document.empty()) {
    // No location to send: a location body copied from the last REGISTER would be stale and
    // no longer referenced by a Geolocation header.
    builder.DisableExtensionHeader("Geolocation-Routing");
    builder.DisableExtensionHeader("Geolocation");
    builder.ReleaseContents();
    builder.Remove(resip::h_ContentId);
    return;
  }
  builder.SetExtensionHeader("Geolocation-Routing", "yes");
  builder.SetExtensionHeader("Geolocation", "<cid:" + entity + ">");
  builder.ReleaseContents();
  builder.Remove(resip::h_ContentId);
  resip::GenericContents body{resip::Data(document), resip::Mime("application", "pidf+xml")};
  body.header(resip::h_ContentID).value() = resip::Data("<" + entity + ">");
  if (p.mSupportedGeolocationPhase == 3) {
    resip::Token disposition{resip::Data("render")};
    AddParam(disposition, "handling", "optional", false);
    body.header(resip::h_ContentDisposition) = disposition;
  }
  builder.SetContents(&body, -1, "", "");
  // A single body's Content-ID is a header of the message: the Geolocation cid points at it.
  builder.SetContentId("<" + entity + ">");
}

int RegiMsgCreator::MakeInitialRegistration(resip::SipMessage* out) {
  if (!mProfile) {
    IMS_LOG(1, "%s: no profile, no REGISTER", METHOD_NAME);
    return -1;
  }
  try {
    ImsUserProfile& p = *mProfile;
    const int mno = static_cast<int>(p.mMno);
    SipMessageBuilder builder(mProfile, nullptr, nullptr);

    // 1. The registrar: the home domain, else the host of the public identity.
    std::string registrar = p.mDomain;
    if (registrar.empty()) {
      const size_t at = p.mImpu.find('@');
      if (at != std::string::npos) {
        registrar = p.mImpu.substr(at + 1);
        registrar = registrar.substr(0, registrar.find_first_of(";?>"));
      }
    }
    if (!IsHostText(registrar)) {
      IMS_LOG(1, "%s: no home domain and no host in the public identity, no REGISTER",
              METHOD_NAME);
      return -1;
    }
    builder.SetRequest(resip::REGISTER, "sip:" + registrar, "", true);

    // 2. to 9.
    builder.SetExpires(p.mRegiExp != 0 ? static_cast<int>(p.mRegiExp) : 600000);
    builder.AddPPreferredAssociation();
    if (mno == 6) builder.SetExtensionHeader("P-TTA-MCID-Info", "ver=1.0");
    if (WithoutPaniOnInitial(mno) || (p.IsKoreaOperator() && p.mIsIPSecEnabled)) {
      builder.DisableExtensionHeader("P-Access-Network-Info");
    }
    if (mno != 2) builder.DisableExtensionHeader("P-Last-Access-Network-Info");
    if (mno == 3 && p.mIsEmergency) {
      builder.SetTimerF(2000);
    } else if (mno == 9 || mno == 17) {
      builder.SetTimerF(64000);
    }
    if (p.mUseSelfFork) builder.SetExtensionHeader("Request-Disposition", "self-fork");
    if (mno == 18 && !p.mAccessToken.empty()) {
      builder.SetExtensionHeader("Access_Token", p.mAccessToken);
    }
    // 10. and 11.
    AddFieldForOptionTags(&builder);
    builder.SetPortForSip(p.mLClientPort);
    return Finish(builder, out, false, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeRegiAfterAuthorization(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    if (prev && mProfile) {
      RemoveLocationHeaders(*prev);
      if (static_cast<int>(mProfile->mMno) == 35) prev->remove(resip::h_Routes);
    }
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    const ImsUserProfile& p = *mProfile;
    ApplyStoredDigest(builder);
    if (p.mIsIPSecEnabled) {
      builder.ModifyContact(p.mLServerPort);
      builder.ModifyVia(p.mLServerPort);
    }
    AddLocation(builder);
    builder.SetPortForSip(p.mLClientPort);
    return Finish(builder, out, true, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeRegiAfter420Response(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    // Only the option tags the network still accepts; Build adds sec-agree back while the
    // security agreement stays on.
    builder.ClearSupported();
    builder.ClearRequire();
    builder.ClearProxyRequire();
    AddFieldForOptionTags(&builder);
    return Finish(builder, out, false, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeRegiAfter423Response(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    const ImsUserProfile& p = *mProfile;
    builder.SetExpires(static_cast<int>(p.mRegiExp));
    if (!p.mQop.empty()) ApplyStoredDigest(builder);
    return Finish(builder, out, false, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeRegiAfterMacError(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    if (mProfile->mIsIPSecEnabled && !MakeNewSecurityClient(&builder, next)) return -1;
    return Finish(builder, out, true, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeRegiAfterSQNError(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    ApplyStoredDigest(builder);
    if (mProfile->mIsIPSecEnabled && !MakeNewSecurityClient(&builder, next)) return -1;
    return Finish(builder, out, true, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeRegiAfterTCPError(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    // A new transaction (new branch) of the same registration: it takes the next CSeq too,
    // or the registrar takes it for a stale retransmission of the failed one.
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    return Finish(builder, out, true, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeReRegistration(resip::SipMessage* prev, resip::SipMessage* out,
                                       RegiSetupData* setup) {
  try {
    if (prev && mProfile) {
      RemoveLocationHeaders(*prev);
      // The access type of the Contact follows the current access network.
      if (prev->exists(resip::h_Contacts) && !prev->header(resip::h_Contacts).empty()) {
        resip::NameAddr& contact = prev->header(resip::h_Contacts).front();
        if (!contact.isAllContacts() && HasParam(contact, "+g.3gpp.accesstype")) {
          AddParam(contact, "+g.3gpp.accesstype", IsWifi(*mProfile) ? "wlan1" : "cellular2",
                   true);
        }
      }
    }
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    const ImsUserProfile& p = *mProfile;
    const int mno = static_cast<int>(p.mMno);
    if (p.mIsIPSecEnabled && !MakeNewSecurityClient(&builder, next)) return -1;
    if (!p.mQop.empty()) ApplyStoredDigest(builder);
    if (setup && (!setup->mFeatureIds.empty() || !setup->mServices.empty())) {
      builder.AddFeatureTagToContact();
    }
    builder.AddPPreferredAssociation();
    AddLocation(builder);
    if (mno == 9 || mno == 17) builder.SetTimerF(64000);
    return Finish(builder, out, false, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

int RegiMsgCreator::MakeDeRegistration(resip::SipMessage* prev, resip::SipMessage* out) {
  try {
    SipMessageBuilder builder(mProfile, nullptr, nullptr);
    unsigned next = 0;
    if (!StartFrom(builder, prev, next, METHOD_NAME)) return -1;
    const ImsUserProfile& p = *mProfile;
    builder.SetExpires(0);
    if (p.mIsIPSecEnabled && !MakeNewSecurityClient(&builder, next)) return -1;
    if (!p.mQop.empty()) ApplyStoredDigest(builder);
    builder.SetTimer1(30000);
    builder.AddPPreferredAssociation();
    if (static_cast<int>(p.mMno) == 8 && p.IsRcsProfile() && p.mGlobalConfig) {
      const std::string& mode = p.mGlobalConfig->mSuspendUserMode;
      if (mode == "soft" || mode == "hard") {
        builder.SetExtensionHeader("X-Google-SuspendUser", mode);
      }
    }
    return Finish(builder, out, false, METHOD_NAME);
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: REGISTER not built, nothing to send", METHOD_NAME);
    return -1;
  }
}

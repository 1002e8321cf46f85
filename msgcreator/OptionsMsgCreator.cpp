#include "msgcreator/OptionsMsgCreator.h"

#include <algorithm>
#include <exception>

#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "rutil/ResipClock.h"
#include "sdp/FTSdpCreator.h"
#include "sdp/VshSdpCreator.h"
#include "ua/ImsUserProfile.h"

using namespace callmsg;

namespace {

constexpr unsigned kVideoShare = 3;
constexpr unsigned kImageShare = 17;
constexpr unsigned kChatIari = 19;
constexpr unsigned kLastSeenActive = 40;

std::string TagText(unsigned id) {
  const auto it = ImsUserProfile::mFeatureTagMap.find(id);
  return it == ImsUserProfile::mFeatureTagMap.end() ? std::string() : it->second;
}

std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& v : values) {
    if (!text.empty()) text += ",";
    text += v;
  }
  return text;
}

}  // namespace

OptionsMsgCreator::OptionsMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

OptionsMsgCreator::~OptionsMsgCreator() = default;

int OptionsMsgCreator::MakeOptions(resip::SipMessage* out, const std::string& target,
                                   std::vector<unsigned> features) {
  if (!mProfile || !out || target.empty()) {
    IMS_LOG(1, "%s: no profile, message or target", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  try {
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetRequest(resip::OPTIONS, target, "", true);
    b.SetTo(target, "", "", true);
    b.AddAccept("application", "sdp");
    const std::vector<unsigned>& ids = features.empty() ? p.mFeatureList : features;
    std::vector<std::string> plain;
    std::vector<std::string> icsi;
    std::vector<std::string> iari;
    for (unsigned id : ids) {
      const std::string tag = TagText(id);
      IMS_LOG(2, "%s: %s", METHOD_NAME, tag.c_str());
      if (id == kChatIari) plain.push_back("+g.oma.sip-im");
      if (id < 9) {
        plain.push_back(tag);
      } else if (id <= 16) {
        icsi.push_back(tag);
      } else if (id == kImageShare) {
        iari.insert(iari.begin(), tag);
      } else if (id == 33 && Mno(p) == 9) {
        plain.push_back(tag);
      } else {
        iari.push_back(tag);
      }
      b.AddContactFeatureTag(id);
    }
    std::string logged;
    b.AddAcceptContact("", "", false);
    for (const std::string& item : plain) {
      if (item.empty()) continue;
      b.AddAcceptContact(item, "", false);
      logged += (logged.empty() ? "" : ";") + item;
    }
    if (!icsi.empty()) {
      b.AddAcceptContact("+g.3gpp.icsi-ref", Joined(icsi), false);
      logged += (logged.empty() ? "" : ";") + std::string("+g.3gpp.icsi-ref=\"") + Joined(icsi) + "\"";
    }
    if (!iari.empty()) {
      b.AddAcceptContact("+g.3gpp.iari-ref", Joined(iari), false);
      logged += (logged.empty() ? "" : ";") + std::string("+g.3gpp.iari-ref=\"") + Joined(iari) + "\"";
    }
    IMS_LOG(2, "%s: MakeOptions:%s() acceptcontact:%s", "OPTIONS-MSG-CREATOR", METHOD_NAME,
            logged.c_str());
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: OPTIONS not built", METHOD_NAME);
      return -1;
    }
    SelectTransType(resip::OPTIONS, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: OPTIONS not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

int OptionsMsgCreator::Make200Ok(resip::SipMessage* out, resip::SipMessage* request,
                                 std::vector<int> features) {
  if (!mProfile) return -1;
  std::vector<unsigned> advertised;
  for (unsigned id : mProfile->mFeatureList) {
    if (std::find(features.begin(), features.end(), static_cast<int>(id)) != features.end()) {
      advertised.push_back(id);
    }
  }
  return Answer(out, request, advertised, true, -1);
}

int OptionsMsgCreator::Make200Ok(resip::SipMessage* out, resip::SipMessage* request,
                                 std::vector<int> features, int version) {
  std::vector<unsigned> advertised;
  for (int id : features) {
    if (id >= 0) advertised.push_back(static_cast<unsigned>(id));
  }
  return Answer(out, request, advertised, false, version);
}

int OptionsMsgCreator::Answer(resip::SipMessage* out, resip::SipMessage* request,
                              const std::vector<unsigned>& advertised, bool accept,
                              int version) {
  if (!mProfile || !out || !request || !request->exists(resip::h_CSeq)) {
    IMS_LOG(1, "%s: no profile, message or OPTIONS to answer", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    IMS_LOG(2, "%s: %d", METHOD_NAME,
            static_cast<int>(request->header(resip::h_CSeq).sequence()));
    SipMessageBuilder b(mProfile, nullptr, request);
    b.SetStatus(200, "");
    const bool identity = mno == 63 || mno == 64;
    if (accept || identity) b.AddAccept("application", "sdp");
    if (identity) {
      b.AddAcceptEncoding("identity");
      b.SetDefulatAllow();
    }
    if (accept && mno == 94) b.AddSupported("precondition");
    if (version >= 0) {
      b.UpdateFeatureTags(kLastSeenActive,
                          TagText(kLastSeenActive) + "." + std::to_string(version));
    }
    bool image = false;
    bool video = false;
    for (unsigned id : advertised) {
      b.AddContactFeatureTag(id);
      image = image || id == kImageShare;
      video = video || id == kVideoShare;
    }
    resip::SdpContents sdp;
    if (image || video) {
      static const resip::Data& kUser = *new resip::Data("QUELMAR-IMS-UE");
      static const resip::Data& kName = *new resip::Data("DX VOIP");
      const auto type = p.mIpType == "ipv6" ? resip::SdpContents::IP6 : resip::SdpContents::IP4;
      resip::SdpContents::Session& s = sdp.session();
      s.version() = 0;
      s.origin() = resip::SdpContents::Session::Origin(
          kUser, resip::ResipClock::getSystemTime(), 0, type, resip::Data(p.mLocalIpAddr));
      s.name() = kName;
      s.connection() = resip::SdpContents::Session::Connection(type, resip::Data(p.mLocalIpAddr));
      s.addTime(resip::SdpContents::Session::Time(0, 0));
      if (video) {
        VshSdpCreator vsh(mProfile);
        s.addMedium(vsh.CreateMediumForOptions200OK());
      }
      if (image) {
        FTSdpCreator ft(mProfile);
        s.addMedium(ft.CreateMediumForOptions200OK());
      }
      b.SetContents(&sdp, -1, "", "");
    }
    resip::SipMessage built;
    if (b.Build(&built) != 0) {
      IMS_LOG(1, "%s: 200 OK not built", METHOD_NAME);
      return -1;
    }
    *out = built;
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: 200 OK not built", METHOD_NAME);
    return -1;
  }
  return 0;
}

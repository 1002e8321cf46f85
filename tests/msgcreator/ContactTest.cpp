// The Contact: address and user rules per carrier, parameters in their order, feature-tag
// texts of each group with the SRVCC tags by level, extra tags of the host, and the
// P-Preferred-Association of carriers with several lines.
#include <functional>

#include "tests/msgcreator/BuilderFixture.h"

namespace {

using namespace buildertest;

const std::string kInstance = ";+sip.instance=\"<urn:gsma:imei:1>\"";
const std::string kMmtel = "+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"";
const std::string kAllSrvcc =
    ";+g.3gpp.mid-call;+g.3gpp.srvcc-alerting;+g.3gpp.ps2cs-srvcc-orig-pre-alerting";

struct ContactCase {
  const char* name;
  int mno;
  resip::MethodTypes method;
  std::function<void(ImsUserProfile&)> setup;
  std::string contact;
};

TEST_F(BuilderTest, ContactAddressAndParameterOrderByCarrier) {
  const ContactCase cases[] = {
      {"plain REGISTER", 0, resip::REGISTER, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";q=1.0"},
      {"several lines of carrier 2", 2, resip::REGISTER,
       [](ImsUserProfile& p) {
         p.mPreferredAssociationList = {"<sip:+1@a>", "<sip:+2@a>", "<sip:+3@a>", "<sip:+4@a>"};
       },
       "\"Display\"<sip:user@10.0.0.5:5070>;+lines3" + kInstance + ";q=1.0"},
      {"one line of carrier 2", 2, resip::REGISTER,
       [](ImsUserProfile& p) { p.mPreferredAssociationList = {"<sip:+1@a>"}; },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";q=1.0"},
      {"video calls of carrier 4", 4, resip::REGISTER,
       [](ImsUserProfile& p) { p.mFeatureList = {6}; },
       "\"Display\"<sip:user@10.0.0.5:5070>;v_cc" + kInstance + ";q=1.0;video"},
      {"carrier 6 registration id", 6, resip::REGISTER, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>;reg-id=1" + kInstance + ";q=1.0"},
      {"conformance mode over Wi-Fi", 0, resip::REGISTER,
       [](ImsUserProfile& p) {
         p.mIsGcfMode = true;
         p.mCurPani = "IEEE-802.11;i-wlan-node-id=ffffffffffff";
       },
       "\"Display\"<sip:user@10.0.0.5:5070>;+g.3gpp.accesstype=\"wlan1\"" + kInstance +
           ";q=1.0;audio"},
      {"carrier 9 on the IMS PDN", 9, resip::REGISTER, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>;+g.3gpp.accesstype=\"cellular2\"" + kInstance +
           ";q=1.0;audio"},
      {"carrier 9 on another PDN", 9, resip::REGISTER,
       [](ImsUserProfile& p) { p.mPdn = "wifi"; },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";q=1.0;audio"},
      {"emergency registration", 0, resip::REGISTER,
       [](ImsUserProfile& p) { p.mIsEmergency = true; },
       "\"Display\"<sip:user@10.0.0.5:5070;sos>" + kInstance},
      {"fixed device", 0, resip::INVITE, [](ImsUserProfile& p) { p.mMobilityType = 2; },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";mobility=\"fixed\""},
      {"carrier 1 says mobile", 1, resip::INVITE, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";mobility=\"mobile\""},
      {"carrier 1 soft phone: no instance on INVITE, no display name", 1, resip::INVITE,
       [](ImsUserProfile& p) { p.mIsSoftphoneEnabled = true; },
       "<sip:user@10.0.0.5:5070>;mobility=\"mobile\""},
      {"soft phone REGISTER shows its own name", 0, resip::REGISTER,
       [](ImsUserProfile& p) { p.mIsSoftphoneEnabled = true; },
       "\"Soft\"<sip:user@10.0.0.5:5070>" + kInstance + ";q=1.0"},
      {"carrier 3 INVITE: no instance", 3, resip::INVITE, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>"},
      {"carrier 3 emergency INVITE on LTE: instance", 3, resip::INVITE,
       [](ImsUserProfile& p) { p.mIsEmergency = true; },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance},
      {"carrier 3 emergency INVITE on Wi-Fi: no instance", 3, resip::INVITE,
       [](ImsUserProfile& p) {
         p.mIsEmergency = true;
         p.mCurPani = "IEEE-802.11";
       },
       "\"Display\"<sip:user@10.0.0.5:5070>"},
      {"carrier 3 without SIM over the call's P-CSCFs", 3, resip::INVITE,
       [](ImsUserProfile& p) {
         platform::properties::Set("gsm.sim.state", "ABSENT");
         p.mImpu = "sip:+15551234@ims.example.net";
         p.mIsEmergency = true;
         p.mUseCallPcscfList = true;
       },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance},
      {"carrier 3 with SIM keeps the identity's user", 3, resip::INVITE,
       [](ImsUserProfile& p) {
         platform::properties::Set("gsm.sim.state", "READY");
         p.mImpu = "sip:+15551234@ims.example.net";
         p.mIsEmergency = true;
         p.mUseCallPcscfList = true;
       },
       "\"Display\"<sip:+15551234@10.0.0.5:5070>" + kInstance},
      {"carrier 11 INVITE drops the instance", 11, resip::INVITE, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>"},
      {"carrier 11 REGISTER keeps it", 11, resip::REGISTER, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";q=1.0"},
      {"carrier 124 emergency INVITE keeps it", 124, resip::INVITE,
       [](ImsUserProfile& p) { p.mIsEmergency = true; },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance},
      {"anonymous identity", 0, resip::INVITE,
       [](ImsUserProfile& p) { p.mImpu = "sip:anonymous@anonymous.invalid"; },
       "\"Display\"<sip:10.0.0.5:5070>" + kInstance},
      {"carrier 7 REGISTER without user", 7, resip::REGISTER, nullptr,
       "\"Display\"<sip:10.0.0.5:5070>" + kInstance + ";q=1.0"},
      {"carrier 7 INVITE with user", 7, resip::INVITE, nullptr,
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance},
      {"carrier 135 INVITE uses the other identity", 135, resip::INVITE,
       [](ImsUserProfile& p) { p.mOrigImpu = "sip:other@ims.example.net"; },
       "\"Display\"<sip:other@10.0.0.5:5070>" + kInstance},
      {"carrier 140 never has a user", 140, resip::INVITE, nullptr,
       "\"Display\"<sip:10.0.0.5:5070>" + kInstance},
      {"public GRUU", 0, resip::INVITE,
       [](ImsUserProfile& p) {
         p.mPubGruu = resip::Uri(resip::Data(
             "sip:user@ims.example.net;gr=urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6"));
       },
       "\"Display\"<sip:user@ims.example.net;gr=urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6>" +
           kInstance},
      {"public GRUU unused without GRUU support", 0, resip::INVITE,
       [](ImsUserProfile& p) {
         p.mSupportGruu = false;
         p.mPubGruu = resip::Uri(resip::Data("sip:user@ims.example.net;gr=x"));
       },
       "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance},
      {"IPv6 address", 0, resip::INVITE,
       [](ImsUserProfile& p) {
         p.mLocalIpAddr = "2001:db8::5";
         p.mIpType = "ipv6";
       },
       "\"Display\"<sip:user@[2001:db8::5]:5070>" + kInstance},
  };
  for (const ContactCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::properties::ClearAll();
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    if (c.setup) c.setup(*p);
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    EXPECT_EQ(Line(Built(b), "Contact"), c.contact);
  }
}

TEST_F(BuilderTest, FeatureTagTextsByGroupCarrierAndSrvccLevel) {
  struct Case {
    const char* name;
    int mno;
    resip::MethodTypes method;  // UNKNOWN: a 183 to INVITE; RESPONSE: a 200 to INVITE
    int srvcc;
    std::vector<unsigned> ids;
    std::function<void(ImsUserProfile&, SipMessageBuilder&)> setup;
    std::string params;  // the Contact parameters after the instance
  } cases[] = {
      {"SMS and MMTel with the three SRVCC tags", 0, resip::INVITE, 10, {4, 9}, nullptr,
       ";" + kMmtel + ";+g.3gpp.smsip" + kAllSrvcc},
      {"no SRVCC tag on REGISTER", 0, resip::REGISTER, 10, {4, 9}, nullptr,
       ";q=1.0;" + kMmtel + ";+g.3gpp.smsip"},
      {"mid-call only at level 9", 0, resip::INVITE, 9, {9}, nullptr,
       ";" + kMmtel + ";+g.3gpp.mid-call"},
      {"no SRVCC tag up to level 8", 0, resip::INVITE, 8, {9}, nullptr, ";" + kMmtel},
      {"carrier 35 INVITE", 35, resip::INVITE, 10, {9}, nullptr,
       ";" + kMmtel + ";+g.3gpp.srvcc-alerting;+g.3gpp.ps2cs-srvcc-orig-pre-alerting"},
      {"carrier 35 183 to INVITE", 35, resip::UNKNOWN, 10, {9}, nullptr,
       ";" + kMmtel + ";+g.3gpp.srvcc-alerting"},
      {"carrier 35 200 to INVITE", 35, resip::RESPONSE, 10, {9}, nullptr, ";" + kMmtel},
      {"carrier 12", 12, resip::INVITE, 10, {9}, nullptr,
       ";" + kMmtel + ";+g.3gpp.mid-call;+g.3gpp.srvcc-alerting"},
      {"carrier 12 emergency", 12, resip::INVITE, 10, {9},
       [](ImsUserProfile& p, SipMessageBuilder&) { p.mIsEmergency = true; }, ";" + kMmtel},
      {"conformance mode: audio and SRVCC level 10 whatever the setting", 0, resip::INVITE, 0,
       {9}, [](ImsUserProfile& p, SipMessageBuilder&) { p.mIsGcfMode = true; },
       ";" + kMmtel + ";audio" + kAllSrvcc},
      {"no ids: no service reference", 0, resip::INVITE, 0, {}, nullptr, ""},
      {"one id, two services", 0, resip::INVITE, 0, {10}, nullptr,
       ";+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.msg,"
       "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.largemsg\""},
      {"services joined, chat application with its tag", 0, resip::INVITE, 0,
       {11, 12, 19, 21, 25}, nullptr,
       ";+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.session,"
       "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm.filetransfer\";+g.oma.sip-im;"
       "+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im,"
       "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft,"
       "urn:urn-7:3gpp-application.ims.iari.gsma-vs\""},
      {"file transfer alone has no IM tag", 0, resip::INVITE, 0, {21}, nullptr,
       ";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft\""},
      {"plain tags, one with its own parameter", 0, resip::INVITE, 0, {1, 3, 44}, nullptr,
       ";+g.gsma.rcs.ipcall;video;+g.3gpp.cs-voice;text"},
      {"replaced last-seen tag, the first replacement stays", 0, resip::INVITE, 0, {40},
       [](ImsUserProfile&, SipMessageBuilder& b) {
         b.UpdateFeatureTags(40, "urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.lastseen.v2");
         b.UpdateFeatureTags(40, "ignored");
       },
       ";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.lastseen.v2\""},
      {"carrier 9: audio and its bar-cycle tag", 9, resip::INVITE, 0, {33, 36}, nullptr,
       ";audio;barCycle;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.sticker\""},
      {"bar-cycle is an application elsewhere", 0, resip::INVITE, 0, {33}, nullptr,
       ";+g.3gpp.iari-ref=\"barCycle\""},
      {"RCS telephony tag with VoLTE", 0, resip::REGISTER, 0, {},
       [](ImsUserProfile& p, SipMessageBuilder&) {
         p.mAddRcsTelephonyTag = true;
         p.mServiceList = {"im"};
       },
       ";q=1.0;+g.gsma.rcs.telephony=\"cs,volte\""},
      {"RCS telephony tag without VoLTE", 0, resip::REGISTER, 0, {},
       [](ImsUserProfile& p, SipMessageBuilder&) {
         p.mAddRcsTelephonyTag = true;
         p.mServiceList = {"im"};
         p.mSupportVoLTE = false;
       },
       ";q=1.0;+g.gsma.rcs.telephony=\"cs\""},
      {"no telephony tag outside REGISTER", 0, resip::INVITE, 0, {},
       [](ImsUserProfile& p, SipMessageBuilder&) {
         p.mAddRcsTelephonyTag = true;
         p.mServiceList = {"im"};
       },
       ""},
      {"the message's own ids win over the profile's", 0, resip::INVITE, 0, {9},
       [](ImsUserProfile&, SipMessageBuilder& b) {
         b.AddContactFeatureTag(4).AddContactFeatureTag(4);
       },
       ";+g.3gpp.smsip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    mConfig.mSrvccConfig = c.srvcc;
    p->mFeatureList = c.ids;
    std::unique_ptr<resip::SipMessage> invite = Received(kInvite);
    const bool response = c.method == resip::UNKNOWN || c.method == resip::RESPONSE;
    SipMessageBuilder b(p, nullptr, response ? invite.get() : nullptr);
    if (c.setup) c.setup(*p, b);
    if (response) {
      b.SetStatus(c.method == resip::UNKNOWN ? 183 : 200, "");
    } else {
      b.SetRequest(c.method, "sip:peer@ims.example.net", "", true);
    }
    const std::string contact = Line(Built(b), "Contact");
    const std::string head = "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance;
    ASSERT_EQ(contact.rfind(head, 0), 0u) << contact;
    EXPECT_EQ(contact.substr(head.size()), c.params);
  }
}

TEST_F(BuilderTest, CapabilityQueryGetsOnlyTheDefaultTags) {
  struct Case {
    const char* name;
    int mno;
    bool gcf;
    std::vector<unsigned> explicitIds;
    std::string params;
  } cases[] = {
      {"no explicit ids", 0, false, {}, ""},
      {"conformance mode", 0, true, {}, ";audio"},
      {"carrier 3 adds the host's tags", 3, false, {}, ";+g.3gpp.app-x;+custom.tag"},
      {"explicit ids are written", 0, false, {17, 27},
       ";+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.gsma-is,"
       "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.sp\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    p->mFeatureList = {4, 9, 19};
    p->mIsGcfMode = c.gcf;
    p->mThirdPartyFeatureTags = {"+g.3gpp.app-x", "+custom.tag"};
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::OPTIONS, "sip:peer@ims.example.net", "", true);
    for (unsigned id : c.explicitIds) b.AddContactFeatureTag(id);
    const std::string contact = Line(Built(b), "Contact");
    const std::string head = "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance;
    ASSERT_EQ(contact.rfind(head, 0), 0u) << contact;
    EXPECT_EQ(contact.substr(head.size()), c.params);
  }
}

TEST_F(BuilderTest, HostTagsAreRememberedAndTakenOffAgain) {
  ImsUserProfile* p = Profile(UaFields(), 3);
  p->mThirdPartyFeatureTags = {"+g.3gpp.app-x", "+custom.tag"};
  for (int round = 0; round < 2; ++round) {
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::REGISTER, "sip:ims.example.net", "", true);
    EXPECT_EQ(Line(Built(b), "Contact"),
              "\"Display\"<sip:user@10.0.0.5:5070>" + kInstance + ";q=1.0;+g.3gpp.app-x;+custom.tag");
    EXPECT_EQ(p->mThirdPartyResetTags, p->mThirdPartyFeatureTags) << "round " << round;
  }
  // A Contact written earlier loses the known tags and the host's, and keeps the others.
  resip::NameAddr old(resip::Data(
      "<sip:user@10.0.0.5>;+g.3gpp.smsip;audio;video;+g.3gpp.icsi-ref=\"x\";+cdpn;"
      "+g.gsma.rcs.telephony=\"cs\";text;+g.3gpp.app-x;+g.3gpp.mid-call"));
  SipMessageBuilder b(p, nullptr, nullptr);
  b.ResetFeatureTagInContact(old);
  std::ostringstream params;
  old.encodeParameters(params);
  EXPECT_EQ(params.str(), ";+cdpn;+g.3gpp.mid-call");
  EXPECT_TRUE(p->mThirdPartyResetTags.empty());
}

TEST_F(BuilderTest, DialogContactIsUsedAsItIs) {
  ImsUserProfile* p = Profile();
  p->mFeatureList = {4, 9};
  BaseDialog dialog;
  BaseDialog::NameAddrs local;
  local.push_back(resip::NameAddr(resip::Data("<sip:user@10.0.0.5:5070;ob>;expires=600")));
  dialog.SetLocalContact(local);
  BaseDialog::NameAddrs remote;
  remote.push_back(resip::NameAddr(resip::Data("<sip:peer@10.0.0.9>")));
  dialog.SetRemoteContact(remote);
  dialog.SetRemoteNameAddr(resip::NameAddr(resip::Data("<sip:peer@ims.example.net>")));
  dialog.SetLocalNameAddr(resip::NameAddr(resip::Data("<sip:user@ims.example.net>")));
  SipMessageBuilder b(p, &dialog, nullptr);
  b.SetRequest(resip::UPDATE, "", "", true);
  EXPECT_EQ(Line(Built(b), "Contact"), "<sip:user@10.0.0.5:5070;ob>;expires=600");
}

TEST_F(BuilderTest, PreferredAssociationOfSeveralLines) {
  ImsUserProfile* p = Profile(UaFields(), 2);
  p->mFeatureList = {4, 7, 9};
  p->mUserAgentSuffix = "lines/2";
  p->mPreferredAssociationList = {"<sip:+1@ims.example.net>;[CONTACT_FEATURE_TAGS]",
                                  "<sip:+2@ims.example.net>;[CONTACT_FEATURE_TAGS]",
                                  "<sip:+3@ims.example.net>"};
  const std::string header = "<sip:+1@ims.example.net>;" + kMmtel +
                             ";+g.3gpp.smsip,<sip:+2@ims.example.net>;+cdpn,"
                             "<sip:+3@ims.example.net>";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SipMessageBuilder b(p, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    b.AddPPreferredAssociation();
    const std::string wire = Built(b);
    EXPECT_EQ(Line(wire, "P-Preferred-Association"), header);
    EXPECT_EQ(Line(wire, "User-Agent"), "Zel-UA/1.0 lines/2");
    EXPECT_EQ(Line(wire, "Contact"), "\"Display\"<sip:user@10.0.0.5:5070>;+lines2" + kInstance +
                                         ";" + kMmtel + ";+g.3gpp.smsip;+cdpn");
  }
  // The placeholder text is gone from the stored entries.
  EXPECT_EQ(p->mPreferredAssociationList[1], "<sip:+2@ims.example.net>;+cdpn");

  // Other carriers, or a single line, get no header.
  for (int mno : {0, 2}) {
    ImsUserProfile* q = Profile(UaFields(), mno);
    q->mPreferredAssociationList = {"<sip:+1@ims.example.net>;[CONTACT_FEATURE_TAGS]"};
    if (mno == 0) q->mPreferredAssociationList.push_back("<sip:+2@ims.example.net>");
    SipMessageBuilder b(q, nullptr, nullptr);
    b.SetRequest(resip::INVITE, "sip:peer@ims.example.net", "", true);
    b.AddPPreferredAssociation();
    const std::string wire = Built(b);
    EXPECT_FALSE(Has(wire, "P-Preferred-Association")) << mno;
    EXPECT_EQ(Line(wire, "User-Agent"), "Zel-UA/1.0");
  }
}

}  // namespace

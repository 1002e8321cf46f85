#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "runtime/Log.h"
#include "platform/device/ZelNativeFeature.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "rutil/Data.h"
#include "sdp/SdpCreator.h"
#include "tests/support/OwnNetwork.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/MsrpPortHolder.h"
#include "ua/SecTransportInterface.h"
#include "ua/UserAgentManager.h"

using zeltest::MakeRecord;
using zeltest::UaFields;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  std::unique_ptr<ImsUserProfile> Build(const UaFields& fields) {
    record = MakeRecord(fields);
    return std::unique_ptr<ImsUserProfile>(manager.CreateUserProfile(record.get()));
  }
  UserAgentManager manager{nullptr};
  std::unique_ptr<UAProfileData> record;
};

TEST_F(ProfileTest, RecordFieldsLandInTheirProfileFields) {
  UaFields f;
  auto p = Build(f);
  EXPECT_EQ(p->mGlobalConfig, nullptr);
  EXPECT_EQ(p->mUaId, 1);
  EXPECT_EQ(p->mInterface, "lo");
  EXPECT_EQ(p->mNetId, 7);
  EXPECT_EQ(p->mPdn, "ims");
  EXPECT_EQ(p->mImpu, "sip:user@ims.example.net");
  EXPECT_EQ(p->mOrigImpu, p->mImpu);
  EXPECT_EQ(p->mImpi, "user@ims.example.net");
  EXPECT_EQ(p->mPassword, "secret-pass");
  EXPECT_EQ(p->mDomain, "ims.example.net");
  EXPECT_TRUE(p->mSupportOutbound);
  EXPECT_EQ(p->mDigestAlgo, "AKAv1-MD5");
  EXPECT_EQ(p->mLocalSessionId, "sess-1");
  EXPECT_EQ(p->mRealm, "realm.example.net");
  EXPECT_EQ(p->mImTech, "SIMPLE");
  EXPECT_EQ(p->mRefresher, "uac");
  EXPECT_EQ(p->mCurPani, "3GPP-E-UTRAN-FDD");
  EXPECT_EQ(p->mTlsDomain, "tls.example.net");
  EXPECT_EQ(p->mPrivacyValue, "id");
  EXPECT_EQ(p->mHostInt49, 49);
  EXPECT_EQ(p->mTcpRstUacErrorcode, 486);
  EXPECT_EQ(p->mTcpRstUasErrorcode, 487);
  EXPECT_EQ(p->mRcsProfileVersion, "UP_1.0");
  EXPECT_EQ(p->mDnsServerList, std::list<std::string>{"10.0.0.53"});
  EXPECT_TRUE(p->mSubscribeRegEvent);
  // Timers in T1, T2, T4, A..K, stale order.
  EXPECT_EQ(p->mTimer1, 500u);
  EXPECT_EQ(p->mTimer2, 4000u);
  EXPECT_EQ(p->mTimer4, 5000u);
  EXPECT_EQ(p->mTimerB, 32000u);
  EXPECT_EQ(p->mTimerC, 180000u);
  EXPECT_EQ(p->mTimerK, 5000u);
  EXPECT_EQ(p->mTimerStale, 180000u);
  // Initial values and the constructor's own steps.
  EXPECT_EQ(p->mHandle, 0);
  EXPECT_EQ(p->mLClientPort, 5070u);
  EXPECT_EQ(p->mLServerPort, 5070u);
  EXPECT_EQ(p->mSClientPort, 5060u);
  EXPECT_EQ(p->mSServerPort, 5060u);
  EXPECT_EQ(p->mPortForSip, 5060u);
  EXPECT_EQ(p->mNegotiatedEncrAlgo, "null");
  EXPECT_TRUE(p->mSupportPath);
  EXPECT_EQ(p->mMsrpPortCounter, 8880);
  EXPECT_EQ(p->mRetryPaniTime, -1);
  EXPECT_EQ(p->mMss, 1300);
  EXPECT_NE(p->mRegiMsgCreator, nullptr);
  EXPECT_NE(p->mIMMsgCreator, nullptr);
  EXPECT_NE(p->mGeoMsgCreator, nullptr);
  EXPECT_NE(p->mEucMsgCreator, nullptr);
  ASSERT_NE(p->mSecTransport, nullptr);
  EXPECT_EQ(p->mSecTransport->GetMode(), SecTransportInterface::NO_SECURITY);
  EXPECT_EQ(p->mSecTransport->GetProfile(), p.get());
  // Loopback carries 127.0.0.1.
  EXPECT_EQ(p->mLocalAddrByVersion["ipv4"], "127.0.0.1");
  EXPECT_EQ(ImsUserProfile::mFeatureTagMap.size(), 45u);
}

TEST_F(ProfileTest, EmergencyProfileNeverSubscribesToRegEvent) {
  UaFields f;
  f.isEmergency = true;
  f.regEvent = true;
  EXPECT_FALSE(Build(f)->mSubscribeRegEvent);
}

TEST_F(ProfileTest, InterfaceWithoutAddressStillBuildsAProfile) {
  UaFields f;
  f.interface = "nosuchif0";
  auto p = Build(f);
  EXPECT_TRUE(p->mLocalAddrByVersion.empty());
  EXPECT_EQ(p->mLClientPort, 5070u);
  EXPECT_EQ(p->UpdateLocalIpAddr("10.1.1.1"), -1);
  EXPECT_EQ(p->mIpType, "ipv4");
}

TEST_F(ProfileTest, GlobalConfigGetsTheUserAgentText) {
  GlobalConfig global;
  auto p = std::make_unique<ImsUserProfile>(
      &global, 1, "lo", 0, "ims", "sip:a@b", "a@b", "", "b", false, 1, "udp", false, false,
      false, false, false, "", "", "", "", "", false, false, 0, 0, "", ImsUserProfile::MNO(7),
      "Agent/2", "", "", "", "", "", "", false, 0, 0, 0, 0, false, 0, 0, "", false, false, false,
      false, 0, false, false, 5060, 0, "", "", false, false, false, "", 0, 0, 0, 0, "", false,
      false, 0, false, 0, false, false, false, false, false, std::list<std::string>{}, 1, 2, 3,
      4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  EXPECT_EQ(global.mUserAgent, "Agent/2");
  EXPECT_EQ(p->mTimerStale, 15u);
}

TEST_F(ProfileTest, ServerHeaderTextIsTheLastFlaggedProfiles) {
  UaFields f;
  f.useUaAsServer = true;
  f.userAgent = "First/1";
  auto first = Build(f);
  f.userAgent = "Second/2";
  f.profileId = 2;
  auto second = Build(f);
  f.userAgent = "Unflagged/3";
  f.useUaAsServer = false;
  auto third = Build(f);
  EXPECT_EQ(ImsUserProfile::sServerHeaderValue, "Second/2");
}

struct OperatorCase {
  int mno;
  int dscp;
  bool korea, china, canada, orange, tmobile;
};

TEST_F(ProfileTest, OperatorPredicatesAndDscpTable) {
  const OperatorCase cases[] = {
      {3, 184, false, false, false, false, false},  {100, 184, false, false, false, false, false},
      {92, 192, false, false, false, true, false},  {116, 160, false, false, false, false, false},
      {48, 136, false, false, false, false, false}, {7, 0, false, false, false, false, false},
      {4, 0, true, false, false, false, false},     {6, 0, true, false, false, false, false},
      {9, 0, false, true, false, false, false},     {17, 0, false, true, false, false, false},
      {137, 0, false, false, true, false, false},   {138, 0, false, false, false, false, false},
      {14, 0, false, false, true, false, false},    {112, 0, false, false, false, true, false},
      {37, 0, false, false, false, true, false},    {118, 0, false, false, false, false, true},
      {52, 0, false, false, false, false, true},    {119, 0, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    UaFields f;
    f.mno = c.mno;
    auto p = Build(f);
    SCOPED_TRACE(c.mno);
    EXPECT_EQ(p->mSipDscp, c.dscp);
    EXPECT_EQ(p->IsKoreaOperator(), c.korea);
    EXPECT_EQ(p->IsChinaOperator(), c.china);
    EXPECT_EQ(p->IsCanadaOperator(), c.canada);
    EXPECT_EQ(p->IsOrange(), c.orange);
    EXPECT_EQ(p->IsTmobile(), c.tmobile);
  }
}

TEST_F(ProfileTest, XqOnlyForOperatorOne) {
  UaFields f;
  f.xq = true;
  f.mno = 2;
  EXPECT_FALSE(Build(f)->IsXqEnabled());
  f.mno = 1;
  EXPECT_TRUE(Build(f)->IsXqEnabled());
  f.xq = false;
  EXPECT_FALSE(Build(f)->IsXqEnabled());
}

TEST_F(ProfileTest, PreconditionDependsOnPdnAndWlanAccess) {
  struct Case {
    std::string pdn, pani;
    bool onWlan, expected;
  } cases[] = {
      {"wifi", "3GPP-E-UTRAN-FDD", true, false},
      {"ims", "IEEE-802.11;i-wlan-node-id=1", false, false},
      {"ims", "IEEE-802.11;i-wlan-node-id=1", true, true},
      {"ims", "3GPP-E-UTRAN-FDD", false, true},
  };
  for (const auto& c : cases) {
    UaFields f;
    f.pdn = c.pdn;
    f.pani = c.pani;
    f.vowifiQos = c.onWlan;
    SCOPED_TRACE(c.pdn + " " + c.pani);
    EXPECT_EQ(Build(f)->IsPreConditionSupport(), c.expected);
  }
}

TEST_F(ProfileTest, DumpLeavesOutThePassword) {
  UaFields f;
  auto p = Build(f);
  p->mPcscfAddrList = {"10.0.0.1", "10.0.0.2"};
  std::ostringstream out;
  out << *p;
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("ImsUserProfile: [mHandle=0 mInterface=lo mPdn=ims", 0), 0u) << text;
  EXPECT_NE(text.find(" mPcscfAddrList=[ 10.0.0.1 10.0.0.2] mServiceList=[] mPaUriList=[]"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("secret-pass"), std::string::npos);
  EXPECT_EQ(text.back(), ']');
}

// ---- feature tags ----

TEST_F(ProfileTest, FeatureTagTableEntries) {
  UaFields f;
  auto p = Build(f);
  const auto& map = ImsUserProfile::mFeatureTagMap;
  EXPECT_EQ(map.at(0), "+g.gsma.rcs.ipcall");
  EXPECT_EQ(map.at(9), "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel");
  EXPECT_EQ(map.at(25), "urn:urn-7:3gpp-application.ims.iari.gsma-vs");
  EXPECT_EQ(map.at(33), "barCycle");
  EXPECT_EQ(map.at(41), "+g.gsma.rcs.telephony=\"cs,volte\"");
  EXPECT_EQ(map.at(44), "text");
  EXPECT_EQ(map.rbegin()->first, 44u);
}

struct FilterCase {
  const char* name;
  unsigned mno;
  std::string imTech;
  int tty;
  bool gcf;
  std::vector<std::string> services;
  std::vector<unsigned> requested;
  std::vector<unsigned> expected;
};

TEST_F(ProfileTest, FilterFeatureWithServiceAndOperatorRules) {
  const FilterCase cases[] = {
      {"duplicates and disallowed dropped", 7, "", 0, false, {"mmtel"}, {9, 0, 6, 9}, {9, 0}},
      {"CPM replaces im", 7, "CPM", 0, false, {"im"}, {19}, {11}},
      {"CPM replaces ft", 7, "CPM", 0, false, {"ft"}, {21, 22}, {22, 12}},
      {"korean without mmtel", 5, "", 0, false, {"mmtel-video"}, {9, 6}, {6, 5}},
      {"operator 3 video only", 3, "", 0, false, {"mmtel-video"}, {1}, {1, 42, 9}},
      {"operator 3 mmtel", 3, "", 0, false, {"mmtel"}, {9}, {9, 41}},
      {"operator 3 mmtel gcf", 3, "", 0, true, {"mmtel"}, {9}, {9}},
      {"operator 3 drops presence", 3, "", 0, false, {"presence"}, {18, 27}, {}},
      {"tty adds text", 7, "", 3, false, {"mmtel"}, {9}, {9, 44}},
      {"smsip appended", 7, "", 0, false, {"smsip", "mmtel"}, {9}, {9, 4}},
      {"cdpn for operator 2", 2, "", 0, false, {"cdpn"}, {}, {7}},
      {"vs allows cs-voice", 7, "", 0, false, {"vs"}, {25, 3}, {3}},
      {"unknown service allows nothing", 7, "", 0, false, {"bogus"}, {0, 9}, {}},
  };
  for (const auto& c : cases) {
    UaFields f;
    f.mno = c.mno;
    f.imTech = c.imTech;
    f.ttyType = c.tty;
    f.gcfMode = c.gcf;
    auto p = Build(f);
    p->FilterFeatureWithService(c.requested, c.services);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p->mFeatureList, c.expected);
    EXPECT_EQ(p->mServiceList, c.services);
  }
}

TEST_F(ProfileTest, CdmalessFromTheFeatureStoreForOperatorThree) {
  ZelNativeFeature::getInstance()->setString("YorfFeature_IMS_ConfigExtendedFeatures",
                                             "X,CDMAless");
  UaFields f;
  f.mno = 3;
  auto p = Build(f);
  p->FilterFeatureWithService({}, {});
  ZelNativeFeature::getInstance()->setString("YorfFeature_IMS_ConfigExtendedFeatures", "");
  EXPECT_EQ(p->mFeatureList, std::vector<unsigned>{8});
}

TEST_F(ProfileTest, UpdateFeatureTagUsesTheProfilesServices) {
  UaFields f;
  auto p = Build(f);
  p->FilterFeatureWithService({9}, {"mmtel", "im"});
  p->UpdateFeatureTag({19, 24, 0});
  EXPECT_EQ(p->mFeatureList, (std::vector<unsigned>{19, 0}));
  EXPECT_TRUE(p->IsSupportFeature(19));
  EXPECT_FALSE(p->IsSupportFeature(24));
  EXPECT_FALSE(p->IsSupportFeature(-1));
  EXPECT_TRUE(p->IsRcsProfile());
  p->FilterFeatureWithService({}, {"mmtel", "smsip"});
  EXPECT_FALSE(p->IsRcsProfile());
}

TEST_F(ProfileTest, CreationFiltersFeaturesForEmergencyOfKoreaAndOperatorThree) {
  struct Case {
    unsigned mno;
    std::string pdn;
    bool filtered;
  } cases[] = {{5, "emergency", true}, {3, "emergency", true}, {3, "ims", false},
               {7, "emergency", false}};
  for (const auto& c : cases) {
    UaFields f;
    f.mno = c.mno;
    f.pdn = c.pdn;
    f.services = {"mmtel"};
    f.featureIds = {9, 6};
    auto p = Build(f);
    SCOPED_TRACE(c.mno);
    EXPECT_EQ(!p->mFeatureList.empty(), c.filtered);
    EXPECT_EQ(p->mServiceList.empty(), !c.filtered);
  }
}

resip::NameAddr Contact(const char* text) {
  resip::Data data(text);
  resip::NameAddr contact(data);
  return contact;
}

TEST_F(ProfileTest, RegisteredServicesComeFromTheContactTags) {
  struct Case {
    const char* contact;
    std::vector<std::string> requested;
    std::vector<std::string> registered;
  } cases[] = {
      {"<sip:u@10.0.0.5:5060>;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"",
       {"mmtel", "im", "presence"},
       {"mmtel", "presence"}},
      {"<sip:u@10.0.0.5>;+g.3gpp.iari-ref=\"urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.im\"",
       {"im", "mmtel"},
       {"im"}},
      {"<sip:u@10.0.0.5>;video;+g.3gpp.smsip", {"mmtel-video", "smsip", "ft"},
       {"mmtel-video", "smsip"}},
      {"<sip:u@10.0.0.5>;text", {"text"}, {"text"}},
      {"<sip:u@10.0.0.5>", {"euc", "options", "profile", "cdpn", "slm"},
       {"euc", "options", "profile", "cdpn"}},
  };
  for (const auto& c : cases) {
    UaFields f;
    auto p = Build(f);
    p->FilterFeatureWithService({}, c.requested);
    p->UpdateServiceList(Contact(c.contact));
    SCOPED_TRACE(c.contact);
    EXPECT_EQ(p->mRegisteredServiceList, c.registered);
  }
}

// ---- media configuration ----

TEST_F(ProfileTest, MediaConfigurationIsStoredAndTheSdpCreatorMadeLast) {
  UaFields f;
  f.mno = 7;
  auto p = Build(f);
  const auto& m = p->mMediaConfig;
  ASSERT_NE(p->mSdpCreator, nullptr);
  EXPECT_EQ(p->mSdpCreator->GetProfile(), p.get());
  EXPECT_EQ(p->mLocalAudioPort, 10000);
  EXPECT_EQ(m.audioPort, 10000u);
  EXPECT_TRUE(m.isAmrOctecAlign);
  EXPECT_EQ(m.audioCodec, "AMR-WB,AMR");
  EXPECT_EQ(m.dtmfMode, 1u);
  EXPECT_EQ(m.audioAs, "49");
  EXPECT_EQ(m.audioRr, "2000");
  EXPECT_EQ(m.amrMode, "0,2,4,7");
  EXPECT_EQ(m.amrPayload, 97u);
  EXPECT_EQ(m.dtmfWbPayload, 103u);
  EXPECT_EQ(m.pTime, 20u);
  EXPECT_EQ(m.maxTime, 240u);
  EXPECT_EQ(m.videoCodec, "H264");
  EXPECT_EQ(m.videoPort, 10100u);
  EXPECT_EQ(m.h263QcifPayload, 34u);
  EXPECT_EQ(m.videoAs, 960u);
  EXPECT_EQ(m.videoRr, 5000u);
  EXPECT_TRUE(m.videoAvpf);
  EXPECT_TRUE(m.videoSrtp);
  EXPECT_EQ(m.rtpTimeout, 20);
  EXPECT_EQ(m.rtcpTimeout, 40);
  EXPECT_TRUE(m.enableEvsCodec);
  EXPECT_EQ(m.evsBitRateSend, "9.6-24.4");
  EXPECT_EQ(m.evsBandwidthSend, "nb-swb");
  EXPECT_EQ(m.evsPayload, 110);
  EXPECT_EQ(m.evsDefaultBitrate, "13.2");
  EXPECT_TRUE(m.enableRtcpOnActiveCall);
  EXPECT_EQ(m.amrbeMaxRed, 1u);
  EXPECT_EQ(m.evsMaxRed, 4u);
  EXPECT_EQ(m.displayFormatHevc, "720p");
  EXPECT_EQ(m.h264720pLPayload, 112u);
}

TEST_F(ProfileTest, OperatorTwelveGetsItsAudioCodecList) {
  UaFields f;
  f.mno = 12;
  auto p = Build(f);
  EXPECT_EQ(p->mMediaConfig.audioCodec, "AMRBE-WB,AMR-WB,EXT1,EXT2,AMRBE,AMR,DTMFWB,DTMF");
  EXPECT_EQ(record->mMediaConfig.audioCodec, p->mMediaConfig.audioCodec);
}

TEST_F(ProfileTest, BeforeMediaConfigurationTheProfileIsIncomplete) {
  GlobalConfig global;
  ImsUserProfile p(&global, 1, "lo", 0, "ims", "sip:a@b", "a@b", "", "b", false, 1, "udp",
                   false, false, false, false, false, "", "", "", "", "", false, false, 0, 0, "",
                   ImsUserProfile::MNO(7), "", "", "", "", "", "", "", false, 0, 0, 0, 0, false,
                   0, 0, "", false, false, false, false, 0, false, false, 5060, 0, "", "", false,
                   false, false, "", 0, 0, 0, 0, "", false, false, 0, false, 0, false, false,
                   false, false, false, std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0);
  EXPECT_EQ(p.mSdpCreator, nullptr);
  EXPECT_EQ(p.mLocalAudioPort, 1024);
  EXPECT_EQ(p.mMediaConfig.audioPort, 0u);
}

TEST_F(ProfileTest, GcfPropertyFollowsTheRecord) {
  UaFields f;
  f.gcfMode = true;
  Build(f);
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get("persist.sys.e911.gcf", value, "unset");
  EXPECT_STREQ(value, "gcf");
  f.gcfMode = false;
  Build(f);
  property_get("persist.sys.e911.gcf", value, "unset");
  EXPECT_STREQ(value, "");
}

// ---- addresses, identities, expiry, location ----

TEST_F(ProfileTest, RefreshTimeOfAnExpiry) {
  struct Case {
    unsigned mno;
    bool gcf, emergency;
    unsigned expires, refresh;
  } cases[] = {
      {7, false, false, 600, 300},   {7, false, false, 1199, 599}, {7, false, false, 1200, 600},
      {7, true, false, 1200, 570},   {7, false, false, 3600, 3000}, {7, false, false, 7200, 6600},
      {7, true, false, 7200, 6570},  {33, false, true, 7200, 3600}, {33, false, false, 7200, 6600},
  };
  for (const auto& c : cases) {
    UaFields f;
    f.mno = c.mno;
    f.gcfMode = c.gcf;
    f.isEmergency = c.emergency;
    auto p = Build(f);
    SCOPED_TRACE(c.expires);
    EXPECT_EQ(p->CalRefreshExpires(c.expires), c.refresh);
  }
}

TEST_F(ProfileTest, UriMatchesTheLocalAddresses) {
  UaFields f;
  auto p = Build(f);
  p->mLocalAddrByVersion = {{"ipv4", "10.0.0.5"}, {"ipv6", "2001:db8::1"}};
  struct Case {
    const char* uri;
    bool match;
  } cases[] = {
      {"sip:user@10.0.0.5:5060", true},
      {"sip:user@[2001:db8::0001]:5060", true},
      {"sip:10.0.0.5:5060", true},
      {"sips:[2001:db8::1]", true},
      {"sip:user@10.0.0.6", false},
      {"sip:user@ims.example.net", false},
      {"sip:user@host", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(p->UriMatches(c.uri), c.match);
  }
  EXPECT_TRUE(p->ImpiMatches(""));
  EXPECT_TRUE(p->ImpiMatches("user@ims.example.net"));
  EXPECT_FALSE(p->ImpiMatches("other"));
  p->mCallId = "abc";
  EXPECT_TRUE(p->CallIdMatches("abc"));
  EXPECT_FALSE(p->CallIdMatches("abd"));
}

TEST_F(ProfileTest, LocalAddressByFamily) {
  UaFields f;
  auto p = Build(f);
  EXPECT_EQ(p->UpdateLocalIpAddr("192.0.2.1"), 0);
  EXPECT_EQ(p->mIpType, "ipv4");
  EXPECT_EQ(p->mLocalIpAddr, "127.0.0.1");
  p->mLocalAddrByVersion.erase("ipv6");
  EXPECT_EQ(p->UpdateLocalIpAddr("2001:db8::7"), -1);
  EXPECT_EQ(p->mIpType, "ipv6");
  EXPECT_EQ(p->mLocalIpAddr, "127.0.0.1");
  EXPECT_TRUE(ImsUserProfile::IsIpV6Addr("::1"));
  EXPECT_FALSE(ImsUserProfile::IsIpV6Addr("10.0.0.1"));
}

TEST_F(ProfileTest, PreferredAssociationsKeepConfirmedEntries) {
  UaFields f;
  auto p = Build(f);
  p->AddPreferredAssociation("sip:a@x");
  p->AddPreferredAssociation("tel:+100");
  p->AddPreferredAssociation("sip:b@x");
  p->UpdatePreferredAssociation({"+100", "b@"});
  EXPECT_EQ(p->mPreferredAssociationList, (std::vector<std::string>{"tel:+100", "sip:b@x"}));
  p->UpdatePreferredAssociation({""});
  EXPECT_EQ(p->mPreferredAssociationList.size(), 2u);
  p->DeletePreferredAssociation();
  EXPECT_TRUE(p->mPreferredAssociationList.empty());
  p->AddPAssociatedUri("sip:user@ims.example.net");
  EXPECT_EQ(p->mPaUriList.size(), 1u);
}

TEST_F(ProfileTest, GeolocationBlockAndUsCountry) {
  UaFields f;
  auto p = Build(f);
  p->UpdateGeolocation("37.1", "-122.2", "t3", "15", "GPS", "2027-01-01", "EPSG", "m", "t9",
                       "dev", "", "CA", "SF", "Main", "1", "94000", "1700000000");
  EXPECT_EQ(p->mGeoLatitude, "37.1");
  EXPECT_EQ(p->mGeoRadiusUom, "m");
  EXPECT_EQ(p->mGeoDeviceId, "dev");
  EXPECT_EQ(p->mGeoPc, "94000");
  EXPECT_EQ(p->mGeoTime, "1700000000");
  property_set("gsm.operator.iso-country", "us");
  EXPECT_TRUE(p->IsCountryinUS());
  EXPECT_EQ(p->mGeoCountry, "us");
  property_set("gsm.operator.iso-country", "");
  p->mGeoCountry = "US";
  EXPECT_TRUE(p->IsCountryinUS());
  p->mGeoCountry = "kr";
  EXPECT_FALSE(p->IsCountryinUS());
}

TEST_F(ProfileTest, EvsSettingOnlyMattersForOperatorNine) {
  UaFields f;
  auto p = Build(f);
  EXPECT_TRUE(p->IsEvsSettingEnabled());
  f.mno = 9;
  auto china = Build(f);
  EXPECT_FALSE(china->IsEvsSettingEnabled());
  china->SetEvsSetting(true);
  EXPECT_TRUE(china->IsEvsSettingEnabled());
}

}  // namespace

namespace {

class PortTest : public ProfileTest {
 protected:
  void SetUp() override { global.mUsedLocalPorts.clear(); }
  std::unique_ptr<ImsUserProfile> BuildWithConfig(unsigned mno, unsigned audio, unsigned video) {
    auto p = std::make_unique<ImsUserProfile>(
        &global, 1, "lo", 0, "ims", "sip:a@b", "a@b", "", "b", false, 1, "udp", false, false,
        false, false, false, "", "", "", "", "", false, false, 0, 0, "", ImsUserProfile::MNO(mno),
        "", "", "", "", "", "", "", false, 0, 0, 0, 0, false, 0, 0, "", false, false, false,
        false, 0, false, false, 5060, 0, "", "", false, false, false, "", 0, 0, 0, 0, "", false,
        false, 0, false, 0, false, false, false, false, false, std::list<std::string>{}, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    p->mMediaConfig.audioPort = audio;
    p->mMediaConfig.videoPort = video;
    return p;
  }
  GlobalConfig global;
};

TEST_F(PortTest, AudioPortsStepWithinTheRangeAndWrapToTheBase) {
  auto p = BuildWithConfig(7, 10000, 20000);
  std::vector<int> got;
  for (int i = 0; i < 53; ++i) {
    const int port = p->getFreeLocalPort(1);
    got.push_back(port);
    p->ReleaseUsedPort(port);
  }
  EXPECT_EQ(got.front(), 10000);
  EXPECT_EQ(got[1], 10002);
  EXPECT_EQ(got[50], 10100);
  EXPECT_EQ(got[51], 10102);
  EXPECT_EQ(got[52], 10000);
  EXPECT_TRUE(global.mUsedLocalPorts.empty());
}

TEST_F(PortTest, PortsInUseAreSkipped) {
  auto p = BuildWithConfig(7, 10000, 20000);
  global.mUsedLocalPorts = {10000, 10002};
  EXPECT_EQ(p->getFreeLocalPort(1), 10004);
  EXPECT_EQ(global.mUsedLocalPorts.count(10004), 1u);
  // A second profile on the same configuration never gets a port the first one holds.
  auto q = BuildWithConfig(7, 10000, 20000);
  EXPECT_EQ(q->getFreeLocalPort(1), 10006);
}

TEST_F(PortTest, KoreanOperatorsStartAtTheBase) {
  auto p = BuildWithConfig(5, 10000, 20000);
  EXPECT_EQ(p->getFreeLocalPort(1), 10000);
  p->ReleaseUsedPort(10000);
  EXPECT_EQ(p->getFreeLocalPort(1), 10000);
  EXPECT_EQ(p->getFreeLocalPort(1), 10002);
  EXPECT_EQ(p->mLastAudioPort, 0);
}

TEST_F(PortTest, NoPortNearTheTopIsHandedOutTwice) {
  auto p = BuildWithConfig(7, 65520, 20000);
  EXPECT_EQ(p->getFreeLocalPort(1), 65520);
  EXPECT_EQ(p->getFreeLocalPort(1), 65522);
  EXPECT_EQ(p->getFreeLocalPort(1), 65524);
  // Every port of the range is taken now.
  EXPECT_EQ(p->getFreeLocalPort(1), -1);
}

TEST_F(PortTest, VideoPortForAnUpgradedCall) {
  auto p = BuildWithConfig(7, 10000, 20000);
  EXPECT_EQ(p->getVideoLocalPort(), 20000);
  EXPECT_EQ(p->getVideoLocalPort(), 20002) << "the video base is in use already";
  auto same = BuildWithConfig(7, 30000, 30000);
  EXPECT_EQ(same->getVideoLocalPort(), 30000);
  EXPECT_EQ(same->mLastVideoPort, 30000);
}

// The MSRP ports are bound when handed out: the checks run on a thread in a network
// namespace of its own, where no other process's socket meets them.
class MsrpPortTest : public PortTest {
 protected:
  void InOwnNetwork(const std::function<void()>& body) {
    if (!zeltest::OnThreadInOwnNetwork(body))
      GTEST_SKIP() << "no network namespace of the test's own here";
  }
  // A socket as another program's: SO_REUSEADDR, on every address of the family; listening
  // unless told otherwise. -1 when the port cannot be bound.
  static int Other(int port, bool ipv6, bool listening = true) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_storage a{};
    socklen_t length;
    if (ipv6) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<uint16_t>(port));
      length = sizeof(*v6);
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<uint16_t>(port));
      length = sizeof(*v4);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 ||
        (listening && listen(fd, 1) != 0)) {
      close(fd);
      return -1;
    }
    return fd;
  }
};

TEST_F(MsrpPortTest, PortsCycleAndStayApartAcrossProfiles) {
  InOwnNetwork([&] {
    auto p = BuildWithConfig(7, 10000, 20000);
    auto q = BuildWithConfig(7, 10000, 20000);
    ImsUserProfile::sMsrpPortCounter = 9880;
    EXPECT_EQ(p->GetMsrpLocalPort(), 9880);
    EXPECT_EQ(p->GetMsrpLocalPort(), 8880);
    EXPECT_EQ(q->GetMsrpLocalPort(), 8881);
    EXPECT_EQ(p->GetMsrpLocalPort(), 8882);
  });
}

// A chat may stay open while the counter goes round the whole range: its port is passed over
// until the session holding it is gone, whichever profile asks.
TEST_F(MsrpPortTest, PortStillHeldIsNeverHandedOutAgain) {
  InOwnNetwork([&] {
    auto p = BuildWithConfig(7, 10000, 20000);
    auto q = BuildWithConfig(7, 10000, 20000);
    ImsUserProfile::sMsrpPortCounter = 9000;
    auto chat = std::make_unique<MsrpPortHolder>();
    {
      MsrpPortHolder::Scope scope(*chat);
      EXPECT_EQ(p->GetMsrpLocalPort(), 9000);
    }
    EXPECT_EQ(chat->Ports(), std::vector<int>{9000});
    // Outside any scope a port is handed out but not held.
    EXPECT_EQ(q->GetMsrpLocalPort(), 9001);
    ImsUserProfile::sMsrpPortCounter = 9000;
    EXPECT_EQ(q->GetMsrpLocalPort(), 9001) << "held by the open chat";
    EXPECT_EQ(p->GetMsrpLocalPort(), 9002);
    chat.reset();
    ImsUserProfile::sMsrpPortCounter = 9000;
    EXPECT_EQ(q->GetMsrpLocalPort(), 9000) << "given back with its session";

    // With every port held none is handed out.
    std::vector<std::unique_ptr<MsrpPortHolder>> all;
    for (int i = 0; i < ImsUserProfile::kMsrpPortCount; ++i) {
      all.push_back(std::make_unique<MsrpPortHolder>());
      MsrpPortHolder::Scope scope(*all.back());
      ASSERT_GE(p->GetMsrpLocalPort(), ImsUserProfile::kMsrpPortFirst);
    }
    EXPECT_EQ(p->GetMsrpLocalPort(), -1);
    all.pop_back();
    EXPECT_GE(p->GetMsrpLocalPort(), ImsUserProfile::kMsrpPortFirst);
  });
}

// A port another program has bound is passed over before it goes into an SDP, for a local
// address of either family and another program's socket on either; IPv6 sockets of both
// sides are dual-stack, as the MSRP connection's is.
TEST_F(MsrpPortTest, PortAnotherProgramHoldsIsPassedOver) {
  struct Case {
    const char* name;
    const char* local;
    bool otherOnIpv6;
    bool otherListens;
    bool passedOver;
  } cases[] = {
      {"IPv4, listener on IPv4", "127.0.0.1", false, true, true},
      {"IPv4, listener on IPv6", "127.0.0.1", true, true, true},
      {"IPv6, listener on IPv6", "::1", true, true, true},
      {"IPv6, listener on IPv4", "::1", false, true, true},
      // Bound but not listening, with SO_REUSEADDR: the MSRP connection could bind beside it.
      {"IPv4, bound with SO_REUSEADDR", "127.0.0.1", false, false, false},
  };
  InOwnNetwork([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto p = BuildWithConfig(7, 10000, 20000);
      p->mLocalIpAddr = c.local;
      const int first = 9100;
      std::vector<int> others;
      for (int port = first; port < first + 3; ++port) others.push_back(Other(port, c.otherOnIpv6, c.otherListens));
      for (int fd : others) ASSERT_GE(fd, 0);
      ImsUserProfile::sMsrpPortCounter = first;
      MsrpPortHolder session;
      {
        MsrpPortHolder::Scope scope(session);
        EXPECT_EQ(p->GetMsrpLocalPort(), c.passedOver ? first + 3 : first);
      }
      for (int fd : others) close(fd);
    }
  });
}

// From the moment a port is handed out until its connection takes the socket, no other
// socket binds it, SO_REUSEADDR or not, on either family; the socket taken listens (and so
// keeps it), and with the session gone the port is free.
TEST_F(MsrpPortTest, HandedOutPortStaysBoundUntilItsConnectionTakesIt) {
  InOwnNetwork([&] {
    for (const char* local : {"127.0.0.1", "::1"}) {
      SCOPED_TRACE(local);
      const bool ipv6 = ImsUserProfile::IsIpV6Addr(local);
      auto p = BuildWithConfig(7, 10000, 20000);
      p->mLocalIpAddr = local;
      ImsUserProfile::sMsrpPortCounter = 9200;
      auto session = std::make_unique<MsrpPortHolder>();
      int port;
      {
        MsrpPortHolder::Scope scope(*session);
        port = p->GetMsrpLocalPort();
      }
      ASSERT_EQ(port, 9200);
      for (bool otherOnIpv6 : {false, true}) {
        for (bool listens : {false, true}) {
          const int other = Other(port, otherOnIpv6, listens);
          EXPECT_LT(other, 0) << "another socket took the port, IPv6 " << otherOnIpv6
                              << ", listening " << listens;
          if (other >= 0) close(other);
        }
      }
      const int fd = MsrpPortHolder::TakeBoundSocket(port);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(MsrpPortHolder::TakeBoundSocket(port), -1) << "taken once";
      // Taken but not listening yet: still no other socket binds beside it.
      const int early = Other(port, ipv6);
      EXPECT_LT(early, 0) << "taken before the connection listened";
      if (early >= 0) close(early);
      sockaddr_storage bound{};
      socklen_t length = sizeof(bound);
      ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
      EXPECT_EQ(bound.ss_family, ipv6 ? AF_INET6 : AF_INET);
      EXPECT_EQ(listen(fd, 1), 0);
      const int other = Other(port, ipv6);
      EXPECT_LT(other, 0) << "taken while the connection listens";
      if (other >= 0) close(other);
      close(fd);
      EXPECT_TRUE(MsrpPortHolder::IsHeld(port)) << "held until the session is gone";
      session.reset();
      EXPECT_FALSE(MsrpPortHolder::IsHeld(port));
      const int after = Other(port, ipv6);
      EXPECT_GE(after, 0) << "free again";
      if (after >= 0) close(after);
    }
  });
}

// A socket no connection took goes with its session; one handed out outside any session is
// not kept.
TEST_F(MsrpPortTest, UntakenSocketIsClosedWithItsSession) {
  InOwnNetwork([&] {
    auto p = BuildWithConfig(7, 10000, 20000);
    p->mLocalIpAddr = "127.0.0.1";
    ImsUserProfile::sMsrpPortCounter = 9300;
    EXPECT_EQ(p->GetMsrpLocalPort(), 9300);
    EXPECT_EQ(MsrpPortHolder::TakeBoundSocket(9300), -1);
    int free = Other(9300, false);
    EXPECT_GE(free, 0) << "nothing kept without a session";
    if (free >= 0) close(free);
    {
      MsrpPortHolder session;
      MsrpPortHolder::Scope scope(session);
      EXPECT_EQ(p->GetMsrpLocalPort(), 9301);
    }
    free = Other(9301, false);
    EXPECT_GE(free, 0) << "closed with its session";
    if (free >= 0) close(free);
  });
}

// When no port of the range can be bound, none is handed out: the SDP is not made.
TEST_F(MsrpPortTest, NoPortWhenEveryOneIsBoundElsewhere) {
  InOwnNetwork([&] {
    std::vector<int> others;
    for (int i = 0; i < ImsUserProfile::kMsrpPortCount; ++i) {
      others.push_back(Other(ImsUserProfile::kMsrpPortFirst + i, true));
      ASSERT_GE(others.back(), 0);
    }
    auto p = BuildWithConfig(7, 10000, 20000);
    p->mLocalIpAddr = "127.0.0.1";
    MsrpPortHolder session;
    {
      MsrpPortHolder::Scope scope(session);
      EXPECT_EQ(p->GetMsrpLocalPort(), -1);
    }
    EXPECT_TRUE(session.Ports().empty());
    close(others.back());
    others.pop_back();
    {
      MsrpPortHolder::Scope scope(session);
      EXPECT_EQ(p->GetMsrpLocalPort(), ImsUserProfile::kMsrpPortFirst + ImsUserProfile::kMsrpPortCount - 1);
    }
    for (int fd : others) close(fd);
  });
}

}  // namespace

namespace {

TEST_F(ProfileTest, TelephonyAndMidCallTagsAreFoundAsPlainContactParameters) {
  SetLogLevel(4);
  platform::logring::Clear();
  UaFields f;
  auto p = Build(f);
  p->FilterFeatureWithService({}, {"mmtel"});
  p->UpdateServiceList(Contact(
      "<sip:u@10.0.0.5>;+g.gsma.rcs.telephony=\"cs,volte\";+g.3gpp.mid-call;"
      "+g.3gpp.srvcc-alerting;+g.3gpp.ps2cs-srvcc-orig-pre-alerting"));
  EXPECT_TRUE(platform::logring::Contains("found feature tag 41"));
  EXPECT_TRUE(platform::logring::Contains("found feature tag 43"));
  EXPECT_FALSE(platform::logring::Contains("found feature tag 42"));
  EXPECT_TRUE(p->mRegisteredServiceList.empty());
}

}  // namespace

namespace {

std::unique_ptr<resip::SipMessage> ReceivedRequest(const std::string& head) {
  const std::string wire = head + "Content-Length: 0\r\n\r\n";
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
}

std::string EncodedText(const resip::SipMessage& msg) {
  std::ostringstream out;
  msg.encode(out);
  return out.str();
}

const char* const kInviteHead =
    "INVITE sip:user@10.0.0.5 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKmr1\r\n"
    "From: <sip:peer@ims.example.net>;tag=p1\r\n"
    "To: <sip:user@ims.example.net>\r\n"
    "Call-ID: mr-1@10.0.0.1\r\n"
    "CSeq: 3 INVITE\r\n";

TEST_F(ProfileTest, ResponsesCarryTheProfilesHintsServerAndAccessNetwork) {
  struct Case {
    const char* name;
    int mno;
    bool useUaAsServer;
    int code;
    bool server;
    bool pani;
  } cases[] = {
      {"server text on a final response", 7, true, 486, true, false},
      {"no server text without the flag", 7, false, 200, false, false},
      {"no server text on 100", 7, true, 100, false, false},
      {"busy of carrier 34 names the access network", 34, false, 486, false, true},
      {"other codes of carrier 34 do not", 34, false, 480, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    f.mno = static_cast<unsigned>(c.mno);
    f.useUaAsServer = c.useUaAsServer;
    f.userAgent = "Agent/9";
    f.mss = 1220;
    auto p = Build(f);
    p->mPortForSip = 5090;
    auto request = ReceivedRequest(kInviteHead);
    resip::SipMessage response;
    ASSERT_EQ(p->MakeResponse(response, *request, c.code, ""), 0);
    EXPECT_EQ(response.getInterfaceName(), "lo");
    EXPECT_EQ(response.getNetworkId(), 7);
    EXPECT_EQ(response.getTcpMss(), p->mMss);
    EXPECT_EQ(response.getClientPort(), 5090);
    EXPECT_FALSE(response.getCompactHeaders());
    const std::string text = EncodedText(response);
    EXPECT_EQ(text.find("\r\nServer: Agent/9\r\n") != std::string::npos, c.server) << text;
    EXPECT_EQ(text.find("\r\nP-Access-Network-Info: 3GPP-E-UTRAN-FDD\r\n") != std::string::npos,
              c.pani)
        << text;
    EXPECT_NE(text.find("\r\nCall-ID: mr-1@10.0.0.1\r\n"), std::string::npos) << text;
  }
}

TEST_F(ProfileTest, ResponseWithContactAndUnanswerableRequest) {
  UaFields f;
  f.compact = true;
  auto p = Build(f);
  auto request = ReceivedRequest(kInviteHead);
  resip::SipMessage response;
  ASSERT_EQ(p->MakeResponse(response, *request, 200,
                            resip::NameAddr(resip::Data("<sip:user@10.0.0.5:5070>")), "Fine"),
            0);
  const std::string text = EncodedText(response);
  EXPECT_EQ(text.rfind("SIP/2.0 200 Fine\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nm: <sip:user@10.0.0.5:5070>\r\n"), std::string::npos) << text;

  // A CSeq that does not parse: no exception, nothing to send.
  auto broken = ReceivedRequest(
      "INVITE sip:user@10.0.0.5 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKx\r\n"
      "From: <sip:peer@ims.example.net>;tag=p1\r\nTo: <sip:user@ims.example.net>\r\n"
      "Call-ID: mr-2\r\nCSeq: seven INVITE\r\n");
  ASSERT_NE(broken, nullptr);
  resip::SipMessage none;
  EXPECT_EQ(p->MakeResponse(none, *broken, 486, ""), -1);
  EXPECT_FALSE(none.isResponse());
}

// ---- every value of the host's record reaches the profile ----

// Values that tell every argument of a record from every other: numbers and texts by the
// argument's position; a flag by one bit of its position, so that over kDistinctRuns runs every
// flag is both on and off and no two flags are on in the same runs.
struct Distinct {
  int run;
  int I(int n) const { return 1000 + n; }
  unsigned U(int n) const { return 2000u + static_cast<unsigned>(n); }
  unsigned T(int n) const { return 5000u + static_cast<unsigned>(n); }
  std::string S(int n) const { return "v" + std::to_string(n); }
  bool B(int n) const { return ((n >> run) & 1) != 0; }
};
constexpr int kDistinctRuns = 7;  // positions run up to 77
// No such interface: the profile opens no transports.
const char kNoInterface[] = "nosuchif0";

// The 71 media values in the order of both SetMediaConfig signatures.
template <typename Target>
void SetDistinctMedia(Target& target, const Distinct& d) {
  target.SetMediaConfig(
      d.U(1), d.B(2), d.S(3), d.U(4), d.S(5), d.S(6), d.S(7), d.S(8), d.U(9), d.S(10), d.S(11),
      d.U(12), d.U(13), d.U(14), d.U(15), d.U(16), d.U(17), d.U(18), d.U(19), d.U(20), d.S(21),
      d.U(22), d.U(23), d.S(24), d.S(25), d.U(26), d.U(27), d.U(28), d.U(29), d.U(30), d.U(31),
      d.U(32), d.U(33), d.U(34), d.U(35), d.B(36), d.B(37), d.B(38), d.B(39), d.B(40), d.B(41),
      d.I(42), d.I(43), d.B(44), d.B(45), d.B(46), d.S(47), d.S(48), d.S(49), d.S(50), d.S(51),
      d.S(52), d.S(53), d.S(54), d.S(55), d.S(56), d.S(57), d.S(58), d.I(59), d.S(60), d.S(61),
      d.B(62), d.B(63), d.U(64), d.U(65), d.U(66), d.U(67), d.B(68), d.S(69), d.U(70), d.U(71));
}

std::unique_ptr<UAProfileData> DistinctRecord(const Distinct& d) {
  std::vector<std::string> services{d.S(74)};
  std::vector<unsigned> features{d.U(75)};
  std::list<std::string> dns{d.S(77)};
  auto r = std::make_unique<UAProfileData>(
      102, d.I(2), kNoInterface, d.I(4), d.S(5), d.S(6), d.S(7), d.S(8), d.S(9), d.B(10), d.I(11),
      d.S(12), d.B(13), d.B(14), d.B(15), d.S(16), d.S(17), d.S(18), d.S(19), d.S(20), d.B(21),
      d.B(22), d.I(23), d.I(24), d.S(25), d.U(26), d.S(27), d.S(28), d.S(29), d.S(30), d.S(31),
      d.S(32), d.S(33), d.B(34), d.I(35), d.I(36), d.I(37), d.I(38), d.B(39), d.I(40), d.I(41),
      d.S(42), d.B(43), d.B(44), d.B(45), d.B(46), d.B(47), d.I(48), d.B(49), d.B(50), d.I(51),
      d.I(52), d.S(53), d.S(54), d.B(55), d.B(56), d.B(57), d.S(58), d.I(59), d.I(60), d.I(61),
      d.I(62), d.S(63), d.B(64), d.B(65), d.I(66), d.B(67), d.I(68), d.B(69), d.B(70), d.B(71),
      d.B(72), d.B(73), services, features, d.B(76), dns);
  r->SetTimer(d.T(1), d.T(2), d.T(3), d.T(4), d.T(5), d.T(6), d.T(7), d.T(8), d.T(9), d.T(10),
              d.T(11), d.T(12), d.T(13), d.T(14), d.T(15));
  SetDistinctMedia(*r, d);
  return r;
}

// Argument n of SetMediaConfig is in the field of its name.
void ExpectDistinctMedia(const ImsMediaConfig& c, const Distinct& d) {
  EXPECT_EQ(c.audioPort, d.U(1));
  EXPECT_EQ(c.isAmrOctecAlign, d.B(2));
  EXPECT_EQ(c.audioCodec, d.S(3));
  EXPECT_EQ(c.dtmfMode, d.U(4));
  EXPECT_EQ(c.audioAs, d.S(5));
  EXPECT_EQ(c.audioRs, d.S(6));
  EXPECT_EQ(c.audioRr, d.S(7));
  EXPECT_EQ(c.amrModeChangeCapability, d.S(8));
  EXPECT_EQ(c.amrMaxRed, d.U(9));
  EXPECT_EQ(c.amrMode, d.S(10));
  EXPECT_EQ(c.amrWbMode, d.S(11));
  EXPECT_EQ(c.amrPayload, d.U(12));
  EXPECT_EQ(c.amrbePayload, d.U(13));
  EXPECT_EQ(c.amrWbPayload, d.U(14));
  EXPECT_EQ(c.amrbeWbPayload, d.U(15));
  EXPECT_EQ(c.amrOpenPayload, d.U(16));
  EXPECT_EQ(c.dtmfPayload, d.U(17));
  EXPECT_EQ(c.dtmfWbPayload, d.U(18));
  EXPECT_EQ(c.pTime, d.U(19));
  EXPECT_EQ(c.maxTime, d.U(20));
  EXPECT_EQ(c.videoCodec, d.S(21));
  EXPECT_EQ(c.videoPort, d.U(22));
  EXPECT_EQ(c.frameRate, d.U(23));
  EXPECT_EQ(c.displayFormat, d.S(24));
  EXPECT_EQ(c.packetizationMode, d.S(25));
  EXPECT_EQ(c.h264VgaPayload, d.U(26));
  EXPECT_EQ(c.h264VgaLPayload, d.U(27));
  EXPECT_EQ(c.h264QvgaPayload, d.U(28));
  EXPECT_EQ(c.h264QvgaLPayload, d.U(29));
  EXPECT_EQ(c.h264CifPayload, d.U(30));
  EXPECT_EQ(c.h264CifLPayload, d.U(31));
  EXPECT_EQ(c.h263QcifPayload, d.U(32));
  EXPECT_EQ(c.videoAs, d.U(33));
  EXPECT_EQ(c.videoRs, d.U(34));
  EXPECT_EQ(c.videoRr, d.U(35));
  EXPECT_EQ(c.audioAvpf, d.B(36));
  EXPECT_EQ(c.audioSrtp, d.B(37));
  EXPECT_EQ(c.videoAvpf, d.B(38));
  EXPECT_EQ(c.videoSrtp, d.B(39));
  EXPECT_EQ(c.videoCapabilities, d.B(40));
  EXPECT_EQ(c.enableScr, d.B(41));
  EXPECT_EQ(c.rtpTimeout, d.I(42));
  EXPECT_EQ(c.rtcpTimeout, d.I(43));
  EXPECT_EQ(c.audioRtcpXr, d.B(44));
  EXPECT_EQ(c.videoRtcpXr, d.B(45));
  EXPECT_EQ(c.enableEvsCodec, d.B(46));
  EXPECT_EQ(c.evsDiscontinuousTransmission, d.S(47));
  EXPECT_EQ(c.evsDtxRecv, d.S(48));
  EXPECT_EQ(c.evsHeaderFull, d.S(49));
  EXPECT_EQ(c.evsModeSwitch, d.S(50));
  EXPECT_EQ(c.evsChannelSend, d.S(51));
  EXPECT_EQ(c.evsChannelRecv, d.S(52));
  EXPECT_EQ(c.evsChannelAwareReceive, d.S(53));
  EXPECT_EQ(c.evsCodecModeRequest, d.S(54));
  EXPECT_EQ(c.evsBitRateSend, d.S(55));
  EXPECT_EQ(c.evsBitRateReceive, d.S(56));
  EXPECT_EQ(c.evsBandwidthSend, d.S(57));
  EXPECT_EQ(c.evsBandwidthReceive, d.S(58));
  EXPECT_EQ(c.evsPayload, d.I(59));
  EXPECT_EQ(c.evsDefaultBandwidth, d.S(60));
  EXPECT_EQ(c.evsDefaultBitrate, d.S(61));
  EXPECT_EQ(c.enableRtcpOnActiveCall, d.B(62));
  EXPECT_EQ(c.ignoreRtcpTimeoutOnHoldCall, d.B(63));
  EXPECT_EQ(c.amrbeMaxRed, d.U(64));
  EXPECT_EQ(c.amrWbMaxRed, d.U(65));
  EXPECT_EQ(c.amrbeWbMaxRed, d.U(66));
  EXPECT_EQ(c.evsMaxRed, d.U(67));
  EXPECT_EQ(c.enableAvSync, d.B(68));
  EXPECT_EQ(c.displayFormatHevc, d.S(69));
  EXPECT_EQ(c.h264720pPayload, d.U(70));
  EXPECT_EQ(c.h264720pLPayload, d.U(71));
}

TEST_F(ProfileTest, EveryRecordValueReachesItsProfileField) {
  const std::string serverHeader = ImsUserProfile::sServerHeaderValue;
  for (int run = 0; run < kDistinctRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Distinct d{run};
    record = DistinctRecord(d);
    std::unique_ptr<ImsUserProfile> p(manager.CreateUserProfile(record.get()));
    ASSERT_NE(p, nullptr);
    // Record argument n as the profile keeps it (the record identifier is argument 1).
    EXPECT_EQ(p->mUaId, d.I(2));
    EXPECT_EQ(p->mInterface, kNoInterface);
    EXPECT_EQ(p->mNetId, d.I(4));
    EXPECT_EQ(p->mPdn, d.S(5));
    EXPECT_EQ(p->mImpu, d.S(6));
    EXPECT_EQ(p->mOrigImpu, d.S(6));
    EXPECT_EQ(p->mImpi, d.S(7));
    EXPECT_EQ(p->mPassword, d.S(8));
    EXPECT_EQ(p->mDomain, d.S(9));
    EXPECT_EQ(p->mSupportOutbound, d.B(10));
    EXPECT_EQ(p->mQparam, d.I(11));
    EXPECT_EQ(p->mTransType, d.S(12));
    EXPECT_EQ(p->mIsEmergency, d.B(13));
    EXPECT_EQ(p->mIsIPSecEnabled, d.B(14));
    EXPECT_EQ(p->mUseCompactHeaders, d.B(15));
    EXPECT_EQ(p->mEncrAlgo, d.S(16));
    EXPECT_EQ(p->mAuthAlgo, d.S(17));
    EXPECT_EQ(p->mDigestAlgo, d.S(18));
    EXPECT_EQ(p->mPrefId, d.S(19));
    EXPECT_EQ(p->mRemoteUriType, d.S(20));
    EXPECT_EQ(p->mSupportPrecondition, d.B(21));
    EXPECT_EQ(p->mPrecondInitialSendrecv, d.B(22));
    EXPECT_EQ(p->mSessionExpires, d.I(23));
    EXPECT_EQ(p->mMinSE, d.I(24));
    EXPECT_EQ(p->mRefresher, d.S(25));
    EXPECT_EQ(static_cast<unsigned>(p->mMno), d.U(26));
    EXPECT_EQ(p->mUserAgent, d.S(27));
    EXPECT_EQ(p->mDisplayName, d.S(28));
    EXPECT_EQ(p->mContactDisplayName, d.S(29));
    EXPECT_EQ(p->mLocalSessionId, d.S(30));
    EXPECT_EQ(p->mInstanceId, d.S(31));
    EXPECT_EQ(p->mRealm, d.S(32));
    EXPECT_EQ(p->mImTech, d.S(33));
    EXPECT_EQ(p->mIsSoftphoneEnabled, d.B(34));
    EXPECT_EQ(p->mMss, d.I(35));
    EXPECT_EQ(p->mRingbackTimer, d.I(36));
    EXPECT_EQ(p->mRingingTimer, d.I(37));
    EXPECT_EQ(p->mMobilityType, d.I(38));
    EXPECT_EQ(p->mSupportGruu, d.B(39));
    EXPECT_EQ(p->mVoiceEngineMode, d.I(40));
    EXPECT_EQ(p->mTtyType, d.I(41));
    EXPECT_EQ(p->mCurPani, d.S(42));
    EXPECT_EQ(p->mVceConfig, d.B(43));
    EXPECT_EQ(p->mIsGcfMode, d.B(44));
    EXPECT_EQ(p->mUseSelfFork, d.B(45));
    EXPECT_EQ(p->mPrecondOnWlan, d.B(46));
    EXPECT_EQ(p->mUseDedicatedBearer, d.B(47));
    EXPECT_EQ(p->mHostInt49, d.I(48));
    // An emergency user agent never subscribes to its registration state.
    EXPECT_EQ(p->mSubscribeRegEvent, d.B(49) && !d.B(13));
    EXPECT_EQ(p->mNoTcpConnRefresh, d.B(50));
    EXPECT_EQ(p->mSelfPort, d.I(51));
    EXPECT_EQ(p->mLClientPort, static_cast<unsigned>(d.I(51)));
    EXPECT_EQ(p->mLServerPort, static_cast<unsigned>(d.I(51)));
    EXPECT_EQ(p->mScmVersion, d.I(52));
    EXPECT_EQ(p->mMsrpTransType, d.S(53));
    EXPECT_EQ(p->mTlsDomain, d.S(54));
    EXPECT_EQ(p->mFullCodecOnHold, d.B(55));
    EXPECT_EQ(p->mAddRcsTelephonyTag, d.B(56));
    EXPECT_EQ(p->mIsXqEnabled, d.B(57));
    EXPECT_EQ(p->mRcsProfileVersion, d.S(58));
    EXPECT_EQ(p->mRat, d.I(59));
    EXPECT_EQ(p->mDbrTimer, d.I(60));
    EXPECT_EQ(p->mTcpRstUacErrorcode, d.I(61));
    EXPECT_EQ(p->mTcpRstUasErrorcode, d.I(62));
    EXPECT_EQ(p->mPrivacyValue, d.S(63));
    EXPECT_EQ(p->mUsePemHeader, d.B(64));
    EXPECT_EQ(p->mSupportEct, d.B(65));
    EXPECT_EQ(p->mEarlyMediaRtpTimeoutTimer, d.I(66));
    EXPECT_EQ(p->mAddHistinfo, d.B(67));
    EXPECT_EQ(p->mSupportedGeolocationPhase, d.I(68));
    EXPECT_EQ(p->mUseProvisionalResponse100rel, d.B(69));
    EXPECT_EQ(p->mUse183OnProgressIncoming, d.B(70));
    EXPECT_EQ(p->mSupport183ForIr92v9Precondition, d.B(71));
    EXPECT_EQ(p->mSupportVoLTE, d.B(72));
    EXPECT_EQ(p->mSupportLtePreferred, d.B(73));
    // 74 and 75 (services, feature identifiers) serve only the emergency filter.
    EXPECT_EQ(p->mUseUaAsServer, d.B(76));
    EXPECT_EQ(p->mDnsServerList, std::list<std::string>{d.S(77)});
    // The SetTimer values, T1, T2, T4, A to K, stale.
    const unsigned timers[] = {p->mTimer1, p->mTimer2, p->mTimer4, p->mTimerA, p->mTimerB,
                               p->mTimerC, p->mTimerD, p->mTimerE, p->mTimerF, p->mTimerG,
                               p->mTimerH, p->mTimerI, p->mTimerJ, p->mTimerK, p->mTimerStale};
    for (int n = 1; n <= 15; ++n) EXPECT_EQ(timers[n - 1], d.T(n)) << "timer " << n;
    ExpectDistinctMedia(p->mMediaConfig, d);
    EXPECT_EQ(p->mLocalAudioPort, static_cast<int>(d.U(1)));
  }
  ImsUserProfile::sServerHeaderValue = serverHeader;
}

TEST_F(ProfileTest, EveryMediaValueReachesTheProfileGivenOneByOne) {
  auto p = Build(UaFields{});
  for (int run = 0; run < kDistinctRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Distinct d{run};
    SetDistinctMedia(*p, d);
    ExpectDistinctMedia(p->mMediaConfig, d);
    EXPECT_EQ(p->mLocalAudioPort, static_cast<int>(d.U(1)));
    ASSERT_NE(p->mSdpCreator, nullptr);
  }
}

}  // namespace

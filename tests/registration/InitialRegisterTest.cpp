// The host's registration request in the initial state, over the real stack on loopback: the
// profile takes the request's P-CSCF, port, expiry, associations and tags, the carrier rules
// apply (access token, modem permission, access-class barring, TLS transport, dialog events),
// the initial REGISTER reaches a scripted registrar, and the host is answered at once.
#include <cstdlib>
#include <regex>

#include "platform/device/ZelNativeFeature.h"
#include "platform/engines/DromoAudioEngineClient.h"
#include "resip/stack/Transport.h"
#include "tests/registration/RegistrationFixture.h"
#include "ua/SecTransportInterface.h"

namespace {

using namespace regitest;

// The value of a header in a wire text; "" when absent.
std::string Header(const std::string& wire, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = wire.find(key);
  if (at == std::string::npos || at > wire.find("\r\n\r\n")) return "";
  const size_t start = at + key.size();
  return wire.substr(start, wire.find("\r\n", start) - start);
}

struct Case {
  const char* name;
  unsigned mno = 7;
  std::string transType = "udp";
  int expiry = 3600;           // in the host's record
  unsigned profileExpiry = 0;  // the profile's before the request
  bool vce = false;
  bool selfFork = false;
  std::string mdmn = "";       // the device feature "YorfFeature_IMS_ConfigMdmnType"
  long long modemAnswer = 0;   // the modem's registration permission (0 available)
  std::string accessToken = "";
  // Expected.
  unsigned regiExp = 3600;
  bool dialogEvents = false;
  bool suspended = false;
  bool acb = false;            // the REGISTER passed the access-class-barring hand-off first
  bool sentOnLoopback = true;  // the registrar sees it (not over TLS)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  Case plain{"Plain"};
  cases.push_back(plain);

  Case zero{"ExpiryZeroKeepsTheProfiles"};
  zero.expiry = 0;
  zero.profileExpiry = 1800;
  zero.regiExp = 1800;
  cases.push_back(zero);

  Case negative{"NegativeExpiryKeepsTheProfiles"};
  negative.expiry = -5;
  negative.profileExpiry = 1200;
  negative.regiExp = 1200;
  cases.push_back(negative);

  Case token{"Carrier18CarriesTheAccessToken"};
  token.mno = 18;
  token.accessToken = "tok-123";
  cases.push_back(token);

  Case blocked{"Carrier33ModemBlocksRegistration"};
  blocked.mno = 33;
  blocked.modemAnswer = 1;
  blocked.suspended = true;
  blocked.sentOnLoopback = false;  // the suspended transport holds it back
  cases.push_back(blocked);

  Case allowed{"Carrier33ModemAllowsRegistration"};
  allowed.mno = 33;
  cases.push_back(allowed);

  Case barring{"Carrier2PassesAccessClassBarring"};
  barring.mno = 2;
  barring.acb = true;
  cases.push_back(barring);

  Case korean{"KoreanCarrierPassesAccessClassBarring"};
  korean.mno = 5;
  korean.acb = true;
  cases.push_back(korean);

  Case vce{"VceAsksForDialogEvents"};
  vce.vce = true;
  vce.dialogEvents = true;
  cases.push_back(vce);

  Case duvivi{"MultiDeviceWithDuviviAsksForDialogEvents"};
  duvivi.selfFork = true;
  duvivi.mdmn = "Duvivi-2";
  duvivi.dialogEvents = true;
  cases.push_back(duvivi);

  Case single{"DuviviWithoutMultiDeviceAsksForNone"};
  single.mdmn = "Duvivi";
  cases.push_back(single);

  Case tls{"TlsCreatesItsTransportOnTheRequestPort"};
  tls.transType = "tls";
  tls.sentOnLoopback = false;
  cases.push_back(tls);
  return cases;
}

class InitialRegisterTest : public RegistrationTest, public ::testing::WithParamInterface<Case> {};

TEST_P(InitialRegisterTest, ProfilePreparedRegisterSentAndHostAnsweredAtOnce) {
  const Case& c = GetParam();
  DromoAudioEngineClient* modem = GetDromoAudioEngineClient();
  modem->ResetScripts();
  modem->Script("KVO_SendIPC", {c.modemAnswer});
  ZelNativeFeature::getInstance()->setString("YorfFeature_IMS_ConfigMdmnType", c.mdmn);

  zeltest::UaFields fields;
  fields.mno = c.mno;
  fields.transType = c.transType;
  const int handle = CreateUa(fields);
  ASSERT_GT(handle, 0);
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    p->mRegiExp = c.profileExpiry;
    p->mVceConfig = c.vce;
    p->mSubscribeDialogEvent = false;
    p->mUseSelfFork = c.selfFork;
    p->mPcscfAddrList = {"10.9.9.9"};
    p->AddPreferredAssociation("sip:old@ims.example.net");
  });
  modem->ClearCalls();

  auto setup = Setup(handle, c.expiry);
  setup->mPreferredAssociations = {"sip:first@ims.example.net", "tel:+15550100"};
  setup->mList = {"+g.gsma.callcomposer"};
  setup->mText = c.accessToken.empty() ? "ignored-token" : c.accessToken;
  auto answer = Ask(setup.release());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("result"), 0);
  EXPECT_EQ(answer->Int("reason"), 0);
  EXPECT_EQ(answer->Int("value"), handle);
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);

  const unsigned port = static_cast<unsigned>(registrar.Port());
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    EXPECT_EQ(p->mRegiExp, c.regiExp);
    EXPECT_EQ(p->mPcscfAddrList, std::list<std::string>{"127.0.0.1"});
    EXPECT_EQ(p->mSServerPort, port);
    if (c.transType == "tls") {
      EXPECT_EQ(p->mLServerPort, port);
      EXPECT_EQ(p->mLClientPort, static_cast<unsigned>(p->mSelfPort));
      SecTransportInterface* set = Manager()->GetVaildRegiSession(handle)->GetSecTransport();
      ASSERT_NE(set, nullptr);
      EXPECT_NE(set->TlsTransport(), nullptr);
    } else {
      EXPECT_EQ(p->mSClientPort, port);
      EXPECT_EQ(p->mLServerPort, static_cast<unsigned>(p->mSelfPort));
      EXPECT_EQ(p->mLClientPort, static_cast<unsigned>(p->mSelfPort));
    }
    EXPECT_EQ(p->mThirdPartyFeatureTags, std::vector<std::string>{"+g.gsma.callcomposer"});
    EXPECT_EQ(p->mPreferredAssociationList,
              (std::vector<std::string>{"sip:first@ims.example.net", "tel:+15550100"}));
    EXPECT_EQ(p->mSubscribeDialogEvent, c.dialogEvents);
    EXPECT_EQ(p->mIsTransSuspended, c.suspended);
    EXPECT_EQ(p->mAccessToken, c.mno == 18 ? c.accessToken : std::string());
    EXPECT_NE(Manager()->GetVaildRegiSession(handle)->LastSipMsg(), nullptr)
        << "the REGISTER is kept as the last message";
  });
  EXPECT_EQ(modem->CallsOf("KVO_SendIPC").size(), c.mno == 33 ? 1u : 0u);
  if (c.acb) {
    ASSERT_FALSE(modem->CallsOf("KVO_SIPInfoForACB").empty());
    EXPECT_EQ(modem->Last("KVO_SIPInfoForACB").Int(0), 1);
  } else {
    EXPECT_TRUE(modem->CallsOf("KVO_SIPInfoForACB").empty());
  }

  const std::string wire = registrar.Receive(c.sentOnLoopback ? 5000ms : 300ms);
  if (!c.sentOnLoopback) {
    EXPECT_TRUE(wire.empty()) << wire;
    return;
  }
  ASSERT_FALSE(wire.empty()) << "no REGISTER reached the registrar";
  EXPECT_EQ(wire.rfind("REGISTER sip:ims.example.net SIP/2.0\r\n", 0), 0u) << wire;
  EXPECT_EQ(Header(wire, "Expires"), std::to_string(c.regiExp));
  EXPECT_EQ(Header(wire, "Access_Token"), c.mno == 18 ? c.accessToken : std::string());
}

INSTANTIATE_TEST_SUITE_P(Carriers, InitialRegisterTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// A second registration request while the first REGISTER is out is refused by the connecting
// state: failure reason 2, nothing sent, no report, the state kept. A request the initial
// REGISTER cannot be built for is answered with failure instead of success.
TEST_F(RegistrationTest, SecondRequestWhileConnectingIsRefusedAndAnUnbuildableRegisterFails) {
  const int handle = CreateUa();
  ASSERT_GT(handle, 0);
  auto first = Ask(Setup(handle).release());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Int("result"), 0);
  ASSERT_FALSE(registrar.Receive().empty());

  host.Clear();
  auto second = Ask(Setup(handle).release());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->Int("result"), 1);
  EXPECT_EQ(second->Int("reason"), 2);
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);
  // One copy: the host list is copied per call, and a report can arrive in between.
  const std::vector<HostRecord> notes = host.Notifications();
  EXPECT_TRUE(std::none_of(notes.begin(), notes.end(),
                           [](const HostRecord& n) { return n.id == 10001; }));

  // No home domain and no host in the identity: no REGISTER can be made.
  zeltest::UaFields fields;
  fields.impu = "tel:+15550101";
  fields.domain = "";
  const int bare = CreateUa(fields);
  ASSERT_GT(bare, 0);
  auto refused = Ask(Setup(bare).release());
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->Int("result"), 1);
  EXPECT_EQ(refused->Int("reason"), 5);
  EXPECT_EQ(StateOf(bare), RegistrationSession::REGI_INITIAL);
}

// A profile that asks for port 0 holds the port the kernel picked for its transports and names
// it: the REGISTER leaves from it and its Contact and Via carry it, so the registrar's requests
// come back to it (and not to 5060).
TEST_F(RegistrationTest, KernelPickedPortIsTheOneContactAndViaName) {
  zeltest::UaFields fields;
  fields.selfPort = 0;
  const int handle = CreateUa(fields);
  ASSERT_GT(handle, 0);
  // The port the kernel gave the UDP transport; TCP's is the same.
  int picked = 0;
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    ASSERT_FALSE(p->mSecTransport->UdpTransports().empty());
    ASSERT_FALSE(p->mSecTransport->TcpTransports().empty());
    picked = p->mSecTransport->UdpTransports().front()->port();
    for (resip::Transport* t : p->mSecTransport->TcpTransports()) EXPECT_EQ(t->port(), picked);
  });
  ASSERT_GT(picked, 0);

  auto answer = Ask(Setup(handle).release());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("result"), 0);
  int from = 0;
  const std::string wire = registrar.Receive(zeltest::kDefaultDeadline, &from);
  ASSERT_FALSE(wire.empty()) << "no REGISTER reached the registrar";
  const std::string port = std::to_string(picked);
  EXPECT_EQ(from, picked);
  const std::string contact = Header(wire, "Contact");
  const std::regex named("<sip:([^@>]*@)?127\\.0\\.0\\.1:" + port + "[;>]");
  EXPECT_TRUE(std::regex_search(contact, named)) << contact;
  const std::string via = Header(wire, "Via");
  EXPECT_EQ(via.rfind("SIP/2.0/UDP 127.0.0.1:" + port + ";", 0), 0u) << via;
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    EXPECT_EQ(p->mSelfPort, picked);
    EXPECT_EQ(p->mLServerPort, static_cast<unsigned>(picked));
    EXPECT_EQ(p->mLClientPort, static_cast<unsigned>(picked));
  });
}

}  // namespace

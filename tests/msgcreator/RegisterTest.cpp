// Every REGISTER of a registration, for a profile without security agreement and one with
// IPsec: the initial one, the answer to a challenge, the refresh, the retries and the
// de-registration, each from the one before, as the registration states call them.
#include <set>

#include "msgcreator/RegiMsgCreator.h"
#include "resip/stack/ExtensionHeader.h"
#include "runtime/records/RegiRecords.h"
#include "tests/msgcreator/BuilderFixture.h"
#include "tests/msgcreator/RegisterSupport.h"
#include "xml/GeoMsgCreator.h"

namespace {

using namespace buildertest;
using namespace registertest;

// Drives the creator through the REGISTERs of a registration and checks both the message built and
// what the call leaves in the profile. The tests share one pattern: get a profile, build the
// initial REGISTER, change the profile fields a registration state would change, then hand an
// earlier message to the next Make call. The order matters, because the creator takes part of its
// output from the profile at the time of the call and part from the earlier message.
class RegisterTest : public BuilderTest {
 protected:
  // Switches on path and gruu so that Supported has known contents: "path, gruu", with sec-agree
  // added when ipsec is true. The default mno of 0 is the carrier for which the tables below
  // expect no special headers.
  ImsUserProfile* Registering(bool ipsec, int mno = 0) {
    UaFields f;
    f.ipsec = ipsec;
    ImsUserProfile* p = Profile(f, mno);
    p->mSupportPath = true;
    p->mSupportGruu = true;
    return p;
  }

  std::string Wire(const resip::SipMessage& msg) { return Keep(msg); }
};

// What one REGISTER of the sequence must carry.
struct Expect {
  // Also selects the Make call in the loop. A string that matches no branch there falls through to
  // the de-REGISTER, so a new kind needs its own branch.
  const char* kind;
  unsigned cseq;
  const char* expires;
  // The number of parts matters as well as their text: exactly six means the plain stored answer,
  // and the test then also insists that no auts is present.
  std::vector<std::string> authorization;  // parts the Authorization line holds
  const char* portC;                       // port-c of Security-Client ("" none)
  // Has no effect on the first step, which has no earlier pair to compare with, nor in the run
  // without IPsec, where no SPIs are read.
  bool newSpis;                            // SPIs differ from the REGISTER before
  const char* supported;
  unsigned viaPort;
  unsigned contactPort;
  unsigned clientPort;  // the local port it leaves from
  // In milliseconds. The ordinary steps expect SIP's usual 500, the de-REGISTER 30000.
  unsigned t1;
};

// The parameter says whether the profile uses IPsec, so both variants run through the same steps
// and differ in the expected values alone.
class RegisterSequenceTest : public RegisterTest, public ::testing::WithParamInterface<bool> {};

// Runs nine REGISTERs as one chain, each built from the message before it. Profile changes made at
// one step stay for the later ones, so inserting, removing or moving a step shifts the
// expectations of all that follow.
TEST_P(RegisterSequenceTest, EveryKindFromThePreviousOne) {
  const bool ipsec = GetParam();
  ImsUserProfile* p = Registering(ipsec);
  RegiMsgCreator& creator = *p->mRegiMsgCreator;
  // Zero means no expiry has been set; the first four steps then expect 600000. The 423 step
  // replaces it with 1200.
  p->mRegiExp = 0;

  // Must agree with the defaults of StoreDigestAnswer. qop and nc are written without quotes, the
  // other values with them, and the match is on exact text.
  const std::vector<std::string> stored = {
      "nonce=\"bm9uY2UtMQ==\"", "response=\"6629fae49393a05397450978507c4ef1\"", "qop=auth",
      "nc=00000001", "cnonce=\"0a4f113b\"", "opaque=\"5ccc069c403ebaf9\""};
  // Compared as a whole line, so the order of the option tags counts and not just their presence.
  const char* sup = ipsec ? "path, gruu, sec-agree" : "path, gruu";
  const char* supAfter420 = ipsec ? "path, sec-agree" : "path";
  // The ports: 5070 unprotected; the identity's pair 5081/5080 once the agreement ran.
  const unsigned via = ipsec ? 5080 : 5070;
  // The protected client port. Requests leave from 5081, while Via and Contact name the server
  // port 5080, which is where the device listens for what comes back.
  const unsigned from = ipsec ? 5081 : 5070;
  // The re-keying steps offer port 5082 because the pair recorded after the 401 is bound to 5081.
  // No later step records another pair, so the MAC, SQN and de-REGISTER offers land on 5082 again,
  // with fresh SPIs each time. The 420, 423 and transport retries repeat the offer before them
  // unchanged. From the 423 on Expires is 1200, until the de-REGISTER sends 0.
  const std::vector<Expect> steps = {
      {"initial", 1, "600000", {"nonce=\"\"", "response=\"\""}, ipsec ? "5081" : "", true, sup,
       5070, 5070, 5070, 500},
      {"after 401", 2, "600000", stored, ipsec ? "5081" : "", false, sup, via, via, from, 500},
      {"refresh", 3, "600000", stored, ipsec ? "5082" : "", true, sup, via, via, from, 500},
      {"after 420", 4, "600000", stored, ipsec ? "5082" : "", false, supAfter420, via, via, from,
       500},
      {"after 423", 5, "1200", stored, ipsec ? "5082" : "", false, supAfter420, via, via, from,
       500},
      {"after MAC failure", 6, "1200", stored, ipsec ? "5082" : "", true, supAfter420, via, via,
       from, 500},
      {"after SQN failure", 7, "1200", Plus(stored, "auts=\"AAECAwQFBgcICQoLDA0=\""),
       ipsec ? "5082" : "", true, supAfter420, via, via, from, 500},
      {"after transport failure", 8, "1200", Plus(stored, "auts=\"AAECAwQFBgcICQoLDA0=\""),
       ipsec ? "5082" : "", false, supAfter420, via, via, from, 500},
      {"de-REGISTER", 9, "0", stored, ipsec ? "5082" : "", true, supAfter420, via, via, from,
       30000},
  };

  resip::SipMessage prev;
  std::string callId;
  std::string fromTag;
  // Collects the branch of each step over the whole chain, so a repeat is caught even when the two
  // messages are not neighbours.
  std::set<std::string> branches;
  std::string lastSpis;
  for (const Expect& e : steps) {
    SCOPED_TRACE(e.kind);
    resip::SipMessage out;
    const std::string kind = e.kind;
    int result = -1;
    if (kind == "initial") {
      result = creator.MakeInitialRegistration(&out);
    } else if (kind == "after 401") {
      // What the challenge handling leaves in the profile (digest answer, protected ports
      // from the REGISTER's own Security-Client, the P-CSCF's chosen mechanism).
      StoreDigestAnswer(*p);
      if (ipsec) {
        // Has to run before StoreAssociationsInUse: it reads port-c 5081 from the REGISTER just
        // sent into mLClientPort, which is the key the associations are then filed under.
        StoreSecurityAgreement(*p, prev);
        StoreAssociationsInUse(*p);
      }
      result = creator.MakeRegiAfterAuthorization(&prev, &out);
    } else if (kind == "refresh") {
      // Runs in both variants; without IPsec the table still expects the message to leave from
      // 5070.
      p->mPortForSip = p->mLClientPort;  // registered: requests leave from the SA's port
      result = creator.MakeReRegistration(&prev, &out, nullptr);
    } else if (kind == "after 420") {
      // Stays off for the rest of the chain, which is why each later step expects the Supported
      // value without gruu.
      p->mSupportGruu = false;  // the 420 named it
      result = creator.MakeRegiAfter420Response(&prev, &out);
    } else if (kind == "after 423") {
      p->mRegiExp = 1200;  // raised to Min-Expires
      result = creator.MakeRegiAfter423Response(&prev, &out);
    } else if (kind == "after MAC failure") {
      result = creator.MakeRegiAfterMacError(&prev, &out);
    } else if (kind == "after SQN failure") {
      // Stays set through the transport failure step, whose REGISTER is therefore expected to
      // carry auts as well.
      p->mAuts = "AAECAwQFBgcICQoLDA0=";
      result = creator.MakeRegiAfterSQNError(&prev, &out);
    } else if (kind == "after transport failure") {
      result = creator.MakeRegiAfterTCPError(&prev, &out);
    } else {
      p->mAuts.clear();  // the next answer carries no AUTS: the copied one goes
      result = creator.MakeDeRegistration(&prev, &out);
    }
    // Ends the test at the first failure, since the following steps would have no valid message to
    // start from.
    ASSERT_EQ(result, 0);
    const std::string wire = Wire(out);

    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "REGISTER sip:ims.example.net SIP/2.0");
    EXPECT_EQ(out.header(resip::h_CSeq).sequence(), e.cseq);
    EXPECT_EQ(Line(wire, "Expires"), e.expires);
    const std::string auth = Line(wire, "Authorization");
    for (const std::string& part : e.authorization) {
      // Looks for each part separately, so the order of the parameters in the line is free.
      EXPECT_NE(auth.find(part), std::string::npos) << part << " in " << auth;
    }
    // Six entries identify the steps that expect the stored answer alone. The initial step has
    // two, and the two steps with auts have seven.
    if (e.authorization.size() == 6) {
      EXPECT_EQ(auth.find("auts="), std::string::npos) << auth;
    }

    const std::string client = Line(wire, "Security-Client");
    if (*e.portC) {
      EXPECT_EQ(Param(client, "port-c"), e.portC) << client;
      EXPECT_EQ(Param(client, "port-s"), "5080") << client;
      const long spiC = std::stol(Param(client, "spi-c"));
      EXPECT_EQ(std::stol(Param(client, "spi-s")), spiC + 1);
      // The SPI sent and the one in the profile must be the same, because StoreAssociationsInUse
      // later files the profile's value as the one in use.
      EXPECT_EQ(Param(client, "spi-c"), p->mLClientSpi);
      const std::string spis = Param(client, "spi-c") + "/" + Param(client, "spi-s");
      if (!lastSpis.empty()) {
        // Checks both directions: a re-keying step must change the pair, and a plain retry must
        // not. For example, the answer to the 401 has to repeat the pair of the initial REGISTER,
        // the one the network was offered.
        EXPECT_EQ(spis != lastSpis, e.newSpis) << spis;
      }
      lastSpis = spis;
      EXPECT_EQ(Line(wire, "Require"), "sec-agree");
      EXPECT_EQ(Line(wire, "Proxy-Require"), "sec-agree");
      // The first REGISTER has no chosen mechanism to repeat; StoreSecurityAgreement fills
      // mSecurityVerify just before the second one.
      EXPECT_EQ(Has(wire, "Security-Verify"), e.cseq > 1);
    } else {
      EXPECT_FALSE(Has(wire, "Security-Client"));
      EXPECT_FALSE(Has(wire, "Security-Verify"));
      EXPECT_FALSE(Has(wire, "Require"));
    }
    EXPECT_EQ(Line(wire, "Supported"), e.supported);
    EXPECT_EQ(Line(wire, "P-Access-Network-Info"), "3GPP-E-UTRAN-FDD");
    EXPECT_FALSE(Has(wire, "Route"));
    EXPECT_FALSE(Has(wire, "P-Preferred-Identity"));

    const resip::Via& top = out.header(resip::h_Vias).front();
    EXPECT_EQ(out.header(resip::h_Vias).size(), 1u);
    EXPECT_EQ(top.sentHost(), "10.0.0.5");
    EXPECT_EQ(static_cast<unsigned>(top.sentPort()), e.viaPort);
    EXPECT_EQ(top.transport(), "UDP");
    EXPECT_NE(Line(wire, "Via").find(";keep"), std::string::npos);
    // insert reports false in second when the branch is already in the set. A reused branch would
    // make the new request look like a retransmission of an older transaction.
    EXPECT_TRUE(branches.insert(top.param(resip::p_branch).getTransactionId().c_str()).second)
        << "a branch used twice";
    EXPECT_EQ(static_cast<unsigned>(out.header(resip::h_Contacts).front().uri().port()),
              e.contactPort);
    EXPECT_NE(Line(wire, "Contact").find("+sip.instance=\"<urn:gsma:imei:1>\""),
              std::string::npos);
    // The source port is kept on the message object for the transport and is no header, so it is
    // read from out and not from the wire text.
    EXPECT_EQ(static_cast<unsigned>(out.getClientPort()), e.clientPort);
    EXPECT_EQ(out.getSipTimer().T1(), e.t1);
    // The port comes from the profile at the time of the check: with IPsec it follows the move to
    // 6002 that StoreSecurityAgreement makes before the second step.
    EXPECT_EQ(out.getForceTarget().toString(),
              "sip:10.0.0.1:" + std::to_string(p->mSServerPort) + ";transport=UDP");

    // One registration: one Call-ID and From tag throughout.
    if (callId.empty()) {
      // Taken from the first message; the comparisons below are trivially true for that step and
      // bind the other eight.
      callId = out.header(resip::h_CallID).value().c_str();
      fromTag = out.header(resip::h_From).param(resip::p_tag).c_str();
    }
    EXPECT_EQ(out.header(resip::h_CallID).value(), callId.c_str());
    EXPECT_EQ(out.header(resip::h_From).param(resip::p_tag), fromTag.c_str());
    // A REGISTER sets up no dialog, so a To tag must not slip in from an earlier message.
    EXPECT_FALSE(out.header(resip::h_To).exists(resip::p_tag));
    // Comes after all checks, so that the next step builds on this message, including what the
    // creator copied into it. This is how the auts of the SQN step reaches the transport failure
    // step.
    prev = out;
  }
}

INSTANTIATE_TEST_SUITE_P(Security, RegisterSequenceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Makes the variant readable in the test name, ending in /IPsec or
                           // /None instead of an index.
                           return info.param ? std::string("IPsec") : std::string("None");
                         });

// The new pair of security associations of a re-keying REGISTER sits beside the pair in use:
// it offers the next client port (the pair in use is bound to mLClientPort, and a second
// pair on that port is refused), keeps the server port, and never repeats an SPI in use.
TEST_F(RegisterTest, RekeyingOffersTheNextClientPortAndFreshSpis) {
  ImsUserProfile* p = Registering(true);
  RegiMsgCreator& creator = *p->mRegiMsgCreator;
  resip::SipMessage initial;
  ASSERT_EQ(creator.MakeInitialRegistration(&initial), 0);
  // The identity's protected pair is offered first.
  EXPECT_EQ(Param(Line(Wire(initial), "Security-Client"), "port-c"), "5081");
  StoreDigestAnswer(*p);
  // Takes the client port from the offer actually sent, so the assertion below also proves that
  // this offer reached the profile as 5081.
  StoreSecurityAgreement(*p, initial);
  ASSERT_EQ(p->mLClientPort, 5081u);

  struct Case {
    const char* kind;
    unsigned inUse;  // the client port the pair in use is bound to
  };
  // Each case starts from the same initial message, with the state of the pair in use set anew.
  // The last one puts that pair on 5082, as after one completed refresh, and so expects 5083.
  const Case cases[] = {{"refresh", 5081}, {"MAC failure", 5081}, {"SQN failure", 5081},
                        {"de-REGISTER", 5081}, {"second refresh", 5082}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Set before StoreAssociationsInUse, which uses it as the key of the recorded pair. Clearing
    // the map in between leaves exactly one pair in use for each case.
    p->mLClientPort = c.inUse;
    p->mDeviceSasInUse.clear();
    // Files the SPIs currently in the profile, which from the second case on are those the
    // previous case drew.
    StoreAssociationsInUse(*p);
    // Copied before the call, because the creator overwrites both profile fields with the new
    // offer.
    const std::string spiC = p->mLClientSpi;
    const std::string spiS = p->mLServerSpi;
    resip::SipMessage out;
    const std::string kind = c.kind;
    if (kind == "MAC failure") {
      ASSERT_EQ(creator.MakeRegiAfterMacError(&initial, &out), 0);
    } else if (kind == "SQN failure") {
      ASSERT_EQ(creator.MakeRegiAfterSQNError(&initial, &out), 0);
    } else if (kind == "de-REGISTER") {
      ASSERT_EQ(creator.MakeDeRegistration(&initial, &out), 0);
    } else {
      ASSERT_EQ(creator.MakeReRegistration(&initial, &out, nullptr), 0);
    }
    const std::string client = Line(Wire(out), "Security-Client");
    EXPECT_EQ(Param(client, "port-c"), std::to_string(c.inUse + 1));
    EXPECT_EQ(Param(client, "port-s"), "5080");
    EXPECT_EQ(Param(client, "spi-c"), p->mLClientSpi);
    EXPECT_EQ(Param(client, "spi-s"), p->mLServerSpi);
    const long newC = std::stol(p->mLClientSpi);
    EXPECT_GE(newC, 100);
    // One below the top of the range, because spi-s is one higher: 100099 gives 100100.
    EXPECT_LE(newC, 100099);
    EXPECT_EQ(std::stol(p->mLServerSpi), newC + 1);
    // Tests all four combinations, since two pairs can overlap by one. With 500/501 in use, a draw
    // of 499 would repeat 500 as its spi-s, and a draw of 501 would repeat 501 as its spi-c.
    for (const std::string& used : {spiC, spiS}) {
      EXPECT_NE(p->mLClientSpi, used);
      EXPECT_NE(p->mLServerSpi, used);
    }
  }

  // Values without port-c are not the IPsec offer and stay; a message without any stays too.
  SipMessageBuilder b(p, nullptr, nullptr);
  auto earlier = Received(
      "REGISTER sip:ims.example.net SIP/2.0\n"
      "Via: SIP/2.0/UDP 10.0.0.5:5070;branch=z9hG4bKold\n"
      "From: <sip:user@ims.example.net>;tag=f1\n"
      "To: <sip:user@ims.example.net>\n"
      "Call-ID: reg-1@10.0.0.5\n"
      "CSeq: 1 REGISTER\n"
      "Security-Client: digest;d-alg=md5\n"
      "Content-Length: 0\n\n");
  b.SetBody(earlier.get());
  // Calls the re-keying step directly, on a message whose single Security-Client value has no
  // port-c; it has to come through unaltered.
  creator.MakeNewSecurityClient(&b, 2);
  EXPECT_EQ(Line(Built(b), "Security-Client"), "digest;d-alg=md5");
}

// A new offer made while pairs of associations are in the kernel, after a failed answer
// among them: its SPIs are none of those pairs' (all inbound to the device's address, so the
// kernel would refuse a repeat) nor the failed offer's, however few are left; its client port
// is one no pair is bound to, and the failed offer's port, which got no pair, is not stepped
// over.
TEST_F(RegisterTest, NewOfferAvoidsEverySpiAndClientPortInUse) {
  constexpr uint32_t kLow = 100;      // the lowest spi-c drawn
  constexpr uint32_t kHigh = 100100;  // the highest spi-s drawn
  // Pairs in use holding every SPI of the range but the given ones, on ports from 10000 up.
  auto fillAllBut = [](ImsUserProfile& p, const std::set<uint32_t>& spare) {
    // The range holds 100001 SPIs, so sparing two leaves 99999 and sparing four leaves 99997.
    std::vector<uint32_t> spis;
    for (uint32_t spi = kLow; spi <= kHigh; ++spi)
      if (!spare.count(spi)) spis.push_back(spi);
    // 99999 SPIs make 50000 pairs on ports 10000 to 59999, which stays within valid port numbers
    // and clear of the 508x ports the cases use.
    unsigned port = 10000;
    // With an odd count the last SPI has no partner and is entered twice in its pair; otherwise
    // the index would run past the end of the vector.
    for (size_t i = 0; i < spis.size(); i += 2)
      p.mDeviceSasInUse[port++] = {spis[i], spis[i + 1 < spis.size() ? i + 1 : i]};
  };
  struct Case {
    const char* name;
    std::set<uint32_t> spare;             // SPIs no pair in use holds (empty: few pairs)
    std::string failedC, failedS;         // the current (failed) offer
    unsigned clientPort;                  // port-c of the current offer
    std::vector<unsigned> portsInUse;     // besides the pairs of fillAllBut
    const char* expectSpiC;               // "" any free pair
    const char* expectPortC;              // "" no REGISTER built
  };
  // With 4342 and 4343 the only spare SPIs, the answer is forced to 4342. When that pair is also
  // the failed offer's, nothing is left and the call has to fail. With 70000 and 70001 spare too,
  // it must find those. For ports, 5082 is reused while only 5081 is bound, and 5083 follows once
  // both are.
  const Case cases[] = {
      {"one pair left free", {4342, 4343}, "900", "901", 5082, {5081}, "4342", "5082"},
      {"the free pair at the top of the range", {100099, 100100}, "900", "901", 5082, {5081},
       "100099", "5082"},
      {"two pairs free, one the failed offer's", {4342, 4343, 70000, 70001}, "4342", "4343",
       5082, {5081}, "70000", "5082"},
      {"no pair free", {4342, 4343}, "4342", "4343", 5082, {5081}, "", ""},
      {"no pair in use: the failed offer's port again", {}, "900", "901", 5081, {}, "", "5081"},
      {"the old pair not yet deleted and the current one", {}, "900", "901", 5082, {5081, 5082},
       "", "5083"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Registering(true);
    RegiMsgCreator& creator = *p->mRegiMsgCreator;
    resip::SipMessage initial;
    ASSERT_EQ(creator.MakeInitialRegistration(&initial), 0);
    StoreDigestAnswer(*p);
    StoreSecurityAgreement(*p, initial);
    // Starts from an empty map, so that each case controls exactly which SPIs and ports count as
    // taken.
    p->mDeviceSasInUse.clear();
    if (!c.spare.empty()) fillAllBut(*p, c.spare);
    // These SPIs lie inside the drawn range. Where fillAllBut ran, they are already held by
    // another pair, so the spare ones stay as listed.
    uint32_t spi = 5000;
    for (unsigned port : c.portsInUse) {
      p->mDeviceSasInUse[port] = {spi, spi + 1};
      spi += 2;
    }
    // Replaces the offer drawn for the initial REGISTER with the failed one of the case. This has
    // to follow StoreSecurityAgreement, which would set mLClientPort back to 5081.
    p->mLClientSpi = c.failedC;
    p->mLServerSpi = c.failedS;
    p->mLClientPort = c.clientPort;
    // A copy made before the call; it serves to check the new SPIs and to prove at the end that
    // the map itself was not changed.
    const auto inUse = p->mDeviceSasInUse;

    resip::SipMessage out;
    const int built = creator.MakeRegiAfterMacError(&initial, &out);
    // An exhausted range has to give -1 and keep the old offer in the profile, rather than fall
    // back to a repeated SPI.
    if (!*c.expectPortC) {
      EXPECT_EQ(built, -1) << "no REGISTER with an SPI that is in use";
      EXPECT_EQ(p->mLClientSpi, c.failedC);
      continue;
    }
    ASSERT_EQ(built, 0);
    const std::string client = Line(Wire(out), "Security-Client");
    EXPECT_EQ(Param(client, "port-c"), c.expectPortC);
    const std::string spiC = Param(client, "spi-c");
    const std::string spiS = Param(client, "spi-s");
    if (*c.expectSpiC) {
      EXPECT_EQ(spiC, c.expectSpiC);
    }
    EXPECT_EQ(std::stoul(spiS), std::stoul(spiC) + 1);
    EXPECT_EQ(p->mLClientSpi, spiC);
    for (const std::string& drawn : {spiC, spiS}) {
      EXPECT_NE(drawn, c.failedC);
      EXPECT_NE(drawn, c.failedS);
      const uint32_t value = static_cast<uint32_t>(std::stoul(drawn));
      for (const auto& sa : inUse) {
        // Stops at the first clash, as a broken draw could otherwise report failures across tens
        // of thousands of pairs.
        ASSERT_NE(value, sa.second.first) << "in use on " << sa.first;
        ASSERT_NE(value, sa.second.second) << "in use on " << sa.first;
      }
    }
    EXPECT_EQ(p->mDeviceSasInUse, inUse) << "the offer changes no record of the kernel";
  }
}

// Builds one initial REGISTER per row on a new profile, so a row depends on its own fields and not
// on the rows before it.
TEST_F(RegisterTest, InitialRegisterByCarrierAndProfile) {
  struct Case {
    const char* name;
    int mno;
    bool ipsec;
    bool emergency;
    bool selfFork;
    const char* domain;
    const char* impu;
    unsigned regiExp;
    const char* uri;
    const char* expires;
    bool pani;
    // In milliseconds. 32000 is the usual 64 times a T1 of 500; the rows for carriers 9 and 17
    // expect twice that, and carrier 3 expects 2000 for an emergency registration but not for a
    // normal one.
    unsigned timerF;
    std::vector<std::string> present;  // "Name: value" lines it carries
    std::vector<std::string> absent;   // header names it does not
  };
  // Several rows come in pairs that differ in one input, so that a failure points at the
  // condition: carrier 3 with and without emergency, and carrier 5 with and without IPsec, where
  // PANI is left out just in the IPsec case.
  const Case cases[] = {
      {"defaults", 0, false, false, false, "ims.example.net", "sip:user@ims.example.net", 0,
       "sip:ims.example.net", "600000", true, 32000, {}, {"Request-Disposition", "Access_Token"}},
      {"no domain: the host of the IMPU", 0, false, false, false, "",
       "sip:alice@home.example.org", 3600, "sip:home.example.org", "3600", true, 32000, {}, {}},
      {"no domain: the host of an IMPU with parameters", 0, false, false, false, "",
       "sip:alice@home.example.org:5060;user=phone", 3600, "sip:home.example.org", "3600", true,
       32000, {}, {}},
      {"carrier 3 emergency", 3, false, true, false, "ims.example.net",
       "sip:user@ims.example.net", 3600, "sip:ims.example.net", "3600", true, 2000, {}, {}},
      {"carrier 3", 3, false, false, false, "ims.example.net", "sip:user@ims.example.net", 3600,
       "sip:ims.example.net", "3600", true, 32000, {}, {}},
      {"carrier 9", 9, false, false, false, "ims.example.net", "sip:user@ims.example.net", 3600,
       "sip:ims.example.net", "3600", true, 64000, {}, {}},
      {"carrier 17", 17, false, false, false, "ims.example.net", "sip:user@ims.example.net",
       3600, "sip:ims.example.net", "3600", true, 64000, {}, {}},
      {"carrier 16 keeps the default", 16, false, false, false, "ims.example.net",
       "sip:user@ims.example.net", 3600, "sip:ims.example.net", "3600", true, 32000, {}, {}},
      {"carrier 1 sends no PANI", 1, false, false, false, "ims.example.net",
       "sip:user@ims.example.net", 3600, "sip:ims.example.net", "3600", false, 32000, {}, {}},
      {"Korean carrier with IPsec sends no PANI", 5, true, false, false, "ims.example.net",
       "sip:user@ims.example.net", 3600, "sip:ims.example.net", "3600", false, 32000, {},
       {"Allow"}},
      {"Korean carrier without IPsec", 5, false, false, false, "ims.example.net",
       "sip:user@ims.example.net", 3600, "sip:ims.example.net", "3600", true, 32000, {},
       {"Allow"}},
      {"carrier 6", 6, false, false, false, "ims.example.net", "sip:user@ims.example.net", 3600,
       "sip:ims.example.net", "3600", true, 32000, {"P-TTA-MCID-Info: ver=1.0"}, {}},
      {"self-fork", 0, false, false, true, "ims.example.net", "sip:user@ims.example.net", 3600,
       "sip:ims.example.net", "3600", true, 32000, {"Request-Disposition: self-fork"}, {}},
      {"carrier 18 token", 18, false, false, false, "ims.example.net",
       "sip:user@ims.example.net", 3600, "sip:ims.example.net", "3600", true, 32000,
       {"Access_Token: tok-123"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    f.ipsec = c.ipsec;
    f.isEmergency = c.emergency;
    ImsUserProfile* p = Profile(f, c.mno);
    p->mDomain = c.domain;
    p->mImpu = c.impu;
    p->mRegiExp = c.regiExp;
    p->mUseSelfFork = c.selfFork;
    // Set for each row, so the missing Access_Token in the defaults row comes from the carrier and
    // not from an empty token. The last access network below is filled for the same reason.
    p->mAccessToken = "tok-123";
    p->mLastPani = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010100010000001";
    resip::SipMessage out;
    ASSERT_EQ(p->mRegiMsgCreator->MakeInitialRegistration(&out), 0);
    const std::string wire = Wire(out);
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), std::string("REGISTER ") + c.uri + " SIP/2.0");
    EXPECT_EQ(Line(wire, "Expires"), c.expires);
    EXPECT_EQ(Has(wire, "P-Access-Network-Info"), c.pani);
    EXPECT_FALSE(Has(wire, "P-Last-Access-Network-Info"));
    EXPECT_EQ(out.getSipTimer().TimerF(), c.timerF);
    EXPECT_EQ(out.header(resip::h_CSeq).sequence(), 1u);
    for (const std::string& line : c.present) {
      // The line breaks on both sides demand the complete header line; a longer value that merely
      // starts the same way would not match.
      EXPECT_NE(wire.find("\r\n" + line + "\r\n"), std::string::npos) << line;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(Has(wire, name)) << name;
  }

  // Only carrier 2 keeps its last access network on the initial REGISTER.
  ImsUserProfile* two = Profile(UaFields(), 2);
  two->mLastPani = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010100010000001";
  resip::SipMessage out;
  ASSERT_EQ(two->mRegiMsgCreator->MakeInitialRegistration(&out), 0);
  EXPECT_TRUE(Has(Wire(out), "P-Last-Access-Network-Info"));
}

// The first part moves the device to another access between two REGISTERs and back to LTE, and
// checks that access type and location follow; the second checks when the Contact's feature tags
// are rebuilt.
TEST_F(RegisterTest, RefreshAccessTypeFeatureTagsAndLocation) {
  struct Case {
    const char* name;
    int mno;
    int phase;
    const char* pani;
    // Includes the double quotes, because Param returns the text between the equals sign and the
    // next separator as it stands.
    const char* accessType;  // the Contact's value after the refresh, "" none
    bool location;
    bool optional;
  };
  // Over Wi-Fi, phase 2 adds the location, phase 3 also marks the body as optional, and phase 1
  // sends none. Carrier 58 gets no location even at phase 3. The last row shows that location does
  // not depend on an access type in the Contact.
  const Case cases[] = {
      {"LTE", 9, 3, "3GPP-E-UTRAN-FDD", "\"cellular2\"", false, false},
      {"Wi-Fi, phase 3", 9, 3, "IEEE-802.11;i-wlan-node-id=ffffffffffff", "\"wlan1\"", true,
       true},
      {"Wi-Fi, phase 2", 9, 2, "IEEE-802.11", "\"wlan1\"", true, false},
      {"Wi-Fi, phase 1", 9, 1, "IEEE-802.11", "\"wlan1\"", false, false},
      {"Wi-Fi for carrier 58", 58, 3, "IEEE-802.11", "", false, false},
      {"no access type in the Contact", 0, 3, "IEEE-802.11", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    p->mGeoCountry = "US";
    p->mGeoA1 = "CA";
    p->mGeoLatitude = "37.4";
    p->mGeoLongitude = "-122.1";
    p->mSupportedGeolocationPhase = c.phase;
    resip::SipMessage initial;
    ASSERT_EQ(p->mRegiMsgCreator->MakeInitialRegistration(&initial), 0);
    // Changed after the initial REGISTER was built, so the refresh has to work from the current
    // access instead of copying what the earlier message said.
    p->mCurPani = c.pani;
    resip::SipMessage refresh;
    ASSERT_EQ(p->mRegiMsgCreator->MakeReRegistration(&initial, &refresh, nullptr), 0);
    const std::string wire = Wire(refresh);
    EXPECT_EQ(Param(Line(wire, "Contact"), "+g.3gpp.accesstype"), c.accessType);
    EXPECT_EQ(Line(wire, "Geolocation-Routing"), c.location ? "yes" : "");
    // The cid URL has to name the same identifier as Content-ID below, as that is how the header
    // points to the body.
    EXPECT_EQ(Line(wire, "Geolocation"), c.location ? "<cid:user@ims.example.net>" : "");
    EXPECT_EQ(Line(wire, "Content-ID"), c.location ? "<user@ims.example.net>" : "");
    EXPECT_EQ(Line(wire, "Content-Type"), c.location ? "application/pidf+xml" : "");
    EXPECT_EQ(Line(wire, "Content-Disposition"), c.optional ? "render;handling=optional" : "");
    EXPECT_EQ(wire.find("<presence") != std::string::npos, c.location);
    EXPECT_EQ(refresh.getSipTimer().TimerF(), c.mno == 9 ? 64000u : 32000u);

    // The next refresh over LTE drops the location again, body and all.
    p->mCurPani = "3GPP-E-UTRAN-FDD";
    // Starts from the refresh, which in the location rows has headers and a body to get rid of;
    // starting from the initial message would prove nothing.
    resip::SipMessage again;
    ASSERT_EQ(p->mRegiMsgCreator->MakeReRegistration(&refresh, &again, nullptr), 0);
    const std::string next = Wire(again);
    for (const char* name : {"Geolocation", "Geolocation-Routing", "Content-ID",
                             "Content-Type", "Content-Disposition"}) {
      EXPECT_FALSE(Has(next, name)) << name;
    }
    EXPECT_EQ(Line(next, "Content-Length"), "0");
  }

  // A changed feature set renews the Contact's tags; an unchanged one keeps them.
  ImsUserProfile* p = Profile();
  p->mFeatureList = {5};
  resip::SipMessage initial;
  ASSERT_EQ(p->mRegiMsgCreator->MakeInitialRegistration(&initial), 0);
  const std::string before = Line(Wire(initial), "Contact");
  // The profile already holds the new list for both refreshes below. What separates them is
  // mFeatureIds in the setup data passed in, so a changed profile alone must not renew the tags.
  p->mFeatureList = {5, 6};
  RegiSetupData unchanged(104);
  RegiSetupData changed(104);
  changed.mFeatureIds = {5, 6};
  resip::SipMessage same;
  ASSERT_EQ(p->mRegiMsgCreator->MakeReRegistration(&initial, &same, &unchanged), 0);
  // Whole-line equality, so even a reordering of the tags would count as a change.
  EXPECT_EQ(Line(Wire(same), "Contact"), before);
  resip::SipMessage renewed;
  ASSERT_EQ(p->mRegiMsgCreator->MakeReRegistration(&initial, &renewed, &changed), 0);
  const std::string after = Line(Wire(renewed), "Contact");
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("video"), std::string::npos) << after;
}

TEST_F(RegisterTest, AnswerToAChallengeOverWifiCarriesTheLocation) {
  ImsUserProfile* p = Profile(UaFields(), 35);
  p->mGeoCountry = "US";
  p->mSupportedGeolocationPhase = 2;
  p->mCurPani = "IEEE-802.11";
  resip::SipMessage initial;
  ASSERT_EQ(p->mRegiMsgCreator->MakeInitialRegistration(&initial), 0);
  // Carrier 35 routes its REGISTER; the answer gets its route afresh.
  ASSERT_TRUE(initial.exists(resip::h_Routes));
  // A marker host: if the old Route were copied instead of rebuilt, this name would appear in the
  // answer.
  initial.header(resip::h_Routes).front().uri().host() = "old-pcscf.example.net";
  // Plants a stale location, so the check below fails if the old value is kept instead of being
  // replaced by the cid reference.
  initial.header(resip::ExtensionHeader("Geolocation")).push_back(resip::StringCategory("x"));
  StoreDigestAnswer(*p);
  resip::SipMessage answer;
  ASSERT_EQ(p->mRegiMsgCreator->MakeRegiAfterAuthorization(&initial, &answer), 0);
  const std::string wire = Wire(answer);
  EXPECT_EQ(Line(wire, "Geolocation"), "<cid:user@ims.example.net>");
  EXPECT_EQ(Line(wire, "Content-Disposition"), "");
  EXPECT_NE(Line(wire, "Route").find("10.0.0.1"), std::string::npos) << Line(wire, "Route");
  EXPECT_EQ(Line(wire, "Route").find("old-pcscf"), std::string::npos);
  // The caller's stored REGISTER lost its old location header too.
  EXPECT_FALSE(initial.exists(resip::ExtensionHeader("Geolocation")));
}

// The header needs three things at once: carrier 8, both mmtel and im in the service list, and a
// mode of soft or hard. Apart from the first two rows, each row breaks one of them and expects no
// header.
TEST_F(RegisterTest, DeRegisterSuspendHeaderOfOneCarrier) {
  struct Case {
    int mno;
    std::vector<std::string> services;
    const char* mode;
    const char* header;
  };
  const Case cases[] = {
      {8, {"mmtel", "im"}, "soft", "soft"}, {8, {"mmtel", "im"}, "hard", "hard"},
      {8, {"mmtel", "im"}, "later", ""},    {8, {"mmtel"}, "soft", ""},
      {7, {"mmtel", "im"}, "soft", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mno) + " " + c.mode);
    ImsUserProfile* p = Profile(UaFields(), c.mno);
    p->mServiceList = c.services;
    // Belongs to the fixture and not to the profile, so the value carries over between rows unless
    // each one sets it.
    mConfig.mSuspendUserMode = c.mode;
    resip::SipMessage initial;
    ASSERT_EQ(p->mRegiMsgCreator->MakeInitialRegistration(&initial), 0);
    resip::SipMessage out;
    ASSERT_EQ(p->mRegiMsgCreator->MakeDeRegistration(&initial, &out), 0);
    const std::string wire = Wire(out);
    EXPECT_EQ(Line(wire, "X-Google-SuspendUser"), c.header);
    EXPECT_EQ(Line(wire, "Expires"), "0");
    // Without an answered challenge the Authorization stays the initial one.
    EXPECT_NE(Line(wire, "Authorization").find("response=\"\""), std::string::npos);
  }
}

// A REGISTER that cannot be made is reported and leaves the caller's message as it was.
TEST_F(RegisterTest, NothingToSendWhenTheInputCannotMakeARegister) {
  // The successful initial REGISTER shows that this profile works, so the failures that follow
  // come from the bad input.
  ImsUserProfile* p = Profile();
  RegiMsgCreator& creator = *p->mRegiMsgCreator;
  resip::SipMessage initial;
  ASSERT_EQ(creator.MakeInitialRegistration(&initial), 0);
  resip::SipMessage noCSeq(initial);
  noCSeq.remove(resip::h_CSeq);
  resip::SipMessage empty;

  using Make = int (RegiMsgCreator::*)(resip::SipMessage*, resip::SipMessage*);
  // MakeReRegistration takes a third argument and does not fit this pointer type, so it is called
  // separately after the inner loop.
  const Make kinds[] = {&RegiMsgCreator::MakeRegiAfterAuthorization,
                        &RegiMsgCreator::MakeRegiAfter420Response,
                        &RegiMsgCreator::MakeRegiAfter423Response,
                        &RegiMsgCreator::MakeRegiAfterMacError,
                        &RegiMsgCreator::MakeRegiAfterSQNError,
                        &RegiMsgCreator::MakeRegiAfterTCPError,
                        &RegiMsgCreator::MakeDeRegistration};
  // The cast gives the null pointer the same type as its neighbours; a bare nullptr in the list
  // would leave the element type undeducible.
  for (resip::SipMessage* prev : {static_cast<resip::SipMessage*>(nullptr), &noCSeq, &empty}) {
    for (Make make : kinds) {
      // A new message for each call, so that a request line left by one kind cannot be blamed on
      // the next.
      resip::SipMessage out;
      EXPECT_EQ((creator.*make)(prev, &out), -1);
      EXPECT_FALSE(out.isRequest());
    }
    resip::SipMessage out;
    EXPECT_EQ(creator.MakeReRegistration(prev, &out, nullptr), -1);
    EXPECT_FALSE(out.isRequest());
  }

  struct Broken {
    const char* name;
    const char* domain;
    const char* impu;
  };
  // A tel IMPU has no host to fall back on when the domain is empty. The domain with a line break
  // would otherwise end the request line early and add a header of its own. In the last row the
  // domain is usable, so the refusal must come from the IMPU.
  const Broken broken[] = {
      {"no registrar at all", "", "tel:+15551234"},
      {"a domain that is no host", "ims example net", "sip:user@ims.example.net"},
      {"a domain with a line break", "ims.example.net\r\nX: y", "sip:user@ims.example.net"},
      {"an IMPU that is no URI", "ims.example.net", "user"},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    p->mDomain = b.domain;
    p->mImpu = b.impu;
    resip::SipMessage out;
    EXPECT_EQ(creator.MakeInitialRegistration(&out), -1);
    EXPECT_FALSE(out.isRequest());
  }
}

}  // namespace

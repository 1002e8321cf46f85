// Challenges of the initial REGISTER over the real stack on loopback. The registrar checks the
// digest answers as a registrar would; for AKA the test plays the network's authentication
// centre and the host's SIM with Milenage, and the fake PF_KEY kernel shows the security
// associations made for the protected REGISTER.
#include "tests/registration/AkaFixture.h"

namespace {

using namespace regitest;

// MD5: the authorised REGISTER goes out on entering the authorizing state, with the next CSeq,
// nonce count 1 and a response over the configured password; its 200 OK registers.
TEST_F(ChallengeTest, Md5ChallengeAnsweredAtOnceAndRegisters) {
  struct Case {
    const char* name;
    std::string algorithm;
    std::string qop;
    std::string configured;  // the host's digest algorithm of the user agent
  } cases[] = {
      {"MD5 with qop auth", "MD5", ", qop=\"auth\"", "MD5"},
      {"no algorithm, qop list", "", ", qop=\"auth,auth-int\"", "MD5"},
      {"no qop", "MD5", "", "MD5"},
      {"SIM profile with a configured password", "MD5", ", qop=\"auth\"", "AKAv1-MD5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    zeltest::UaFields fields;
    fields.digestAlgo = c.configured;
    Datagram first;
    const int handle = Start(fields, first);
    ASSERT_GT(handle, 0);
    pcscf.SendTo(Response(first.wire, 401, "Unauthorized",
                          Challenge(c.algorithm, "bWQ1LW5vbmNl", c.qop + ", opaque=\"op1\"")),
                 first.from);
    auto second = pcscf.Receive();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(CSeqNumber(second->wire), CSeqNumber(first.wire) + 1);
    const auto a = DigestParams(HeaderValue(second->wire, "Authorization"));
    EXPECT_EQ(a.at("nonce"), "bWQ1LW5vbmNl");
    EXPECT_EQ(a.at("opaque"), "op1");
    EXPECT_EQ(a.at("response"), ExpectedResponse(a, fields.text1));
    if (c.qop.empty()) {
      EXPECT_EQ(a.count("nc"), 0u);
    } else {
      EXPECT_EQ(a.at("nc"), "00000001");
      EXPECT_EQ(a.at("qop"), c.qop.find("auth-int") != std::string::npos ? "auth-int" : "auth");
      EXPECT_EQ(a.at("cnonce").size(), 32u);
    }
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);
    EXPECT_TRUE(NotificationsOf(10002).empty()) << "MD5 asks nothing of the host";

    pcscf.SendTo(Response(second->wire, 200, "OK",
                          "P-Associated-URI: <sip:alice@ims.example.net>\r\n"),
                 second->from);
    ASSERT_TRUE(WaitStatus(200).has_value());
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
    ExpectNoSecretIn({a.at("response"), a.count("cnonce") ? a.at("cnonce") : "", "bWQ1LW5vbmNl"});
  }
}

// Challenges that cannot be answered end the attempt with 1002 and no REGISTER: no nonce, an
// unknown algorithm, an MD5 challenge to a SIM profile without a password (never answered
// with RES), an AKA nonce too short for RAND and AUTN. A registrar that challenges again and
// again stops at the third 401 in a row; an RCS profile keeps its own report (401).
TEST_F(ChallengeTest, UnanswerableAndEndlessChallengesEndTheAttempt) {
  struct Case {
    const char* name;
    std::string challenge;
    std::string configured = "AKAv1-MD5";
    std::string password = "secret-pass";
    int code = 1002;
  } cases[] = {
      {"no nonce", "WWW-Authenticate: Digest realm=\"r\", algorithm=MD5\r\n"},
      {"unknown algorithm", Challenge("SHA-512-256", "bm9uY2U=")},
      {"MD5 to a SIM profile without password", Challenge("MD5", "bm9uY2U="), "AKAv1-MD5", ""},
      {"no algorithm to a SIM profile without password", Challenge("", "bm9uY2U="), "AKAv2-MD5",
       ""},
      {"AKA nonce of 31 bytes",
       Challenge("AKAv1-MD5",
                 Base64Adaptor(std::string(31, '\x11'), true, false).GetResultByEncoder())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    zeltest::UaFields fields;
    fields.digestAlgo = c.configured;
    fields.text1 = c.password;
    Datagram first;
    const int handle = Start(fields, first);
    ASSERT_GT(handle, 0);
    pcscf.SendTo(Response(first.wire, 401, "Unauthorized", c.challenge), first.from);
    auto status = WaitStatus(c.code);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->Text("reason"), "Invalid Data");
    EXPECT_FALSE(pcscf.Receive(300ms).has_value()) << "nothing may be sent";
    EXPECT_TRUE(NotificationsOf(10002).empty());
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);
  }

  // Endless MD5 challenges: answered twice, the third ends it.
  for (const bool rcs : {false, true}) {
    SCOPED_TRACE(rcs ? "RCS profile" : "plain profile");
    host.Clear();
    zeltest::UaFields fields;
    fields.digestAlgo = "MD5";
    Datagram request;
    services = rcs ? std::vector<std::string>{"mmtel", "im"} : std::vector<std::string>{};
    const int handle = Start(fields, request);
    ASSERT_GT(handle, 0);
    bool rcsProfile = false;
    OnScheduler([&] { rcsProfile = Profile(handle)->IsRcsProfile(); });
    ASSERT_EQ(rcsProfile, rcs);
    for (int round = 1; round <= 2; ++round) {
      pcscf.SendTo(Response(request.wire, 401, "Unauthorized", Challenge("MD5", "bjE=")),
                   request.from);
      auto next = pcscf.Receive();
      ASSERT_TRUE(next.has_value()) << "round " << round;
      request = *next;
    }
    pcscf.SendTo(Response(request.wire, 401, "Unauthorized", Challenge("MD5", "bjE=")), request.from);
    auto status = WaitStatus(rcs ? 401 : 1002);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(pcscf.Receive(300ms).has_value());
  }
}

// AKAv2 without IPsec: the answer is computed over the password derived from RES, IK and CK,
// and a 423 after it computes the same answer again with the next nonce count (from the keys,
// not from the derived password).
TEST_F(ChallengeTest, AkaV2AnswerAndItsRecomputationAfterIntervalTooBrief) {
  zeltest::UaFields fields;
  fields.digestAlgo = "AKAv2-MD5";
  Datagram first;
  const int handle = Start(fields, first);
  ASSERT_GT(handle, 0);
  const std::string nonce = AkaNonce(kRand, kSqn);
  pcscf.SendTo(Response(first.wire, 401, "Unauthorized", Challenge("AKAv2-MD5", nonce)),
               first.from);
  auto challenge = host.WaitNotify(10002);
  ASSERT_TRUE(challenge.has_value());
  auto result = AnswerSim(handle, SimAnswerTo(challenge->Text("challenge"), ""));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Int("result"), 0);

  zeltest::Milenage m(kK, kOpc);
  const auto v = m.Compute(kRand, kSqn, kAmf);
  const std::string key = v.res + v.ik + v.ck;
  const std::string text = "http-digest-akav2-password";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &macLength);
  const std::string password =
      Base64Adaptor(std::string(reinterpret_cast<char*>(mac), macLength), true, false)
          .GetResultByEncoder();

  auto second = pcscf.Receive();
  ASSERT_TRUE(second.has_value());
  const auto a = DigestParams(HeaderValue(second->wire, "Authorization"));
  EXPECT_EQ(a.at("algorithm"), "AKAv2-MD5");
  EXPECT_EQ(a.at("nc"), "00000001");
  EXPECT_EQ(a.at("response"), ExpectedResponse(a, password));

  pcscf.SendTo(Response(second->wire, 423, "Interval Too Brief", "Min-Expires: 1200\r\n"),
               second->from);
  auto third = pcscf.Receive();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(HeaderValue(third->wire, "Expires"), "1200");
  const auto b = DigestParams(HeaderValue(third->wire, "Authorization"));
  EXPECT_EQ(b.at("nc"), "00000002");
  EXPECT_NE(b.at("cnonce"), a.at("cnonce"));
  EXPECT_EQ(b.at("response"), ExpectedResponse(b, password));

  pcscf.SendTo(Response(third->wire, 200, "OK", "P-Associated-URI: <sip:alice@ims.example.net>\r\n"),
               third->from);
  ASSERT_TRUE(WaitStatus(200).has_value());
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  ExpectNoSecretIn({password, a.at("response"), b.at("response"), a.at("cnonce"), nonce});
}


// The whole AKA registration: the challenge goes to the host as "10" RAND "10" AUTN, the SIM's
// answer makes four policies and four associations before the protected REGISTER reaches the
// P-CSCF's protected port with Security-Verify and the RES-based response, the host gets the
// algorithm names only, and the 200 OK registers.
TEST_F(AkaTest, SimAnswerSetsUpTheAssociationsAndTheProtectedRegisterRegisters) {
  // Every level of logging on: no secret may show up even there.
  SetLogLevel(5);
  Datagram first;
  const std::string md5 = Mechanism(";alg=hmac-md5-96;ealg=aes-cbc", 900);
  const std::string sha = Mechanism(";alg=hmac-sha-1-96;ealg=aes-cbc", 500);
  const int handle = Challenged(first, md5 + ", " + sha);
  ASSERT_GT(handle, 0);
  EXPECT_FALSE(HeaderValue(first.wire, "Security-Client").empty());

  auto challenge = host.WaitNotify(10002);
  ASSERT_TRUE(challenge.has_value());
  zeltest::Milenage m(kK, kOpc);
  const std::string autn = m.Autn(kRand, kSqn, kAmf);
  EXPECT_EQ(challenge->Text("challenge"), "10" + ToHex(kRand, true) + "10" + ToHex(autn, true));
  EXPECT_EQ(challenge->Int("handle"), handle);
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_AUTHORIZING);
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    // The device offered hmac-sha-1-96 only: the higher q of hmac-md5-96 does not count.
    EXPECT_EQ(p->mNegotiatedAuthAlgo, "hmac-sha-1-96");
    EXPECT_EQ(p->mNegotiatedEncrAlgo, "aes-cbc");
    EXPECT_EQ(p->mSServerPort, static_cast<unsigned>(pcscfServer.Port()));
    EXPECT_EQ(p->mSClientPort, static_cast<unsigned>(pcscfClient.Port()));
    EXPECT_EQ(p->mSClientSpi, kPcscfSpiC);
    EXPECT_EQ(p->mSServerSpi, kPcscfSpiS);
    EXPECT_EQ(p->mLClientPort, p->mUserIdentity->mClientPort);
  });
  EXPECT_TRUE(kernel.Sad().empty()) << "no association before the SIM answered";

  const std::string answer = SimAnswerTo(challenge->Text("challenge"), "");
  ASSERT_EQ(answer.substr(0, 2), "DB");
  auto result = AnswerSim(handle, answer);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Int("result"), 0);
  EXPECT_EQ(result->Int("reason"), 0);

  auto protectedRegister = pcscfServer.Receive();
  ASSERT_TRUE(protectedRegister.has_value()) << "no REGISTER on the protected port";
  EXPECT_EQ(kernel.Spd().size(), 4u);
  ASSERT_EQ(kernel.Sad().size(), 4u);
  const auto v = m.Compute(kRand, kSqn, kAmf);
  for (const auto& sa : kernel.Sad()) {
    EXPECT_EQ(sa.encKey, v.ck);
    EXPECT_EQ(sa.authKey.substr(0, 16), v.ik);
  }
  const std::string& wire = protectedRegister->wire;
  EXPECT_EQ(CSeqNumber(wire), CSeqNumber(first.wire) + 1);
  EXPECT_NE(HeaderValue(wire, "Security-Verify").find("hmac-sha-1-96"), std::string::npos) << wire;
  EXPECT_NE(HeaderValue(wire, "Security-Verify").find("hmac-md5-96"), std::string::npos)
      << "Security-Verify repeats the whole Security-Server";
  const auto a = DigestParams(HeaderValue(wire, "Authorization"));
  EXPECT_EQ(a.at("nonce"), nonce);
  EXPECT_EQ(a.at("algorithm"), "AKAv1-MD5");
  EXPECT_EQ(a.at("response"), ExpectedResponse(a, v.res));

  std::vector<std::string> dumps;
  for (const auto& n : NotificationsOf(20010)) dumps.push_back(n.Text("text2"));
  EXPECT_EQ(dumps, (std::vector<std::string>{"EncrAlgo:aes-cbc", "AuthAlgo:hmac-sha-1-96"}));

  pcscfServer.SendTo(Response(wire, 200, "OK", "P-Associated-URI: <sip:alice@ims.example.net>\r\n"),
                     protectedRegister->from);
  ASSERT_TRUE(WaitStatus(200).has_value());
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  ExpectNoSecretIn({a.at("response"), a.at("cnonce"), nonce, answer, ToHex(v.res), ToHex(v.res, true),
                    ToHex(v.ck, true), ToHex(v.ik, true)});
}

// The SIM's other answers: a wrong MAC sends the challenged REGISTER again without the failed
// agreement, a stale sequence number sends AUTS, and answers that cannot be used (or none in
// time) end the attempt with no REGISTER and no association.
TEST_F(AkaTest, MacAndSynchronisationFailuresRetryAndBadAnswersEndTheAttempt) {
  const std::string staleSqn = FromHex("ffffffffff00");
  struct Case {
    const char* name;
    std::string answer;  // "sim" for the SIM's own answer to the challenge
    std::string lastSqn = "";
    bool resent = true;
    bool auts = false;
    int hostResult = 0;
    int reported = 0;
  } cases[] = {
      {"incorrect MAC", "9862"},
      {"synchronisation failure", "sim", staleSqn, true, true},
      {"success without IK", "DB08A54211D5E3BA50BF10B40BA9A3C58B2A05BBF0D987B21BF8CB", "", false,
       false, 1, 1002},
      {"RES of one byte", "DB01A510B40BA9A3C58B2A05BBF0D987B21BF8CB10F769BCD751044604127672711C6D3441",
       "", false, false, 1, 1002},
      {"AUTS cut short", "DC0E0011223344", "", false, false, 1, 1002},
      {"one byte", "DB", "", false, false, 1, 1002},
      {"no answer in time", "", "", false, false, -1, 708},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Datagram first;
    const int handle = Challenged(first, Mechanism(";alg=hmac-sha-1-96;ealg=aes-cbc"));
    ASSERT_GT(handle, 0);
    auto challenge = host.WaitNotify(10002);
    ASSERT_TRUE(challenge.has_value());

    if (c.answer.empty()) {
      PostToSession(handle, RegistrationSession::EVENT_AKA_RESPONSE_TIMEOUT, nullptr);
    } else {
      const std::string answer =
          c.answer == "sim" ? SimAnswerTo(challenge->Text("challenge"), c.lastSqn) : c.answer;
      auto result = AnswerSim(handle, answer);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->Int("result"), c.hostResult);
      EXPECT_EQ(result->Int("reason"), c.hostResult == 0 ? 0 : 1);
    }
    auto next = pcscf.Receive(c.resent ? 5000ms : 300ms);
    ASSERT_EQ(next.has_value(), c.resent);
    EXPECT_FALSE(pcscfServer.Receive(100ms).has_value()) << "nothing on the protected port";
    EXPECT_TRUE(kernel.Sad().empty());
    if (c.resent) {
      EXPECT_EQ(CSeqNumber(next->wire), CSeqNumber(first.wire) + 1);
      EXPECT_TRUE(HeaderValue(next->wire, "Security-Verify").empty()) << next->wire;
      EXPECT_FALSE(HeaderValue(next->wire, "Security-Client").empty());
      const auto a = DigestParams(HeaderValue(next->wire, "Authorization"));
      if (c.auts) {
        ASSERT_EQ(a.count("auts"), 1u) << next->wire;
        EXPECT_EQ(a.at("auts").size(), 20u);
        const std::string auts = FromHex(SimAnswerTo(challenge->Text("challenge"), c.lastSqn).substr(4));
        EXPECT_EQ(Base64Adaptor(a.at("auts"), false, false).GetResultByDecoder(), auts);
        EXPECT_EQ(a.at("response"), ExpectedResponse(a, ""));
        OnScheduler([&] { EXPECT_TRUE(Profile(handle)->mAuts.empty()); });
        ExpectNoSecretIn({a.at("auts"), a.at("response")});
      } else {
        EXPECT_EQ(a.count("auts"), 0u);
      }
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);
      EXPECT_TRUE(Statuses().empty());
    } else {
      auto status = WaitStatus(c.reported);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
    }
  }
}

// The security agreement takes only a mechanism the device offered: ipsec-3gpp in ESP
// transport mode, an integrity algorithm of the device's, and no encryption only where the
// device offered none. Anything else fails the challenge (406 for Korean carriers, else 1002)
// before the host is asked.
TEST_F(AkaTest, SecurityServerMustMatchWhatTheDeviceOffered) {
  struct Case {
    const char* name;
    std::string server;  // "@" is replaced by a complete ipsec-3gpp offer without alg/ealg
    unsigned mno = 7;
    int refused = 1002;  // 0: accepted
    std::string alg = "";
  } cases[] = {
      {"integrity the device did not offer", "@;alg=hmac-md5-96;ealg=aes-cbc"},
      {"null encryption not offered", "@;alg=hmac-sha-1-96;ealg=null"},
      {"no ealg means null", "@;alg=hmac-sha-1-96"},
      {"encryption not offered", "@;alg=hmac-sha-1-96;ealg=des-ede3-cbc"},
      {"AH instead of ESP", "@;alg=hmac-sha-1-96;ealg=aes-cbc;prot=ah"},
      {"tunnel mode", "@;alg=hmac-sha-1-96;ealg=aes-cbc;mod=tun"},
      {"another mechanism", "digest;alg=hmac-sha-1-96;ealg=aes-cbc"},
      {"no SPIs", "ipsec-3gpp;alg=hmac-sha-1-96;ealg=aes-cbc;port-c=1;port-s=2"},
      {"an offer that does not parse", "@;alg=hmac-sha-1-96;ealg=aes-cbc;q"},
      {"Korean carrier", "@;alg=hmac-md5-96;ealg=aes-cbc", 5, 406},
      {"one acceptable among others", "tls;q=0.9, @;alg=hmac-sha-1-96;ealg=aes-cbc", 7, 0,
       "hmac-sha-1-96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    std::string server = c.server;
    const size_t at = server.find('@');
    if (at != std::string::npos) {
      // The mechanism without its algorithms.
      server.replace(at, 1, Mechanism("").substr(0, Mechanism("").size()));
      const std::string prot = ";prot=esp;mod=trans";
      if (server.find(";prot=ah") != std::string::npos || server.find(";mod=tun") != std::string::npos) {
        server.erase(server.find(prot), prot.size());
      }
    }
    Datagram first;
    const int handle = Challenged(first, server, c.mno);
    ASSERT_GT(handle, 0);
    if (c.refused) {
      auto status = WaitStatus(c.refused);
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(NotificationsOf(10002).empty()) << "the host must not be asked";
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);
    } else {
      ASSERT_TRUE(host.WaitNotify(10002).has_value());
      OnScheduler([&] { EXPECT_EQ(Profile(handle)->mNegotiatedAuthAlgo, c.alg); });
    }
  }
}

}  // namespace

// A registration over IPsec that refreshes or ends: the re-REGISTER and the de-REGISTER
// challenged again with a new security agreement, the SIM's answers to that challenge (success,
// wrong MAC, stale sequence number, an answer that cannot be used), and the security
// associations of the earlier agreement: kept while they carry the registration, deleted once
// the new ones do, and never left in the kernel when "sec-agree" was dropped on the way.
#include <algorithm>
#include <set>

#include "tests/msgcreator/RegisterSupport.h"
#include "tests/registration/AkaFixture.h"

namespace {

using namespace regitest;

const std::string kRand2 = FromHex("9f7c8d021accf4db213ccff0c7f71a6a");
const std::string kSqn2 = FromHex("ff9bb4d0b608");
// The challenge after a failed answer: the network resynchronised above any stale value.
const std::string kRand3 = FromHex("0c9ab01f5d33e4a7e6f5ab0d1b2c3d4e");
const std::string kSqn3 = FromHex("ffffffffff20");
const std::string kPau = "P-Associated-URI: <sip:alice@ims.example.net>\r\n";
const std::string kAlgs = ";alg=hmac-sha-1-96;ealg=aes-cbc";

class ReAuthorizingTest : public AkaTest {
 protected:
  // The P-CSCF's second offer: new SPIs and a new protected client port, the same protected
  // server port.
  std::string SecondMechanism() {
    std::string m = Mechanism(kAlgs);
    const std::string spis = "spi-c=" + kPcscfSpiC + ";spi-s=" + kPcscfSpiS;
    m.replace(m.find(spis), spis.size(), "spi-c=" + kPcscfSpiC2 + ";spi-s=" + kPcscfSpiS2);
    const std::string portC = "port-c=" + std::to_string(pcscfClient.Port());
    m.replace(m.find(portC), portC.size(), "port-c=" + std::to_string(pcscfClient2.Port()));
    return m;
  }

  // The user agent is deleted: its associations leave the kernel.
  void End(int handle) {
    OnScheduler([&] {
      SendEventMessage(CreateEventMessageUptr(Manager(), RegistrationManager::EVENT_DEL_REGISESS,
                                              std::make_unique<PrimitiveData<int>>(handle), 0));
    });
    EXPECT_TRUE(zeltest::WaitUntil([&] { return Session(handle) == nullptr; }));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return kernel.Sad().empty() && kernel.Spd().empty(); }))
        << kernel.Sad().size() << " associations left in the kernel";
    handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
  }

  LoopbackSocket pcscfClient2;

  // An AKA registration over IPsec answered 200; the protected REGISTER that got it.
  int RegisteredOverIpsec(Datagram& registered, unsigned mno = 7) {
    Datagram first;
    const int handle = Challenged(first, Mechanism(kAlgs), mno);
    if (handle <= 0) return Failed("no initial REGISTER");
    auto challenge = host.WaitNotify(10002);
    if (!challenge) return Failed("no challenge for the host");
    auto result = AnswerSim(handle, SimAnswerTo(challenge->Text("challenge"), ""));
    if (!result || result->Int("result") != 0) return Failed("SIM answer refused");
    auto sent = pcscfServer.Receive();
    if (!sent) return Failed("no protected REGISTER");
    pcscfServer.SendTo(Response(sent->wire, 200, "OK", kPau), sent->from);
    if (!WaitStatus(200, 5000ms, handle)) return Failed("not registered");
    registered = *sent;
    host.Clear();
    return handle;
  }
  static int Failed(const char* step) {
    ADD_FAILURE() << "registration over IPsec: " << step;
    return -1;
  }

  // The next REGISTER on either P-CSCF port; which one in toProtected.
  std::optional<Datagram> ReceiveEither(bool& toProtected,
                                        std::chrono::milliseconds deadline = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (auto d = pcscfServer.Receive(20ms)) {
        toProtected = true;
        return d;
      }
      if (auto d = pcscf.Receive(20ms)) {
        toProtected = false;
        return d;
      }
    }
    return std::nullopt;
  }

  void Reply(bool toProtected, const Datagram& to, const std::string& text) {
    (toProtected ? pcscfServer : pcscf).SendTo(text, to.from);
  }

  // The refresh timer fires; the re-REGISTER, which goes over the associations in use.
  std::optional<Datagram> Refresh(int handle) {
    auto setup = std::make_unique<RegiSetupData>();
    setup->mUaHandle = handle;
    PostToSession(handle, RegistrationSession::EVENT_TRY_RE_REGISTER, nullptr, std::move(setup));
    return pcscfServer.Receive();
  }

  // The host's network de-registration; the de-REGISTER.
  std::optional<Datagram> DeRegister(int handle) {
    auto setup = Setup(handle, 0);
    setup->mFlag = true;
    auto answer = Ask(setup.release());
    if (!answer || answer->Int("result") != 0) return std::nullopt;
    return pcscfServer.Receive();
  }

  // Challenges request with the second agreement and nonce.
  void ChallengeAgain(const Datagram& request, const std::string& nonce2) {
    pcscfServer.SendTo(Response(request.wire, 401, "Unauthorized",
                                "Security-Server: " + SecondMechanism() + "\r\n" +
                                    Challenge("AKAv1-MD5", nonce2)),
                       request.from);
  }

  std::set<uint32_t> KernelSpis() {
    std::set<uint32_t> spis;
    for (const auto& sa : kernel.Sad()) spis.insert(sa.spi);
    return spis;
  }

  std::vector<int> TableKeys(int handle) {
    std::vector<int> keys;
    OnScheduler([&] {
      for (const auto& entry : Manager()->GetVaildRegiSession(handle)->GetIPSecTable())
        keys.push_back(entry.first);
    });
    return keys;
  }

  std::vector<RegistrationSession::OldSaInfo> OldSas(int handle) {
    std::vector<RegistrationSession::OldSaInfo> out;
    OnScheduler([&] {
      const auto& list = Manager()->GetVaildRegiSession(handle)->GetOldSaList();
      out.assign(list.begin(), list.end());
    });
    return out;
  }

  std::vector<zelhost::HostRecord> StatusesOfUa(int handle) {
    std::vector<zelhost::HostRecord> out;
    for (const auto& n : Statuses())
      if (n.Int("uaHandle") == handle) out.push_back(n);
    return out;
  }

  static uint16_t PortOf(const Datagram& d) { return ntohs(d.from.sin_port); }

  // The device's SPIs in the kernel: those below the P-CSCF's (see kPcscfSpiC).
  std::set<uint32_t> DeviceSpisInKernel() {
    std::set<uint32_t> spis;
    for (uint32_t spi : KernelSpis())
      if (spi < 200000) spis.insert(spi);
    return spis;
  }

  // The device's SPIs the profile records as in use, and the client ports they are bound to.
  std::set<uint32_t> RecordedSpis(int handle, std::set<unsigned>* ports = nullptr) {
    std::set<uint32_t> spis;
    OnScheduler([&] {
      ImsUserProfile* p = Profile(handle);
      if (!p) return;
      for (const auto& sa : p->mDeviceSasInUse) {
        spis.insert(sa.second.first);
        spis.insert(sa.second.second);
        if (ports) ports->insert(sa.first);
      }
    });
    return spis;
  }
};

// A refresh challenged with a new agreement: the SIM's answer makes a second set of
// associations beside the one in use, the protected REGISTER leaves from the new client port,
// and the 200 OK records the earlier set for deletion when the old registration would have
// expired. Until that timer fires both sets stay; then only the new one is left. A refresh
// answered at once (no new agreement) records nothing.
TEST_F(ReAuthorizingTest, OldAssociationsGoOnlyAfterTheNewOnesCarryTheRegistration) {
  Datagram registered;
  const int handle = RegisteredOverIpsec(registered);
  ASSERT_GT(handle, 0);
  // The protected client port of the set in use (the table's key).
  const std::vector<int> keys = TableKeys(handle);
  ASSERT_EQ(keys.size(), 1u);
  const int oldPort = keys.front();
  const std::set<uint32_t> oldSpis = KernelSpis();
  ASSERT_EQ(oldSpis.size(), 4u);

  // Answered at once: the associations in use stay the only ones.
  auto refresh = Refresh(handle);
  ASSERT_TRUE(refresh.has_value()) << "the refresh goes over the associations in use";
  EXPECT_EQ(PortOf(*refresh), oldPort);
  pcscfServer.SendTo(Response(refresh->wire, 200, "OK", kPau), refresh->from);
  ASSERT_TRUE(WaitStatus(200, 5000ms, handle).has_value());
  EXPECT_TRUE(OldSas(handle).empty());
  EXPECT_EQ(KernelSpis(), oldSpis);
  EXPECT_EQ(TableKeys(handle), std::vector<int>{oldPort});

  // Challenged with a new agreement.
  host.Clear();
  refresh = Refresh(handle);
  ASSERT_TRUE(refresh.has_value());
  ChallengeAgain(*refresh, AkaNonce(kRand2, kSqn2));
  auto challenge = host.WaitNotify(10002);
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_REAUTHORIZING);
  EXPECT_EQ(KernelSpis(), oldSpis) << "nothing new before the SIM answered";

  auto result = AnswerSim(handle, SimAnswerTo(challenge->Text("challenge"), kSqn));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Int("result"), 0);
  auto authorised = pcscfServer.Receive();
  ASSERT_TRUE(authorised.has_value());
  const std::vector<int> both = TableKeys(handle);
  ASSERT_EQ(both.size(), 2u) << "the new set has a client port of its own";
  const int newPort = both.front() == oldPort ? both.back() : both.front();
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_RECONNECTING);
  EXPECT_EQ(kernel.Sad().size(), 8u) << "both sets while the new one is not confirmed";
  EXPECT_EQ(kernel.Spd().size(), 8u);
  EXPECT_TRUE(OldSas(handle).empty());

  pcscfServer.SendTo(Response(authorised->wire, 200, "OK", kPau), authorised->from);
  ASSERT_TRUE(WaitStatus(200, 5000ms, handle).has_value());
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  auto old = OldSas(handle);
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old.front().mLocalClientPort, oldPort);
  EXPECT_EQ(old.front().mPcscf, "127.0.0.1");
  EXPECT_EQ(kernel.Sad().size(), 8u) << "the old set lives until the old binding would expire";
  bool pending = false;
  OnScheduler([&] {
    pending = hasDelayedEventMessages(Manager()->GetVaildRegiSession(handle),
                                      RegistrationSession::EVENT_DEL_OLD_SA);
  });
  EXPECT_TRUE(pending);
  // 600 s binding refreshed after 300 s: the old set goes 300 s after the new 200 OK.
  EXPECT_TRUE(platform::logring::Contains("Postpone to delete old SA until regi timeout:300"));
  bool alarm = false;
  for (const auto& n : NotificationsOf(20001)) alarm = alarm || n.Int("second") == 300000;
  EXPECT_TRUE(alarm);

  // The deletion timer fires: only the new set is left, in the kernel and in the table.
  PostToSession(handle, RegistrationSession::EVENT_DEL_OLD_SA, nullptr,
                std::make_unique<PrimitiveData<int>>(handle));
  ASSERT_TRUE(zeltest::WaitUntil([&] { return kernel.Sad().size() == 4u; }));
  for (uint32_t spi : KernelSpis()) EXPECT_EQ(oldSpis.count(spi), 0u) << spi;
  EXPECT_EQ(TableKeys(handle), std::vector<int>{newPort});
  EXPECT_TRUE(OldSas(handle).empty());
  EXPECT_EQ(kernel.Spd().size(), 4u);

  // The next refresh goes over the new set.
  refresh = Refresh(handle);
  ASSERT_TRUE(refresh.has_value());
  EXPECT_EQ(PortOf(*refresh), newPort);
}

// The SIM's answers to the challenge of a re-REGISTER and of a de-REGISTER. Success sends the
// authorised REGISTER over a new set of associations; a wrong MAC sends the challenged REGISTER
// again without the failed agreement; a stale sequence number sends it with AUTS. The host gets
// (0, 0) each time, and the state that awaits the answer is the re- or de-registering one; its
// 200 OK then registers again or ends the registration.
TEST_F(ReAuthorizingTest, ReAndDeRegistrationChallengesRetryAfterMacAndSequenceFailures) {
  enum Answer { SUCCESS, MAC, SYNC };
  struct Case {
    const char* name;
    bool deRegister;
    Answer answer;
  } cases[] = {
      {"re-REGISTER, success", false, SUCCESS}, {"re-REGISTER, wrong MAC", false, MAC},
      {"re-REGISTER, stale SQN", false, SYNC},  {"de-REGISTER, success", true, SUCCESS},
      {"de-REGISTER, wrong MAC", true, MAC},    {"de-REGISTER, stale SQN", true, SYNC},
  };
  const std::string staleSqn = FromHex("ffffffffff00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Datagram registered;
    const int handle = RegisteredOverIpsec(registered);
    ASSERT_GT(handle, 0);
    auto request = c.deRegister ? DeRegister(handle) : Refresh(handle);
    ASSERT_TRUE(request.has_value());
    if (c.deRegister) {
      EXPECT_EQ(HeaderValue(request->wire, "Expires"), "0");
    }

    std::string nonce2 = AkaNonce(kRand2, kSqn2);
    if (c.answer == MAC) {
      // A network that cannot be authenticated: AUTN with a wrong MAC-A.
      std::string bytes = Base64Adaptor(nonce2, false, false).GetResultByDecoder();
      bytes[31] = static_cast<char>(bytes[31] ^ 0x01);
      nonce2 = Base64Adaptor(bytes, true, false).GetResultByEncoder();
    }
    ChallengeAgain(*request, nonce2);
    auto challenge = host.WaitNotify(10002);
    ASSERT_TRUE(challenge.has_value());
    EXPECT_EQ(StateOf(handle), c.deRegister ? RegistrationSession::REGI_DISAUTHORIZING
                                            : RegistrationSession::REGI_REAUTHORIZING);

    const std::string sim =
        SimAnswerTo(challenge->Text("challenge"), c.answer == SYNC ? staleSqn : kSqn);
    ASSERT_EQ(sim.substr(0, 2), c.answer == SUCCESS ? "DB" : c.answer == MAC ? "98" : "DC");
    auto result = AnswerSim(handle, sim);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Int("result"), 0);
    EXPECT_EQ(result->Int("reason"), 0);

    bool toProtected = false;
    auto next = ReceiveEither(toProtected);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(CSeqNumber(next->wire), CSeqNumber(request->wire) + 1);
    EXPECT_EQ(HeaderValue(next->wire, "Expires") == "0", c.deRegister) << next->wire;
    EXPECT_EQ(StateOf(handle), c.deRegister ? RegistrationSession::REGI_DISCONNECTING
                                            : RegistrationSession::REGI_RECONNECTING);
    const auto a = DigestParams(HeaderValue(next->wire, "Authorization"));
    if (c.answer == SUCCESS) {
      EXPECT_TRUE(toProtected);
      EXPECT_NE(HeaderValue(next->wire, "Security-Verify").find("spi-c=" + kPcscfSpiC2), std::string::npos);
      EXPECT_EQ(a.at("nonce"), nonce2);
      EXPECT_EQ(a.at("response"),
                ExpectedResponse(a, zeltest::Milenage(kK, kOpc).Compute(kRand2, kSqn2, kAmf).res));
      EXPECT_EQ(kernel.Sad().size(), 8u);
    } else {
      // The failed agreement is not verified; the one in use may be.
      EXPECT_EQ(HeaderValue(next->wire, "Security-Verify").find("spi-c=" + kPcscfSpiC2), std::string::npos)
          << next->wire;
      EXPECT_FALSE(HeaderValue(next->wire, "Security-Client").empty());
      EXPECT_EQ(kernel.Sad().size(), 4u) << "no association from a failed answer";
      EXPECT_EQ(a.count("auts"), c.answer == SYNC ? 1u : 0u) << next->wire;
      if (c.answer == SYNC) {
        EXPECT_EQ(a.at("auts").size(), 20u);
        EXPECT_EQ(a.at("response"), ExpectedResponse(a, ""));
        OnScheduler([&] { EXPECT_TRUE(Profile(handle)->mAuts.empty()); });
      }
    }
    EXPECT_TRUE(StatusesOfUa(handle).empty());

    if (c.answer != SUCCESS) {
      // The network challenges the retried REGISTER once more, and this answer succeeds.
      host.Clear();
      const std::string nonce3 = AkaNonce(kRand3, kSqn3);
      Reply(toProtected, *next,
            Response(next->wire, 401, "Unauthorized",
                     "Security-Server: " + SecondMechanism() + "\r\n" + Challenge("AKAv1-MD5", nonce3)));
      auto third = host.WaitNotify(10002);
      ASSERT_TRUE(third.has_value());
      auto ok = AnswerSim(handle, SimAnswerTo(third->Text("challenge"), c.answer == SYNC ? staleSqn : kSqn));
      ASSERT_TRUE(ok.has_value());
      EXPECT_EQ(ok->Int("result"), 0);
      auto authorised = ReceiveEither(toProtected);
      ASSERT_TRUE(authorised.has_value());
      EXPECT_TRUE(toProtected);
      EXPECT_EQ(DigestParams(HeaderValue(authorised->wire, "Authorization")).at("nonce"), nonce3);
      EXPECT_EQ(kernel.Sad().size(), 8u);
      next = authorised;
    }
    Reply(toProtected, *next, Response(next->wire, 200, "OK", kPau));
    auto status = WaitStatus(200, 5000ms, handle);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->Int("regiType"), c.deRegister ? 1 : 0);
    EXPECT_EQ(StateOf(handle), c.deRegister ? RegistrationSession::REGI_DISCONNECTING
                                            : RegistrationSession::REGI_CONNECTED);
    End(handle);
  }
}

// A failed answer (wrong MAC, stale sequence number) to the challenge of a refresh or a
// de-REGISTER: the retried REGISTER offers SPIs that no association in the kernel holds, nor
// the failed offer, and the failed offer's client port again (it never got associations), not
// the one after it. The network's next challenge then succeeds: the kernel takes the new set
// beside the one in use. The profile's record of the device's SPIs in use follows the kernel
// through the new set, the deletion of the old one and the end of the user agent.
TEST_F(ReAuthorizingTest, RetryAfterFailedAnswerTakesNoSpiOrClientPortInUse) {
  enum Answer { MAC, SYNC };
  struct Case {
    const char* name;
    bool deRegister;
    Answer answer;
  } cases[] = {
      {"re-REGISTER, wrong MAC", false, MAC},
      {"re-REGISTER, stale SQN", false, SYNC},
      {"de-REGISTER, wrong MAC", true, MAC},
      {"de-REGISTER, stale SQN", true, SYNC},
  };
  const std::string staleSqn = FromHex("ffffffffff00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Datagram registered;
    const int handle = RegisteredOverIpsec(registered);
    ASSERT_GT(handle, 0);
    const std::vector<int> keys = TableKeys(handle);
    ASSERT_EQ(keys.size(), 1u);
    const unsigned inUsePort = static_cast<unsigned>(keys.front());
    const std::set<uint32_t> inUse = DeviceSpisInKernel();
    ASSERT_EQ(inUse.size(), 2u);
    std::set<unsigned> recordedPorts;
    EXPECT_EQ(RecordedSpis(handle, &recordedPorts), inUse);
    EXPECT_EQ(recordedPorts, std::set<unsigned>{inUsePort});

    auto request = c.deRegister ? DeRegister(handle) : Refresh(handle);
    ASSERT_TRUE(request.has_value());
    const std::string offer = HeaderValue(request->wire, "Security-Client");
    const std::string failedPort = registertest::Param(offer, "port-c");
    EXPECT_EQ(failedPort, std::to_string(inUsePort + 1));
    const std::string failedC = registertest::Param(offer, "spi-c");
    const std::string failedS = registertest::Param(offer, "spi-s");

    std::string nonce2 = AkaNonce(kRand2, kSqn2);
    if (c.answer == MAC) {
      std::string bytes = Base64Adaptor(nonce2, false, false).GetResultByDecoder();
      bytes[31] = static_cast<char>(bytes[31] ^ 0x01);
      nonce2 = Base64Adaptor(bytes, true, false).GetResultByEncoder();
    }
    ChallengeAgain(*request, nonce2);
    auto challenge = host.WaitNotify(10002);
    ASSERT_TRUE(challenge.has_value());
    auto result =
        AnswerSim(handle, SimAnswerTo(challenge->Text("challenge"), c.answer == SYNC ? staleSqn : kSqn));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Int("result"), 0);

    bool toProtected = false;
    auto retry = ReceiveEither(toProtected);
    ASSERT_TRUE(retry.has_value());
    const std::string again = HeaderValue(retry->wire, "Security-Client");
    EXPECT_EQ(registertest::Param(again, "port-c"), failedPort)
        << "the failed offer's port is offered again, the port in use is not: " << again;
    for (const std::string& spi : {registertest::Param(again, "spi-c"), registertest::Param(again, "spi-s")}) {
      ASSERT_FALSE(spi.empty()) << again;
      EXPECT_EQ(inUse.count(static_cast<uint32_t>(std::stoul(spi))), 0u) << spi << " is in use";
      EXPECT_NE(spi, failedC);
      EXPECT_NE(spi, failedS);
    }
    EXPECT_EQ(RecordedSpis(handle), inUse) << "a failed answer makes no association";

    host.Clear();
    Reply(toProtected, *retry,
          Response(retry->wire, 401, "Unauthorized",
                   "Security-Server: " + SecondMechanism() + "\r\n" +
                       Challenge("AKAv1-MD5", AkaNonce(kRand3, kSqn3))));
    auto third = host.WaitNotify(10002);
    ASSERT_TRUE(third.has_value());
    auto ok = AnswerSim(handle, SimAnswerTo(third->Text("challenge"), c.answer == SYNC ? staleSqn : kSqn));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->Int("result"), 0);
    auto authorised = ReceiveEither(toProtected);
    ASSERT_TRUE(authorised.has_value());
    EXPECT_TRUE(toProtected);
    ASSERT_EQ(kernel.Sad().size(), 8u) << "the kernel took the new set beside the one in use";
    std::vector<int> both = TableKeys(handle);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<int>{static_cast<int>(inUsePort), std::stoi(failedPort)}));
    recordedPorts.clear();
    EXPECT_EQ(RecordedSpis(handle, &recordedPorts), DeviceSpisInKernel());
    EXPECT_EQ(recordedPorts, (std::set<unsigned>{inUsePort, inUsePort + 1}));

    Reply(toProtected, *authorised, Response(authorised->wire, 200, "OK", kPau));
    ASSERT_TRUE(WaitStatus(200, 5000ms, handle).has_value());
    if (!c.deRegister) {
      // The old set goes when its timer fires; the record keeps only the new one.
      PostToSession(handle, RegistrationSession::EVENT_DEL_OLD_SA, nullptr,
                    std::make_unique<PrimitiveData<int>>(handle));
      ASSERT_TRUE(zeltest::WaitUntil([&] { return kernel.Sad().size() == 4u; }));
      recordedPorts.clear();
      EXPECT_EQ(RecordedSpis(handle, &recordedPorts), DeviceSpisInKernel());
      EXPECT_EQ(recordedPorts, std::set<unsigned>{inUsePort + 1});
    }
    End(handle);
    EXPECT_TRUE(RecordedSpis(handle).empty());
  }
}

// A SIM answer that cannot be used in the re- or de-authorizing state (the challenge's
// algorithm is not one the answer serves): the host hears failure (1, 1), nothing is sent, no
// association is made, and no next state is left named: later events that the state takes
// keep it where it is.
TEST_F(ReAuthorizingTest, UnusableSimAnswerNamesNoNextState) {
  struct Case {
    const char* name;
    bool deRegister;
    int followUp;
  } cases[] = {
      {"re-authorizing, access network changed", false, RegistrationSession::EVENT_STACK_UPDATE_PANI},
      {"re-authorizing, dialog subscription ended", false,
       RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE},
      {"de-authorizing, access network changed", true, RegistrationSession::EVENT_STACK_UPDATE_PANI},
      {"de-authorizing, dialog subscription ended", true,
       RegistrationSession::EVENT_TRY_DIALOG_UNSUBSCRIBE_DONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Datagram registered;
    const int handle = RegisteredOverIpsec(registered);
    ASSERT_GT(handle, 0);
    auto request = c.deRegister ? DeRegister(handle) : Refresh(handle);
    ASSERT_TRUE(request.has_value());
    ChallengeAgain(*request, AkaNonce(kRand2, kSqn2));
    auto challenge = host.WaitNotify(10002);
    ASSERT_TRUE(challenge.has_value());
    const int waiting = c.deRegister ? RegistrationSession::REGI_DISAUTHORIZING
                                     : RegistrationSession::REGI_REAUTHORIZING;
    ASSERT_EQ(StateOf(handle), waiting);

    OnScheduler([&] { Profile(handle)->mDigestAlgo = "AKAv3-SHA"; });
    auto result = AnswerSim(handle, SimAnswerTo(challenge->Text("challenge"), kSqn));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Int("result"), 1);
    EXPECT_EQ(result->Int("reason"), 1);
    bool toProtected = false;
    EXPECT_FALSE(ReceiveEither(toProtected, 300ms).has_value()) << "nothing may be sent";
    EXPECT_EQ(kernel.Sad().size(), 4u);
    EXPECT_EQ(StateOf(handle), waiting);

    PostToSession(handle, c.followUp, nullptr);
    EXPECT_EQ(StateOf(handle), waiting) << "a later event moved the machine on";
    End(handle);
  }
}

// "sec-agree" refused by a 420 clears the IPsec flag; the associations made before it must
// still leave the kernel on each path that ends them: an error to the initial REGISTER, an
// error to a re-REGISTER, and the end of the user agent after a registration that went on
// without IPsec.
TEST_F(ReAuthorizingTest, AssociationsDeletedOnEveryPathAfterSecAgreeWasRefused) {
  enum Path { INITIAL_ERROR, REREGISTER_ERROR, USER_AGENT_DELETED };
  struct Case {
    const char* name;
    Path path;
    int endCode;
  } cases[] = {
      {"initial REGISTER: 420, then 403", INITIAL_ERROR, 403},
      {"re-REGISTER: 420, then 500", REREGISTER_ERROR, 500},
      {"re-REGISTER: 420, then 200, then the user agent is deleted", USER_AGENT_DELETED, 200},
  };
  const std::string refused = "Unsupported: sec-agree\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    int handle = -1;
    Datagram request;
    if (c.path == INITIAL_ERROR) {
      Datagram first;
      handle = Challenged(first, Mechanism(kAlgs));
      ASSERT_GT(handle, 0);
      auto challenge = host.WaitNotify(10002);
      ASSERT_TRUE(challenge.has_value());
      ASSERT_TRUE(AnswerSim(handle, SimAnswerTo(challenge->Text("challenge"), "")).has_value());
      auto sent = pcscfServer.Receive();
      ASSERT_TRUE(sent.has_value());
      request = *sent;
    } else {
      Datagram registered;
      handle = RegisteredOverIpsec(registered);
      ASSERT_GT(handle, 0);
      auto sent = Refresh(handle);
      ASSERT_TRUE(sent.has_value());
      request = *sent;
    }
    ASSERT_EQ(kernel.Sad().size(), 4u);

    pcscfServer.SendTo(Response(request.wire, 420, "Bad Extension", refused), request.from);
    bool toProtected = false;
    auto again = ReceiveEither(toProtected);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(HeaderValue(again->wire, "Security-Client"), "") << again->wire;
    OnScheduler([&] { EXPECT_FALSE(Profile(handle)->mIsIPSecEnabled); });

    const bool ok = c.endCode == 200;
    Reply(toProtected, *again,
          Response(again->wire, c.endCode, ok ? "OK" : c.endCode == 403 ? "Forbidden"
                                                                         : "Server Internal Error",
                   ok ? kPau : ""));
    auto status = WaitStatus(c.endCode, 5000ms, handle);
    ASSERT_TRUE(status.has_value());
    if (c.path == USER_AGENT_DELETED) {
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
      EXPECT_EQ(kernel.Sad().size(), 4u) << "the earlier set stays while registered";
      End(handle);
    } else {
      EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
      EXPECT_TRUE(zeltest::WaitUntil([&] { return kernel.Sad().empty() && kernel.Spd().empty(); }))
          << kernel.Sad().size() << " associations left in the kernel";
      End(handle);
    }
  }
}

}  // namespace

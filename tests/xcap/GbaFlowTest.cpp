// GBA bootstrapping end to end against scripted BSF and NAF peers on loopback: the waits for
// the host's AKA answer and NAF key on the scheduler clock, the requests refused meanwhile,
// AUTS sent once after a synchronisation failure, and no secret in any log line or exchange
// copy.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/clock.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SsRecords.h"
#include "tests/support/Milenage.h"
#include "tests/xcap/ExchangeFixture.h"
#include "tests/xcap/ScriptedHttp.h"
#include "xcap/AuthParams.h"

using xcaptest::Answer;
using xcaptest::Base64;
using xcaptest::Header;
using xcaptest::Md5Hex;
using xcaptest::OnScheduler;
using xcaptest::ScriptedHttp;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

const char* kXui = "sip:alice@example.net";
const char* kImpi = "001010000000001@ims.example";

std::map<std::string, std::string> AuthOf(const std::string& request) {
  std::map<std::string, std::string> params;
  xcapauth::ParseAuthParams(Header(request, "Authorization"), &params);
  return params;
}

int PoolInUse() { return ZelIms::GetInstance()->GetRequestPool()->InUseCount(); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class GbaFlowTest : public xcaptest::ExchangeFixture {
 protected:
  GbaFlowTest()
      : sim(zeltest::FromHex("465b5ce8b199b49faa5f0a2ee238a6bc"),
            zeltest::FromHex("cd63cb71954a9f4e48a5994e37a02baf")),
        rand(zeltest::FromHex("23553cbe9637a89d218ae64dae47bf35")) {}

  std::string Challenge(const std::string& nonce) {
    return Answer("401 Unauthorized",
                  "WWW-Authenticate: Digest realm=\"bsf.example.net\", nonce=\"" + nonce +
                      "\", algorithm=AKAv1-MD5, qop=\"auth\"\r\n",
                  "");
  }
  std::string Bootstrapped() {
    return Answer("200 OK", "Content-Type: application/vnd.3gpp.bsf+xml\r\n",
                  "<BootstrappingInfo><btid>B1@bsf.example.net</btid>"
                  "<lifetime>2099-01-01T00:00:00Z</lifetime></BootstrappingInfo>");
  }
  std::string NafChallenge() {
    return Answer("401 Unauthorized",
                  "WWW-Authenticate: Digest realm=\"3GPP-bootstrapping@naf.example\", nonce=\"nafnonce\", "
                  "qop=\"auth\", algorithm=MD5\r\n",
                  "");
  }
  // The host's answer to the 10002 challenge.
  void AnswerAka(unsigned int transId, const std::string& simAnswer) {
    HarnessHost::Instance().Send(transId, new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE,
                                                       RegiAuth::RECV_SS, 1, "", simAnswer));
    auto ack = HarnessHost::Instance().WaitResponse(transId);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->Text("result"), "0") << ack->ToLine();
  }
  // Moves the scheduler clock and lets what fell due run.
  void ClockAt(long long ms) {
    platform::clock::SetTestOffsetMs(ms);
    Settle();
    Settle();
  }

  zeltest::Milenage sim;
  std::string rand;
};

TEST_F(GbaFlowTest, NoAkaAnswerEndsTheRequestAfterThirtySecondsAndRequestsAreRefusedMeanwhile) {
  const std::string autn = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
  ScriptedHttp naf({NafChallenge()});
  ScriptedHttp bsf({Answer("401 Unauthorized",
                           "WWW-Authenticate: Digest realm=\"bsf.example.net\", nonce=\"" + Base64(rand + autn) +
                               "\", algorithm=AKAv1-MD5, qop=\"auth\"\r\n",
                           "")});
  Configure(61, naf.port(), true);
  ConfigureBsf(bsf.port());
  int pool = PoolInUse();
  HarnessHost::Instance().Send(9001, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10002));
  EXPECT_EQ(CurrentState(), "SSWaitBsf");

  // A second request while the host is awaited is refused at once, with the get's error.
  HarnessHost::Instance().Send(9002, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  auto refused = HarnessHost::Instance().WaitResponse(9002);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->type, "ResponseSSCommWaitInfo");
  EXPECT_EQ(refused->Text("result"), "408");

  // Real time runs on beside the offset: 20 s leaves a loaded machine ten of them.
  ClockAt(20000);
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(9001), 0u);
  EXPECT_EQ(CurrentState(), "SSWaitBsf");
  ClockAt(30000);
  auto answer = HarnessHost::Instance().WaitResponse(9001);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "ResponseSSCommWaitInfo");
  EXPECT_EQ(answer->Text("result"), "408");
  Settle();
  EXPECT_EQ(CurrentState(), "SSInitial");
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(9001), 1u);
  EXPECT_EQ(PoolInUse(), pool);

  // An answer that comes too late finds no bootstrapping: it is acknowledged and goes nowhere.
  AnswerAka(9003, sim.SimAnswer(rand, autn, std::string(6, '\0')));
  Settle();
  EXPECT_EQ(bsf.Requests().size(), 1u);
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(9001), 1u);
}

TEST_F(GbaFlowTest, NoNafKeyEndsTheRequestAfterThirtySeconds) {
  const std::string autn = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
  const std::string nonce = Base64(rand + autn);
  ScriptedHttp naf({NafChallenge()});
  ScriptedHttp bsf({Challenge(nonce), Bootstrapped()});
  Configure(61, naf.port(), true);
  ConfigureBsf(bsf.port());
  int pool = PoolInUse();
  HarnessHost::Instance().Send(9011, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10002));
  AnswerAka(9012, sim.SimAnswer(rand, autn, std::string(6, '\0')));
  auto key = HarnessHost::Instance().WaitNotify(10019);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->Text("mode"), "gba-me");
  EXPECT_EQ(key->Text("btid"), "B1@bsf.example.net");
  EXPECT_EQ(key->Text("naf"), "naf.example");
  EXPECT_EQ(key->Text("lifetime"), "2099-01-01T00:00:00Z");
  EXPECT_EQ(key->Text("challenge"), "10" + zeltest::ToHex(rand, true) + "10" + zeltest::ToHex(autn, true));
  EXPECT_EQ(CurrentState(), "SSWaitNaf");
  ClockAt(20000);
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(9011), 0u);
  ClockAt(30000);
  auto answer = HarnessHost::Instance().WaitResponse(9011);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Text("result"), "408");
  Settle();
  EXPECT_EQ(CurrentState(), "SSInitial");
  EXPECT_EQ(naf.Requests().size(), 1u);
  EXPECT_EQ(PoolInUse(), pool);
}

TEST_F(GbaFlowTest, SynchronisationFailureSendsAutsOnceAndNoSecretIsLogged) {
  const std::string lastSqn = zeltest::FromHex("000000000040");
  const std::string staleAutn = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
  const std::string freshAutn = sim.Autn(rand, zeltest::FromHex("000000000041"), zeltest::FromHex("8000"));
  const std::string staleNonce = Base64(rand + staleAutn);
  const std::string freshNonce = Base64(rand + freshAutn);
  const std::string nafKey = "NAFKEY-q7Zt93xw";
  ScriptedHttp naf({NafChallenge(), Answer("200 OK", "ETag: \"e\"\r\n", "<simservs/>")});
  ScriptedHttp bsf({Challenge(staleNonce), Challenge(freshNonce), Bootstrapped()});
  Configure(61, naf.port(), true);
  Global()->mXdmConfig.mXdmStr2 = "PASSWD-k2Lm55vb";
  ConfigureBsf(bsf.port());
  SetLogLevel(4);
  platform::logring::Clear();

  HarnessHost::Instance().Send(9021, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10002));
  const std::string syncAnswer = sim.SimAnswer(rand, staleAutn, lastSqn);
  ASSERT_EQ(syncAnswer.substr(0, 4), "DC0E");
  AnswerAka(9022, syncAnswer);
  // The second challenge: the host is asked again.
  ASSERT_TRUE(zeltest::WaitUntil([&] {
    int n = 0;
    for (const HostRecord& r : HarnessHost::Instance().Notifications()) n += r.id == 10002;
    return n == 2;
  }));
  const std::string okAnswer = sim.SimAnswer(rand, freshAutn, lastSqn);
  ASSERT_EQ(okAnswer.substr(0, 4), "DB08");
  AnswerAka(9023, okAnswer);
  ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10019));
  HarnessHost::Instance().Send(9024, new SSGbaKeyData(RequestId::REQUEST_SS_UPDATE_GBA_KEY, nafKey));
  auto answer = HarnessHost::Instance().WaitResponse(9021);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Text("result"), "200") << answer->ToLine();

  std::vector<std::string> requests = bsf.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string auts = zeltest::FromHex(syncAnswer.substr(4));
  EXPECT_EQ(AuthOf(requests[1])["auts"], Base64(auts));
  EXPECT_EQ(AuthOf(requests[1])["nonce"], staleNonce);
  EXPECT_EQ(AuthOf(requests[2]).count("auts"), 0u) << "AUTS goes once";
  EXPECT_EQ(AuthOf(requests[2])["nonce"], freshNonce);
  const std::string res = zeltest::FromHex(okAnswer.substr(4, 16));
  std::map<std::string, std::string> last = AuthOf(requests[2]);
  EXPECT_EQ(last["response"], Md5Hex(Md5Hex(std::string(kImpi) + ":bsf.example.net:" + res) + ":" + freshNonce +
                                     ":00000001:" + last["cnonce"] + ":auth:" + Md5Hex("GET:/")));
  std::map<std::string, std::string> gba = AuthOf(naf.Requests()[1]);
  EXPECT_EQ(gba["username"], "B1@bsf.example.net");
  EXPECT_EQ(gba["response"], Md5Hex(Md5Hex("B1@bsf.example.net:3GPP-bootstrapping@naf.example:" + nafKey) +
                                    ":nafnonce:00000001:" + gba["cnonce"] + ":auth:" + Md5Hex("GET:" + gba["uri"])));

  // RES, CK, IK, AUTS, the nonces, the NAF key and the password: in no log line, and in no
  // exchange copy (10018); 10002 and 10019 carry the challenge and CK, IK by protocol.
  const std::string ok = okAnswer.substr(4);
  const std::vector<std::string> secrets = {
      zeltest::ToHex(res, true), ok.substr(18, 32), ok.substr(52, 32), syncAnswer.substr(4), Base64(auts),
      staleNonce, freshNonce, "nafnonce", nafKey, "PASSWD-k2Lm55vb", last["response"], last["cnonce"]};
  // The challenges were logged, their nonces hidden.
  EXPECT_TRUE(platform::logring::Contains("WWW-Authenticate: Digest realm=\"bsf.example.net\", nonce=\"xxxxx\""));
  for (const auto& line : platform::logring::Snapshot()) {
    for (const std::string& secret : secrets) {
      EXPECT_EQ(Lower(line.text).find(Lower(secret)), std::string::npos) << secret << " in: " << line.text;
    }
  }
  size_t copies = 0;
  for (const HostRecord& n : HarnessHost::Instance().Notifications()) {
    if (n.id != 10018) continue;
    ++copies;
    for (const std::string& secret : secrets) {
      EXPECT_EQ(Lower(n.ToLine()).find(Lower(secret)), std::string::npos) << secret << " in: " << n.ToLine();
    }
  }
  EXPECT_GT(copies, 0u);
  for (unsigned int id : {9021u, 9022u, 9023u, 9024u}) EXPECT_EQ(HarnessHost::Instance().ResponseCount(id), 1u) << id;
}

// NAF and BSF each on 127.0.0.1 and 127.0.0.2; one retry index selects both.
TEST_F(GbaFlowTest, BsfStatusAndRetriesPerOperatorCodeAndTransferOutcome) {
  const std::string autn = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
  const std::string nonce = Base64(rand + autn);
  const std::string nafOk = Answer("200 OK", "", "<simservs/>");
  struct Case {
    const char* name;
    int op;
    std::vector<std::string> naf1, bsf1, naf2, bsf2;
    bool aka;
    std::string result;
  } cases[] = {
      {"61: a 503 from the first BSF bootstraps again at the second addresses", 61, {NafChallenge()},
       {Answer("503 Service Unavailable", "", "")}, {NafChallenge(), nafOk}, {Challenge(nonce), Bootstrapped()},
       true, "200"},
      {"0: an empty reply from the first BSF tries the second", 0, {NafChallenge()}, {""},
       {NafChallenge(), nafOk}, {Challenge(nonce), Bootstrapped()}, true, "200"},
      {"0: a 503 from the BSF is the answer", 0, {NafChallenge()}, {Answer("503 Service Unavailable", "", "")}, {},
       {}, false, "503"},
      {"0: a 200 that answers no challenge is an error", 0, {NafChallenge()}, {Bootstrapped()}, {}, {}, false,
       "200"},
      {"61: empty replies from both BSFs end with 408", 61, {NafChallenge()}, {""}, {NafChallenge()}, {""}, false,
       "408"},
  };
  dns.Add("xcap.example.net", fakedns::kA, fakedns::A("127.0.0.2"));
  dns.Add("bsf.example.net", fakedns::kA, fakedns::A("127.0.0.2"));
  unsigned int transId = 9030;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttp naf1(c.naf1);
    ScriptedHttp naf2(c.naf2, "127.0.0.2", naf1.port());
    ScriptedHttp bsf1(c.bsf1);
    ScriptedHttp bsf2(c.bsf2, "127.0.0.2", bsf1.port());
    ASSERT_TRUE(naf2.listening() && bsf2.listening());
    ASSERT_TRUE(OnScheduler([&] { session->InitiateSessionInfo(); }));
    Configure(c.op, naf1.port(), true, {"127.0.0.1", "127.0.0.2"});
    ConfigureBsf(bsf1.port(), {"127.0.0.1", "127.0.0.2"});
    HarnessHost::Instance().Clear();
    int pool = PoolInUse();
    const unsigned int get = ++transId;
    HarnessHost::Instance().Send(get, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
    if (c.aka) {
      ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10002));
      AnswerAka(++transId, sim.SimAnswer(rand, autn, std::string(6, '\0')));
      ASSERT_TRUE(HarnessHost::Instance().WaitNotify(10019));
      HarnessHost::Instance().Send(++transId, new SSGbaKeyData(RequestId::REQUEST_SS_UPDATE_GBA_KEY, "k"));
    }
    auto answer = HarnessHost::Instance().WaitResponse(get);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text("result"), c.result) << answer->ToLine();
    EXPECT_EQ(naf1.Requests().size(), c.naf1.size());
    EXPECT_EQ(bsf1.Requests().size(), c.bsf1.size());
    EXPECT_EQ(naf2.Requests().size(), c.naf2.size());
    EXPECT_EQ(bsf2.Requests().size(), c.bsf2.size());
    Settle();
    EXPECT_EQ(HarnessHost::Instance().ResponseCount(get), 1u);
    EXPECT_EQ(CurrentState(), "SSInitial");
    EXPECT_EQ(PoolInUse(), pool);
  }
}

TEST_F(GbaFlowTest, NafThatRefusesEveryGbaKeyEndsWith401AfterThreeChallenges) {
  const std::string autn = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
  const std::string nonce = Base64(rand + autn);
  ScriptedHttp naf({NafChallenge(), NafChallenge(), NafChallenge(), NafChallenge()});
  ScriptedHttp bsf({Challenge(nonce), Bootstrapped(), Challenge(nonce), Bootstrapped(), Challenge(nonce),
                    Bootstrapped()});
  Configure(61, naf.port(), true);
  ConfigureBsf(bsf.port());
  int pool = PoolInUse();
  const unsigned int get = 9041;
  HarnessHost::Instance().Send(get, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  // The host answers every challenge and every key request, as often as it is asked.
  size_t akaAnswered = 0;
  size_t keysAnswered = 0;
  unsigned int transId = 9042;
  ASSERT_TRUE(zeltest::WaitUntil([&] {
    size_t aka = 0;
    size_t keys = 0;
    for (const HostRecord& r : HarnessHost::Instance().Notifications()) {
      aka += r.id == 10002;
      keys += r.id == 10019;
    }
    for (; akaAnswered < aka; ++akaAnswered) {
      HarnessHost::Instance().Send(++transId, new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE, RegiAuth::RECV_SS,
                                                           1, "", sim.SimAnswer(rand, autn, std::string(6, '\0'))));
    }
    for (; keysAnswered < keys; ++keysAnswered) {
      HarnessHost::Instance().Send(++transId, new SSGbaKeyData(RequestId::REQUEST_SS_UPDATE_GBA_KEY, "refused-key"));
    }
    return HarnessHost::Instance().ResponseCount(get) == 1;
  }));
  auto answer = HarnessHost::Instance().WaitResponse(get);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Text("result"), "401") << answer->ToLine();
  EXPECT_EQ(naf.Requests().size(), static_cast<size_t>(SuppleWaitNaf::kMaxChallenges));
  EXPECT_EQ(bsf.Requests().size(), 2u * (SuppleWaitNaf::kMaxChallenges - 1));
  Settle();
  EXPECT_EQ(CurrentState(), "SSInitial");
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(get), 1u);
  EXPECT_EQ(PoolInUse(), pool);
}

}  // namespace

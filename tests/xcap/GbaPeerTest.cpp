// GBA end to end over HTTPS against the BSF stand-in of tests/peers (python3), whose
// certificate comes from a test CA made with openssl: the AKAv1-MD5 answer from fixed RAND,
// AUTN and RES, the B-TID and lifetime, the NAF request under the B-TID and the NAF key, and
// AUTS sent once after a synchronisation failure.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/RequestId.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SsRecords.h"
#include "tests/support/Milenage.h"
#include "tests/support/TempDir.h"
#include "tests/xcap/ExchangeFixture.h"
#include "tests/xcap/PeerProcess.h"
#include "xcap/HttpClient.h"

using xcaptest::OnScheduler;
using xcaptest::PeerProcess;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kOpenssl = "/usr/bin/openssl";
const char* kImpi = "001010000000001@ims.example";
const char* kBtid = "QjFCMkIz@bsf.test";
const char* kNafKey = "naf-key-5mX2";

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class GbaPeerTest : public xcaptest::ExchangeFixture {
 protected:
  void SetUp() override {
    if (!xcaptest::HaveProgram(kPython)) GTEST_SKIP() << "python3 is not installed";
    if (!xcaptest::HaveProgram(kOpenssl)) GTEST_SKIP() << "openssl is not installed";
    ExchangeFixture::SetUp();
    int status = 0;
    std::string out = xcaptest::Run(
        "sh " + std::string(ZEL_TEST_DATA) + "/../peers/xcap-tls-certs.sh '" + dir.path() + "'", &status);
    ASSERT_EQ(status, 0) << out;
    HttpClient::SetTrustFile(dir.path() + "/ca.pem");
  }
  void TearDown() override {
    if (peer) peer->Stop();
    HttpClient::SetTrustFile("");
    ExchangeFixture::TearDown();
  }
  void StartPeer(const std::string& autn, const std::string& autn2, const std::string& auts) {
    port = xcaptest::FreePort();
    std::vector<std::string> argv = {kPython, std::string(ZEL_TEST_DATA) + "/../peers/gba-bsf.py",
                                     "--port", std::to_string(port), "--cert", dir.path() + "/gba.pem",
                                     "--key", dir.path() + "/gba.key", "--realm", "bsf.test", "--impi", kImpi,
                                     "--rand", zeltest::ToHex(rand), "--autn", zeltest::ToHex(autn),
                                     "--res", zeltest::ToHex(res), "--btid", kBtid,
                                     "--lifetime", "2099-12-31T23:59:59Z", "--naf-realm",
                                     "3GPP-bootstrapping@naf.test", "--naf-key", kNafKey,
                                     "--log", dir.path() + "/requests.log"};
    if (!autn2.empty()) {
      argv.insert(argv.end(), {"--autn2", zeltest::ToHex(autn2), "--auts", zeltest::ToHex(auts)});
    }
    peer = std::make_unique<PeerProcess>(argv, dir.path(), dir.path() + "/gba-bsf.out");
    ASSERT_TRUE(peer->WaitListening(port, std::chrono::milliseconds(10000)))
        << xcaptest::Run("cat " + dir.path() + "/gba-bsf.out", nullptr);
    xcaptest::Xdm xdm;
    xdm.op = 61;
    xdm.port = port;
    xdm.nafHost = "naf.test";
    xdm.bsfHost = "bsf.test";
    xdm.bsfPort = port;
    xcaptest::SetXdm(xdm, 0, true);
    Global()->mXdmConfig.mXdmFlag = true;
    Global()->mXdmConfig.mXdmStr8 = kImpi;
    ASSERT_TRUE(OnScheduler([&] {
      session->mNafAddrList = {"127.0.0.1"};
      session->mBsfAddrList = {"127.0.0.1"};
    }));
  }

  zeltest::TempDir dir;
  unsigned short port = 0;
  std::unique_ptr<PeerProcess> peer;
  const zeltest::Milenage sim{zeltest::FromHex("465b5ce8b199b49faa5f0a2ee238a6bc"),
                              zeltest::FromHex("cd63cb71954a9f4e48a5994e37a02baf")};
  const std::string rand = zeltest::FromHex("23553cbe9637a89d218ae64dae47bf35");
  std::string res;
};

TEST_F(GbaPeerTest, BootstrapsOverTlsThenReadsTheNafUnderTheBtidWithAndWithoutResynchronisation) {
  const std::string lastSqn = zeltest::FromHex("000000000040");
  struct Case {
    const char* name;
    bool resync;
    std::vector<std::string> outcomes;  // of the peer, in order
  } cases[] = {
      {"fresh sequence number", false, {"challenge", "challenge", "bootstrapped", "served"}},
      {"synchronisation failure, AUTS once", true,
       {"challenge", "challenge", "resynchronised", "bootstrapped", "served"}},
  };
  unsigned int transId = 9060;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fresh = sim.Autn(rand, zeltest::FromHex("000000000041"), zeltest::FromHex("8000"));
    const std::string stale = sim.Autn(rand, zeltest::FromHex("000000000021"), zeltest::FromHex("8000"));
    const std::string first = c.resync ? stale : fresh;
    const std::string okAnswer = sim.SimAnswer(rand, fresh, lastSqn);
    ASSERT_EQ(okAnswer.substr(0, 4), "DB08");
    res = zeltest::FromHex(okAnswer.substr(4, 16));
    std::string syncAnswer = sim.SimAnswer(rand, stale, lastSqn);
    std::string auts = zeltest::FromHex(syncAnswer.substr(4));
    if (peer) peer->Stop();
    std::remove((dir.path() + "/requests.log").c_str());
    StartPeer(first, c.resync ? fresh : std::string(), auts);
    HarnessHost::Instance().Clear();

    const unsigned int get = ++transId;
    HarnessHost::Instance().Send(get, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, "sip:alice@example.net"));
    auto challenge = HarnessHost::Instance().WaitNotify(10002, std::chrono::milliseconds(20000));
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->Text("challenge"),
              "ME10" + zeltest::ToHex(rand, true) + "10" + zeltest::ToHex(first, true));
    if (c.resync) {
      HarnessHost::Instance().Send(++transId, new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE,
                                                           RegiAuth::RECV_SS, 1, "", syncAnswer));
      ASSERT_TRUE(zeltest::WaitUntil(
          [&] {
            int n = 0;
            for (const HostRecord& r : HarnessHost::Instance().Notifications()) n += r.id == 10002;
            return n == 2;
          },
          std::chrono::milliseconds(20000)));
    }
    HarnessHost::Instance().Send(++transId, new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE,
                                                         RegiAuth::RECV_SS, 1, "", okAnswer));
    auto key = HarnessHost::Instance().WaitNotify(10019, std::chrono::milliseconds(20000));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->Text("btid"), kBtid);
    EXPECT_EQ(key->Text("lifetime"), "2099-12-31T23:59:59Z");
    EXPECT_EQ(key->Text("naf"), "naf.test");
    EXPECT_EQ(key->Text("ck"), okAnswer.substr(22, 32));
    HarnessHost::Instance().Send(++transId, new SSGbaKeyData(RequestId::REQUEST_SS_UPDATE_GBA_KEY, kNafKey));
    auto answer = HarnessHost::Instance().WaitResponse(get, std::chrono::milliseconds(20000));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "ResponseSSCommWaitInfo");
    EXPECT_EQ(answer->Text("result"), "200") << answer->ToLine();
    EXPECT_EQ(answer->Text("active"), "1");

    std::vector<std::string> log = Lines(dir.path() + "/requests.log");
    ASSERT_EQ(log.size(), c.outcomes.size()) << xcaptest::Run("cat " + dir.path() + "/requests.log", nullptr);
    size_t withAuts = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_NE(log[i].find(" " + c.outcomes[i] + " |"), std::string::npos) << log[i];
      withAuts += log[i].find(" auts=") != std::string::npos;
    }
    EXPECT_EQ(withAuts, c.resync ? 1u : 0u);
    EXPECT_NE(log.back().find("username=" + std::string(kBtid)), std::string::npos) << log.back();
    Settle();
    EXPECT_EQ(HarnessHost::Instance().ResponseCount(get), 1u);
    ASSERT_TRUE(OnScheduler([&] { session->InitiateSessionInfo(); }));
  }
}

}  // namespace

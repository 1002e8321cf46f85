#pragma once
// AKA registrations over the real stack on loopback: the test plays the network's
// authentication centre and the host's SIM with Milenage (test set 1), and the fake PF_KEY
// kernel shows the security associations the device makes.
#include <openssl/hmac.h>


#include "platform/net/pfkey.h"
#include "registration/Base64Adaptor.h"
#include "tests/registration/ConnectingFixture.h"
#include "ua/IPSecInterface.h"

namespace regitest {

using zeltest::FromHex;
using zeltest::ToHex;

inline const std::string kK = FromHex("465b5ce8b199b49faa5f0a2ee238a6bc");
inline const std::string kOpc = FromHex("cd63cb71954a9f4e48a5994e37a02baf");
inline const std::string kRand = FromHex("23553cbe9637a89d218ae64dae47bf35");
inline const std::string kSqn = FromHex("ff9bb4d0b607");
inline const std::string kAmf = FromHex("b9b9");

// The P-CSCF's SPIs of its first and second offer. On loopback the P-CSCF shares the device's
// address, and the kernel keys associations by SPI and destination address: these lie above
// the range the device draws its own SPIs from (100 to 100099), so that no association of one
// side is refused as a duplicate of the other's.
inline const std::string kPcscfSpiC = "201111";
inline const std::string kPcscfSpiS = "202222";
inline const std::string kPcscfSpiC2 = "203333";
inline const std::string kPcscfSpiS2 = "204444";

// The nonce of an AKA challenge: Base64(RAND || AUTN).
inline std::string AkaNonce(const std::string& rand, const std::string& sqn) {
  zeltest::Milenage m(kK, kOpc);
  return Base64Adaptor(rand + m.Autn(rand, sqn, kAmf), true, false).GetResultByEncoder();
}

class ChallengeTest : public ConnectingTest {
 protected:
  // The host's answer to an AKA challenge (request 105).
  std::optional<zelhost::HostRecord> AnswerSim(int handle, const std::string& hex) {
    auto* auth = new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE, RegiAuth::RECV_REGISTRATION,
                              handle, "", hex);
    return Ask(auth);
  }

  // The SIM's answer to the challenge text the host received.
  static std::string SimAnswerTo(const std::string& challenge, const std::string& lastSqn) {
    const std::string bytes = FromHex(challenge);
    zeltest::Milenage m(kK, kOpc);
    return m.SimAnswer(bytes.substr(1, 16), bytes.substr(18, 16), lastSqn);
  }

  // Nothing secret of the exchange reached the log ring or the host's SIP log copies.
  void ExpectNoSecretIn(const std::vector<std::string>& secrets) {
    std::string ring;
    for (const auto& line : platform::logring::Snapshot()) ring += line.text + "\n";
    std::string copies;
    for (const auto& n : NotificationsOf(10003)) copies += n.Text("message");
    EXPECT_FALSE(copies.empty()) << "the host got no SIP log copies to look at";
    for (const auto& n : NotificationsOf(10001)) copies += n.Text("reason");
    for (const std::string& s : secrets) {
      if (s.empty()) continue;
      EXPECT_EQ(ring.find(s), std::string::npos) << "in the log: " << s;
      EXPECT_EQ(copies.find(s), std::string::npos) << "in a host copy: " << s;
    }
  }
};

// IPsec with AKA: a user agent whose REGISTER offered the device's mechanisms, a P-CSCF with
// protected client and server sockets, and the fake kernel for the associations.
class AkaTest : public ChallengeTest {
 protected:
  void SetUp() override {
    ChallengeTest::SetUp();
    platform::net::setPfKeySocket(&kernel);
  }
  void TearDown() override {
    // The user agents go first: their associations leave the fake kernel.
    for (int handle : handles) {
      OnScheduler([&] {
        SendEventMessage(CreateEventMessageUptr(Manager(), RegistrationManager::EVENT_DEL_REGISESS,
                                                std::make_unique<PrimitiveData<int>>(handle), 0));
      });
      Drain();
    }
    EXPECT_TRUE(zeltest::WaitUntil([&] { return kernel.Sad().empty() && kernel.Spd().empty(); }))
        << "associations left behind";
    platform::net::setPfKeySocket(nullptr);
  }

  // The mechanism a P-CSCF offers, with its protected ports.
  std::string Mechanism(const std::string& params, int q = 500) {
    return "ipsec-3gpp;q=0." + std::to_string(q / 100) + ";prot=esp;mod=trans;spi-c=" + kPcscfSpiC +
           ";spi-s=" + kPcscfSpiS + ";port-c=" +
           std::to_string(pcscfClient.Port()) + ";port-s=" + std::to_string(pcscfServer.Port()) + params;
  }

  // A SIM user agent with IPsec whose initial REGISTER was challenged with server; the host's
  // challenge text, or "" when none came.
  int Challenged(Datagram& first, const std::string& server, unsigned mno = 7,
                 const std::string& sqn = kSqn) {
    zeltest::UaFields fields;
    fields.ipsec = true;
    fields.mno = mno;
    fields.digestAlgo = "AKAv1-MD5";
    const int handle = Start(fields, first, [&](ImsUserProfile* p) {
      // Room for the client ports of the later agreements the tests make.
      const int client = DevicePorts::Instance().Take(4);
      const int server = DevicePorts::Instance().Take(1);
      if (client < 0 || server < 0) ADD_FAILURE() << "no protected ports to be had";
      p->mUserIdentity->mClientPort = static_cast<unsigned>(client);
      p->mUserIdentity->mServerPort = static_cast<unsigned>(server);
    });
    if (handle <= 0) return -1;
    handles.push_back(handle);
    nonce = AkaNonce(kRand, sqn);
    pcscf.SendTo(Response(first.wire, 401, "Unauthorized",
                          "Security-Server: " + server + "\r\n" + Challenge("AKAv1-MD5", nonce)),
                 first.from);
    return handle;
  }

  platform::net::pfkey::FakeKernel kernel;
  LoopbackSocket pcscfClient;
  LoopbackSocket pcscfServer;
  std::vector<int> handles;
  std::string nonce;
};

}  // namespace regitest

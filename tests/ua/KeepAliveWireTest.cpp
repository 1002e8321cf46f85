// Keep-alive over the real stack on a loopback TCP connection to a scripted P-CSCF: the
// REGISTER 200's Flow-Timer arms the flow, CR LF CR LF goes out on that very connection, the
// peer's CR LF pong comes back as a pong of the same flow, and the peer closing the connection
// ends the flow and asks registration to register again.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "platform/android/log.h"
#include "platform/clock.h"
#include "resip/stack/Helper.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "tests/support/PeerProcess.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace zeltest;

// Accepts one connection; answers each request with 200 carrying Flow-Timer, each CR LF CR LF
// with CR LF, closes when told and notes when the client closes.
class TcpPcscf {
 public:
  TcpPcscf() {
    mListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(mListen, 1) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
    mThread = std::thread([this] { Loop(); });
  }
  ~TcpPcscf() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mConn >= 0) ::close(mConn);
    if (mListen >= 0) ::close(mListen);
  }
  int port() const { return mPort; }
  void Close() { mCloseNow = true; }

  WaitQueue<std::string> seen;  // "REGISTER", "ping", "closed" (by us), "eof" (by the client)

 private:
  void Loop() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string buffer;
    while (!mStop && std::chrono::steady_clock::now() < end) {
      if (mConn < 0) {
        pollfd p = {mListen, POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) mConn = ::accept(mListen, nullptr, nullptr);
        continue;
      }
      if (mCloseNow) {
        ::close(mConn);
        mConn = -2;
        seen.Push("closed");
        continue;
      }
      if (mConn == -2) {
        std::this_thread::yield();
        pollfd p = {mListen, POLLIN, 0};
        ::poll(&p, 1, 20);
        continue;
      }
      pollfd p = {mConn, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      char chunk[4096];
      ssize_t n = ::recv(mConn, chunk, sizeof chunk, 0);
      if (n == 0) {
        ::close(mConn);
        mConn = -2;
        seen.Push("eof");
        continue;
      }
      if (n < 0) continue;
      buffer.append(chunk, static_cast<size_t>(n));
      for (;;) {
        if (buffer.compare(0, 4, "\r\n\r\n") == 0) {
          buffer.erase(0, 4);
          seen.Push("ping");
          Send("\r\n");
          continue;
        }
        const size_t head = buffer.find("\r\n\r\n");
        if (head == std::string::npos) break;
        std::string text = buffer.substr(0, head + 4);
        buffer.erase(0, head + 4);
        std::unique_ptr<resip::SipMessage> request(
            resip::SipMessage::make(resip::Data(text.data(), text.size()), true));
        if (!request || !request->isRequest()) continue;
        seen.Push(request->methodStr().c_str());
        std::unique_ptr<resip::SipMessage> ok(resip::Helper::makeResponse(*request, 200));
        ok->header(resip::h_FlowTimer).value() = 30;
        std::ostringstream out;
        ok->encode(out);
        Send(out.str());
      }
    }
  }
  void Send(const std::string& bytes) { ::send(mConn, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  int mListen = -1;
  int mConn = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mCloseNow{false};
  std::thread mThread;
};

class KeepAliveWireTest : public BasesFixture {
 protected:
  void SetUp() override {
    BasesFixture::SetUp();
    if (HasFatalFailure()) return;
    // The user agent is made over the stand-in (no sockets of its own), then the real stack
    // comes in for the test's one TCP transport.
    UaFields f;
    f.impu = "sip:wire@ims.example.net";
    host.Send(900, MakeRecord(f).release());
    auto answer = host.WaitResponse(900);
    ASSERT_TRUE(answer.has_value());
    profile = root->GetUserAgentManager()->GetUserProfile(answer->Int("value"));
    ASSERT_NE(profile, nullptr);
    profile->mPcscfAddrList = {"127.0.0.1"};
    profile->mMno = static_cast<ImsUserProfile::MNO>(9);
    profile->mServiceList = {"im"};
    profile->mIpType = "ipv4";
    profile->mNoTcpConnRefresh = true;

    stack = nullptr;
    iface()->InstallStack(std::make_unique<ResipStackBackend>(iface()->TakeSecurity()));
    iface()->Start();
    transport = iface()->AddTransPort(resip::TCP, zeltest::FreeLoopbackPort(), resip::V4, "127.0.0.1", 0);
    ASSERT_NE(transport, nullptr);
  }
  void TearDown() override {
    platform::clock::SetTestOffsetMs(0);
    if (transport) iface()->RemoveTransPort(transport);
    iface()->Stop();
    BasesFixture::TearDown();
  }
  static SipStackInterface* iface() { return SipStackInterface::GetInstance(); }

  void At(int seconds) {
    platform::clock::SetTestOffsetMs(static_cast<int64_t>(seconds) * 1000);
    // A delayed marker leaves the delayed list behind everything due before it.
    SendDelayedEventMessage(CreateEventMessage(&manager, 777), 1);
    ASSERT_TRUE(manager.events.PopMatching([](const Seen& s) { return s.what == 777; }).has_value());
  }

  // Sends the request over the stack's TCP transport to the peer and waits for its 200.
  void Request(TcpPcscf& peer, const std::string& method) {
    const std::string target = "sip:127.0.0.1:" + std::to_string(peer.port()) + ";transport=tcp";
    const std::string n = std::to_string(++mBranch);
    const std::string wire =
        method + " " + target + " SIP/2.0\r\n"
        "Via: SIP/2.0/TCP 127.0.0.1;branch=z9hG4bK-wire" + n + "\r\n"
        "Max-Forwards: 70\r\n"
        "From: <sip:wire@ims.example.net>;tag=w1\r\n"
        "To: <sip:wire@ims.example.net>\r\n"
        "Call-ID: ka-wire-" + n + "@127.0.0.1\r\n"
        "CSeq: 1 " + method + "\r\n"
        "Contact: <sip:wire@127.0.0.1;transport=tcp>\r\n"
        "Content-Length: 0\r\n\r\n";
    std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(resip::Data(wire.data(), wire.size())));
    ASSERT_TRUE(msg);
    manager.SendSipToNW(*msg);
    ASSERT_EQ(peer.seen.Pop(), std::optional<std::string>(method));
    ASSERT_TRUE(manager.events.PopMatching([](const Seen& s) {
      return s.what == TransactionUserHandler::EVENT_SIP_MESSAGE;
    }).has_value());
  }

  bool LogHas(const std::string& text) {
    return WaitUntil([&] { return platform::logring::Contains(text); });
  }

  ImsUserProfile* profile = nullptr;
  resip::Transport* transport = nullptr;
  int mBranch = 0;
};

TEST_F(KeepAliveWireTest, CrlfKeepAlivePongAndLostConnectionOnOneTcpFlow) {
  TcpPcscf pcscf;
  ASSERT_GT(pcscf.port(), 0);
  platform::logring::Clear();
  Request(pcscf, "REGISTER");
  ASSERT_TRUE(LogHas("Send keep-alive message after 30 seconds"));

  // The keep-alive goes out on the connection the REGISTER took, and the pong is of that flow.
  platform::logring::Clear();
  At(30);
  ASSERT_EQ(pcscf.seen.Pop(), std::optional<std::string>("ping"));
  ASSERT_TRUE(LogHas("OnReceivedKeepAlivePong(): Send keep-alive message after 30 seconds"));
  At(45);  // past the pong time-out
  EXPECT_FALSE(platform::logring::Contains("evt(117)"));
  At(60);
  ASSERT_EQ(pcscf.seen.Pop(), std::optional<std::string>("ping"));
  ASSERT_TRUE(LogHas("OnReceivedKeepAlivePong(): Send keep-alive message after 30 seconds"));

  // The P-CSCF drops the connection: the flow ends, and the RCS profile of carrier 9 registers
  // again a second later.
  platform::logring::Clear();
  pcscf.Close();
  ASSERT_EQ(pcscf.seen.Pop(), std::optional<std::string>("closed"));
  ASSERT_TRUE(LogHas("OnConnectionTerminated, Try re-register"));
  EXPECT_FALSE(platform::logring::Contains("evt(119)"));
  At(62);
  ASSERT_TRUE(LogHas("REGI-MGR: TryReRegister for handle: " + std::to_string(profile->mHandle)));
  At(200);
  EXPECT_FALSE(platform::logring::Contains("Send keep-alive msg to"));
}

// Carrier 41 without keep-alive: the idle TCP connection is closed by the stack on the keep-alive
// manager's word, and its terminated notice makes the manager forget it.
TEST_F(KeepAliveWireTest, IdleTcpConnectionClosedByTheStack) {
  profile->mMno = static_cast<ImsUserProfile::MNO>(41);
  profile->mNoTcpConnRefresh = false;
  TcpPcscf pcscf;
  ASSERT_GT(pcscf.port(), 0);
  platform::logring::Clear();
  Request(pcscf, "OPTIONS");
  At(100);
  Request(pcscf, "OPTIONS");  // restarts the idle time
  At(301);
  EXPECT_FALSE(pcscf.seen.Pop(std::chrono::milliseconds(200)).has_value());
  At(302);
  ASSERT_EQ(pcscf.seen.Pop(), std::optional<std::string>("eof"));
  ASSERT_TRUE(LogHas("KA-MGR: evt(90)"));
  EXPECT_FALSE(platform::logring::Contains("Send keep-alive msg to"));
}

}  // namespace

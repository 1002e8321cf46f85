// A whole file transfer between two sessions of the library over loopback MSRP: the sender's
// INVITE handed to a receiving session, the host's accept with its range, the answers and the
// ACK handed back, the file over a real MSRP connection (TCP or TLS), the sender's BYE and its
// answer. The received file must be what was asked for, each side's progress paced by whole
// percents, both sides must report completion, and both sessions must be released.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FtFixture.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/msrp/MsrpTshark.h"
#include "tests/support/PortsHeldElsewhere.h"
#include "tests/support/TempDir.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/SslContext.h"
#include "ua/UserAgentManager.h"

using fttest::FtFixture;
using fttest::OnScheduler;

namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from one position to the next, so a shifted or cut file shows; letters
// only when tshark reads them (its MSRP dissector takes a binary body for a malformed frame).
std::string Pattern(size_t size, bool letters) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = letters ? static_cast<char>('a' + x % 26) : static_cast<char>(x & 0xff);
  }
  return out;
}

int MediaPortOf(const std::string& text) {
  const size_t at = text.find("m=message ");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 10);
}

bool HasCSeqMethod(const std::string& text, const std::string& method) {
  const size_t at = text.find("\r\nCSeq: ");
  if (at == std::string::npos) return false;
  const std::string line = text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
  return line.size() > method.size() && line.compare(line.size() - method.size(), method.size(), method) == 0;
}

class FtTransferTest : public FtFixture {
 protected:
  void SetUp() override {
    FtFixture::SetUp();
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      mSavedChunk = p->mGlobalConfig->mRcsConfig.mRcsInt1;
      mSavedStorage = p->mGlobalConfig->mRcsConfig.mRcsText2;
      p->mGlobalConfig->mRcsConfig.mRcsInt1 = 16 * 1024;
      p->mGlobalConfig->mRcsConfig.mRcsText2 = mDir.path();
    });
  }
  void TearDown() override {
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      p->mGlobalConfig->mRcsConfig.mRcsInt1 = mSavedChunk;
      p->mGlobalConfig->mRcsConfig.mRcsText2 = mSavedStorage;
      if (mTls) {
        delete p->mSslContext;
        p->mSslContext = mSavedContext;
        p->mMsrpTransType = mSavedTrans;
      }
    });
    FtFixture::TearDown();
  }
  ImsUserProfile* Profile() { return Root()->GetUserAgentManager()->GetUserProfile(sHandle); }

  void UseTls() {
    mTls = true;
    OnScheduler([&] {
      ImsUserProfile* p = Profile();
      mSavedContext = p->mSslContext;
      mSavedTrans = p->mMsrpTransType;
      p->mSslContext = new SslContext();
      p->mSslContext->CreateCertificate("Quelmar RCS Client", "127.0.0.1");
      p->mMsrpTransType = "MSRPoTLS";
    });
  }

  // The first text sent at or after index from that satisfies the test, waited for.
  std::string WaitSent(size_t from, const std::function<bool(const std::string&)>& test,
                       std::chrono::milliseconds deadline = 30000ms) {
    std::string found;
    zeltest::WaitUntil(
        [&] {
          const size_t n = sStack->SentCount();
          for (size_t i = from; i < n; ++i) {
            std::string text = sStack->SentText(i);
            if (test(text)) {
              found = std::move(text);
              return true;
            }
          }
          return false;
        },
        deadline);
    return found;
  }
  void Deliver(FTSession* s, const std::string& text) {
    ASSERT_FALSE(text.empty());
    auto* msg = resip::SipMessage::make(resip::Data(text.data(), text.size()), true);
    ASSERT_NE(msg, nullptr) << text;
    OnScheduler([=] {
      SendEventMessage(CreateEventMessageUptr(
          s, 100,
          std::make_unique<UniquePtrData<resip::SipMessage>>(std::unique_ptr<resip::SipMessage>(msg))));
    });
    fttest::Drain();
  }
  std::vector<zelhost::HostRecord> RecordsOf(int id, FTSession* s) {
    std::vector<zelhost::HostRecord> out;
    for (auto& r : NotificationsOf(id))
      if (r.Int("session") == mHandles[s]) out.push_back(r);
    return out;
  }
  // Progress records: each new one a larger whole percent, ending with one completion.
  void ExpectPaced(const std::vector<zelhost::HostRecord>& progress, int total) {
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().Int("state"), FtProgressNotify::COMPLETED);
    EXPECT_EQ(progress.back().Int("total"), total);
    EXPECT_EQ(progress.back().Int("transferred"), total);
    EXPECT_LE(progress.size(), 101u);
    long long lastPercent = -1;
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
      EXPECT_EQ(progress[i].Int("state"), FtProgressNotify::TRANSFERRING);
      EXPECT_EQ(progress[i].Int("total"), total);
      const long long percent = progress[i].Int("transferred") * 100LL / total;
      EXPECT_GT(percent, lastPercent);
      lastPercent = percent;
    }
  }

  zeltest::TempDir mDir;
  int mSavedChunk = 0;
  std::string mSavedStorage;
  bool mTls = false;
  SslContext* mSavedContext = nullptr;
  std::string mSavedTrans;
};

}  // namespace

TEST_F(FtTransferTest, FileMovesBetweenTwoSessionsOverLoopbackMsrp) {
  struct Case {
    const char* name;
    size_t size;
    int start;  // the range the receiver accepts
    int end;
    bool tls;
    bool capture;  // tshark reads the MSRP frames on the wire
    // Another program listens on the MSRP ports the counter hands out next, on this family
    // (0: none); the local address of the user agent.
    int otherFamily = 0;
    const char* local = "127.0.0.1";
  } cases[] = {
      {"1 MB over TCP", 1024 * 1024, 1, 1024 * 1024, false, false},
      {"a range of a file", 500, 101, 200, false, true},
      {"next MSRP ports held elsewhere", 64 * 1024, 1, 64 * 1024, false, false, AF_INET},
      {"next MSRP ports held elsewhere on IPv6", 64 * 1024, 1, 64 * 1024, false, false, AF_INET6},
      {"over IPv6, next MSRP ports held elsewhere", 64 * 1024, 1, 64 * 1024, false, false,
       AF_INET6, "::1"},
      {"1 MB over TLS", 1024 * 1024, 1, 1024 * 1024, true, false},
  };
  std::string savedAddr;
  std::string savedType;
  OnScheduler([&] {
    savedAddr = Profile()->mLocalIpAddr;
    savedType = Profile()->mIpType;
  });
  // The address goes back however a row ends: later tests of the binary use it.
  std::shared_ptr<void> restore(nullptr, [&](void*) {
    OnScheduler([&] {
      Profile()->mLocalIpAddr = savedAddr;
      Profile()->mIpType = savedType;
    });
  });
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++row;
    if (c.tls) UseTls();
    OnScheduler([&] {
      Profile()->mLocalIpAddr = c.local;
      Profile()->mIpType = ImsUserProfile::IsIpV6Addr(c.local) ? "ipv6" : "ipv4";
    });
    std::unique_ptr<zeltest::PortsHeldElsewhere> other;
    if (c.otherFamily != 0) {
      int counter = 0;
      OnScheduler([&] { counter = ImsUserProfile::sMsrpPortCounter; });
      other = std::make_unique<zeltest::PortsHeldElsewhere>(zeltest::NextMsrpPorts(counter, 8),
                                                            c.otherFamily == AF_INET6);
      ASSERT_TRUE(other->Started());
    }
    const std::string content = Pattern(c.size, c.capture);
    const std::string source = mDir.Write("src" + std::to_string(row) + ".bin", content);
    const std::string target = mDir.path() + "/in" + std::to_string(row) + ".bin";
    const int length = c.end - c.start + 1;
    host.Clear();
    const size_t mark = sStack->SentCount();

    // The sender.
    auto* param = new FtSessionParam();
    param->mSessionKey = "xfer-" + std::to_string(row);
    param->mRecipients = {"sip:receiver@ims.example.net"};
    auto payload = std::make_unique<FtPayload>();
    payload->mStr1 = "file.bin";
    payload->mStr2 = source;
    payload->mStr3 = "application/octet-stream";
    payload->mInt1 = static_cast<int>(c.size);
    payload->mSendOnly = true;
    const unsigned int start = ++mTrans;
    host.Send(start, new FtStartSessionData(550, sHandle, param, std::move(payload), ReportData()));
    auto started = host.WaitResponse(start);
    ASSERT_TRUE(started);
    ASSERT_EQ(started->Int("errorType"), 0);
    FTSession* sender = nullptr;
    OnScheduler([&] { sender = Manager()->FindFTSession(started->Int("session")); });
    ASSERT_NE(sender, nullptr);
    mSessions.push_back(sender);
    mHandles[sender] = sender->GetSessionHandle();

    // The receiver takes the INVITE as the manager would hand it over.
    const std::string invite =
        WaitSent(mark, [](const std::string& t) { return t.rfind("INVITE ", 0) == 0; });
    FTSession* receiver = NewSession("");
    ASSERT_NE(receiver, nullptr);
    Deliver(receiver, invite);
    ASSERT_EQ(NotificationsOf(NotifyFtIncomingSession::NOTIFY_ID).size(), 1u);
    ASSERT_EQ(StateOf(receiver), FTSession::UAS_STARTING);
    const unsigned int accept = ++mTrans;
    host.Send(accept, new FtAcceptSessionData(553, receiver->GetSessionHandle(), c.start, c.end,
                                              target));
    auto accepted = host.WaitResponse(accept);
    ASSERT_TRUE(accepted);
    ASSERT_EQ(accepted->Int("errorType"), 0);

    // The answers go back to the sender, its ACK to the receiver.
    const size_t answers = mark;
    Deliver(sender, WaitSent(answers, [](const std::string& t) {
              return t.rfind("SIP/2.0 180", 0) == 0;
            }));
    const std::string ok = WaitSent(answers, [](const std::string& t) {
      return t.rfind("SIP/2.0 200", 0) == 0 && HasCSeqMethod(t, "INVITE");
    });
    // The receiver listens on its own thread: the sender is told once it does, as a peer
    // across a network would be.
    const size_t media = ok.find("m=message ");
    ASSERT_NE(media, std::string::npos) << ok;
    const int port = std::atoi(ok.c_str() + media + 10);
    for (int p : {MediaPortOf(invite), port}) {
      EXPECT_FALSE(other && other->Holds(p)) << p << " is the other program's";
    }
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); })) << port;
    // The sender connects once it has the answer: the capture of the answer's port starts
    // before.
    std::unique_ptr<msrptest::PortCapture> capture;
    if (c.capture && msrptest::HaveTool("tshark")) {
      capture = std::make_unique<msrptest::PortCapture>(mDir, mDir.path() + "/ft.pcapng", port,
                                                        MediaPortOf(invite));
      if (!capture->Started()) capture.reset();  // no loopback capture here
    }
    Deliver(sender, ok);
    ASSERT_EQ(RecordsOf(SessionStartedNotify::FT_NOTIFY_ID, sender).size(), 1u);
    Deliver(receiver, WaitSent(answers, [](const std::string& t) { return t.rfind("ACK ", 0) == 0; }));

    // The sender ends the dialog once the peer has the whole file.
    const std::string bye =
        WaitSent(answers, [](const std::string& t) { return t.rfind("BYE ", 0) == 0; });
    ASSERT_FALSE(bye.empty()) << "the file never completed";
    EXPECT_NE(bye.find("cause=200"), std::string::npos) << bye;
    Deliver(receiver, bye);
    Deliver(sender, WaitSent(answers, [](const std::string& t) {
              return t.rfind("SIP/2.0 200", 0) == 0 && HasCSeqMethod(t, "BYE");
            }));
    EXPECT_TRUE(zeltest::WaitUntil([&] { return !Alive(sender) && !Alive(receiver); }, 10000ms));

    // Every SIP message of the transfer, the multipart INVITE first, decodes cleanly.
    std::vector<std::string> wires;
    for (size_t i = mark; i < sStack->SentCount(); ++i) wires.push_back(sStack->SentText(i));
    siplint::ExpectTsharkClean(wires);
    if (capture) {
      const std::string decode = capture->Finish(static_cast<size_t>(length));
      const auto requests = msrptest::Lines(
          msrptest::Shell(decode + "-Y msrp.request.line -T fields -e msrp.request.line 2>/dev/null"));
      // The empty SEND that opens the session and the file's chunk.
      EXPECT_GE(requests.size(), 2u) << msrptest::Shell(decode + "2>/dev/null");
      const std::string bad = msrptest::Warnings(decode);
      EXPECT_TRUE(bad.empty()) << bad << msrptest::Shell(decode + "-V 2>/dev/null");
    }

    // What arrived is the accepted range, at its place in the file.
    const std::string arrived = ReadAll(target);
    ASSERT_EQ(arrived.size(), static_cast<size_t>(c.end));
    EXPECT_TRUE(arrived.compare(c.start - 1, length, content, c.start - 1, length) == 0);

    for (FTSession* s : {sender, receiver}) {
      SCOPED_TRACE(s == sender ? "sender" : "receiver");
      EXPECT_EQ(RecordsOf(SessionEstablishedNotify::FT_NOTIFY_ID, s).size(), 1u);
      EXPECT_TRUE(RecordsOf(SessionClosedNotify::FT_NOTIFY_ID, s).empty());
      ExpectPaced(RecordsOf(FtProgressNotify::FT_NOTIFY_ID, s), length);
    }
  }
}

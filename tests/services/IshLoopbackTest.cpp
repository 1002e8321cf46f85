// One picture shared between two user agents of the library over a real MSRP connection on
// loopback, plain and over TLS: the SIP messages of each side are handed to the other as the
// network would, the MSRP session runs for real. The sender sees progress and its end, the
// receiver the offer and the end notice, and the stored file is the one sent. A refused and a
// cancelled share end on both sides.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ShareFixture.h"
#include "runtime/RequestId.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/PortsHeldElsewhere.h"
#include "tests/support/TempDir.h"
#include "ua/GlobalConfig.h"
#include "ua/SslContext.h"

using sharetest::OnScheduler;
using sharetest::ShareFixture;
using sharetest::StartLine;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int MediaPort(const std::string& text) {
  const size_t at = text.find("m=message ");
  return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 10);
}

class IshLoopbackTest : public ShareFixture {
 protected:
  void SetUp() override {
    ShareFixture::SetUp();
    if (sViewer < 0) sViewer = CreateUa("sip:viewer@ims.example.net", 311);
    ASSERT_GE(sViewer, 0);
    OnScheduler([&] {
      mOldChunk = Profile()->mGlobalConfig->mRcsConfig.mRcsInt1;
      mOldTransport = Profile()->mMsrpTransType;
      Profile()->mGlobalConfig->mRcsConfig.mRcsInt1 = 4096;
    });
    std::string content(50 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : content) c = static_cast<char>(random() & 0xff);
    mContent = content;
    mSource = mDir.Write("out/picture.jpg", content);
    mTarget = mDir.path() + "/received.jpg";
    host.Clear();
  }
  void TearDown() override {
    OnScheduler([&] {
      for (int handle : {sHandle, sViewer}) {
        ImsUserProfile* p = Profile(handle);
        p->mMsrpTransType = mOldTransport;
        p->mSslContext = nullptr;
      }
      Profile()->mGlobalConfig->mRcsConfig.mRcsInt1 = mOldChunk;
    });
    ShareFixture::TearDown();
  }

  void UseTls() {
    mSenderTls = std::make_unique<SslContext>();
    mViewerTls = std::make_unique<SslContext>();
    ASSERT_EQ(mSenderTls->CreateCertificate("sharer", "127.0.0.1"), 0);
    ASSERT_EQ(mViewerTls->CreateCertificate("viewer", "127.0.0.1"), 0);
    OnScheduler([&] {
      Profile(sHandle)->mMsrpTransType = "MSRPoTLS";
      Profile(sHandle)->mSslContext = mSenderTls.get();
      Profile(sViewer)->mMsrpTransType = "MSRPoTLS";
      Profile(sViewer)->mSslContext = mViewerTls.get();
    });
  }

  // The sender's start and the viewer's session holding the offer.
  void Offer() {
    sender = NewIsh(sHandle);
    ASSERT_NE(sender, nullptr);
    senderId = sender->GetSessionId();
    unsigned int t = 0;
    Request(sender, CshManager::EVENT_START_SESSION,
            new StartIshSession(RequestId::REQUEST_ISH_START_SESSION, sHandle,
                                "sip:viewer@ims.example.net", mSource,
                                static_cast<int>(mContent.size()), "image/jpeg"),
            &t);
    ASSERT_TRUE(Answer(t));
    const std::string invite = LastSent("INVITE ");
    ASSERT_FALSE(invite.empty());
    mInvite = invite;
    viewer = NewIsh(sViewer);
    ASSERT_NE(viewer, nullptr);
    viewerId = viewer->GetSessionId();
    ForgetSent();
    Deliver(viewer, invite);
    ASSERT_EQ(SentStartLines(), std::vector<std::string>{"SIP/2.0 180 Ringing"});
    Deliver(sender, Sent().front());
  }
  // What one side sent that starts so, since the last ForgetSent.
  std::string Relay(Handler* to, const std::string& prefix) {
    const std::string text = LastSent(prefix);
    EXPECT_FALSE(text.empty()) << "nothing sent starting with " << prefix;
    if (!text.empty()) Deliver(to, text);
    return text;
  }
  // By identifier: a released session is gone.
  int EndOf(int id) {
    for (auto& c : Codes(IshSession::NOTIFY_TERMINATED))
      if (c.first == id) return c.second;
    return -1;
  }
  bool WaitEnd(int id) {
    return zeltest::WaitUntil([&] { return EndOf(id) != -1; }, std::chrono::milliseconds(10000));
  }

  void ShareWhole() {
    Offer();
    ASSERT_FALSE(HasFatalFailure());
    ForgetSent();
    unsigned int accept = 0;
    Request(Ish(), CshManager::EVENT_ACCEPT_SESSION,
            new AcceptIshSession(RequestId::REQUEST_ISH_ACCEPT_SESSION, viewerId,
                                 mTarget),
            &accept);
    auto answer = Answer(accept);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("code"), 0);
    // On the network the answer takes longer than the listening socket does.
    const int port = MediaPort(LastSent("SIP/2.0 200"));
    mPorts = {MediaPort(mInvite), port};
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); },
                                   std::chrono::milliseconds(5000)))
        << "the viewer never listened on " << port;
    Relay(sender, "SIP/2.0 200");  // the sender ACKs and connects
    Relay(viewer, "ACK ");
    // The sender ends with its BYE once the viewer took the whole picture.
    ASSERT_TRUE(WaitEnd(senderId)) << "the sender never ended";
    ASSERT_TRUE(WaitEnd(viewerId)) << "the viewer never ended";
    EXPECT_EQ(EndOf(senderId), CSH_SUCCESS);
    EXPECT_EQ(EndOf(viewerId), CSH_SUCCESS);
    auto established = Codes(IshSession::NOTIFY_ESTABLISHED);
    EXPECT_EQ(established.size(), 2u);
    auto progress = NotificationsOf(IshSession::NOTIFY_PROGRESS);
    ASSERT_FALSE(progress.empty());
    bool senderDone = false;
    for (const auto& p : progress) {
      EXPECT_EQ(p.Int("total"), static_cast<int>(mContent.size()));
      if (p.Int("session") == senderId &&
          p.Int("transferred") == static_cast<int>(mContent.size()))
        senderDone = true;
    }
    EXPECT_TRUE(senderDone);
    Relay(viewer, "BYE ");
    Relay(sender, "SIP/2.0 200");
    EXPECT_TRUE(WaitGoneIsh(senderId));
    EXPECT_TRUE(WaitGoneIsh(viewerId));
    EXPECT_EQ(ReadAll(mTarget), mContent) << "the stored picture differs";
  }

  static inline int sViewer = -1;
  zeltest::TempDir mDir;
  std::string mContent;
  std::string mSource;
  std::string mTarget;
  std::string mInvite;
  // The MSRP ports of the offer and the answer.
  std::vector<int> mPorts;
  int mOldChunk = 0;
  std::string mOldTransport;
  IshSession* sender = nullptr;
  IshSession* viewer = nullptr;
  int senderId = -1;
  int viewerId = -1;
  std::unique_ptr<SslContext> mSenderTls;
  std::unique_ptr<SslContext> mViewerTls;
};

}  // namespace

TEST_F(IshLoopbackTest, PictureCrossesOverTcp) { ShareWhole(); }

TEST_F(IshLoopbackTest, PictureCrossesOverTls) {
  UseTls();
  ShareWhole();
  EXPECT_NE(mInvite.find("TCP/TLS/MSRP"), std::string::npos) << mInvite;
  EXPECT_NE(mInvite.find("a=fingerprint:sha-1 "), std::string::npos);
}

// Another program listens on the MSRP ports the counter hands out next: the offer and the
// answer name ports the library could bind, and the picture crosses. Over IPv4 and IPv6, the
// other program on either family.
TEST_F(IshLoopbackTest, PictureCrossesWhileAnotherProgramHoldsTheNextMsrpPorts) {
  struct Case {
    const char* name;
    const char* local;
    bool otherOnIpv6;
  } cases[] = {{"IPv4, other on IPv4", "127.0.0.1", false},
               {"IPv4, other on IPv6", "127.0.0.1", true},
               {"IPv6, other on IPv6", "::1", true}};
  std::string saved[2];
  OnScheduler([&] {
    saved[0] = Profile(sHandle)->mLocalIpAddr;
    saved[1] = Profile(sViewer)->mLocalIpAddr;
  });
  // The addresses go back however a row ends: later tests of the binary use them.
  std::shared_ptr<void> restore(nullptr, [&](void*) {
    OnScheduler([&] {
      for (int i : {0, 1}) {
        ImsUserProfile* p = Profile(i == 0 ? sHandle : sViewer);
        p->mLocalIpAddr = saved[i];
        p->mIpType = ImsUserProfile::IsIpV6Addr(saved[i]) ? "ipv6" : "ipv4";
      }
    });
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    std::remove(mTarget.c_str());
    OnScheduler([&] {
      for (int handle : {sHandle, sViewer}) {
        Profile(handle)->mLocalIpAddr = c.local;
        Profile(handle)->mIpType = ImsUserProfile::IsIpV6Addr(c.local) ? "ipv6" : "ipv4";
      }
    });
    int counter = 0;
    OnScheduler([&] { counter = ImsUserProfile::sMsrpPortCounter; });
    zeltest::PortsHeldElsewhere other(zeltest::NextMsrpPorts(counter, 8), c.otherOnIpv6);
    ASSERT_TRUE(other.Started());
    ShareWhole();
    if (HasFatalFailure()) return;
    ASSERT_EQ(mPorts.size(), 2u);
    for (int port : mPorts) {
      EXPECT_FALSE(other.Holds(port)) << port << " is the other's";
    }
  }
}

TEST_F(IshLoopbackTest, RefusedShareEndsOnBothSides) {
  Offer();
  ASSERT_FALSE(HasFatalFailure());
  ForgetSent();
  unsigned int stop = 0;
  Request(Ish(), CshManager::EVENT_STOP_SESSION,
          new CshSessionRequest(RequestId::REQUEST_ISH_STOP_SESSION, viewerId), &stop);
  ASSERT_TRUE(Answer(stop));
  Relay(sender, "SIP/2.0 603");
  EXPECT_EQ(EndOf(senderId), CSH_REJECTED);
  EXPECT_EQ(EndOf(viewerId), -1) << "the viewer's host refused it";
  // Both wind down through their closing timers.
  Advance(20500);
  EXPECT_TRUE(WaitGoneIsh(senderId));
  EXPECT_TRUE(WaitGoneIsh(viewerId));
}

TEST_F(IshLoopbackTest, CancelledShareEndsOnBothSides) {
  Offer();
  ASSERT_FALSE(HasFatalFailure());
  ForgetSent();
  unsigned int stop = 0;
  Request(Ish(), CshManager::EVENT_STOP_SESSION,
          new CshSessionRequest(RequestId::REQUEST_ISH_STOP_SESSION, senderId), &stop);
  ASSERT_TRUE(Answer(stop));
  EXPECT_EQ(EndOf(senderId), CSH_TERMINATED);
  Relay(viewer, "CANCEL ");
  EXPECT_EQ(EndOf(viewerId), CSH_TERMINATED);
  Relay(sender, "SIP/2.0 487");
  EXPECT_TRUE(WaitGoneIsh(senderId)) << "the CANCEL's INVITE answer ends it";
  Advance(20500);
  EXPECT_TRUE(WaitGoneIsh(viewerId));
}

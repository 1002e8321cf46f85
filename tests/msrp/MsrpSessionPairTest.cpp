// Two sessions back to back on loopback, one connecting and one listening, over TCP and over
// TLS with each side's own certificate fingerprint: messages and files cross intact and in
// order with their progress and completion events; an abort or a close in the middle of a
// transfer ends both sides with their events.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "MsrpSessionSupport.h"
#include "MsrpTestSupport.h"
#include "msrp/MsrpSession.h"
#include "tests/support/TempDir.h"
#include "ua/SslContext.h"

using namespace msrp;
using namespace msrptest;

namespace {

// Each side's TLS context, made once: key generation is slow.
SslContext* Context(int side) {
  static SslContext* contexts[2] = {nullptr, nullptr};
  if (!contexts[side]) {
    contexts[side] = new SslContext();
    contexts[side]->CreateCertificate(side == 0 ? "active" : "passive", "127.0.0.1");
  }
  return contexts[side];
}

// "a" connects, "b" listens.
struct Pair {
  SessionOwner ownerA;
  SessionOwner ownerB;
  std::unique_ptr<MsrpSession> a;
  std::unique_ptr<MsrpSession> b;
  int portA = FreePort();
  int portB = FreePort();
  std::string pathA = "msrp://127.0.0.1:" + std::to_string(portA) + "/actv1;tcp";
  std::string pathB = "msrp://127.0.0.1:" + std::to_string(portB) + "/pssv2;tcp";

  Pair(bool tls, int chunkSize, const std::string& fileB = "", int64_t offsetB = 0) {
    a = std::make_unique<MsrpSession>("MSRP-A", MsrpAddress{"127.0.0.1", portA, pathA},
                                      MsrpAddress{"127.0.0.1", portB, pathB}, true, chunkSize,
                                      &ownerA, "", 0, "");
    b = std::make_unique<MsrpSession>("MSRP-B", MsrpAddress{"127.0.0.1", portB, pathB},
                                      MsrpAddress{"127.0.0.1", portA, pathA}, false, chunkSize,
                                      &ownerB, fileB, offsetB, "");
    MsrpSocketConfig ca;
    ca.mSendTimeout = 10;
    ca.mTcpNoDelay = true;
    MsrpSocketConfig cb = ca;
    if (tls) {
      ca.mTlsContext = Context(0);
      cb.mTlsContext = Context(1);
      a->setFingerprint("sha-1 " + Context(1)->GetFingerPrint());
      b->setFingerprint("SHA-1 " + Context(0)->GetFingerPrint());
    }
    for (auto* s : {a.get(), b.get()}) s->SetFailureReportOption(REPORT_OPTION_YES);
    b->Open(cb);
    EXPECT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(portB); }));
    a->Open(ca);
  }
  ~Pair() {
    if (a) a->Close();
    if (b) b->Close();
    a.reset();
    b.reset();
  }
  // As every owner of an active session does, "a" opens the session for "b" with a bodiless
  // SEND: only that first message binds the connection for "b", which is then connected.
  bool Up() {
    auto ea = ownerA.NextOf(EVENT_MSRP_CONNECTED);
    if (!ea || ea->arg != 1) return false;
    const std::string opening = a->SendBodiless();
    if (opening.empty() || ownerA.Until(EVENT_MSRP_SEND_COMPLETE, opening).empty()) return false;
    auto eb = ownerB.NextOf(EVENT_MSRP_CONNECTED);
    return eb && eb->arg == 1;
  }
};

// A connected pair. The two ports are only free when picked: another process on the machine
// can take one before the sessions bind it, and then the pair is made again on new ports.
template <typename... Args>
std::unique_ptr<Pair> UpPair(const Args&... args) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto pair = std::make_unique<Pair>(args...);
    if (pair->Up()) return pair;
  }
  return nullptr;
}

class MsrpSessionPair : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && !Context(0)->GetSslCtx()) GTEST_SKIP() << "no TLS context";
  }
};

// Progress counts only grow and end at the total.
void ExpectProgress(const std::vector<SessionEvent>& events, const std::string& mid,
                    int64_t total) {
  int64_t last = -1;
  for (const auto& e : events) {
    if (e.what != EVENT_MSRP_TRANSFER_PROGRESS || e.messageId != mid) continue;
    EXPECT_EQ(e.total, total);
    EXPECT_GE(e.progress, last);
    last = e.progress;
  }
  EXPECT_NE(last, -1) << "no progress for " << mid;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Transports, MsrpSessionPair, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Tcp"; });

TEST_P(MsrpSessionPair, MessagesCrossBothWaysIntactAndInOrder) {
  const int chunk = 4000;
  auto pair = UpPair(GetParam(), chunk);
  ASSERT_TRUE(pair) << "the session pair never connected";
  Pair& p = *pair;
  const std::vector<size_t> sizes = {1, chunk - 1, chunk, chunk + 1, 100000, 0};
  std::vector<std::string> sentA;
  std::vector<std::string> sentB;
  // Both sides send at once: answers and chunks share each connection.
  for (size_t i = 0; i < sizes.size(); ++i) {
    sentA.push_back(p.a->SendMessage("text/plain", Pattern(sizes[i], i)));
    sentB.push_back(p.b->SendMessage("text/plain", Pattern(sizes[i], i + 100)));
    ASSERT_FALSE(sentA.back().empty());
    ASSERT_FALSE(sentB.back().empty());
  }
  struct Side {
    SessionOwner& owner;
    const std::vector<std::string>& own;
    const std::vector<std::string>& incoming;
    size_t incomingSalt;
  } sides[] = {{p.ownerA, sentA, sentB, 100}, {p.ownerB, sentB, sentA, 0}};
  for (Side& side : sides) {
    // Each owner sees its own messages confirmed and the other side's arrive (a bodiless
    // one posts nothing on arrival).
    std::vector<SessionEvent> events;
    std::vector<std::string> confirmed;
    std::vector<SessionEvent> arrived;
    while (confirmed.size() < sizes.size() || arrived.size() < sizes.size() - 1) {
      auto e = side.owner.Next(30000ms);
      ASSERT_TRUE(e) << confirmed.size() << " confirmed, " << arrived.size() << " arrived";
      events.push_back(*e);
      if (e->what == EVENT_MSRP_SEND_COMPLETE) {
        EXPECT_EQ(e->status, 200);
        confirmed.push_back(e->messageId);
      }
      if (e->what == EVENT_MSRP_RECEIVE_COMPLETE) arrived.push_back(*e);
    }
    EXPECT_EQ(confirmed, side.own);
    for (size_t i = 0; i < sizes.size(); ++i) ExpectProgress(events, side.own[i], sizes[i]);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
      EXPECT_EQ(arrived[i].messageId, side.incoming[i]);
      EXPECT_EQ(arrived[i].total, static_cast<int64_t>(sizes[i]));
      EXPECT_TRUE(arrived[i].content == Pattern(sizes[i], i + side.incomingSalt))
          << "message " << i << " differs";
      if (sizes[i] > static_cast<size_t>(chunk)) ExpectProgress(events, side.incoming[i], sizes[i]);
    }
  }
  EXPECT_EQ(p.a->GetOutgoingCount(), 0u);
  EXPECT_EQ(p.b->GetOutgoingCount(), 0u);
  EXPECT_EQ(p.a->GetIncomingCount(), 0u);
  EXPECT_EQ(p.b->GetIncomingCount(), 0u);
}

TEST_P(MsrpSessionPair, FilesArriveWhole) {
  zeltest::TempDir dir;
  struct Case {
    size_t size;
    int64_t resumeAt;  // bytes the receiver already has
  } cases[] = {{1, 0}, {10000, 0}, {1048579, 0}, {1048579, 300001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes from " + std::to_string(c.resumeAt));
    const std::string content = Pattern(c.size, c.size);
    const std::string source = dir.Write("out" + std::to_string(c.size), content);
    const std::string target = dir.path() + "/in" + std::to_string(c.size) + "_" +
                               std::to_string(c.resumeAt);
    if (c.resumeAt) std::ofstream(target, std::ios::binary) << content.substr(0, c.resumeAt);
    auto pair = UpPair(GetParam(), 10000, target, c.resumeAt);
    ASSERT_TRUE(pair) << "the session pair never connected";
    Pair& p = *pair;
    const std::string mid = p.a->SendFile("application/octet-stream", source, c.resumeAt);
    ASSERT_FALSE(mid.empty());
    const int64_t total = static_cast<int64_t>(c.size) - c.resumeAt;
    std::vector<SessionEvent> sent = p.ownerA.Until(EVENT_MSRP_SEND_COMPLETE, mid, 60000ms);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().status, 200);
    ExpectProgress(sent, mid, total);
    std::vector<SessionEvent> received = p.ownerB.Until(EVENT_MSRP_RECEIVE_COMPLETE, mid);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().total, total);
    EXPECT_EQ(received.back().content, "");
    EXPECT_EQ(received.back().contentType, "application/octet-stream");
    if (total > 10000) ExpectProgress(received, mid, total);
    EXPECT_TRUE(ReadFile(target) == content) << "file differs";
  }
}

TEST_P(MsrpSessionPair, AbortMidTransferEndsBothSides) {
  zeltest::TempDir dir;
  for (bool fileMode : {false, true}) {
    SCOPED_TRACE(fileMode ? "receiver in file mode" : "receiver in memory");
    auto pair = UpPair(GetParam(), 1000, fileMode ? dir.path() + "/aborted" : "");
    ASSERT_TRUE(pair) << "the session pair never connected";
    Pair& p = *pair;
    auto gate = std::make_shared<StreamGate>(5000);
    const std::string mid =
        p.a->SendMessage("text/plain", new GatedStream(Pattern(20000), gate), 0);
    ASSERT_TRUE(gate->WaitReached());
    p.a->Abort();
    gate->Release();
    // The chunk being read went out, then one "#" chunk; every one confirmed, then the cancel.
    std::vector<SessionEvent> sent = p.ownerA.Until(EVENT_MSRP_CANCELED);
    ASSERT_FALSE(sent.empty());
    std::vector<int> expected(7, EVENT_MSRP_TRANSFER_PROGRESS);
    expected.push_back(EVENT_MSRP_CANCELED);
    EXPECT_EQ(Whats(sent), expected);
    EXPECT_EQ(p.a->GetOutgoingCount(), 0u);
    // The receiver saw seven chunks and no completion.
    std::vector<SessionEvent> received;
    for (int i = 0; i < 7; ++i) {
      auto e = p.ownerB.Next();
      ASSERT_TRUE(e);
      received.push_back(*e);
    }
    for (const auto& e : received) EXPECT_EQ(e.what, EVENT_MSRP_TRANSFER_PROGRESS);
    EXPECT_EQ(received.back().progress, 7000);
    EXPECT_FALSE(p.ownerB.Next(100ms).has_value());
    // A file transfer freezes on the abort and drops the partial message; a chat keeps it.
    EXPECT_EQ(p.b->GetState(), fileMode ? MsrpSession::HOLDING : MsrpSession::ACTIVE);
    EXPECT_EQ(p.b->GetIncomingCount(), fileMode ? 0u : 1u);
  }
}

TEST_P(MsrpSessionPair, CloseMidTransferEndsBothSides) {
  for (bool senderCloses : {true, false}) {
    SCOPED_TRACE(senderCloses ? "sender closes" : "receiver closes");
    auto pair = UpPair(GetParam(), 1000);
    ASSERT_TRUE(pair) << "the session pair never connected";
    Pair& p = *pair;
    auto gate = std::make_shared<StreamGate>(3000);
    ASSERT_FALSE(p.a->SendMessage("text/plain", new GatedStream(Pattern(20000), gate), 0).empty());
    ASSERT_TRUE(gate->WaitReached());
    MsrpSession* closer = senderCloses ? p.a.get() : p.b.get();
    auto closing = std::async(std::launch::async, [closer] { closer->Close(); });
    ASSERT_TRUE(zeltest::WaitUntil([&] { return closer->GetState() == MsrpSession::HOLDING; }));
    // A closing receiver does not wait for the sender; a closing sender waits for its chunk.
    if (!senderCloses) {
      EXPECT_EQ(closing.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    }
    gate->Release();
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    // Both sides see the connection end; the message is left unfinished on both.
    EXPECT_TRUE(p.ownerA.NextOf(EVENT_MSRP_SOCKET_FAILURE));
    EXPECT_TRUE(p.ownerB.NextOf(EVENT_MSRP_SOCKET_FAILURE));
    EXPECT_EQ(p.a->GetOutgoingCount(), 1u);
    EXPECT_LE(p.b->GetIncomingCount(), 1u);
    EXPECT_EQ(p.a->SendMessage("text/plain", "after"), "");
  }
}

// A manager and a session on the bases over the real stack on loopback: a UDP transport of
// the stack interface, and a scripted peer on a loopback UDP socket that answers 200 with the
// request's body. The response comes back as event 100 on the scheduler thread, and the host's
// SIP log (10003) shows both directions with the secrets masked.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "resip/stack/Helper.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/HeaderTypes.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Transport.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/LogLevel.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"
#include "tests/support/RealStack.h"
#include "ua/BaseManager.h"
#include "ua/BaseSession.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"

namespace {

using zelhost::HarnessHost;
using zelhost::HostRecord;

// What one HandleEvent call observed, held as plain values so that the test thread can read it
// after the event itself is gone. code stays 0 and callId empty when the event carries no SIP
// message.
struct Seen {
  int what = 0;
  std::thread::id thread;
  int code = 0;
  std::string callId;
};

// Adds the same recording to a manager and to a session, with the constructors inherited from
// Base. Base's own HandleEvent is not called, so events are only noted here, not processed.
template <typename Base>
class Recorder : public Base {
 public:
  using Base::Base;
  bool HandleEvent(EventMessage& message) override {
    Seen seen;
    seen.what = message.GetWhat();
    seen.thread = std::this_thread::get_id();
    // The cast gives null for an event with no payload or one of another type, and such an event
    // is still recorded, by its number. The message is only looked at: ownership stays with the
    // payload.
    if (auto* sip = dynamic_cast<UniquePtrData<resip::SipMessage>*>(message.GetOwnedPayload())) {
      if (resip::SipMessage* msg = sip->GetValue().get()) {
        // Only a response has a status line, so a request leaves code at 0.
        if (msg->isResponse()) seen.code = msg->header(resip::h_StatusLine).responseCode();
        seen.callId = msg->header(resip::h_CallID).value().c_str();
      }
    }
    // Pushed once every field is filled, because the waiting test thread may take the entry at
    // once.
    events.Push(seen);
    return true;
  }
  zeltest::WaitQueue<Seen> events;
};

class LoopManager : public Recorder<BaseManager> {
 public:
  using Recorder<BaseManager>::Recorder;
  const char* GetName() override { return "LOOP-MGR"; }
};

class LoopSession : public Recorder<BaseSession> {
 public:
  using Recorder<BaseSession>::Recorder;
  const char* GetName() override { return "LOOP-SESSION"; }
};

// Answers each request it reads with 200 carrying the request's body, to the datagram's source.
class ScriptedPeer {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. If the
  // socket or the bind fails, port() stays 0 and no thread starts; the test checks for that before
  // it uses the peer.
  ScriptedPeer() {
    mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (mFd < 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    mThread = std::thread([this] { Loop(); });
  }
  // The order matters: the loop must have ended before the descriptor is closed, or it could poll
  // a number already reused for something else. An idle loop notices the flag within one 50 ms
  // poll.
  ~ScriptedPeer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mFd >= 0) ::close(mFd);
  }
  int port() const { return mPort; }
  // The raw text of requests as they came off the wire, handed from the peer's thread to the
  // test's.
  zeltest::WaitQueue<std::string> requests;

 private:
  void Loop() {
    while (!mStop) {
      pollfd p = {mFd, POLLIN, 0};
      // A timeout (0) and an error (-1) both lead back to the check of mStop, so a silent socket
      // cannot hold up the destructor.
      if (::poll(&p, 1, 50) != 1) continue;
      char buffer[65536];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(mFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      std::string text(buffer, static_cast<size_t>(n));
      // Text that cannot be parsed gives null; the true marks the message as received from
      // outside.
      std::unique_ptr<resip::SipMessage> request(
          resip::SipMessage::make(resip::Data(text.data(), text.size()), true));
      if (!request || !request->isRequest()) continue;
      // Queued before any answer is sent. ACKs and retransmissions are queued too, so the queue
      // may hold more entries than the test sent messages.
      requests.Push(text);
      // SIP has no response to an ACK.
      if (request->method() == resip::ACK) continue;
      std::unique_ptr<resip::SipMessage> ok(resip::Helper::makeResponse(*request, 200));
      // A 200 to an INVITE must carry a To tag; a fixed one replaces whatever makeResponse put
      // there.
      ok->header(resip::h_To).param(resip::p_tag) = "peer77";
      // Of the cases below only the INVITE has a Content-Type, so only its 200 brings the SDP, and
      // with it the crypto key, back to the user agent.
      if (request->exists(resip::h_ContentType)) {
        ok->header(resip::h_ContentType) = request->header(resip::h_ContentType);
        // Refers to data inside request, which must therefore live until ok has been encoded.
        const resip::HeaderFieldValue& body = request->getRawBody();
        ok->setBody(body.getBuffer(), static_cast<uint32_t>(body.getLength()));
      }
      std::ostringstream out;
      ok->encode(out);
      std::string wire = out.str();
      ::sendto(mFd, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int mFd = -1;
  int mPort = 0;
  // Atomic because the destructor's thread writes it while the loop's thread reads it.
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// Completes a message: head must end in CRLF and must not have a Content-Length of its own. With
// no body the result ends in "Content-Length: 0" and the blank line.
std::string Wire(const std::string& head, const std::string& body = "") {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Case {
  const char* name;
  // Chooses both the sender and the queue in which the answer is expected.
  bool bySession;
  std::string wire;
  std::vector<std::string> secrets;     // in what was sent
  std::vector<std::string> answerSecrets;  // in the 200
  // Must equal the Call-ID written in wire: the answer is compared with it and the host's log
  // records are found by it.
  std::string callId;
};

// The peer's port goes into the Request-URI, which is what leads the stack to the peer. Each case
// has its own Call-ID and branch, so transactions and log records of different cases cannot be
// confused.
std::vector<Case> Cases(int peerPort) {
  const std::string target = "sip:bob@127.0.0.1:" + std::to_string(peerPort);
  // Builds the headers the cases share, without the final blank line. The method is used twice
  // because CSeq must name the same method as the request line, as in "OPTIONS ... SIP/2.0" and
  // "CSeq: 1 OPTIONS".
  auto head = [&](const std::string& method, const std::string& callId, const std::string& branch) {
    return method + " " + target + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK" + branch + "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:alice@ims.example.com>;tag=1928301774\r\n"
           "To: <" + target + ">\r\n"
           "Call-ID: " + callId + "\r\n"
           "CSeq: 1 " + method + "\r\n"
           "Contact: <sip:alice@127.0.0.1>\r\n";
  };
  const std::string sdp =
      "v=0\r\no=alice 2890844526 2890844526 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 49170 RTP/SAVP 0\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:4\r\n";
  // The credential headers are not echoed by the peer, so those cases expect nothing hidden in the
  // answer; the INVITE lists its key for both directions.
  return {
      {"manager OPTIONS with Authorization", false,
       Wire(head("OPTIONS", "loop-auth-1@127.0.0.1", "loopauth1") +
            "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"sip:ims.example.com\", "
            "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5\r\n"),
       {"6629fae49393a05397450978507c4ef1"}, {}, "loop-auth-1@127.0.0.1"},
      {"session OPTIONS with Proxy-Authorization", true,
       Wire(head("OPTIONS", "loop-proxy-3@127.0.0.1", "loopproxy3") +
            "Proxy-Authorization: Digest username=\"alice\", realm=\"ims.example.com\", "
            "nonce=\"wf84f1ceczx41ae6cbe5aea9c8e88d359\", uri=\"sip:bob@ims.example.com\", "
            "response=\"42ce3cef44b22f50c6a6071bc8\"\r\n"),
       {"42ce3cef44b22f50c6a6071bc8"}, {}, "loop-proxy-3@127.0.0.1"},
      {"manager REGISTER with AKA auts", false,
       Wire(head("REGISTER", "loop-auts-4@127.0.0.1", "loopauts4") +
            "Authorization: Digest username=\"alice@ims.example.com\", realm=\"ims.example.com\", "
            "nonce=\"CjkyMzRfOiwg5CFfJSkLQ1lEq4QKygAAAA==\", uri=\"sip:ims.example.com\", "
            "response=\"\", auts=\"5UT3Fq9VGmhFuTqQr8I=\", algorithm=AKAv1-MD5\r\n"),
       {"5UT3Fq9VGmhFuTqQr8I="}, {}, "loop-auts-4@127.0.0.1"},
      {"session INVITE with a=crypto", true,
       Wire(head("INVITE", "loop-crypto-2@127.0.0.1", "loopcrypto2") +
                "Content-Type: application/sdp\r\n",
            sdp),
       {"PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR"}, {"PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR"},
       "loop-crypto-2@127.0.0.1"},
  };
}

class RealStackTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run side by side from sharing local socket names.
  static void SetUpTestSuite() {
    platform::localsocket::SetNamePrefix("zeltest.uareal." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    zeltest::StartRealStack(host);
    // A fatal assertion inside StartRealStack returns only from that helper, so SetUp has to stop
    // by itself.
    if (HasFatalFailure()) return;
    GetEventScheduler()->AddHandler(&manager);
    GetEventScheduler()->AddHandler(&session);
  }

  void TearDown() override {
    // The scheduler holds pointers to members of this fixture, so they are taken out before the
    // fixture is destroyed.
    GetEventScheduler()->RemoveHandler(&session);
    GetEventScheduler()->RemoveHandler(&manager);
    // Null when a test added no transport or did not store it. Removal comes before Stop, while
    // the stack still runs.
    if (transport) stackInterface()->RemoveTransPort(transport);
    stackInterface()->Stop();
  }

  static SipStackInterface* stackInterface() { return SipStackInterface::GetInstance(); }

  std::vector<HostRecord> SipLogs(const std::string& callId) {
    std::vector<HostRecord> logs;
    for (auto& record : host.Notifications())
      if (record.id == BaseManager::kSipLogNotifyId &&
          record.Text("message").find(callId) != std::string::npos)
        logs.push_back(record);
    return logs;
  }

  HarnessHost& host = HarnessHost::Instance();
  // Declared before session, which is given its address, and so destroyed after it.
  LoopManager manager{ZelIms::GetInstance()};
  LoopSession session{5, &manager, ZelIms::GetInstance()};
  // A test stores its transport here so that TearDown removes it, also when an assertion ends the
  // test early.
  resip::Transport* transport = nullptr;
};

TEST_F(RealStackTest, RequestsGoThroughTheStackAndTheirAnswersComeBackAsEvent100) {
  ScriptedPeer peer;
  ASSERT_GT(peer.port(), 0);
  transport = stackInterface()->AddTransPort(resip::UDP, zeltest::FreeLoopbackPort(), resip::V4, "127.0.0.1", 0);
  ASSERT_NE(transport, nullptr);
  const auto scheduler = HarnessHost::SchedulerThreadId();

  for (const auto& c : Cases(peer.port())) {
    SCOPED_TRACE(c.name);
    // Parsed with false, as a message made locally rather than one received.
    std::unique_ptr<resip::SipMessage> msg(
        resip::SipMessage::make(resip::Data(c.wire.data(), c.wire.size()), false));
    ASSERT_TRUE(msg);
    if (c.bySession)
      session.SendSipToNW(*msg);
    else
      manager.SendSipToNW(*msg);

    // The peer got the message whole.
    auto onWire = peer.requests.Pop();
    ASSERT_TRUE(onWire.has_value());
    // Masking may touch only the log's copy: the secrets must still be whole on the wire.
    for (const auto& secret : c.secrets) EXPECT_NE(onWire->find(secret), std::string::npos);

    auto& events = c.bySession ? session.events : manager.events;
    std::optional<Seen> seen;
    // Skips events with other numbers. An empty result from Pop also ends the loop, so an answer
    // that never comes fails at the next assertion instead of looping on.
    while ((seen = events.Pop()) && seen->what != TransactionUserHandler::EVENT_SIP_MESSAGE) {
    }
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->code, 200);
    EXPECT_EQ(seen->callId, c.callId);
    EXPECT_EQ(seen->thread, scheduler);
    // Without this, the check above would also pass if the scheduler ran on the test's own thread.
    EXPECT_NE(seen->thread, std::this_thread::get_id());

    std::vector<HostRecord> logs;
    // The host's records may arrive later than the event, so the test polls until there is room
    // for one in each direction.
    ASSERT_TRUE(zeltest::WaitUntil([&] {
      logs = SipLogs(c.callId);
      return logs.size() >= 2;
    }));
    bool sent = false, received = false;
    for (const auto& log : logs) {
      std::string text = log.Text("message");
      int direction = log.Int("direction");
      sent = sent || direction == SipMessageData::SIP_SENT;
      received = received || direction == SipMessageData::SIP_RECEIVED;
      // For the INVITE the key is sought in both records; for an OPTIONS the received record has
      // an empty list and the loop below does nothing.
      const auto& hidden = direction == SipMessageData::SIP_SENT ? c.secrets : c.answerSecrets;
      for (const auto& secret : hidden) {
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        // The absence of the secret alone would also hold if its line were dropped from the log;
        // the mask shows that it was replaced.
        EXPECT_NE(text.find("xxxxx"), std::string::npos) << text;
      }
    }
    // Two records of the same direction would satisfy the wait above, but not these two checks.
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received);
  }
}

TEST_F(RealStackTest, AddressesTheStackRefusesMakeNoTransport) {
  struct Bad {
    const char* name;
    resip::IpVersion version;
    const char* address;
  } cases[] = {
      {"IPv6 literal for a V4 transport", resip::V4, "::1"},
      {"host name instead of a literal", resip::V4, "localhost"},
      {"IPv4 literal for a V6 transport", resip::V6, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Port 0 rules out a busy port as the cause, so the refusal comes from the address.
    EXPECT_EQ(stackInterface()->AddTransPort(resip::UDP, 0, c.version, c.address, 0), nullptr);
  }
  // The stack still makes a good one afterwards.
  transport = stackInterface()->AddTransPort(resip::TCP, 0, resip::V4, "127.0.0.1", 0);
  ASSERT_NE(transport, nullptr);
  // Port 0 was asked for, so a positive number shows that the transport reports the port it really
  // got.
  EXPECT_GT(transport->port(), 0);
}

TEST_F(RealStackTest, StopJoinsTheStackThreadOnceAndLeavesItStopped) {
  // stopped() is a member of the concrete backend, hence the cast; null would mean that another
  // kind of stack is in use.
  auto* backend = dynamic_cast<ResipStackBackend*>(stackInterface()->GetStack());
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(stackInterface()->Stop(), 0);
  EXPECT_TRUE(backend->stopped());
  EXPECT_EQ(stackInterface()->Stop(), 0);  // again: nothing left to join
  stackInterface()->checkAsyncProcessHandler();  // a wake-up after the end is harmless
  // Start returns 0 here as well, so its result does not tell whether the stack runs; stopped()
  // does.
  EXPECT_EQ(stackInterface()->Start(), 0);  // no second thread
  EXPECT_TRUE(backend->stopped());
  // Calls after the end are dropped, not crashes.
  EXPECT_EQ(stackInterface()->AddTransPort(resip::UDP, 0, resip::V4, "127.0.0.1", 0), nullptr);
  std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(resip::Data(
      Wire("OPTIONS sip:bob@127.0.0.1:9 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKend\r\n"
           "From: <sip:a@b>;tag=1\r\nTo: <sip:bob@127.0.0.1>\r\nCall-ID: end@x\r\nCSeq: 1 OPTIONS\r\n")),
      false));
  ASSERT_TRUE(msg);
  // Nothing is checked afterwards: the test passes if the call returns. TearDown then calls Stop
  // once more.
  manager.SendSipToNW(*msg);
}

// A datagram peer that only sends and collects what comes back.
class UdpSender {
 public:
  // Has no thread, unlike ScriptedPeer: the test itself asks for what arrived. addr starts zeroed,
  // so a failed socket or bind leaves port() at 0.
  UdpSender() {
    mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (mFd >= 0) ::bind(mFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(mFd, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
  }
  ~UdpSender() {
    if (mFd >= 0) ::close(mFd);
  }
  int port() const { return mPort; }
  void SendTo(int port, const std::string& text) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // A datagram already waiting, without blocking.
  std::optional<std::string> Pending() {
    char buffer[65536];
    // With nothing waiting recv returns -1 at once, which becomes nullopt, so this can be called
    // repeatedly inside WaitUntil. A datagram is consumed by the call that returns it.
    ssize_t n = ::recv(mFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  int mFd = -1;
  int mPort = 0;
};

// A request with a From the stack lets through reaches the out-of-transaction manager as
// event 95 only, after its host log and keep-alive copy, and is never answered by the user
// agent. Where the stack itself refuses such a request (400), nothing reaches the handlers.
TEST_F(RealStackTest, RequestWithMalformedFromIsSetAsideUnanswered) {
  transport = stackInterface()->AddTransPort(resip::UDP, zeltest::FreeLoopbackPort(), resip::V4, "127.0.0.1", 0);
  ASSERT_NE(transport, nullptr);
  // The stack thread takes up a transport added while it waits once it is woken.
  stackInterface()->checkAsyncProcessHandler();
  UdpSender peer;
  ASSERT_GT(peer.port(), 0);
  // from is a whole header line with its CRLF, so that it can be malformed at will. The Via names
  // the sender's own port, where an answer would arrive, and callId also makes the branch unique.
  auto request = [&](const std::string& callId, const std::string& from) {
    return Wire("OPTIONS sip:ue@127.0.0.1:" + std::to_string(transport->port()) + " SIP/2.0\r\n"
                "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) +
                ";branch=z9hG4bK" + callId + "\r\n"
                "Max-Forwards: 70\r\n" + from +
                "To: <sip:ue@127.0.0.1>\r\n"
                "Call-ID: " + callId + "@127.0.0.1\r\n"
                "CSeq: 1 OPTIONS\r\n");
  };
  // Both logs are emptied before the first datagram goes out, so the counts below cover only the
  // two requests.
  platform::logring::Clear();
  host.Clear();
  peer.SendTo(transport->port(), request("malformed-from-1", "From: @@@;tag=77\r\n"));
  // Kept outside the lambda because Pending removes the datagram: a later poll would not find it
  // again.
  std::optional<std::string> refusal;
  ASSERT_TRUE(zeltest::WaitUntil([&] {
    if (!refusal) refusal = peer.Pending();
    return refusal.has_value() || platform::logring::Contains("OUT-MGR: evt(95)");
  }));
  // A well-formed request behind it: once it is through, the stack is done with the first.
  peer.SendTo(transport->port(), request("well-formed-2", "From: <sip:peer@127.0.0.1>;tag=78\r\n"));
  ASSERT_TRUE(platform::logring::WaitForLine("OUT-MGR: evt(100)", zeltest::kDefaultDeadline));

  if (refusal) {
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(refusal->rfind("SIP/2.0 400", 0), 0u) << *refusal;
    EXPECT_FALSE(platform::logring::Contains("OUT-MGR: evt(95)"));
    EXPECT_TRUE(SipLogs("malformed-from-1").empty());
    return;
  }
  EXPECT_FALSE(peer.Pending().has_value()) << "the malformed request is not answered";
  // One record for the request received; an answer sent by the user agent would add a second.
  EXPECT_EQ(SipLogs("malformed-from-1").size(), 1u);
  int keepAliveCopies = 0, outDeliveries = 0;
  for (const auto& line : platform::logring::Snapshot()) {
    if (line.text == "KA-MGR: evt(94)") ++keepAliveCopies;
    // Counts by prefix, so a delivery with any other event number also raises the total and fails
    // the check.
    if (line.text.rfind("OUT-MGR: evt(", 0) == 0) ++outDeliveries;
  }
  // One copy for each request, the malformed one included.
  EXPECT_EQ(keepAliveCopies, 2);
  EXPECT_EQ(outDeliveries, 2) << "95 for the first, 100 for the second, nothing else";
}

}  // namespace

// Connections on loopback against a scripted raw peer: connect and accept, refused
// connects, the passive side's peer check, read timeouts, closes from either side, and
// messages over the stream.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "MsrpTestSupport.h"
#include "msrp/MsrpConnection.h"
#include "msrp/MsrpServerConnection.h"
#include "msrp/MsrpSocket.h"
#include "platform/android/log.h"
#include "tests/support/FdLimit.h"

using namespace msrp;
using namespace msrptest;

namespace {

const std::string kResponse =
    "MSRP a1 200 OK\r\nTo-Path: msrp://127.0.0.1:1/l;tcp\r\nFrom-Path: msrp://127.0.0.1:2/r;tcp"
    "\r\n-------a1$\r\n";

std::string SendText(const std::string& tid, const std::string& body) {
  return "MSRP " + tid + " SEND\r\nTo-Path: msrp://127.0.0.1:1/l;tcp\r\nFrom-Path: "
         "msrp://127.0.0.1:2/r;tcp\r\nMessage-ID: m1\r\nByte-Range: 1-" +
         std::to_string(body.size()) + "/" + std::to_string(body.size()) +
         "\r\nContent-Type: text/plain\r\n\r\n" + body + "\r\n-------" + tid + "$\r\n";
}

MsrpSocketConfig Config(int receiveTimeout = 0, int sendTimeout = 5) {
  MsrpSocketConfig c;
  c.mReceiveTimeout = receiveTimeout;
  c.mSendTimeout = sendTimeout;
  return c;
}

size_t CountLog(const std::string& needle) {
  auto lines = platform::logring::Snapshot();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.text.find(needle) != std::string::npos;
  }));
}

// An active connection connected to a raw peer.
struct Connected {
  Recorder recorder;
  RawServer server;
  std::unique_ptr<MsrpConnection> connection;
  std::unique_ptr<RawStream> peer;

  explicit Connected(MsrpSocketConfig config = Config()) {
    connection = std::make_unique<MsrpConnection>(
        "", MsrpAddress{"127.0.0.1", 0, "msrp://127.0.0.1:1/l;tcp"},
        MsrpAddress{"127.0.0.1", server.port(), "msrp://127.0.0.1:2/r;tcp"}, &recorder);
    connection->Open(config);
    peer = server.Accept();
  }
  bool Up() { return peer && recorder.NextEvent() == "connected"; }
};

}  // namespace

TEST(MsrpConnection, CarriesChunksBothWays) {
  Connected c;
  ASSERT_TRUE(c.Up());
  ASSERT_TRUE(zeltest::WaitUntil([&] { return c.connection->GetState() == MsrpConnection::CONNECTED; }));

  std::string chunk = SendText("s1", std::string(100000, 'q'));
  EXPECT_EQ(c.connection->SendChunk(reinterpret_cast<unsigned char*>(&chunk[0]),
                                    static_cast<int>(chunk.size())),
            static_cast<int>(chunk.size()));
  ASSERT_TRUE(c.peer->ReadBytes(chunk.size()));
  EXPECT_EQ(c.peer->read(), chunk);

  // A message split over two writes arrives once, after its second half.
  const std::string text = SendText("t1", "hello there");
  ASSERT_TRUE(c.peer->Write(text.substr(0, 40)));
  EXPECT_FALSE(c.recorder.messages.Pop(std::chrono::milliseconds(200)));
  ASSERT_TRUE(c.peer->Write(text.substr(40)));
  auto first = c.recorder.messages.Pop();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->GetTransactionId(), "t1");
  EXPECT_EQ((*first)->GetContent()->str(), "hello there");

  // Two messages in one write arrive in order.
  ASSERT_TRUE(c.peer->Write(kResponse + SendText("t2", "second")));
  auto response = c.recorder.messages.Pop();
  auto second = c.recorder.messages.Pop();
  ASSERT_TRUE(response && second);
  EXPECT_EQ((*response)->GetStatusCode(), 200);
  EXPECT_EQ((*second)->GetContent()->str(), "second");
  EXPECT_EQ(c.connection->Close(), 0);
}

TEST(MsrpConnection, RefusedConnectIsRetriedWithinTheSendTimeout) {
  struct Row {
    int sendTimeout;
    size_t minAttempts, maxAttempts;
  } rows[] = {{5, 6, 6}, {0, 1, 2}};
  for (const Row& r : rows) {
    platform::logring::Clear();
    Recorder recorder;
    const int port = FreePort();  // nothing listens there
    MsrpConnection connection("", MsrpAddress{"127.0.0.1", 0, "l"},
                              MsrpAddress{"127.0.0.1", port, "r"}, &recorder);
    connection.Open(Config(0, r.sendTimeout));
    EXPECT_EQ(recorder.NextEvent(), "connect-failed");
    EXPECT_EQ(connection.GetState(), MsrpConnection::CLOSED);
    const size_t attempts = CountLog("FAIL: errno = 111");
    EXPECT_GE(attempts, r.minAttempts) << r.sendTimeout;
    EXPECT_LE(attempts, r.maxAttempts) << r.sendTimeout;
    connection.Close();
  }
}

TEST(MsrpConnection, ListenerThatComesUpAfterARefusalIsReached) {
  platform::logring::Clear();
  Recorder recorder;
  const int port = FreePort();  // nobody listens yet
  MsrpConnection connection("", MsrpAddress{"127.0.0.1", 0, "l"},
                            MsrpAddress{"127.0.0.1", port, "r"}, &recorder);
  connection.Open(Config(0, 5));
  ASSERT_TRUE(platform::logring::WaitForLine("Connect Fail Count = 1", 5000ms));
  // The peer's listener starts while the connect waits for its next try.
  RawServer server(port);
  EXPECT_EQ(recorder.NextEvent(), "connected");
  auto stream = server.Accept();
  EXPECT_NE(stream, nullptr);
  EXPECT_EQ(connection.GetState(), MsrpConnection::CONNECTED);
  connection.Close();
}

// A connection from another address is closed at once and the passive side goes on
// listening: the session's own peer, coming after it, is still taken.
TEST(MsrpConnection, PassiveSideAcceptsOnlyTheRemoteAddress) {
  struct Row {
    const char* expected;
    const char* from;
    bool accepted;
    const char* thenFrom;  // a second peer, after a refused one; null for none
  } rows[] = {{"127.0.0.1", "127.0.0.1", true, nullptr},
              {"127.0.0.2", "127.0.0.1", false, "127.0.0.2"},
              {"127.0.0.1", "127.0.0.3", false, "127.0.0.1"},
              {"::1", "127.0.0.1", false, nullptr},
              {"not-an-address", "127.0.0.1", false, nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.expected) + " from " + r.from);
    platform::logring::Clear();
    Recorder recorder;
    const int port = FreePort();
    MsrpServerConnection connection("", MsrpAddress{"127.0.0.1", port, "l"},
                                    MsrpAddress{r.expected, 0, "r"}, &recorder);
    connection.Open(Config());
    auto client = RawConnect(port, r.from);
    ASSERT_TRUE(client);
    if (!r.accepted) {
      EXPECT_TRUE(client->WaitEof());
      EXPECT_TRUE(platform::logring::Contains("Client IP address does not match!"));
      EXPECT_EQ(recorder.NextEvent(std::chrono::milliseconds(200)), "");
      EXPECT_EQ(connection.GetState(), MsrpConnection::CONNECTING);
      if (r.thenFrom) client = RawConnect(port, r.thenFrom);
      ASSERT_TRUE(client);
    }
    if (r.accepted || r.thenFrom) {
      EXPECT_EQ(recorder.NextEvent(), "connected");
      ASSERT_TRUE(client->Write(SendText("p1", "x")));
      auto m = recorder.messages.Pop();
      ASSERT_TRUE(m);
      EXPECT_EQ((*m)->GetContent()->str(), "x");
      connection.Close();
    } else {
      connection.Close();
      EXPECT_EQ(recorder.NextEvent(), "connect-failed");
    }
  }
}

// Strangers that keep connecting do not keep the passive side waiting: its receive timeout
// bounds the wait for the peer as a whole.
TEST(MsrpConnection, StrangersDoNotProlongTheWaitForThePeer) {
  platform::logring::Clear();
  Recorder recorder;
  const int port = FreePort();
  std::atomic<bool> done{false};
  // Connecting from before the listener is up, so that a stranger is there within the wait
  // however late the test sees the port listening: what is measured is the library's
  // refusal and the end of its wait, not how soon this process runs.
  std::thread stranger([&] {
    const sockaddr_in from = Loopback("127.0.0.3", 0);
    const sockaddr_in to = Loopback("127.0.0.1", port);
    while (!done.load()) {
      RawStream client(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (bind(client.fd(), reinterpret_cast<const sockaddr*>(&from), sizeof(from)) != 0) break;
      if (connect(client.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
        // Not listening yet, or no longer: tried again until the wait has ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Closed by the library's refusal, or reset when its listener closes.
      client.WaitEof();
    }
  });
  MsrpServerConnection connection("", MsrpAddress{"127.0.0.1", port, "l"},
                                  MsrpAddress{"127.0.0.1", 0, "r"}, &recorder);
  connection.Open(Config(1));
  const std::string event = recorder.NextEvent(std::chrono::milliseconds(5000));
  done.store(true);
  stranger.join();
  EXPECT_EQ(event, "connect-failed");
  // A stranger was taken and refused during the wait, and the wait still ended at its
  // timeout (the timed-out line comes only from the wait that follows a refusal).
  EXPECT_TRUE(platform::logring::Contains("Client IP address does not match!"));
  EXPECT_TRUE(platform::logring::Contains("accept() FAIL: timed out"));
  connection.Close();
}

// Out of descriptors (one left, which the listening socket takes), accept fails: the
// passive side gives up at once, its listener closed and nothing left open, rather than
// trying again and again.
TEST(MsrpConnection, PassiveSideOutOfDescriptorsFailsWithoutRetrying) {
  Recorder recorder;
  const int port = FreePort();
  {
    // The same path once with descriptors to spare: the sanitizer build checks an object's
    // type the first time with a pipe of its own, which the squeeze would refuse.
    MsrpServerConnection warm("", MsrpAddress{"127.0.0.1", port, "l"},
                              MsrpAddress{"127.0.0.1", 0, "r"}, &recorder);
    warm.Open(Config(5));
    ASSERT_TRUE(zeltest::WaitUntil([&] { return zeltest::TcpPortListening(port); }));
    warm.Close();
    ASSERT_EQ(recorder.NextEvent(), "connect-failed");
  }
  platform::logring::Clear();
  const int before = zeltest::OpenDescriptors();
  auto connection = std::make_unique<MsrpServerConnection>(
      "", MsrpAddress{"127.0.0.1", port, "l"}, MsrpAddress{"127.0.0.1", 0, "r"}, &recorder);
  {
    zeltest::DescriptorSqueeze squeeze(1);
    ASSERT_TRUE(squeeze.ok());
    connection->Open(Config(5));
    EXPECT_EQ(recorder.NextEvent(), "connect-failed");
  }
  EXPECT_EQ(CountLog("accept() FAIL: errno = 24"), 1u);
  EXPECT_FALSE(zeltest::TcpPortListening(port));
  connection->Close();
  connection.reset();
  EXPECT_EQ(zeltest::OpenDescriptors(), before);
}

TEST(MsrpConnection, ReadTimeoutIsReportedAndReadingGoesOn) {
  Connected c(Config(1));
  ASSERT_TRUE(c.Up());
  auto timeout = c.recorder.events.Pop(std::chrono::milliseconds(5000));
  ASSERT_TRUE(timeout);
  EXPECT_EQ(*timeout, "timeout");
  ASSERT_TRUE(c.peer->Write(SendText("t1", "late")));
  auto m = c.recorder.messages.Pop();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->GetContent()->str(), "late");
  EXPECT_EQ(c.connection->GetState(), MsrpConnection::CONNECTED);
  c.connection->Close();
}

TEST(MsrpConnection, EndsWithSocketFailure) {
  struct Row {
    const char* name;
    void (*end)(Connected&);
  } rows[] = {
      {"peer closes", [](Connected& c) { c.peer->CloseNow(); }},
      {"peer resets", [](Connected& c) { c.peer->Reset(); }},
      {"local close", [](Connected& c) { c.connection->Close(); }},
      {"too many header lines",
       [](Connected& c) {
         std::string text = "MSRP h1 SEND\r\n";
         for (int i = 0; i < 65; ++i) text += "X-H: v\r\n";
         c.peer->Write(text);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Connected c;
    ASSERT_TRUE(c.Up());
    r.end(c);
    EXPECT_EQ(c.recorder.NextEvent(), "failure");
    ASSERT_TRUE(zeltest::WaitUntil(
        [&] { return c.connection->GetState() == MsrpConnection::DISCONNECTED; }));
    c.connection->Close();
    EXPECT_FALSE(c.recorder.events.PopMatching([](const std::string& e) { return e != "timeout"; },
                                               std::chrono::milliseconds(50)));
  }
}

TEST(MsrpConnection, LocalCloseWhileConnectedEndsTheStream) {
  Connected c;
  ASSERT_TRUE(c.Up());
  c.connection->Close();
  EXPECT_TRUE(c.peer->WaitEof());
  EXPECT_EQ(c.recorder.NextEvent(), "failure");
  EXPECT_EQ(c.connection->GetState(), MsrpConnection::DISCONNECTED);
  EXPECT_EQ(c.connection->SendChunk(reinterpret_cast<unsigned char*>(const_cast<char*>("x")), 1),
            -1);
}

// A passive side nobody connects to (no receive timeout: accept would wait for ever).
TEST(MsrpConnection, LocalCloseWhileConnectingReturnsPromptly) {
  Recorder recorder;
  const int port = FreePort();
  auto connection = std::make_unique<MsrpServerConnection>(
      "", MsrpAddress{"127.0.0.1", port, "l"}, MsrpAddress{"127.0.0.1", 0, "r"}, &recorder);
  connection->Open(Config(0, 0));
  ASSERT_TRUE(zeltest::WaitUntil(
      [&] { return connection->GetState() == MsrpConnection::CONNECTING; }));
  zeltest::Latch closed(1);
  std::thread closer([&] {
    connection->Close();
    closed.CountDown();
  });
  const bool done = closed.Wait(std::chrono::milliseconds(5000));
  if (!done) {
    closer.detach();
    FAIL() << "Close did not return while the connection was accepting";
  }
  closer.join();
  EXPECT_EQ(recorder.NextEvent(), "connect-failed");
  EXPECT_EQ(connection->GetState(), MsrpConnection::CLOSED);
}

// The close of a passive side can come between its bind and its listen: the accept that
// follows must still fail at once.
TEST(MsrpConnection, InterruptBeforeListenFailsTheAccept) {
  MsrpSocket socket("127.0.0.1", "");
  socket.Configure(Config());
  ASSERT_EQ(socket.Bind("127.0.0.1", 0), 0);
  socket.Interrupt();
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  ASSERT_EQ(getsockname(socket.GetFd(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  ASSERT_EQ(socket.Listen(), 0);
  zeltest::Latch done(1);
  int result = 0;
  std::thread acceptor([&] {
    __kernel_sockaddr_storage peer{};
    result = socket.Accept(&peer);
    done.CountDown();
  });
  if (!done.Wait(std::chrono::milliseconds(5000))) {
    // Let the stuck accept go with a connection, so the test ends.
    auto unblock = RawConnect(ntohs(local.sin_port));
    acceptor.join();
    FAIL() << "accept waited although the socket was interrupted";
  }
  acceptor.join();
  EXPECT_EQ(result, -1);
  EXPECT_LT(socket.GetFd(), 0);
}

TEST(MsrpConnection, SendBeforeConnectAndSecondOpenAreRefused) {
  platform::logring::Clear();
  Recorder recorder;
  RawServer server;
  MsrpConnection connection("", MsrpAddress{"127.0.0.1", 0, "l"},
                            MsrpAddress{"127.0.0.1", server.port(), "r"}, &recorder);
  unsigned char byte = 'x';
  EXPECT_EQ(connection.SendChunk(&byte, 1), -1);
  EXPECT_TRUE(platform::logring::Contains("Not connected!"));
  EXPECT_EQ(connection.Open(Config()), 0);
  EXPECT_EQ(connection.Open(Config()), -1);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  EXPECT_EQ(recorder.NextEvent(), "connected");
  connection.Close();
  // Open after Close starts nothing.
  MsrpConnection closed("", MsrpAddress{"127.0.0.1", 0, "l"},
                        MsrpAddress{"127.0.0.1", server.port(), "r"}, &recorder);
  closed.Close();
  EXPECT_EQ(closed.Open(Config()), -1);
  EXPECT_FALSE(server.Accept(std::chrono::milliseconds(100)));
}

// A peer that resets while chunks go out: writes fail, the process gets no SIGPIPE, and
// the process-wide disposition of SIGPIPE is left to the host. The socket is driven
// directly: the connection would stop writing once its receive loop saw the reset.
TEST(MsrpConnection, WritesToAResetPeerFailWithoutSignal) {
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  RawServer server;
  MsrpSocket socket("127.0.0.1", "");
  socket.Configure(Config());
  ASSERT_EQ(socket.Bind("127.0.0.1", 0), 0);
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0);
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  peer->Reset();
  std::string chunk = SendText("w1", std::string(4096, 'w'));
  int failures = 0;
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    if (socket.Send(&chunk[0], static_cast<int>(chunk.size()), 0) < 0) ++failures;
    return failures >= 3;  // the reset first, then writes to a dead stream
  }));
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(MsrpConnection, WhatTheListenerThrowsEndsTheStreamNotTheProcess) {
  // A listener failing on a message: the receive thread ends the stream as on a protocol
  // error and says so, instead of taking the process down.
  struct Throwing : Recorder {
    void OnReceive(std::unique_ptr<IncomingData>) override { throw std::length_error("too long"); }
  } recorder;
  RawServer server;
  MsrpConnection connection("", MsrpAddress{"127.0.0.1", 0, "msrp://127.0.0.1:1/l;tcp"},
                            MsrpAddress{"127.0.0.1", server.port(), "msrp://127.0.0.1:2/r;tcp"},
                            &recorder);
  connection.Open(Config());
  auto peer = server.Accept();
  ASSERT_TRUE(peer);
  ASSERT_EQ(recorder.NextEvent(), "connected");
  ASSERT_TRUE(peer->Write(SendText("t1", "hello")));
  EXPECT_EQ(recorder.NextEvent(), "failure");
  EXPECT_EQ(connection.GetState(), MsrpConnection::DISCONNECTED);
  EXPECT_EQ(connection.Close(), 0);
  EXPECT_TRUE(peer->WaitEof());
}

// TCP transports on loopback, driven by a stack thread of the test's own (poll-group or
// select mode). Connection tables are only read through posted calls on that thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../support/FdLimit.h"
#include "../../support/Wait.h"
#include "platform/net/diag.h"
#include "platform/net/sockopt.h"
#include "resip/stack/Connection.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/CaptureLogger.h"
#include "rutil/FdReserve.h"
#include "tests/resip/stack/StackTestUtil.h"
#include "tests/resip/stack/TransportTestUtil.h"

using namespace resip;
using namespace std::chrono_literals;

namespace
{

// Content-Length follows body.size(). Without a body the request is 211 bytes plus twice the
// length of the Call-ID, which also ends the branch: 215 bytes for "p0".
std::string sipRequest(const std::string& callId, const std::string& body = "")
{
   return "OPTIONS sip:bob@127.0.0.1 SIP/2.0\r\n"
          "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bK" + callId + "\r\n"
          "To: <sip:bob@127.0.0.1>\r\n"
          "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
          "Call-ID: " + callId + "\r\n"
          "CSeq: 1 OPTIONS\r\n"
          "Max-Forwards: 70\r\n"
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sets neither client port nor flow key, so a record sent to it may use an existing connection to
// that port or open one.
Tuple loopback(int port)
{
   return Tuple(Data("127.0.0.1"), port, V4, TCP);
}

using siptest::heapInUse;
using siptest::kSanitized;

// Accepted sockets of the transport under test get the smallest send buffer while set,
// so that what the peer does not read stays in the library's own queue.
std::atomic<bool> gSmallSendBuffers{false};

void tuneSocket(int fd, int, const char*, int)
{
   // Read atomically, because a test sets the flag on its own thread while this callback runs
   // wherever the transport tunes its sockets.
   if (gSmallSendBuffers.load())
   {
      const int size = 4096;
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
   }
}

// Has to exist before the peer connects: a socket accepted earlier keeps the send buffer it got.
class SmallSendBuffers
{
public:
   SmallSendBuffers() { gSmallSendBuffers = true; }
   ~SmallSendBuffers() { gSmallSendBuffers = false; }
};

// A peer socket with the smallest receive window, connected to port.
int stingyConnect(int port)
{
   return transporttest::tcpConnect(port, 4096);
}

// Writes piece(0), piece(1), ... from a thread of its own and never reads; an empty piece
// ends it, and so does the connection's end or the deadline.
class WritingPeer
{
public:
   // The thread starts at once and calls piece there, so whatever piece refers to must outlive
   // this object. The descriptor is borrowed and not closed here.
   WritingPeer(int fd, std::function<std::string(size_t)> piece,
               std::chrono::milliseconds deadline = 120s)
      : mThread([this, fd, piece, deadline] { run(fd, piece, deadline); })
   {
   }
   ~WritingPeer()
   {
      // The loop looks at mStop at least about every 50 ms, so the join is short even while the
      // peer's window is full.
      mStop = true;
      mThread.join();
   }
   WritingPeer(const WritingPeer&) = delete;
   WritingPeer& operator=(const WritingPeer&) = delete;

   bool ended() const { return mEnded.load(); }
   // The library ended the connection under it.
   bool cut() const { return mCut.load(); }
   // Bytes the kernel took, which may still lie in its buffers unread by the library.
   size_t sent() const { return mSent.load(); }

private:
   void run(int fd, const std::function<std::string(size_t)>& piece,
            std::chrono::milliseconds deadline)
   {
      const auto end = std::chrono::steady_clock::now() + deadline;
      std::string pending;
      size_t offset = 0;
      size_t next = 0;
      while (!mStop && std::chrono::steady_clock::now() < end)
      {
         // The next piece is asked for only when the one before is fully written. Both values
         // start at zero, so the first pass fetches piece(0).
         if (offset == pending.size())
         {
            pending = piece(next++);
            offset = 0;
            if (pending.empty())
            {
               break;
            }
         }
         pollfd p{fd, POLLOUT, 0};
         // A timeout leads back to the checks for stop and deadline. A broken connection makes
         // poll() return at once, and the send below then finds the error.
         if (::poll(&p, 1, 50) <= 0)
         {
            continue;
         }
         const ssize_t n = ::send(fd, pending.data() + offset, pending.size() - offset,
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
         if (n < 0)
         {
            if (errno == EAGAIN || errno == EINTR)
            {
               continue;
            }
            // Any error but a full buffer or an interrupted call means the connection is gone. The
            // other ways out of the loop leave mCut false.
            mCut = true;
            break;
         }
         // A send may take part of the piece; the rest goes out from the new offset.
         offset += static_cast<size_t>(n);
         mSent += static_cast<size_t>(n);
      }
      mEnded = true;
   }

   std::atomic<bool> mStop{false};
   std::atomic<bool> mEnded{false};
   std::atomic<bool> mCut{false};
   std::atomic<size_t> mSent{0};
   // Declared last, so the flags that run() uses are initialised before the thread starts.
   std::thread mThread;
};

// A setting the stack thread reads, changed and put back on that thread.
template <class T>
class StackSetting
{
public:
   StackSetting(TcpBaseTransport& transport, T& setting, T value)
      : mTransport(transport), mSetting(setting)
   {
      // Saving and changing happen in one posted call on the thread that reads the setting. The
      // call is waited for, which is why the lambda may capture by reference. The loop must be
      // running, here and in the destructor.
      EXPECT_TRUE(mTransport.runOnStackThread([&](ConnectionManager&) {
         mSaved = mSetting;
         mSetting = value;
      }));
   }
   ~StackSetting()
   {
      EXPECT_TRUE(mTransport.runOnStackThread([&](ConnectionManager&) { mSetting = mSaved; }));
   }
   StackSetting(const StackSetting&) = delete;
   StackSetting& operator=(const StackSetting&) = delete;

private:
   TcpBaseTransport& mTransport;
   T& mSetting;
   T mSaved{};
};

// Answers every request the transport hands up, from a thread of its own, and destroys
// what it took: the library consuming its messages.
class Answerer
{
public:
   Answerer(TcpTransport& transport, Fifo<TransactionMessage>& rx)
      : mThread([this, &transport, &rx] { run(transport, rx); })
   {
   }
   // Stops the thread before the test goes on, so afterwards the test can drain the fifo alone.
   ~Answerer()
   {
      mStop = true;
      mThread.join();
   }
   Answerer(const Answerer&) = delete;
   Answerer& operator=(const Answerer&) = delete;

   int answered() const { return mAnswered.load(); }

private:
   void run(TcpTransport& transport, Fifo<TransactionMessage>& rx)
   {
      // The same text answers all requests, whatever their Call-ID, because the peers it is used
      // against do not read it.
      static const std::string ok =
         "SIP/2.0 200 OK\r\n"
         "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKanswer;received=127.0.0.1\r\n"
         "To: <sip:bob@127.0.0.1>;tag=b1\r\n"
         "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
         "Call-ID: answer\r\n"
         "CSeq: 1 OPTIONS\r\n"
         "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, NOTIFY, REFER, UPDATE\r\n"
         "Accept: application/sdp\r\n"
         "Content-Length: 0\r\n\r\n";
      while (!mStop)
      {
         // The 20 ms limit lets the loop notice mStop; on a timeout m is null and the cast gives
         // null. The message is destroyed at the end of each pass, which is what gives its charge
         // back.
         std::unique_ptr<TransactionMessage> m(rx.getNext(20));
         auto* sip = dynamic_cast<SipMessage*>(m.get());
         if (sip != nullptr && sip->isRequest())
         {
            // Sent to the source of the request, so the answer is queued on the flow it came in
            // on.
            transport.send(
               Transport::makeSendData(sip->getSource(), Data(ok), Data::Empty(), Data::Empty()));
            ++mAnswered;
         }
      }
   }

   std::atomic<bool> mStop{false};
   std::atomic<int> mAnswered{0};
   std::thread mThread;
};

// The test's stack thread. pause() parks it between passes until resume().
class StackLoop
{
public:
   enum Mode
   {
      PollGroup,
      Select
   };

   StackLoop(Mode mode, FdPollGrp* grp) : mMode(mode), mGrp(grp) {}
   ~StackLoop() { stop(); }

   // To be called before start(): the loop walks mTransports without a lock.
   void add(TcpBaseTransport* t)
   {
      if (mMode == PollGroup)
      {
         t->setPollGrp(mGrp);
      }
      mTransports.push_back(t);
   }

   void start()
   {
      mThread = std::thread([this] { run(); });
   }

   // Clears the pause as well, so a parked thread wakes and sees mStop. A second call does
   // nothing, which matters because both TearDown() and the destructor call it.
   void stop()
   {
      {
         std::lock_guard<std::mutex> g(mMutex);
         mStop = true;
         mPaused = false;
      }
      mCond.notify_all();
      if (mThread.joinable())
      {
         mThread.join();
      }
   }

   bool pause()
   {
      std::unique_lock<std::mutex> g(mMutex);
      mPaused = true;
      // True means the thread is parked and runs no pass until resume(). False means it did not
      // get there within five seconds, for instance because a pass was blocked.
      return mCond.wait_for(g, 5s, [&] { return mParked; });
   }

   void resume()
   {
      {
         std::lock_guard<std::mutex> g(mMutex);
         mPaused = false;
      }
      mCond.notify_all();
   }

   std::thread::id id() const { return mThread.get_id(); }

private:
   void run()
   {
      for (;;)
      {
         {
            std::unique_lock<std::mutex> g(mMutex);
            // Looked at between passes only, so a transport is not stopped in the middle of its
            // work.
            if (mPaused)
            {
               mParked = true;
               mCond.notify_all();
               // The wait gives up the mutex, which lets pause() see mParked and return.
               mCond.wait(g, [&] { return !mPaused || mStop; });
               mParked = false;
            }
            // Checked after the park, so a stop() that arrives meanwhile ends the thread without
            // another pass.
            if (mStop)
            {
               return;
            }
         }
         if (mMode == PollGroup)
         {
            // Waiting at most 5 ms keeps the loop responsive to pause() and stop() when no
            // descriptor is ready.
            mGrp->waitAndProcess(5);
            for (TcpBaseTransport* t : mTransports)
            {
               t->process();
            }
         }
         else
         {
            // Built anew on each pass, because select() overwrites the sets it is given.
            FdSet fdset;
            for (TcpBaseTransport* t : mTransports)
            {
               t->buildFdSet(fdset);
            }
            fdset.selectMilliSeconds(5);
            for (TcpBaseTransport* t : mTransports)
            {
               t->process(fdset);
            }
         }
      }
   }

   Mode mMode;
   FdPollGrp* mGrp;
   std::vector<TcpBaseTransport*> mTransports;
   std::thread mThread;
   std::mutex mMutex;
   std::condition_variable mCond;
   // The three flags are read and written under mMutex; mParked is the thread's answer to mPaused.
   bool mStop = false;
   bool mPaused = false;
   bool mParked = false;
};

// What a transport handed up, taken with deadlines.
class Inbox
{
public:
   explicit Inbox(Fifo<TransactionMessage>& rx) : mRx(rx) {}

   // Returns the oldest message of type T that satisfies pred. Everything else stays in mSeen, in
   // order of arrival, so a test may wait for kinds of messages in another order than they came.
   // Null means the deadline passed.
   template <class T>
   std::unique_ptr<T> waitFor(const std::function<bool(const T&)>& pred = nullptr,
                              std::chrono::milliseconds deadline = zeltest::kDefaultDeadline)
   {
      const auto end = std::chrono::steady_clock::now() + deadline;
      for (;;)
      {
         for (auto it = mSeen.begin(); it != mSeen.end(); ++it)
         {
            if (T* t = dynamic_cast<T*>(it->get()); t && (!pred || pred(*t)))
            {
               // Given up before the erase, which would otherwise destroy the message being
               // returned.
               it->release();
               mSeen.erase(it);
               return std::unique_ptr<T>(t);
            }
         }
         const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
         // Leaves before a zero or negative time reaches getNext(), where -1 has a meaning of its
         // own: do not wait.
         if (left.count() <= 0)
         {
            return nullptr;
         }
         TransactionMessage* m = mRx.getNext(static_cast<int>(left.count()));
         if (m == nullptr)
         {
            return nullptr;
         }
         // Goes to the end of the list, and the next round of the loop examines it with the rest.
         mSeen.emplace_back(m);
      }
   }

   // Destroys whatever is there (the library consuming it); how many were T.
   template <class T>
   size_t drop()
   {
      // Called for its side effect of moving everything from the fifo into mSeen.
      count<T>();
      size_t n = 0;
      for (auto& m : mSeen)
      {
         n += dynamic_cast<T*>(m.get()) != nullptr;
      }
      // Destroys messages of all types, not just T, although only T is counted.
      mSeen.clear();
      return n;
   }

   // Whatever is already there, without waiting.
   template <class T>
   int count()
   {
      // The messages are kept, so a later waitFor() still finds them. Ones passed over earlier are
      // counted too.
      while (TransactionMessage* m = mRx.getNext(-1))
      {
         mSeen.emplace_back(m);
      }
      int n = 0;
      for (auto& m : mSeen)
      {
         n += dynamic_cast<T*>(m.get()) != nullptr;
      }
      return n;
   }

private:
   Fifo<TransactionMessage>& mRx;
   std::vector<std::unique_ptr<TransactionMessage>> mSeen;
};

bool waitReadable(int fd, int ms = 5000)
{
   pollfd p{fd, POLLIN, 0};
   // True for a hang-up or an error as well, which the following recv() then reports. A descriptor
   // of -1 is ignored by poll() and gives false after the timeout.
   return ::poll(&p, 1, ms) > 0;
}

// Listens on a loopback port chosen by the kernel, returned through port. On failure the result is
// -1 and port is not written.
int rawListen(int& port, bool reusePort = false)
{
   const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
   if (reusePort)
   {
      // Takes effect only if set before bind(), and the other socket that shares the port needs it
      // too.
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
   }
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 64) != 0)
   {
      ::close(fd);
      return -1;
   }
   socklen_t len = sizeof(a);
   ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
   port = ntohs(a.sin_port);
   return fd;
}

int rawAccept(int listenFd)
{
   if (!waitReadable(listenFd))
   {
      return -1;
   }
   return ::accept(listenFd, nullptr, nullptr);
}

int rawConnect(int port, int* localPort = nullptr)
{
   return transporttest::tcpConnect(port, 0, localPort);
}

int freePort()
{
   // The kernel picks the port and the socket is closed again, so the number is unused on return
   // but not reserved.
   int port = 0;
   const int fd = rawListen(port);
   ::close(fd);
   return port;
}

// Reads until marker was seen (or the deadline passes).
std::string rawReadUntil(int fd, const std::string& marker)
{
   std::string got;
   // Searches everything received so far, so a marker split over two reads is found. The text may
   // go on past the marker, or lack it after a timeout or the end of the stream; callers check
   // what they got.
   while (got.find(marker) == std::string::npos && waitReadable(fd))
   {
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n <= 0)
      {
         break;
      }
      got.append(buf, static_cast<size_t>(n));
   }
   return got;
}

// 0: orderly end of stream; an errno when the stream ended with an error; -1 when still
// open at the deadline.
int rawEndOfStream(int fd, int ms = 5000)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while (std::chrono::steady_clock::now() < end)
   {
      // Short waits let the overall limit be checked; data that arrives is thrown away.
      if (!waitReadable(fd, 50))
      {
         continue;
      }
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
      if (n == 0)
      {
         return 0;
      }
      if (n < 0 && errno != EAGAIN)
      {
         return errno;
      }
   }
   return -1;
}

// How a connection the transport resets as it accepts it ends: ECONNRESET (the reset can come
// before connect() has returned, which then fails with it), 0 for a clean close.
int resetAsAccepted(int port)
{
   const int fd = rawConnect(port);
   // errno still holds the reason connect() failed.
   if (fd < 0) return errno;
   const int end = rawEndOfStream(fd);
   ::close(fd);
   return end;
}

bool stillOpen(int fd)
{
   char b;
   // Takes a byte off the stream if one waits and then returns false, so it suits connections with
   // nothing to read. A result of 0 means the peer has closed.
   const ssize_t n = ::recv(fd, &b, 1, MSG_DONTWAIT);
   return n < 0 && errno == EAGAIN;
}

std::vector<int> lingerTimes()
{
   std::vector<int> out;
   // Lists the linger times set since the journal was last cleared, in order. With linger on, 0
   // makes close() reset the connection, while 1 gives unsent data up to a second.
   for (const auto& e : platform::net::sockopt::Journal())
   {
      if (e.level == SOL_SOCKET && e.name == SO_LINGER && e.value.size() == sizeof(linger))
      {
         linger l;
         std::memcpy(&l, e.value.data(), sizeof(l));
         EXPECT_EQ(1, l.l_onoff);
         out.push_back(l.l_linger);
      }
   }
   return out;
}

// Log lines of the scope kept for the test to read.
class CapturedLog
{
public:
   explicit CapturedLog(Log::Level level)
   {
      Log::initialize(Log::OnlyExternal, level, "ZelIms", nullptr, &mCapture);
   }
   // Points the log away from mCapture, which is destroyed right after this body.
   ~CapturedLog() { Log::initialize(Log::OnlyExternal, Log::Info, "ZelIms"); }
   size_t count(Log::Level level, const Data& needle) const { return mCapture.count(level, needle); }

private:
   CaptureLogger mCapture;
};

// Two transports, a and b, share one stack thread, and each test runs once with a poll group and
// once with select. The test thread sends through a thread-safe queue, looks at connection tables
// through runOnStackThread() and plays remote peers with plain sockets.
class TcpTransportTest : public ::testing::TestWithParam<StackLoop::Mode>
{
protected:
   void SetUp() override
   {
      platform::net::SetCommandRunner(&commands);
      grp.reset(FdPollGrp::create());
      a = std::make_unique<TcpTransport>(rxA, 0, V4, Data("127.0.0.1"), nullptr, compression);
      // Only b gets the tuning callback, so SmallSendBuffers has no effect on sockets of a.
      b = std::make_unique<TcpTransport>(rxB, 0, V4, Data("127.0.0.1"), tuneSocket, compression);
      loop = std::make_unique<StackLoop>(GetParam(), grp.get());
      loop->add(a.get());
      loop->add(b.get());
      // Started last, when both transports are registered.
      loop->start();
   }

   void TearDown() override
   {
      // The thread uses both transports, so it has to end before they are destroyed.
      loop->stop();
      a.reset();
      b.reset();
      for (int fd : raw)
      {
         ::close(fd);
      }
      // These settings belong to the process, not the fixture; an injected failure left behind
      // would hit the next test.
      platform::net::sockopt::ClearFailures();
      platform::net::sockopt::EnableJournal(false);
      platform::net::sockopt::ClearJournal();
      // Withdrawn before the member commands, which the pointer refers to, is destroyed.
      platform::net::SetCommandRunner(nullptr);
   }

   int keep(int fd)
   {
      // TearDown() closes what is kept here, so a test must not close it as well. A -1 may be
      // kept; closing it merely fails.
      raw.push_back(fd);
      return fd;
   }

   static void send(TcpTransport& t, const Tuple& dest, const std::string& bytes,
                    const std::string& tid)
   {
      // The transaction id comes back in a TransportFailure if the record cannot be sent. With an
      // empty id none is reported, as QueuedRecordsFailWithShutdown shows.
      t.send(Transport::makeSendData(dest, Data(bytes), Data(tid), Data::Empty()));
   }

   static size_t connections(TcpTransport& t)
   {
      size_t n = 0;
      // The table belongs to the stack thread, so it is counted there while the caller waits. This
      // fails while the loop is paused.
      EXPECT_TRUE(t.runOnStackThread([&](ConnectionManager& m) { n = m.size(); }));
      return n;
   }

   static bool waitConnections(TcpTransport& t, size_t n)
   {
      return zeltest::WaitUntil([&] { return connections(t) == n; });
   }

   static std::string callIdOf(const SipMessage& msg)
   {
      return msg.header(h_CallID).value().c_str();
   }

   // A request with the Call-ID written whole on the peer's socket.
   static void sendRequest(int fd, const std::string& callId)
   {
      // The assertions return from this function alone, so callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE to stop as well.
      ASSERT_GE(fd, 0);
      const std::string request = sipRequest(callId);
      ASSERT_EQ(static_cast<ssize_t>(request.size()),
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL));
   }

   // True when the request with the Call-ID reaches b's stack, whatever came before it.
   bool arrives(const std::string& callId)
   {
      // Messages passed over on the way stay alive in inB, and with them their charges on the
      // receive budget.
      return static_cast<bool>(inB.waitFor<SipMessage>(
         [&callId](const SipMessage& m) { return callIdOf(m) == callId; }, 30s));
   }

   platform::net::FakeCommandRunner commands;
   std::unique_ptr<FdPollGrp> grp;
   // The fifos and compression come before the inboxes and transports that use them, and so are
   // destroyed later.
   Fifo<TransactionMessage> rxA;
   Fifo<TransactionMessage> rxB;
   Inbox inA{rxA};
   Inbox inB{rxB};
   Compression compression;
   std::unique_ptr<TcpTransport> a;
   std::unique_ptr<TcpTransport> b;
   std::unique_ptr<StackLoop> loop;
   std::vector<int> raw;
};

TEST_P(TcpTransportTest, ConnectionIsReusedForTheSameDestination)
{
   const Tuple toB = loopback(b->port());
   send(*a, toB, sipRequest("r1"), "t1");
   send(*a, toB, sipRequest("r2"), "t2");
   auto first = inB.waitFor<SipMessage>();
   auto second = inB.waitFor<SipMessage>();
   ASSERT_TRUE(first && second);
   EXPECT_EQ("r1", callIdOf(*first));
   EXPECT_EQ("r2", callIdOf(*second));
   // Equal source and flow key show that both requests came over one connection, not two from the
   // same host.
   EXPECT_EQ(first->getSource(), second->getSource());
   EXPECT_EQ(first->getSource().mFlowKey, second->getSource().mFlowKey);
   EXPECT_EQ(1u, connections(*a));
   EXPECT_EQ(1u, connections(*b));

   // The answer goes back over the flow it came in on.
   send(*b, first->getSource(), sipRequest("back"), "t3");
   auto back = inA.waitFor<SipMessage>();
   ASSERT_TRUE(back);
   EXPECT_EQ("back", callIdOf(*back));
   // a opened the connection to b's listening port, so that port is the source it sees.
   EXPECT_EQ(b->port(), back->getSource().getPort());
   EXPECT_EQ(1u, connections(*a));
   EXPECT_EQ(1u, connections(*b));
}

TEST_P(TcpTransportTest, ClientPortSelectsTheConnection)
{
   const int clientPort = freePort();
   Tuple withPort = loopback(b->port());
   // cport asks for a connection bound to this local port.
   withPort.cport = clientPort;
   send(*a, withPort, sipRequest("c1"), "t1");
   auto m1 = inB.waitFor<SipMessage>();
   ASSERT_TRUE(m1);
   EXPECT_EQ(clientPort, m1->getSource().getPort());

   send(*a, loopback(b->port()), sipRequest("c2"), "t2");
   auto m2 = inB.waitFor<SipMessage>();
   ASSERT_TRUE(m2);
   // A record without a client port does not borrow the connection bound to one; it opens a
   // second.
   EXPECT_NE(clientPort, m2->getSource().getPort());
   EXPECT_EQ(2u, connections(*a));

   send(*a, withPort, sipRequest("c3"), "t3");
   auto m3 = inB.waitFor<SipMessage>();
   ASSERT_TRUE(m3);
   EXPECT_EQ(clientPort, m3->getSource().getPort());
   // Still two: the third record found the first connection again by its client port.
   EXPECT_EQ(2u, connections(*a));

   Tuple otherPort = loopback(b->port());
   otherPort.cport = clientPort + 1;
   EXPECT_FALSE(a->hasConnection(otherPort));
   EXPECT_TRUE(a->hasConnection(withPort));
}

TEST_P(TcpTransportTest, ClientPortMayBeTheTransportsOwnListeningPort)
{
   // A profile sends from its self port, where its own transport listens.
   Tuple fromOwnPort = loopback(b->port());
   // The new socket must share its port with a's own listening socket, so the bind depends on the
   // address being reusable.
   fromOwnPort.cport = a->port();
   send(*a, fromOwnPort, sipRequest("own"), "t1");
   auto m = inB.waitFor<SipMessage>();
   ASSERT_TRUE(m) << "no connection could be bound to the listening port";
   EXPECT_EQ(a->port(), m->getSource().getPort());
}

struct CloseCase
{
   const char* name;
   bool suspended;
   bool graceful;
   // The linger time expected on the closing socket: 1 where the close may finish in order, 0
   // where the connection is dropped.
   int linger;
};

TEST_P(TcpTransportTest, PeerClosingEndsTheConnection)
{
   const std::vector<CloseCase> cases = {
      {"graceful", false, true, 1},
      {"suspended", true, true, 0},
      {"no graceful close", false, false, 0},
   };
   for (const CloseCase& c : cases)
   {
      SCOPED_TRACE(c.name);
      int peerPort = 0;
      const int listener = keep(rawListen(peerPort));
      if (c.suspended)
      {
         // The same transport runs all three cases, so the state is set explicitly each time; the
         // last case has to undo the suspension of the second.
         a->suspend();
      }
      else
      {
         a->resume();
      }
      ASSERT_TRUE(a->runOnStackThread([&](ConnectionManager&) { a->setGracefulClose(c.graceful); }));
      // Emptied before the connection exists, so the list compared below holds this case's close
      // and nothing older.
      platform::net::sockopt::ClearJournal();
      platform::net::sockopt::EnableJournal(true);

      send(*a, loopback(peerPort), sipRequest("pc"), "tpc");
      const int peer = keep(rawAccept(listener));
      ASSERT_GE(peer, 0);
      ASSERT_NE(std::string::npos, rawReadUntil(peer, "\r\n\r\n").find("Call-ID: pc"));
      ::shutdown(peer, SHUT_WR);

      auto gone = inA.waitFor<ConnectionTerminated>(
         [&](const ConnectionTerminated& t) { return t.getFlow().getPort() == peerPort; });
      ASSERT_TRUE(gone);
      EXPECT_TRUE(waitConnections(*a, 0));
      // Comparing the whole list also proves that the option was set exactly once.
      EXPECT_EQ(std::vector<int>{c.linger}, lingerTimes());
      EXPECT_EQ(0, inA.count<TransportFailure>());
   }
}

TEST_P(TcpTransportTest, PeerResettingFailsTheLastSentTransactionWhenAsked)
{
   // Poll errors carry the plain errno; reads see it offset, which never matches.
   const bool pollMode = GetParam() == StackLoop::PollGroup;
   for (bool failOnReset : {false, true})
   {
      SCOPED_TRACE(failOnReset ? "fail on reset" : "no fail on reset");
      // The flag is read on the stack thread and is therefore changed there.
      ASSERT_TRUE(a->runOnStackThread(
         [&](ConnectionManager&) { a->mFailTransactionOnReset = failOnReset; }));
      int peerPort = 0;
      const int listener = keep(rawListen(peerPort));
      send(*a, loopback(peerPort), sipRequest("rs"), "last-sent");
      // Not passed to keep(), because the test closes it below; a second close could hit a reused
      // number.
      const int peer = rawAccept(listener);
      ASSERT_GE(peer, 0);
      ASSERT_NE(std::string::npos, rawReadUntil(peer, "\r\n\r\n").find("Call-ID: rs"));
      // Linger on with time 0 makes the close send a reset instead of an orderly end.
      linger l{1, 0};
      ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
      ::close(peer);

      auto gone = inA.waitFor<ConnectionTerminated>(
         [&](const ConnectionTerminated& t) { return t.getFlow().getPort() == peerPort; });
      ASSERT_TRUE(gone);
      // ECONNRESET is 104 on Linux, so a poll group reports 104 and select mode 2104.
      EXPECT_EQ(pollMode ? ECONNRESET : ECONNRESET + 2000, gone->getFailureSubCode());
      // The failure, when there is one, was handed up together with the notice.
      if (failOnReset && pollMode)
      {
         auto failure = inA.waitFor<TransportFailure>(nullptr, 100ms);
         ASSERT_TRUE(failure);
         EXPECT_EQ("last-sent", failure->getTransactionId());
         EXPECT_EQ(TransportFailure::FailureConnectionException, failure->getFailureReason());
         EXPECT_EQ(ECONNRESET, failure->getFailureSubCode());
      }
      // A failure that was due has been taken by waitFor() above, so zero here means there was one
      // at most.
      EXPECT_EQ(0, inA.count<TransportFailure>());
      EXPECT_TRUE(waitConnections(*a, 0));
   }
}

TEST_P(TcpTransportTest, DoubleCrlfPingIsAnsweredAndSingleCrlfIsAPong)
{
   int localPort = 0;
   const int peer = keep(rawConnect(b->port(), &localPort));
   ASSERT_GE(peer, 0);
   ASSERT_EQ(4, ::send(peer, "\r\n\r\n", 4, 0));
   // The ping is answered with a single CRLF, not echoed.
   EXPECT_EQ("\r\n", rawReadUntil(peer, "\r\n"));

   ASSERT_EQ(2, ::send(peer, "\r\n", 2, 0));
   auto pong = inB.waitFor<KeepAlivePong>();
   ASSERT_TRUE(pong);
   EXPECT_EQ(localPort, pong->getFlow().getPort());
   // A non-zero flow key names the exact connection, which is what lets the ping below go out on
   // it.
   EXPECT_NE(0u, pong->getFlow().mFlowKey);
   EXPECT_EQ(b.get(), pong->getFlow().mTransport);

   // Our own ping goes out as queued bytes on the same flow.
   send(*b, pong->getFlow(), "\r\n\r\n", "");
   EXPECT_EQ("\r\n\r\n", rawReadUntil(peer, "\r\n\r\n"));
   EXPECT_EQ(1u, connections(*b));
}

TEST_P(TcpTransportTest, ManyConnectionsAreCollected)
{
   constexpr int kCount = 20;
   std::vector<int> peers;
   for (int i = 0; i < kCount; ++i)
   {
      peers.push_back(keep(rawConnect(b->port())));
      ASSERT_GE(peers.back(), 0);
   }
   ASSERT_TRUE(waitConnections(*b, kCount));

   unsigned removed = 0;
   EXPECT_TRUE(zeltest::WaitUntil([&] {
      b->runOnStackThread([&](ConnectionManager& m) {
         // Connections younger than the minimum age are left alone, so gc() is repeated and its
         // results added up. A limit of 0 takes all that are old enough.
         removed += m.gc(ConnectionManager::MinimumGcAge, 0);
      });
      return removed == kCount;
   }));
   EXPECT_EQ(0u, connections(*b));
   for (int fd : peers)
   {
      // Idle connections end with an orderly close, not a reset.
      EXPECT_EQ(0, rawEndOfStream(fd));
   }
   for (int i = 0; i < kCount; ++i)
   {
      ASSERT_TRUE(inB.waitFor<ConnectionTerminated>()) << i;
   }
}

TEST_P(TcpTransportTest, GcTakesTheLeastRecentlyUsedFirst)
{
   std::vector<int> peers;
   for (size_t i = 0; i < 3; ++i)
   {
      peers.push_back(keep(rawConnect(b->port())));
      // Waiting after each connect fixes the order in which b accepted them, and so their ages.
      ASSERT_TRUE(waitConnections(*b, i + 1));
   }
   // The first becomes the youngest.
   ASSERT_EQ(2, ::send(peers[0], "\r\n", 2, 0));
   ASSERT_TRUE(inB.waitFor<KeepAlivePong>());

   // The pong moved peer 0 to the young end, which leaves 1 as the oldest, then 2.
   for (int expectGone : {1, 2, 0})
   {
      SCOPED_TRACE(expectGone);
      unsigned removed = 0;
      ASSERT_TRUE(zeltest::WaitUntil([&] {
         b->runOnStackThread(
            [&](ConnectionManager& m) { removed += m.gc(ConnectionManager::MinimumGcAge, 1); });
         // With a limit of one per call the sum cannot jump past 1, so each round removes exactly
         // one connection.
         return removed == 1;
      }));
      EXPECT_EQ(0, rawEndOfStream(peers[static_cast<size_t>(expectGone)]));
   }
   EXPECT_EQ(0u, connections(*b));
}

TEST_P(TcpTransportTest, FlowTimerConnectionsOutliveOrdinaryGc)
{
   std::vector<int> peers;
   for (size_t i = 0; i < 3; ++i)
   {
      peers.push_back(keep(rawConnect(b->port())));
      ASSERT_TRUE(waitConnections(*b, i + 1));
   }
   // The middle one learns its flow through a pong, then gets the flow timer.
   ASSERT_EQ(2, ::send(peers[1], "\r\n", 2, 0));
   auto pong = inB.waitFor<KeepAlivePong>();
   ASSERT_TRUE(pong);
   // Carries no bytes; the command field alone tells the connection what to do when the record's
   // turn comes.
   auto command = std::make_unique<SendData>(pong->getFlow(), Data::Empty(), Data::Empty(),
                                             Data::Empty());
   command->command = SendData::EnableFlowTimerCommand;
   b->send(std::move(command));
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      bool on = false;
      b->runOnStackThread([&](ConnectionManager& m) {
         Tuple flow(pong->getFlow());
         Connection* c = m.findConnection(flow);
         // The command travels through the send queue, so the test waits until it has been handled
         // and nothing is left queued.
         on = c && c->isFlowTimerEnabled() && c->outstandingSendCount() == 0;
      });
      return on;
   }));

   unsigned removed = 0;
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      b->runOnStackThread(
         [&](ConnectionManager& m) { removed += m.gc(ConnectionManager::MinimumGcAge, 0); });
      // Two of three: the connection with the flow timer is passed over although its age would
      // qualify.
      return removed == 2;
   }));
   EXPECT_EQ(0, rawEndOfStream(peers[0]));
   EXPECT_EQ(0, rawEndOfStream(peers[2]));
   EXPECT_TRUE(stillOpen(peers[1]));
   EXPECT_EQ(1u, connections(*b));

   // Forced collection takes it too, and reports what it could not meet.
   peers.push_back(keep(rawConnect(b->port())));
   ASSERT_TRUE(waitConnections(*b, 2));
   unsigned rest = 0;
   b->runOnStackThread([&](ConnectionManager& m) { rest = m.gcWithTarget(3); });
   // Two connections were left and three were asked for, so one is reported as not met.
   EXPECT_EQ(1u, rest);
   EXPECT_EQ(0, rawEndOfStream(peers[1]));
   EXPECT_EQ(0, rawEndOfStream(peers[3]));
}

TEST_P(TcpTransportTest, PostedCallsRunOnTheStackThreadOrNotAtAll)
{
   std::thread::id ranOn;
   ASSERT_TRUE(a->runOnStackThread([&](ConnectionManager&) { ranOn = std::this_thread::get_id(); }));
   EXPECT_EQ(loop->id(), ranOn);

   // A stack thread that does not come round (blocked, say, on a verdict from this very
   // thread) makes the call give up; it never runs later.
   ASSERT_TRUE(loop->pause());
   // Shared and captured by value, so the flag stays valid even if the call outlives the wait for
   // it.
   auto ran = std::make_shared<std::atomic<bool>>(false);
   EXPECT_FALSE(a->runOnStackThread([ran](ConnectionManager&) { ran->store(true); }, 100ms));
   loop->resume();
   // Serves as a barrier: once this later call has run, an abandoned one that was still queued
   // would have run before it.
   ASSERT_TRUE(a->runOnStackThread([](ConnectionManager&) {}));
   EXPECT_FALSE(ran->load());
}

TEST_P(TcpTransportTest, ResetConnectionAbortsTheSocket)
{
   int peerPort = 0;
   const int listener = keep(rawListen(peerPort));
   send(*a, loopback(peerPort), sipRequest("x"), "tx");
   const int peer = keep(rawAccept(listener));
   ASSERT_GE(peer, 0);
   // Shows that the connection is established and has carried the request before it is reset.
   ASSERT_FALSE(rawReadUntil(peer, "\r\n\r\n").empty());

   // No connection leads to this port, so there is nothing to reset and the result is false.
   EXPECT_FALSE(a->resetConnection(loopback(peerPort + 1), true));
   platform::net::sockopt::ClearJournal();
   platform::net::sockopt::EnableJournal(true);
   EXPECT_TRUE(a->resetConnection(loopback(peerPort), true));
   EXPECT_EQ(ECONNRESET, rawEndOfStream(peer));
   // A linger time of 0 is what made the peer see ECONNRESET rather than an orderly end.
   EXPECT_EQ(std::vector<int>{0}, lingerTimes());
   EXPECT_FALSE(a->hasConnection(loopback(peerPort)));
   ASSERT_TRUE(inA.waitFor<ConnectionTerminated>());
}

TEST_P(TcpTransportTest, RefusedReuseAddressFailsAndFreesTheRecord)
{
   int peerPort = 0;
   keep(rawListen(peerPort));
   // Counted after the listener was opened, so the comparison below covers just what the failed
   // attempt used.
   const int before = zeltest::OpenDescriptors();
   platform::net::sockopt::FailOption(SOL_SOCKET, SO_REUSEADDR, EACCES);
   send(*a, loopback(peerPort), sipRequest("ra"), "reuse");
   auto failure = inA.waitFor<TransportFailure>();
   ASSERT_TRUE(failure);
   EXPECT_EQ("reuse", failure->getTransactionId());
   EXPECT_EQ(TransportFailure::FailureSendError, failure->getFailureReason());
   EXPECT_EQ(EACCES, failure->getFailureSubCode());
   EXPECT_EQ(0u, connections(*a));
   // The socket made for the attempt was closed again when the option was refused.
   EXPECT_EQ(before, zeltest::OpenDescriptors());
}

TEST_P(TcpTransportTest, NetworkIdMarksOutgoingConnections)
{
   a->setNetId(3);
   platform::net::sockopt::ClearJournal();
   platform::net::sockopt::EnableJournal(true);
   send(*a, loopback(b->port()), sipRequest("mk"), "tm");
   ASSERT_TRUE(inB.waitFor<SipMessage>());
   bool marked = false;
   for (const auto& e : platform::net::sockopt::Journal())
   {
      // Looks through all entries, since other options are journalled for the same connection.
      marked |= e.level == SOL_SOCKET && e.name == SO_MARK && e.intValue() == 0xd0003 &&
                e.result == 0;
   }
   EXPECT_TRUE(marked);

   // A refused mark fails the send (after the one retry) and opens nothing.
   platform::net::sockopt::FailOption(SOL_SOCKET, SO_MARK, EPERM);
   int peerPort = 0;
   keep(rawListen(peerPort));
   send(*a, loopback(peerPort), sipRequest("mk2"), "tm2");
   auto failure = inA.waitFor<TransportFailure>();
   ASSERT_TRUE(failure);
   EXPECT_EQ("tm2", failure->getTransactionId());
   EXPECT_EQ(TransportFailure::FailureSendError, failure->getFailureReason());
   EXPECT_EQ(EPERM, failure->getFailureSubCode());
   // The one connection is that to b; the refused attempt left none behind.
   EXPECT_EQ(1u, connections(*a));
}

TEST_P(TcpTransportTest, RecordsThatMayNotOpenAConnectionFail)
{
   int peerPort = 0;
   keep(rawListen(peerPort));
   auto close = std::make_unique<SendData>(loopback(peerPort), Data::Empty(), Data("tclose"),
                                           Data::Empty());
   // A close for a destination without a connection must not open one just to close it. The
   // transaction id makes the outcome visible as a failure.
   close->command = SendData::CloseConnectionCommand;
   a->send(std::move(close));

   Tuple existingOnly = loopback(peerPort);
   existingOnly.mFlowKey = 999;
   // No connection has the flow key 999, and the flag forbids opening a new one instead.
   existingOnly.mExistingConnectionOnly = true;
   send(*a, existingOnly, sipRequest("eo"), "texisting");

   for (const char* tid : {"tclose", "texisting"})
   {
      // Selected by id, so the two failures may arrive in either order.
      auto failure = inA.waitFor<TransportFailure>(
         [&](const TransportFailure& f) { return f.getTransactionId() == tid; });
      ASSERT_TRUE(failure) << tid;
      EXPECT_EQ(TransportFailure::FailureGeneric, failure->getFailureReason());
   }
   EXPECT_EQ(0u, connections(*a));
}

TEST_P(TcpTransportTest, CloseCommandClosesAfterTheRecordsBeforeIt)
{
   int peerPort = 0;
   const int listener = keep(rawListen(peerPort));
   send(*a, loopback(peerPort), sipRequest("before"), "tb");
   const int peer = keep(rawAccept(listener));
   ASSERT_GE(peer, 0);
   auto close = std::make_unique<SendData>(loopback(peerPort), Data::Empty(), Data::Empty(),
                                           Data::Empty());
   close->command = SendData::CloseConnectionCommand;
   a->send(std::move(close));
   // The close was queued behind the request and must not overtake it: the bytes arrive whole,
   // then the stream ends in order.
   EXPECT_NE(std::string::npos, rawReadUntil(peer, "\r\n\r\n").find("Call-ID: before"));
   EXPECT_EQ(0, rawEndOfStream(peer));
   EXPECT_TRUE(waitConnections(*a, 0));
}

TEST_P(TcpTransportTest, ReciprocalConnectionFromAKnownPeerIsRefused)
{
   // b has a connection to port q; a second connection that arrives from exactly that
   // address is turned away.
   int q = 0;
   // The listener shares its port, because the socket below binds to the same number while this
   // one still holds it.
   const int listener = keep(rawListen(q, true));
   send(*b, loopback(q), sipRequest("out"), "to");
   keep(rawAccept(listener));
   ASSERT_TRUE(b->hasConnection(loopback(q)));

   const int fd = keep(::socket(AF_INET, SOCK_STREAM, 0));
   const int on = 1;
   ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
   ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
   sockaddr_in local{};
   local.sin_family = AF_INET;
   local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   local.sin_port = htons(static_cast<uint16_t>(q));
   // Binding to q makes the new connection come from the address b is already connected to.
   ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)));
   sockaddr_in remote = local;
   remote.sin_port = htons(static_cast<uint16_t>(b->port()));
   ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)));
   EXPECT_EQ(0, rawEndOfStream(fd));
   // Only b's own outgoing connection is left in the table.
   EXPECT_EQ(1u, connections(*b));
}

TEST_P(TcpTransportTest, InboundConnectionsBeyondTheCapAreClosedAsAccepted)
{
   siptest::Setting<unsigned int> cap(ConnectionManager::MaxInboundConnections, 3u);
   std::vector<int> held;
   for (size_t i = 0; i < 3; ++i)
   {
      held.push_back(keep(rawConnect(b->port())));
      // Each is known to be accepted before the next, so the cap is reached by exactly these
      // three.
      ASSERT_TRUE(waitConnections(*b, i + 1));
   }
   // Accepted and closed at once: nothing is read from them, so the close is a reset.
   for (int i = 0; i < 4; ++i)
   {
      EXPECT_EQ(ECONNRESET, resetAsAccepted(b->port())) << i;
   }
   EXPECT_EQ(3u, connections(*b));
   for (int fd : held)
   {
      EXPECT_TRUE(stillOpen(fd));
   }

   // A connection the transport opens itself is not counted, nor refused.
   int peerPort = 0;
   const int listener = keep(rawListen(peerPort));
   send(*b, loopback(peerPort), sipRequest("out"), "tout");
   const int peer = keep(rawAccept(listener));
   ASSERT_GE(peer, 0);
   EXPECT_NE(std::string::npos, rawReadUntil(peer, "\r\n\r\n").find("Call-ID: out"));
   // Three inbound ones at their cap plus the one b opened.
   EXPECT_EQ(4u, connections(*b));

   // Room again once one of the inbound ones has gone.
   ::shutdown(held[0], SHUT_WR);
   EXPECT_EQ(0, rawEndOfStream(held[0]));
   // Two inbound and b's own; the cap counts the inbound ones, so there is room for one more.
   ASSERT_TRUE(waitConnections(*b, 3));
   const int again = keep(rawConnect(b->port()));
   ASSERT_TRUE(waitConnections(*b, 4));
   EXPECT_TRUE(stillOpen(again));
}

TEST_P(TcpTransportTest, NoDescriptorBeyondTheSelectLimitIsWatched)
{
   zeltest::ScopedFdLimit limit;
   // Needs numbers above FD_SETSIZE, which the hard limit may not allow; the test is then skipped
   // rather than failed.
   if (zeltest::ScopedFdLimit::Hard() < static_cast<rlim_t>(FD_SETSIZE) + 64)
   {
      GTEST_SKIP() << "the hard descriptor limit (" << zeltest::ScopedFdLimit::Hard()
                   << ") is too low to go past " << FD_SETSIZE;
   }
   ASSERT_TRUE(limit.Set(FD_SETSIZE + 64));
   // The stack keeps its reserve while numbers are low; the rest of the process then takes
   // every low number left.
   FdReserve::fill();
   // More than one is needed, since the transport's connection below uses one up.
   ASSERT_GT(FdReserve::held(), 1u);
   const size_t reserved = FdReserve::held();
   {
      // Every free number below the select limit, as a process holding many files takes them.
      zeltest::HeldDescriptors taken;
      taken.FillBelow(FD_SETSIZE);
      ASSERT_GE(zeltest::LowestFree(), FD_SETSIZE);

      // An accepted connection numbered beyond the limit is closed at once, not left unread.
      EXPECT_EQ(ECONNRESET, resetAsAccepted(b->port()));
      EXPECT_EQ(0u, connections(*b));

      // The transport's own connection takes a reserved number and carries its request.
      int peerPort = 0;
      const int listener = keep(rawListen(peerPort));
      send(*b, loopback(peerPort), sipRequest("low"), "tlow");
      const int accepted = keep(rawAccept(listener));
      ASSERT_GE(accepted, 0);
      EXPECT_NE(std::string::npos, rawReadUntil(accepted, "\r\n\r\n").find("Call-ID: low"));
      int fd = -1;
      ASSERT_TRUE(b->runOnStackThread([&](ConnectionManager& m) {
         if (Connection* c = m.findConnection(loopback(peerPort)))
         {
            fd = c->getSocket();
         }
      }));
      // The number is read on the stack thread and must be one that an fd_set can hold.
      EXPECT_TRUE(FdSet::valid(fd)) << fd;
      EXPECT_EQ(reserved - 1, FdReserve::held());
   }
   // The block has ended and released the low numbers, so the reserve can take back the one it
   // gave away.
   FdReserve::fill();
   EXPECT_EQ(reserved, FdReserve::held());
}

TEST_P(TcpTransportTest, AcceptOutOfDescriptorsPausesTheListenerInsteadOfSpinning)
{
   CapturedLog capture(Log::Warning);
   zeltest::ScopedFdLimit limit;
   // The undefined-behaviour checker opens a pipe to check an object's type the first time
   // it sees it, which fails with no descriptor left: the path runs once with room first.
   // (A connection beyond a cap of one writes the same kind of warning as the pause.)
   b->runOnStackThread([](ConnectionManager&) {});
   keep(rawConnect(b->port()));
   ASSERT_TRUE(waitConnections(*b, 1));
   {
      // Changed where the stack thread reads it.
      unsigned int cap = 0;
      b->runOnStackThread([&](ConnectionManager&) {
         // Saved on the stack thread too, and put back the same way after the refused connection.
         cap = ConnectionManager::MaxInboundConnections;
         ConnectionManager::MaxInboundConnections = 1;
      });
      EXPECT_EQ(ECONNRESET, resetAsAccepted(b->port()));
      b->runOnStackThread(
         [&](ConnectionManager&) { ConnectionManager::MaxInboundConnections = cap; });
   }
   // Connections queued while the stack thread is away, then no number left to accept them.
   ASSERT_TRUE(loop->pause());
   std::vector<int> peers;
   for (int i = 0; i < 5; ++i)
   {
      peers.push_back(keep(rawConnect(b->port())));
      ASSERT_GE(peers.back(), 0);
   }
   const int lowest = zeltest::LowestFree();
   ASSERT_GT(lowest, 0);
   // The limit is one above the highest number allowed, so the lowest free number itself is now
   // refused. Descriptors already open keep working.
   ASSERT_TRUE(limit.Set(static_cast<rlim_t>(lowest)));
   loop->resume();
   ASSERT_TRUE(zeltest::WaitUntil([&] {
      bool paused = false;
      b->runOnStackThread([&](ConnectionManager&) { paused = b->isAcceptPaused(); });
      return paused;
   }));

   // Held like that, the stack thread stays nearly idle: its listening socket is out of the
   // loop for a back-off, not polled and refused on every pass.
   const double cpu0 = zeltest::ProcessCpuSeconds();
   const auto t0 = std::chrono::steady_clock::now();
   while (std::chrono::steady_clock::now() - t0 < 1s)
   {
      std::this_thread::sleep_for(50ms);
   }
   const long wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - t0)
                          .count();
   // Over about one second this allows half a second of processor time; a loop that kept retrying
   // the accept would use nearly all of it.
   EXPECT_LT((zeltest::ProcessCpuSeconds() - cpu0) * 1000, wallMs / 2);

   // Numbers free again: the queued connections are taken.
   ASSERT_TRUE(limit.Set(zeltest::ScopedFdLimit::Hard()));
   const size_t pauses = capture.count(Log::Warning, "not accepting for");
   EXPECT_GE(pauses, 1u);
   // Pausing for a back-off gives a handful of warnings; one per pass of a 5 ms loop would give
   // hundreds.
   EXPECT_LE(pauses, 8u);
   // The first connection and the five that waited in the queue. The one refused by the cap was
   // closed.
   EXPECT_TRUE(waitConnections(*b, 6));
}

TEST_P(TcpTransportTest, IdleInboundConnectionsNothingUsesAreClosed)
{
   siptest::Setting<uint64_t> idle(ConnectionManager::InboundIdleMs, uint64_t{200});
   // The peer whose port is kept has a transaction, as the stack's transaction layer says.
   auto keptPort = std::make_shared<std::atomic<int>>(-1);
   ASSERT_TRUE(b->runOnStackThread([&](ConnectionManager&) {
      b->setConnectionInUse(
         [keptPort](const Tuple& peer) { return peer.getPort() == keptPort->load(); });
   }));
   int keptLocal = 0;
   const int kept = keep(rawConnect(b->port(), &keptLocal));
   keptPort->store(keptLocal);
   const int silent = keep(rawConnect(b->port()));
   const int halfRequest = keep(rawConnect(b->port()));
   ASSERT_TRUE(waitConnections(*b, 3));
   // Sixty bytes end in the middle of the Via line. Such a beginning does not protect a connection
   // from the idle limit.
   const std::string half = sipRequest("half").substr(0, 60);
   ASSERT_EQ(static_cast<ssize_t>(half.size()), ::send(halfRequest, half.data(), half.size(), 0));
   // One the transport opened itself stays however long it is idle.
   int peerPort = 0;
   const int listener = keep(rawListen(peerPort));
   send(*b, loopback(peerPort), sipRequest("own"), "town");
   const int own = keep(rawAccept(listener));
   ASSERT_GE(own, 0);
   ASSERT_FALSE(rawReadUntil(own, "\r\n\r\n").empty());

   EXPECT_EQ(0, rawEndOfStream(silent));
   EXPECT_EQ(0, rawEndOfStream(halfRequest));
   // The one with a transaction and the one b opened itself remain.
   EXPECT_TRUE(waitConnections(*b, 2));
   EXPECT_TRUE(stillOpen(kept));
   EXPECT_TRUE(stillOpen(own));

   // Once the transaction is over, that one goes too.
   keptPort->store(-1);
   EXPECT_EQ(0, rawEndOfStream(kept));
   EXPECT_TRUE(waitConnections(*b, 1));
   EXPECT_TRUE(stillOpen(own));
}

TEST_P(TcpTransportTest, PipelinedRequestsAreHeldBackAndClosedWhenTheirAnswersAreNotRead)
{
   SmallSendBuffers small;
   // The sanitizers slow each message down, so fewer are sent; the bounds below are checked either
   // way.
   const size_t count = kSanitized ? 20000 : 100000;
   constexpr size_t kPerPiece = 64;
   const int peer = keep(stingyConnect(b->port()));
   ASSERT_GE(peer, 0);
   ASSERT_TRUE(waitConnections(*b, 1));
   // Holding the shared account lets the test read it after the connection is gone.
   std::shared_ptr<ReceiveAccount> account;
   ASSERT_TRUE(b->runOnStackThread([&](ConnectionManager& m) { account = m.inboundAccount(); }));
   WritingPeer writer(peer, [count](size_t i) {
      std::string out;
      // With 100000 requests, pieces 0 to 1561 hold 64 each, piece 1562 the last 32, and piece
      // 1563 is empty, which ends the writer.
      for (size_t n = i * kPerPiece; n < std::min(count, (i + 1) * kPerPiece); ++n)
      {
         out += sipRequest("p" + std::to_string(n));
      }
      return out;
   });

   // Nothing consumes what was delivered: reading stops at the connection's bound, the
   // rest waits in the peer's TCP window.
   ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
         size_t held = 0;
         b->runOnStackThread([&](ConnectionManager& m) { held = m.heldCount(); });
         return held == 1;
      },
      60s));
   // At most one read of the smallest messages past the bound.
   const size_t oneRead = (Connection::MaxReadSize / 250 + 1) * (sizeof(SipMessage) + 512);
   EXPECT_GE(account->bytes(), ConnectionManager::ConnectionInFlightBytes);
   EXPECT_LE(account->bytes(), ConnectionManager::ConnectionInFlightBytes + oneRead);
   EXPECT_LT(account->messages(), count / 10);
   // The writer is stuck on a full window, which shows that the excess was not read.
   EXPECT_FALSE(writer.ended());

   // Consumed and answered, but the answers are never read: the connection goes once its
   // queue passes the bound, long before every request was read.
   {
      // Destroying the messages lets reading go on, while the answers pile up in b because the
      // peer never reads them.
      Answerer answerer(*b, rxB);
      EXPECT_TRUE(zeltest::WaitUntil([&] { return connections(*b) == 0; }, 60s));
      EXPECT_TRUE(zeltest::WaitUntil([&] { return writer.ended(); }, 60s));
      EXPECT_TRUE(writer.cut());
      EXPECT_LT(static_cast<size_t>(answerer.answered()), count / 2);
   }
   // The answerer is gone by now, so what it left in the fifo is freed here; the account can reach
   // zero only then.
   while (TransactionMessage* m = rxB.getNext(-1))
   {
      delete m;
   }
   // Every charge came back with its message.
   EXPECT_EQ(0u, account->bytes());
   EXPECT_EQ(0u, account->messages());
}

TEST_P(TcpTransportTest, InboundConnectionsAreHeldBackTogetherButOneWithNothingWaitingIsRead)
{
   // Each stays below its own bound; together they pass what all inbound ones may hold.
   constexpr size_t kPeers = 8;
   // Each peer sends about a sixth of the common bound, as 8 * 3 / 4 is 6, so eight together offer
   // about a third more than it allows.
   const size_t perPeer =
      ConnectionManager::InboundInFlightBytes / (sizeof(SipMessage) + 400) / (kPeers * 3 / 4);
   // Makes sure that the common bound is what stops them, not the bound of a single connection.
   ASSERT_LT(perPeer * (sizeof(SipMessage) + 512), ConnectionManager::ConnectionInFlightBytes);
   std::shared_ptr<ReceiveAccount> account;
   ASSERT_TRUE(b->runOnStackThread([&](ConnectionManager& m) { account = m.inboundAccount(); }));
   std::vector<std::unique_ptr<WritingPeer>> writers;
   for (size_t p = 0; p < kPeers; ++p)
   {
      const int fd = keep(rawConnect(b->port()));
      ASSERT_GE(fd, 0);
      // p and perPeer are copied, because the lambda runs on the writer's thread after this pass
      // of the loop has ended.
      writers.push_back(std::make_unique<WritingPeer>(fd, [p, perPeer](size_t i) {
         std::string out;
         for (size_t n = i * 16; n < std::min(perPeer, (i + 1) * 16); ++n)
         {
            out += sipRequest("t" + std::to_string(p) + "-" + std::to_string(n));
         }
         return out;
      }));
   }
   ASSERT_TRUE(zeltest::WaitUntil(
      [&] {
         size_t held = 0;
         b->runOnStackThread([&](ConnectionManager& m) { held = m.heldCount(); });
         return held != 0;
      },
      60s));
   // Past the bound each takes at most one more read.
   const size_t oneRead = (Connection::MaxReadSize / 250 + 1) * (sizeof(SipMessage) + 512);
   EXPECT_GE(account->bytes(), ConnectionManager::InboundInFlightBytes);
   // Each of the eight may have had one read under way when the bound was passed.
   EXPECT_LE(account->bytes(), ConnectionManager::InboundInFlightBytes + kPeers * oneRead);

   // A peer with nothing waiting still gets its request through.
   ASSERT_NO_FATAL_FAILURE(sendRequest(keep(rawConnect(b->port())), "fresh"));
   // The requests passed over stay charged in inB, so this one gets through while the common bound
   // is still exceeded.
   EXPECT_TRUE(arrives("fresh"));

   // Once consumed, every one is read to its end.
   size_t total = 0;
   EXPECT_TRUE(zeltest::WaitUntil([&] {
      // Destroying the messages frees budget, which lets the held connections be read on; hence
      // the repeated calls. "fresh" was taken out before and is not in the sum.
      total += inB.drop<SipMessage>();
      return total == kPeers * perPeer;
   }, 60s));
}

TEST_P(TcpTransportTest, KeepAlivePingsWhoseAnswersAreNotReadCloseTheConnection)
{
   SmallSendBuffers small;
   constexpr size_t kPiece = 64 * 1024;
   constexpr size_t kTotal = 4 * 1024 * 1024;
   const int peer = keep(stingyConnect(b->port()));
   ASSERT_GE(peer, 0);
   ASSERT_TRUE(waitConnections(*b, 1));
   std::string pings;
   // 16384 pings of four bytes make one piece of 64 kB.
   for (size_t i = 0; i < kPiece / 4; ++i)
   {
      pings += "\r\n\r\n";
   }
   // Sixty-four pieces, 4 MB, offer about a million pings. pings is captured by reference and
   // declared first, so it outlives the writer.
   WritingPeer writer(peer, [&pings](size_t i) { return i * kPiece < kTotal ? pings : ""; });
   EXPECT_TRUE(zeltest::WaitUntil([&] { return connections(*b) == 0; }, 60s));
   EXPECT_TRUE(zeltest::WaitUntil([&] { return writer.ended(); }, 60s));
   EXPECT_TRUE(writer.cut());
}

TEST_P(TcpTransportTest, InboundConnectionsNearTheMessageCapShareOneBudgetAndAnotherIsServed)
{
   constexpr size_t kHostile = 64;
   // Leaves room for one connection besides the 64, which the last part of the test needs.
   StackSetting<unsigned int> cap(*b, ConnectionManager::MaxInboundConnections,
                                  static_cast<unsigned int>(kHostile + 1));
   // Stays 10000 bytes short of the announced length, so no body is ever complete and the bytes
   // remain in the framing buffers.
   const size_t target =
      kSanitized ? 2 * 1024 * 1024 : ConnectionBase::messageSizeMax - 10000;
   const std::string head = "MESSAGE sip:bob@127.0.0.1 SIP/2.0\r\n"
                            "Via: SIP/2.0/TCP 127.0.0.1:5070;branch=z9hG4bKbig\r\n"
                            "To: <sip:bob@127.0.0.1>\r\n"
                            "From: <sip:alice@127.0.0.1>;tag=a1\r\n"
                            "Call-ID: big\r\n"
                            "CSeq: 1 MESSAGE\r\n"
                            "Content-Type: text/plain\r\n"
                            "Content-Length: " +
                            std::to_string(ConnectionBase::messageSizeMax) + "\r\n\r\n";
   const std::string piece(64 * 1024, 'x');
   std::vector<int> peers;
   for (size_t i = 0; i < kHostile; ++i)
   {
      peers.push_back(keep(rawConnect(b->port())));
      ASSERT_GE(peers.back(), 0);
      ASSERT_EQ(static_cast<ssize_t>(head.size()),
                ::send(peers.back(), head.data(), head.size(), MSG_NOSIGNAL));
   }
   ASSERT_TRUE(waitConnections(*b, kHostile));

   // All at once, a piece each in turn, until each is cut or near its end.
   const size_t heapBefore = heapInUse();
   size_t peakHeap = heapBefore;
   size_t most = 0;
   siptest::sendInTurn(
      peers, target,
      [&](size_t, size_t sent) {
         // The last piece is cut so that no peer sends more than target.
         return std::make_pair(piece.data(), std::min(piece.size(), target - sent));
      },
      [&] {
         b->runOnStackThread([&](ConnectionManager& m) {
            // Framing buffers and delivered messages draw on one budget. Both are read in the same
            // posted call, so bytes moving from one to the other are not missed or counted twice.
            most = std::max(most, m.inboundFramingBytes() + m.inboundAccount()->bytes());
         });
         peakHeap = std::max(peakHeap, heapInUse());
         pollfd wait{peers[0], POLLOUT, 0};
         ::poll(&wait, 1, 1);
      });
   EXPECT_LE(most, ConnectionManager::InboundBudgetBytes);
   // Shows that the load really came near the budget; otherwise the upper bound would prove
   // little.
   EXPECT_GT(most, ConnectionManager::InboundBudgetBytes / 2);
   if (!kSanitized)
   {
      // What the budget counts is what the heap holds.
      EXPECT_LT(peakHeap - heapBefore, ConnectionManager::InboundBudgetBytes + 8 * 1024 * 1024);
   }
   // The budget is kept by closing connections, so fewer than 32 of the 64 are left.
   EXPECT_LT(connections(*b), kHostile / 2);

   // A well-behaved connection still gets its request through.
   ASSERT_NO_FATAL_FAILURE(sendRequest(keep(rawConnect(b->port())), "good"));
   ASSERT_TRUE(arrives("good"));
   size_t framing = 0;
   ASSERT_TRUE(b->runOnStackThread([&](ConnectionManager& m) {
      framing = m.inboundFramingBytes() + m.inboundAccount()->bytes();
   }));
   EXPECT_LE(framing, ConnectionManager::InboundBudgetBytes);
}

TEST_P(TcpTransportTest, SendsThatStallDoNotKeepAnIdleConnection)
{
   SmallSendBuffers small;
   StackSetting<uint64_t> idle(*b, ConnectionManager::InboundIdleMs, uint64_t{200});
   ASSERT_NO_FATAL_FAILURE(sendRequest(keep(stingyConnect(b->port())), "stall"));
   auto got = inB.waitFor<SipMessage>();
   // The answer is 4 MB, so part of it stays queued in b. A send that makes no progress must not
   // count as use, or the idle limit would never apply.
   ASSERT_TRUE(got);
   // One answer far larger than the kernel's buffers, which the peer never reads.
   b->send(Transport::makeSendData(got->getSource(), Data(std::string(4 * 1024 * 1024, 'y')),
                                   Data::Empty(), Data::Empty()));
   EXPECT_TRUE(zeltest::WaitUntil([&] { return connections(*b) == 0; }, 30s));
}

TEST_P(TcpTransportTest, SmallPipelinedMessagesDoNotKeepTheReceiveBuffer)
{
   if (kSanitized)
   {
      GTEST_SKIP() << "the sanitizer's allocator keeps its own heap figures";
   }
   // Zero lifts the limit per connection, so that all 2000 messages can lie in the fifo at once.
   StackSetting<std::size_t> unbounded(*b, ConnectionManager::ConnectionInFlightBytes,
                                       std::size_t{0});
   constexpr size_t kCount = 2000;
   std::string all;
   for (size_t i = 0; i < kCount; ++i)
   {
      all += sipRequest("small" + std::to_string(i));
   }
   const int peer = keep(rawConnect(b->port()));
   ASSERT_GE(peer, 0);
   ASSERT_TRUE(waitConnections(*b, 1));
   const size_t before = heapInUse();
   {
      // The first piece is the whole text and the second is empty, so the requests arrive packed
      // together in large reads.
      WritingPeer writer(peer, [&all](size_t i) { return i == 0 ? all : std::string(); });
      // The fifo is only counted, not emptied, since the messages have to be alive when the heap
      // is measured.
      ASSERT_TRUE(zeltest::WaitUntil([&] { return rxB.size() == kCount; }, 30s));
   }
   // Measured after the block, when the writer has been joined and its copy of the text is freed.
   const size_t after = heapInUse();
   const size_t perMessage = (after - before) / kCount;
   // Each message holds itself and its few hundred bytes, not a read's whole buffer.
   EXPECT_LT(perMessage, sizeof(SipMessage) + ConnectionBase::ChunkSize / 2);
   while (TransactionMessage* m = rxB.getNext(-1))
   {
      delete m;
   }
}

INSTANTIATE_TEST_SUITE_P(Modes, TcpTransportTest,
                         ::testing::Values(StackLoop::PollGroup, StackLoop::Select),
                         [](const ::testing::TestParamInfo<StackLoop::Mode>& info) {
                            // Appended to the test name, so a failure tells which way of waiting
                            // it happened in.
                            return info.param == StackLoop::PollGroup ? "PollGroup" : "Select";
                         });

TEST(TcpTransportShutdown, QueuedRecordsFailWithShutdown)
{
   Fifo<TransactionMessage> rx;
   Compression compression;
   {
      TcpTransport t(rx, 0, V4, Data("127.0.0.1"), nullptr, compression);
      for (const char* tid : {"q1", "", "q2"})
      {
         // No loop runs here, so nothing is processed and the records are still queued when t is
         // destroyed.
         t.send(Transport::makeSendData(loopback(9), Data("x"), Data(tid), Data::Empty()));
      }
   }
   std::vector<std::string> failed;
   while (TransactionMessage* m = rx.getNext(-1))
   {
      // Owned before the checks, so the message is freed even when an assertion leaves the loop.
      std::unique_ptr<TransactionMessage> owned(m);
      auto* f = dynamic_cast<TransportFailure*>(m);
      ASSERT_NE(nullptr, f);
      EXPECT_EQ(TransportFailure::FailureShutdown, f->getFailureReason());
      failed.push_back(f->getTransactionId().c_str());
   }
   // The record with the empty id is dropped without a notice, and the others are reported in the
   // order they were queued.
   EXPECT_EQ((std::vector<std::string>{"q1", "q2"}), failed);
}

TEST(TcpTransportShutdown, OutgoingOnlyTransportHasNoListeningSocket)
{
   Fifo<TransactionMessage> rx;
   Compression compression;
   TcpTransport t(rx, 0, V4, Data("127.0.0.1"), nullptr, compression,
                  RESIP_TRANSPORT_FLAG_NOBIND);
   // With NOBIND there is no listening socket, hence no descriptor and no port.
   EXPECT_EQ(-1, t.getSocketDescriptor());
   EXPECT_EQ(0, t.port());
   t.setTcpMss(1200);  // only logs
}

}  // namespace

// Server resolution end to end over c-ares, against a small DNS server of the test's own
// on 127.0.0.1: never the machine's resolver, never the network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DnsTestSupport.h"
#include "resip/stack/DnsInterface.h"
#include "resip/stack/DnsResult.h"
#include "rutil/AresDnsBackend.h"
#include "rutil/DnsStub.h"
#include "rutil/FdPoll.h"
#include "rutil/FdSet.h"

namespace
{

using namespace resip;
using Strings = std::vector<std::string>;
// The loop waits in short slices; the deadline, not the step count, bounds each test.
constexpr int kSteps = 1000000;

// Answers A, AAAA, SRV and NAPTR questions over UDP from a table; unknown names get
// NXDOMAIN. Silent mode reads queries and answers none (a server that is down).
class TableDnsServer
{
public:
   explicit TableDnsServer(bool silent = false) : mSilent(silent)
   {
      mFd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (mFd < 0 || ::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
      {
         ADD_FAILURE() << "cannot bind the test DNS server";
         return;
      }
      socklen_t len = sizeof(mAddr);
      ::getsockname(mFd, reinterpret_cast<sockaddr*>(&mAddr), &len);
   }

   ~TableDnsServer()
   {
      mStop = true;
      if (mThread.joinable()) mThread.join();
      if (mFd >= 0) ::close(mFd);
   }

   // Fill the table first, then start.
   void start() { mThread = std::thread([this] { loop(); }); }

   GenericIPAddress address() const { return GenericIPAddress(mAddr); }

   void a(const std::string& name, const char* text)
   {
      in_addr v4{};
      ::inet_pton(AF_INET, text, &v4);
      add(name, 1, std::string(reinterpret_cast<char*>(&v4), 4));
   }
   void aaaa(const std::string& name, const char* text)
   {
      in6_addr v6{};
      ::inet_pton(AF_INET6, text, &v6);
      add(name, 28, std::string(reinterpret_cast<char*>(&v6), 16));
   }
   void srv(const std::string& name, unsigned priority, unsigned weight, unsigned port,
            const std::string& target)
   {
      std::string r;
      put16(r, priority);
      put16(r, weight);
      put16(r, port);
      add(name, 33, r + encodeName(target));
   }
   void naptr(const std::string& name, unsigned order, unsigned pref, const std::string& flags,
              const std::string& service, const std::string& regexp,
              const std::string& replacement)
   {
      std::string r;
      put16(r, order);
      put16(r, pref);
      r += charString(flags) + charString(service) + charString(regexp);
      add(name, 35, r + encodeName(replacement));
   }

   // Questions seen, as "TYPE name".
   Strings questions() const
   {
      std::lock_guard<std::mutex> g(mMutex);
      return mQuestions;
   }

private:
   static void put16(std::string& s, unsigned v)
   {
      s += char((v >> 8) & 0xff);
      s += char(v & 0xff);
   }
   static std::string charString(const std::string& s) { return char(s.size()) + s; }
   static std::string encodeName(const std::string& name)
   {
      std::string out;
      size_t start = 0;
      while (start < name.size())
      {
         size_t dot = name.find('.', start);
         if (dot == std::string::npos) dot = name.size();
         out += char(dot - start);
         out += name.substr(start, dot - start);
         start = dot + 1;
      }
      return out + '\0';
   }
   static std::string typeName(unsigned t)
   {
      switch (t)
      {
         case 1:
            return "A";
         case 28:
            return "AAAA";
         case 33:
            return "SRV";
         case 35:
            return "NAPTR";
         default:
            return std::to_string(t);
      }
   }

   void add(const std::string& name, unsigned type, const std::string& rdata)
   {
      mTable[{name, type}].push_back(rdata);
   }

   void loop()
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!mStop && std::chrono::steady_clock::now() < end)
      {
         pollfd p{mFd, POLLIN, 0};
         if (::poll(&p, 1, 20) <= 0) continue;
         unsigned char q[512];
         sockaddr_in from{};
         socklen_t fl = sizeof(from);
         const ssize_t n =
            ::recvfrom(mFd, q, sizeof(q), 0, reinterpret_cast<sockaddr*>(&from), &fl);
         if (n < 12) continue;
         size_t pos = 12;
         std::string name;
         while (pos < size_t(n) && q[pos])
         {
            const size_t l = q[pos++];
            if (pos + l > size_t(n)) break;
            if (!name.empty()) name += '.';
            name.append(reinterpret_cast<char*>(q + pos), l);
            pos += l;
         }
         ++pos;
         if (pos + 4 > size_t(n)) continue;
         const unsigned type = (q[pos] << 8) | q[pos + 1];
         const size_t questionEnd = pos + 4;
         {
            std::lock_guard<std::mutex> g(mMutex);
            mQuestions.push_back(typeName(type) + " " + name);
         }
         if (mSilent) continue;

         bool nameKnown = false;
         for (const auto& e : mTable) nameKnown = nameKnown || e.first.first == name;
         auto it = mTable.find({name, type});
         const std::vector<std::string> none;
         const std::vector<std::string>& rdatas = it == mTable.end() ? none : it->second;

         std::string r(reinterpret_cast<char*>(q), 2);  // id
         put16(r, nameKnown ? 0x8180 : 0x8183);          // NOERROR or NXDOMAIN
         put16(r, 1);
         put16(r, unsigned(rdatas.size()));
         put16(r, 0);
         put16(r, 0);
         r.append(reinterpret_cast<char*>(q + 12), questionEnd - 12);
         for (const std::string& rd : rdatas)
         {
            put16(r, 0xc00c);  // the question's name
            put16(r, type);
            put16(r, 1);
            put16(r, 0);
            put16(r, 60);
            put16(r, unsigned(rd.size()));
            r += rd;
         }
         ::sendto(mFd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
      }
   }

   bool mSilent;
   int mFd = -1;
   sockaddr_in mAddr{};
   std::map<std::pair<std::string, unsigned>, std::vector<std::string>> mTable;
   mutable std::mutex mMutex;
   Strings mQuestions;
   std::atomic<bool> mStop{false};
   std::thread mThread;
};

// The stack thread's loop: wait on the poll group at most until the stub's next timer,
// dispatch, process the stub. Bounded by a deadline.
class AresResolution : public ::testing::Test
{
protected:
   void makeStub(const TableDnsServer& server, int timeoutMs = 0, int tries = 0)
   {
      grp.reset(FdPollGrp::create());
      stub = std::make_unique<DnsStub>(std::unique_ptr<DnsBackend>(
         new AresDnsBackend({server.address()}, nullptr, grp.get(), timeoutMs, tries)));
      dns = std::make_unique<DnsInterface>(*stub);
   }

   bool pumpOnce()
   {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (stub->pendingQueries() == 0 && stub->getTimeTillNextProcessMS() != 0) return false;
      FdSet fds;
      grp->buildFdSet(fds);
      unsigned int ms = stub->getTimeTillNextProcessMS();
      if (ms > 50) ms = 50;
      if (fds.selectMilliSeconds(ms) > 0) grp->processFdSet(fds);
      stub->processTimers();
      return true;
   }

   std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(15);
   std::unique_ptr<FdPollGrp> grp;
   std::unique_ptr<DnsStub> stub;
   std::unique_ptr<DnsInterface> dns;
   dnstest::RecordingHandler handler;
};

TEST_F(AresResolution, NaptrSrvAaaaAndAFromTheLocalServer)
{
   TableDnsServer server;
   server.naptr("ims.test", 20, 10, "s", "SIP+D2U", "", "_sip._udp.ims.test");
   server.naptr("ims.test", 10, 10, "s", "SIP+D2T", "", "_sip._tcp.ims.test");
   server.srv("_sip._tcp.ims.test", 10, 0, 5070, "p1.ims.test");
   server.srv("_sip._tcp.ims.test", 20, 0, 5071, "p2.ims.test");
   server.aaaa("p1.ims.test", "2001:db8::1");
   server.a("p1.ims.test", "192.0.2.1");
   server.a("p2.ims.test", "192.0.2.2");
   server.start();
   makeStub(server);
   for (auto t : {UDP, TCP})
   {
      dns->addTransportType(t, V4);
      dns->addTransportType(t, V6);
   }

   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:bob@ims.test")));
   const Strings got = dnstest::drain(r, [this] { return pumpOnce(); }, kSteps);
   EXPECT_EQ(got, (Strings{"[2001:db8::1]:5070 TCP", "192.0.2.1:5070 TCP", "192.0.2.2:5071 TCP"}));
   EXPECT_EQ(r->available(), DnsResult::Finished);
   EXPECT_EQ(handler.handled, 2);  // once per SRV target's addresses
   r->destroy();
   EXPECT_EQ(server.questions(),
             (Strings{"NAPTR ims.test", "SRV _sip._tcp.ims.test", "AAAA p1.ims.test",
                      "A p1.ims.test", "AAAA p2.ims.test", "A p2.ims.test"}));
}

TEST_F(AresResolution, UnresponsiveServerEndsTheResolution)
{
   TableDnsServer server(true);
   server.start();
   makeStub(server, 100, 1);
   dns->addTransportType(UDP, V4);

   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:ims.test")));
   const Strings got = dnstest::drain(r, [this] { return pumpOnce(); }, kSteps);
   EXPECT_TRUE(got.empty());
   // Each timed-out query is taken as an empty answer: NAPTR, then SRV, then A; the
   // resolution ends with nothing and the handler hears of it.
   EXPECT_EQ(r->available(), DnsResult::Finished);
   EXPECT_EQ(handler.handled, 1);
   r->destroy();
   const Strings q = server.questions();
   ASSERT_FALSE(q.empty());
   EXPECT_EQ(q.front(), "NAPTR ims.test");
   EXPECT_NE(std::find(q.begin(), q.end(), "SRV _sip._udp.ims.test"), q.end());
   EXPECT_NE(std::find(q.begin(), q.end(), "A ims.test"), q.end());
}

TEST_F(AresResolution, DestroyedWhileTheServerIsSilent)
{
   TableDnsServer server(true);
   server.start();
   makeStub(server, 100, 1);
   dns->addTransportType(UDP, V4);
   DnsResult* r = dns->createDnsResult(&handler);
   dns->lookup(r, Uri(Data("sip:ims.test")));
   r->destroy();  // freed by the time-out answer of its NAPTR query
   while (stub->pendingQueries() > 0 && pumpOnce())
   {
   }
   EXPECT_EQ(stub->pendingQueries(), 0u);
   EXPECT_EQ(handler.handled, 0);
   EXPECT_EQ(server.questions(), (Strings{"NAPTR ims.test"}));
}

}  // namespace

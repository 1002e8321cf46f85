// A small UAS on the real stack for load runs (scripts/bench-load): one UDP transport with
// the flags the system gives its UDP transports, the stack thread, and a transaction user
// on a thread of its own (as the system's users are) that answers OPTIONS 200, INVITE 180
// then 200 (with --invite ring: 180 only, the phone rings on and nothing more is sent), BYE
// 200 and every other request but ACK 405. Every interval it prints one line:
//   t=<s> server_tx=<n> client_tx=<n> rss_kb=<n> cpu_ms=<process> stack_cpu_ms=<stack thread>
//   invites=<n> byes=<n> options=<n> stack_allocs=<n> user_allocs=<n> server_kb=<n> refused=<n>
// (server_kb: what the server transactions hold, as their budget counts it; refused: the
// requests answered 503 at that budget)
// (the allocations are the operator new calls made on the stack thread and on the user's
// thread so far).
// The receive buffer of the UDP socket is set to --rcvbuf bytes (2 MB) so that a burst
// survives a moment without CPU on a busy machine.
//   sip_load_uas [--ip 127.0.0.1] [--port 0] [--interval-ms 1000] [--log-level err]
//                [--rcvbuf 2097152] [--invite answer|ring]
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/CountingNew.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Helper.h"
#include "resip/stack/InternalTransport.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/StackThread.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "rutil/Log.h"

using namespace resip;

namespace
{

// Allocations per thread: each thread publishes its own count now and then.
std::atomic<unsigned long> gStackAllocations{0};
std::atomic<unsigned long> gUserAllocations{0};

std::atomic<bool> gStop{false};

void onSignal(int)
{
   gStop = true;
}

// Reads the stack's figures on its own thread, where they may be read.
class MeasuredStackThread : public StackThread
{
public:
   explicit MeasuredStackThread(SipStack& stack) : StackThread(stack), mStack(stack) {}

   std::atomic<bool> haveClock{false};
   clockid_t clock{};
   std::atomic<size_t> serverTx{0};
   std::atomic<size_t> clientTx{0};

protected:
   void preProcess() override
   {
      if (!haveClock.load(std::memory_order_relaxed))
      {
         pthread_getcpuclockid(pthread_self(), &clock);
         haveClock = true;
      }
   }
   void postProcess() override
   {
      gStackAllocations.store(zelbench::threadAllocations(), std::memory_order_relaxed);
      TransactionController& tc = mStack.getTransactionController();
      serverTx.store(tc.getNumServerTransactions(), std::memory_order_relaxed);
      clientTx.store(tc.getNumClientTransactions(), std::memory_order_relaxed);
   }

private:
   SipStack& mStack;
};

class LoadUser : public TransactionUser
{
public:
   LoadUser(SipStack& stack, const Data& contactHost, int contactPort, bool answer, bool hold)
      : mStack(stack), mAnswer(answer), mHold(hold)
   {
      mContact.uri().user() = "uas";
      mContact.uri().host() = contactHost;
      mContact.uri().port() = contactPort;
   }

   const Data& name() const override { return mName; }
   bool isForMe(const SipMessage&) const override { return true; }
   // As the library's handlers do: each received request carries a hold that reports when
   // its last copy goes.
   bool dropsUnkeptRequests() const override { return mHold; }

   void run()
   {
      while (!gStop)
      {
         std::unique_ptr<Message> msg(mFifo.getNext(100));
         if (msg)
         {
            handle(*msg);
         }
         msg.reset();
         gUserAllocations.store(zelbench::threadAllocations(), std::memory_order_relaxed);
      }
   }

   std::atomic<unsigned long> invites{0};
   std::atomic<unsigned long> byes{0};
   std::atomic<unsigned long> options{0};

private:
   void handle(Message& msg)
   {
      auto* sip = dynamic_cast<SipMessage*>(&msg);
      if (sip == nullptr || !sip->isRequest())
      {
         return;
      }
      switch (sip->method())
      {
         case ACK:
            return;
         case INVITE:
         {
            // One tag for every response of the call, made once.
            sip->header(h_To).param(p_tag) = Helper::computeTag(Helper::tagSize);
            std::unique_ptr<SipMessage> ringing(Helper::makeResponse(*sip, 180));
            mStack.send(*ringing, this);
            if (mAnswer)
            {
               std::unique_ptr<SipMessage> ok(Helper::makeResponse(*sip, 200, mContact));
               mStack.send(*ok, this);
            }
            ++invites;
            return;
         }
         case BYE:
         case OPTIONS:
         {
            std::unique_ptr<SipMessage> ok(Helper::makeResponse(*sip, 200));
            mStack.send(*ok, this);
            ++(sip->method() == BYE ? byes : options);
            return;
         }
         default:
         {
            std::unique_ptr<SipMessage> refused(Helper::makeResponse(*sip, 405));
            mStack.send(*refused, this);
            return;
         }
      }
   }

   SipStack& mStack;
   const bool mAnswer;
   const bool mHold;
   Data mName{"LoadUser"};
   NameAddr mContact;
};

long residentKb()
{
   long pages = 0;
   long resident = 0;
   if (FILE* f = std::fopen("/proc/self/statm", "r"))
   {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
      {
         resident = 0;
      }
      std::fclose(f);
   }
   return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long cpuMs(clockid_t clock)
{
   timespec ts{};
   clock_gettime(clock, &ts);
   return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int levelOf(const std::string& name)
{
   if (name == "debug") return Log::Debug;
   if (name == "info") return Log::Info;
   if (name == "warning") return Log::Warning;
   if (name == "stack") return Log::Stack;
   return Log::Err;
}

}  // namespace

int main(int argc, char** argv)
{
   std::string ip = "127.0.0.1";
   int port = 0;
   int intervalMs = 1000;
   std::string level = "err";
   int rcvbuf = 2 * 1024 * 1024;
   std::string invite = "answer";
   std::string hold = "no";
   for (int i = 1; i + 1 < argc; i += 2)
   {
      const std::string opt = argv[i];
      if (opt == "--ip") ip = argv[i + 1];
      else if (opt == "--port") port = std::atoi(argv[i + 1]);
      else if (opt == "--interval-ms") intervalMs = std::atoi(argv[i + 1]);
      else if (opt == "--log-level") level = argv[i + 1];
      else if (opt == "--rcvbuf") rcvbuf = std::atoi(argv[i + 1]);
      else if (opt == "--invite") invite = argv[i + 1];
      else if (opt == "--hold") hold = argv[i + 1];
      else
      {
         std::fprintf(stderr, "unknown option %s\n", opt.c_str());
         return 2;
      }
   }
   if (invite != "answer" && invite != "ring")
   {
      std::fprintf(stderr, "--invite takes answer or ring, not %s\n", invite.c_str());
      return 2;
   }
   if (hold != "yes" && hold != "no")
   {
      std::fprintf(stderr, "--hold takes yes or no, not %s\n", hold.c_str());
      return 2;
   }
   Log::initialize(Log::Cerr, levelOf(level), "sip_load_uas");
   signal(SIGINT, onSignal);
   signal(SIGTERM, onSignal);

   SipStack stack;
   stack.statisticsManagerEnabled() = false;
   Transport* udp = stack.addTransport(UDP, port, V4, StunDisabled, Data(ip), Data::Empty(),
                                       Data::Empty(), SecurityTypes::TLSv1,
                                       RESIP_TRANSPORT_FLAG_TXNOW);
   if (udp == nullptr)
   {
      std::fprintf(stderr, "cannot listen on %s:%d\n", ip.c_str(), port);
      return 1;
   }
   if (rcvbuf > 0)
   {
      udp->setRcvBufLen(rcvbuf);
   }
   LoadUser user(stack, Data(ip), udp->port(), invite == "answer", hold == "yes");
   stack.registerTransactionUser(user);
   MeasuredStackThread stackThread(stack);
   stackThread.run();
   std::thread userThread([&user] { user.run(); });

   std::printf("listening %s:%d pid=%d\n", ip.c_str(), udp->port(), static_cast<int>(getpid()));
   std::fflush(stdout);
   const auto start = std::chrono::steady_clock::now();
   while (!gStop)
   {
      for (int waited = 0; waited < intervalMs && !gStop; waited += 10)
      {
         usleep(10000);
      }
      rusage ru{};
      getrusage(RUSAGE_SELF, &ru);
      const long processMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
                             (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
      const long stackMs = stackThread.haveClock ? cpuMs(stackThread.clock) : 0;
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const TransactionController::Load load = stack.getTransactionController().getLoad();
      std::printf("t=%.1f server_tx=%zu client_tx=%zu rss_kb=%ld cpu_ms=%ld stack_cpu_ms=%ld "
                  "invites=%lu byes=%lu options=%lu stack_allocs=%lu user_allocs=%lu "
                  "server_kb=%zu refused=%llu\n",
                  t, stackThread.serverTx.load(), stackThread.clientTx.load(), residentKb(),
                  processMs, stackMs, user.invites.load(), user.byes.load(),
                  user.options.load(), gStackAllocations.load(), gUserAllocations.load(),
                  load.serverBytes / 1024, static_cast<unsigned long long>(load.refused));
      std::fflush(stdout);
   }
   userThread.join();
   stackThread.shutdown();
   stackThread.join();
   stack.unregisterTransactionUser(user);
   return 0;
}

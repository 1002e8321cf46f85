#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "resip/stack/ConnectionManager.h"
#include "resip/stack/InternalTransport.h"
#include "rutil/FdPoll.h"
#include "rutil/SelectInterruptor.h"

namespace resip
{

class Connection;

// Base of the stream transports: the listening socket, the connection manager, accepting
// connections and turning queued records into writes on existing or new connections.
// Stack thread only, except send (any thread) and the posted calls below.
class TcpBaseTransport : public InternalTransport, public FdPollItemIf
{
public:
   static constexpr int MaxReadSize = 4096;
   static constexpr int MaxWriteSize = 4096;
   static constexpr int ListenBacklog = 64;
   // Pause on the stack thread before the one retry of a connection that could not be
   // opened.
   static constexpr unsigned int ConnectRetryDelayMs = 500;
   // How long another thread waits for the stack thread to run a posted call.
   static constexpr std::chrono::milliseconds DefaultPostedCallWait{3000};
   // When accept runs out of descriptors the listening socket leaves the loop this long,
   // doubled while it goes on, up to the longest; a connection accepted ends it.
   static constexpr unsigned int AcceptBackoffMs = 100;
   static constexpr unsigned int AcceptBackoffMaxMs = 3200;
   // At most one line per this long about refused connections; the rest are counted.
   static constexpr unsigned int RefusalLogIntervalMs = 1000;

   TcpBaseTransport(Fifo<TransactionMessage>& rxFifo, int port, IpVersion version,
                    const Data& hostAddress, AfterSocketCreationFuncPtr socketFunc,
                    Compression& compression, unsigned transportFlags, int dscp);
   ~TcpBaseTransport() override;

   void buildFdSet(FdSet& fdset) override;
   void process(FdSet& fdset) override;
   void process() override;
   void setPollGrp(FdPollGrp* grp) override;
   bool isReliable() const override { return true; }
   bool isDatagram() const override { return false; }
   bool hasDataToSend() override;
   void setRcvBufLen(int) override {}
   // Until the listening socket returns from a back-off or idle connections are due.
   unsigned int getTimeTillNextProcessMS() override;

   // Read events of the listening socket (edge-triggered): accepts until none is left.
   void processPollEvent(FdPollEventMask mask) override;
   // TCP_MAXSEG of the listening socket (not stored).
   virtual void setTcpMss(int mss);
   // Binds and listens unless the transport makes outgoing connections only.
   virtual void init();
   // Each stream transport makes its own kind of connection.
   virtual Connection* createConnection(const Tuple& who, int fd, bool server) = 0;

   ConnectionManager& getConnectionManager() { return mConnectionManager; }
   const ConnectionManager& getConnectionManager() const { return mConnectionManager; }

   // One accept: 1 accepted, 0 nothing waiting, -1 failure.
   int processListen();
   void processAllWriteRequests();
   // Null with reason and subCode set when no connection could be opened.
   Connection* makeOutgoingConnection(Tuple& dest, TransportFailure::FailureReason& reason,
                                      int& subCode);

   // Other threads (the registration's transport set-up) never touch the connection
   // tables themselves: the call runs on the stack thread during its next pass over this
   // transport, and the caller waits for it. Runs at once when called on the stack
   // thread. False when it did not run within the wait; it is then dropped, never run
   // later (the stack thread may itself be blocked waiting on the caller).
   bool runOnStackThread(const std::function<void(ConnectionManager&)>& call,
                         std::chrono::milliseconds wait = DefaultPostedCallWait);
   // Whether a transaction still has the peer: its connection is then never collected as
   // idle. Set before the stack thread has the transport.
   void setConnectionInUse(std::function<bool(const Tuple&)> inUse);
   bool isAcceptPaused() const { return mAcceptPausedUntil != 0; }

   // Whether a connection for target exists (the address lookup of the manager).
   bool hasConnection(const Tuple& target,
                      std::chrono::milliseconds wait = DefaultPostedCallWait);
   // Marks the connection for target for an abortive close and, with destroy, closes it.
   // True when there was one.
   bool resetConnection(const Tuple& target, bool destroy,
                        std::chrono::milliseconds wait = DefaultPostedCallWait);

protected:
   // Runs the posted calls; stack thread.
   void runPostedCalls();

   ConnectionManager mConnectionManager;

private:
   struct PostedCall;

   // Drains the wake-up pipe of posted calls in poll-group mode and runs them.
   class PostedCallWaker : public FdPollItemIf
   {
   public:
      explicit PostedCallWaker(TcpBaseTransport& owner) : mOwner(owner) {}
      void processPollEvent(FdPollEventMask mask) override;

   private:
      TcpBaseTransport& mOwner;
   };

   void noteStackThread() { mStackThread.store(std::this_thread::get_id()); }
   // The timed work of a pass: the end of an accept back-off, idle connections.
   void runTimers();
   // Closes an accepted socket the loop does not take (a reset: nothing was read).
   void refuseConnection(int sock, const Tuple& who, const char* why);
   void logRefusals(uint64_t now);
   void pauseAccepting(int err);
   void setListening(bool on);

   uint64_t mAcceptPausedUntil = 0;  // 0: accepting
   unsigned int mAcceptBackoffMs = 0;
   // When runTimers next closes idle connections and logs the refusals counted; 0: never.
   uint64_t mNextTimedPass = 0;
   uint64_t mRefusalLoggedAt = 0;
   unsigned int mRefusalsUnlogged = 0;
   const char* mLastRefusal = "";

   std::mutex mPostedMutex;
   std::deque<std::shared_ptr<PostedCall>> mPostedCalls;
   std::atomic<bool> mHasPostedCalls{false};
   std::atomic<std::thread::id> mStackThread{};
   SelectInterruptor mPostedInterruptor;
   PostedCallWaker mPostedWaker{*this};
   FdPollItemHandle mPostedHandle = nullptr;
};

}  // namespace resip

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "resip/stack/Connection.h"
#include "resip/stack/Tuple.h"
#include "rutil/FdPoll.h"
#include "rutil/FdSet.h"

namespace resip
{

// The live connections of one stream transport: found by descriptor or by peer address
// and client port, registered for readiness (poll group or own select lists), and ordered
// by last use for garbage collection. It points to the connections but does not own them:
// a connection adds itself on construction and removes itself on destruction.
// Stack thread only: other threads reach it through the transport's posted calls.
class ConnectionManager
{
public:
   // Idle age (ms) given to garbage collection by addConnection and the TCP transport.
   static uint64_t MinimumGcAge;
   // Descriptors that must stay free below the process limit; 0 = no check.
   static uint64_t MinimumGcHeadroom;
   // Collect garbage on every addConnection.
   static bool EnableAgressiveGc;
   // Inbound (accepted) connections one transport keeps at once: one more is closed as it
   // is accepted. Connections the stack opened itself are not counted.
   static unsigned int MaxInboundConnections;
   // An inbound connection idle this long (ms) that nothing uses is closed; 0 = never.
   // So is one whose queued sends made no progress for as long.
   static uint64_t InboundIdleMs;
   // A connection stops being read while the messages it delivered and the library has not
   // yet consumed hold this many bytes (a connection the stack opened: a largest message
   // more); 0 = never.
   static std::size_t ConnectionInFlightBytes;
   // Every inbound connection with delivered messages waiting stops being read while
   // theirs together hold this many.
   static std::size_t InboundInFlightBytes;
   // What the inbound connections together may hold, framing and delivered: past it the
   // one framing the most is closed. 0 = no bound.
   static std::size_t InboundBudgetBytes;
   // A connection whose queued sends pass this (a connection the stack opened: a largest
   // message more) is closed; one record alone always goes. 0 = no bound.
   static std::size_t MaxQueuedSendBytes;
   // How often connections held back are looked at again.
   static constexpr unsigned int HoldBackRecheckMs = 20;

   ConnectionManager();
   ~ConnectionManager();
   ConnectionManager(const ConnectionManager&) = delete;
   ConnectionManager& operator=(const ConnectionManager&) = delete;

   // By the target's descriptor when it has one (only that one when it is marked
   // existing-only), else the first connection to that address with the target's port
   // and client port.
   Connection* findConnection(Tuple& target);
   // As above, but a descriptor miss always falls back to the address search.
   Connection* findConnection(const Tuple& target) const;

   void buildFdSet(FdSet& fdset);
   void process(FdSet& fdset);

   // Closes every connection first, so that none is registered in both modes.
   void setPollGrp(FdPollGrp* grp);
   FdPollGrp* getPollGrp() const { return mPollGrp; }

   // Destroys connections idle for more than relThreshold ms (flow-timer ones after
   // their flow timer and grace period); 0 = no limit. Returns how many.
   unsigned int gc(uint64_t relThreshold, unsigned int maxToRemove);
   // Destroys up to target connections, oldest first; returns the part not met.
   unsigned int gcWithTarget(unsigned int target);
   // Destroys inbound connections idle for more than idleMs whose queued writes (if any)
   // have not moved for as long, that are not kept by a flow timer and that the in-use
   // test does not claim (a transaction with their peer); at most maxToRemove (0 = no
   // limit). Returns how many.
   unsigned int gcIdleInbound(uint64_t idleMs, unsigned int maxToRemove = 0);
   // Whether a transaction still has a peer; none set: never.
   void setInUse(std::function<bool(const Tuple&)> inUse) { mInUse = std::move(inUse); }
   // Finalises every connection.
   void closeConnections();

   std::size_t size() const { return mAddrMap.size(); }
   std::size_t inboundCount() const { return mInboundCount; }
   // The connection was accepted from a peer; counted until it goes. Before it is read.
   void markInbound(Connection* connection);

   // What the inbound connections' delivered messages hold, and their framing.
   const std::shared_ptr<ReceiveAccount>& inboundAccount() const { return mInboundAccount; }
   std::size_t inboundFramingBytes() const { return mInboundFraming; }
   std::size_t heldCount() const { return mHeld.size(); }

   // Budgets, asked by the connections themselves.
   bool shouldHoldBack(const Connection& connection) const;
   void holdRead(Connection* connection);
   // Read again on the next pass: its readiness will not say so.
   void readAgain(Connection* connection);
   bool admitFraming(Connection& connection, std::size_t extra);
   void framingChanged(Connection& connection, std::size_t before, std::size_t after);
   // Closes the connections the budget gave up, reads those that were held back once they
   // may be and those with bytes left inside. Not from inside a connection's own call.
   void processDeferred();
   // Something for processDeferred now, or (held) soon.
   bool hasDeferredWork() const { return !mDoomed.empty() || !mReadAgain.empty(); }
   bool hasHeldConnections() const { return !mHeld.empty(); }

   // Called by the connections themselves.
   void addConnection(Connection* connection);
   void removeConnection(Connection* connection);
   void addToWritable(Connection* connection);
   void removeFromWritable(Connection* connection);
   void touch(Connection* connection);
   void moveToFlowTimerLru(Connection* connection);

private:
   typedef std::multimap<Tuple, Connection*> AddrMap;
   typedef std::map<int, Connection*> IdMap;

   Connection* findByAddress(const Tuple& target) const;
   void updatePollMask(Connection* connection, bool writable);
   void doom(Connection* connection);
   static void forget(std::vector<Connection*>& list, Connection* connection);

   AddrMap mAddrMap;
   IdMap mIdMap;
   Connection::ConnectionWriteList mWriteHead;
   Connection::ConnectionReadList mReadHead;
   Connection::ConnectionLruList mLRUHead;
   Connection::FlowTimerLruList mFlowTimerLRUHead;
   FdPollGrp* mPollGrp = nullptr;
   std::function<bool(const Tuple&)> mInUse;
   std::size_t mInboundCount = 0;
   std::shared_ptr<ReceiveAccount> mInboundAccount = std::make_shared<ReceiveAccount>();
   std::size_t mInboundFraming = 0;
   std::vector<Connection*> mHeld;
   std::vector<Connection*> mReadAgain;
   std::vector<Connection*> mDoomed;
};

}  // namespace resip

/*
 * Keeps the live stream connections indexed by descriptor and by peer, drives their reads and
 * writes, and closes them by age, descriptor headroom and memory budget. A connection enters
 * through addConnection and leaves through removeConnection, which clears it from the tables and
 * lists, so elsewhere a plain delete is enough. Readiness comes either from a poll group, through
 * each connection's event mask, or from buildFdSet and process with select. While connections read
 * they call back into the manager; closing or re-reading them is then queued in mDoomed, mHeld or
 * mReadAgain until processDeferred runs.
 */
#include "resip/stack/ConnectionManager.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "resip/stack/InteropHelper.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

// These settings are static, so every manager in the process shares them. They are read at each
// check, not copied at construction, so a change takes effect at the next check.
uint64_t ConnectionManager::MinimumGcAge = 1;
uint64_t ConnectionManager::MinimumGcHeadroom = 0;
bool ConnectionManager::EnableAgressiveGc = false;
unsigned int ConnectionManager::MaxInboundConnections = 64;
uint64_t ConnectionManager::InboundIdleMs = 60000;
// The two in-flight limits work together: four inbound connections that each reach their own 1 MiB
// also reach the shared 4 MiB.
std::size_t ConnectionManager::ConnectionInFlightBytes = 1024 * 1024;
std::size_t ConnectionManager::InboundInFlightBytes = 4 * 1024 * 1024;
// Room for one largest message as it grows (its old and new buffer) beside the rest.
std::size_t ConnectionManager::InboundBudgetBytes = 24 * 1024 * 1024;
std::size_t ConnectionManager::MaxQueuedSendBytes = 1024 * 1024;

ConnectionManager::ConnectionManager()
{
   DebugLog(<< "ConnectionManager::ConnectionManager() called ");
}

ConnectionManager::~ConnectionManager()
{
   InfoLog(<< "~ConnectionManager() +++");
   // Done in the body, while the maps and lists that removeConnection edits still exist; the
   // members are destroyed only afterwards.
   closeConnections();
   InfoLog(<< "~ConnectionManager() ---");
}

void ConnectionManager::closeConnections()
{
   InfoLog(<< "closeConnections +++");
   while (!mAddrMap.empty())
   {
      // begin() is fetched anew each turn because closing the connection erases its entry, which
      // would invalidate a kept iterator. The loop ends only because each turn takes one entry out
      // of mAddrMap.
      Connection* c = mAddrMap.begin()->second;
      if (!c->finalizeConnection())
      {
         // Nothing else holds the finalisation lock on the stack thread; should it ever
         // be held, the table must still empty.
         delete c;
      }
   }
   InfoLog(<< "closeConnections ---");
}

void ConnectionManager::setPollGrp(FdPollGrp* grp)
{
   // Must come before the assignment: removeConnection gives each poll handle back through
   // mPollGrp, and the handles belong to the old group.
   closeConnections();
   mPollGrp = grp;
}

Connection* ConnectionManager::findByAddress(const Tuple& target) const
{
   // The range holds the entries that the map's ordering does not tell apart. Each is then
   // compared for equality, port and client port, so two connections of one peer that differ only
   // in client port are not mixed up.
   auto range = mAddrMap.equal_range(target);
   for (auto it = range.first; it != range.second; ++it)
   {
      const Tuple& who = it->second->who();
      if (it->first == target && who.cport == target.cport && who.getPort() == target.getPort())
      {
         DebugLog(<< "Found connection for tuple by client port " << target);
         return it->second;
      }
   }
   DebugLog(<< "Could not find a connection for " << target);
   return nullptr;
}

Connection* ConnectionManager::findConnection(Tuple& target)
{
   if (target.mFlowKey != 0)
   {
      auto it = mIdMap.find(static_cast<int>(target.mFlowKey));
      if (it != mIdMap.end())
      {
         // Descriptors are reused by the system, so a flow key may now name a connection to
         // another peer. It counts only if the peer still matches; otherwise the search goes on by
         // address, unless the target is marked existing-only.
         if (it->second->who() == target)
         {
            DebugLog(<< "Found fd " << target.mFlowKey);
            return it->second;
         }
         DebugLog(<< "fd " << target.mFlowKey
                  << " exists, but does not match the destination. FD -> " << it->second->who()
                  << ", tuple -> " << target);
      }
      else
      {
         DebugLog(<< "fd " << target.mFlowKey << " does not exist.");
      }
      if (target.mExistingConnectionOnly)
      {
         return nullptr;
      }
   }
   return findByAddress(target);
}

Connection* ConnectionManager::findConnection(const Tuple& target) const
{
   // This overload does not look at mExistingConnectionOnly. Which overload runs depends on
   // whether the caller's tuple and manager are const, so a const tuple marked existing-only can
   // still be answered by address.
   if (target.mFlowKey != 0)
   {
      auto it = mIdMap.find(static_cast<int>(target.mFlowKey));
      if (it != mIdMap.end() && it->second->who() == target)
      {
         DebugLog(<< "Found fd " << target.mFlowKey);
         return it->second;
      }
   }
   return findByAddress(target);
}

void ConnectionManager::addConnection(Connection* connection)
{
   // A multimap, so several connections to one peer live side by side. The entry is found again
   // through who(), which therefore must not change its place in the map's order before
   // removeConnection; a dangling pointer would stay behind.
   mAddrMap.insert(AddrMap::value_type(connection->who(), connection));
   mIdMap[connection->getSocket()] = connection;
   if (mPollGrp)
   {
      connection->mPollItemHandle =
         mPollGrp->addPollItem(connection->getSocket(), FPEM_Read | FPEM_Error, connection);
   }
   else
   {
      mReadHead.push_back(connection);
   }
   mLRUHead.push_back(connection);
   if (EnableAgressiveGc)
   {
      gc(MinimumGcAge, 0);
   }
}

void ConnectionManager::removeConnection(Connection* connection)
{
   InfoLog(<< "removeConnection() +++");
   // The pointer is compared as well as the descriptor: addConnection overwrites the entry of a
   // reused descriptor, and removing the older connection must not erase the newer one.
   auto id = mIdMap.find(connection->getSocket());
   if (id != mIdMap.end() && id->second == connection)
   {
      InfoLog(<< "removeConnection: connection->mWho.mFlowKey" << connection->getSocket());
      mIdMap.erase(id);
   }
   else
   {
      InfoLog(<< "removeConnection: connection not found");
   }

   auto range = mAddrMap.equal_range(connection->who());
   for (auto it = range.first; it != range.second; ++it)
   {
      if (it->second == connection)
      {
         mAddrMap.erase(it);
         break;
      }
   }

   if (mPollGrp)
   {
      if (connection->mPollItemHandle)
      {
         mPollGrp->delPollItem(connection->mPollItemHandle);
         connection->mPollItemHandle = nullptr;
      }
   }
   if (connection->mInbound)
   {
      // Clearing the flag first makes a second call harmless to the count. The framing subtraction
      // stops at zero, since an unsigned total would otherwise wrap to a huge value and make
      // admitFraming refuse everything.
      connection->mInbound = false;
      --mInboundCount;
      const std::size_t framing = connection->framingBytes();
      mInboundFraming = mInboundFraming > framing ? mInboundFraming - framing : 0;
   }
   // These vectors hold bare pointers, and processDeferred dereferences or deletes what it finds
   // there, so a connection that goes must leave all three.
   forget(mHeld, connection);
   forget(mReadAgain, connection);
   forget(mDoomed, connection);
   // The connection is an element of four separate lists, each a base class with its own remove();
   // the cast picks which list it leaves.
   static_cast<Connection::ConnectionReadList*>(connection)->remove();
   static_cast<Connection::ConnectionWriteList*>(connection)->remove();
   static_cast<Connection::ConnectionLruList*>(connection)->remove();
   static_cast<Connection::FlowTimerLruList*>(connection)->remove();
   InfoLog(<< "removeConnection() ---");
}

void ConnectionManager::markInbound(Connection* connection)
{
   // The flag keeps a repeated call from counting the connection twice. Framing it already holds
   // is added here because framingChanged ignores connections that are not inbound. The account is
   // replaced, so bytes charged to the earlier one are no longer seen by shouldHoldBack.
   if (!connection->mInbound)
   {
      connection->mInbound = true;
      ++mInboundCount;
      mInboundFraming += connection->framingBytes();
      // What it delivers counts toward all inbound connections too.
      connection->mReceiveAccount = std::make_shared<ReceiveAccount>(mInboundAccount);
   }
}

void ConnectionManager::forget(std::vector<Connection*>& list, Connection* connection)
{
   // Compares pointers without dereferencing them, keeps the order of the rest, and does nothing
   // when the connection is not in the list.
   list.erase(std::remove(list.begin(), list.end(), connection), list.end());
}

bool ConnectionManager::shouldHoldBack(const Connection& connection) const
{
   // Zero switches off both checks, the shared inbound one too. With the defaults, an inbound
   // connection with 1 MiB waiting is held by its own limit. Five inbound ones with 900 KiB each
   // are below that, but together hold 4500 KiB, over the shared 4096 KiB, so all five are held.
   if (ConnectionInFlightBytes == 0)
   {
      return false;
   }
   const std::size_t limit = connection.mInbound
                                ? ConnectionInFlightBytes
                                : ConnectionInFlightBytes + ConnectionBase::messageSizeMax;
   const std::size_t own = connection.mReceiveAccount->bytes();
   if (own >= limit)
   {
      return true;
   }
   // One with nothing waiting is still read: a single large message kept by the library
   // must not stop every other peer.
   return connection.mInbound && own != 0 && InboundInFlightBytes != 0 &&
          mInboundAccount->bytes() >= InboundInFlightBytes;
}

void ConnectionManager::holdRead(Connection* connection)
{
   if (connection->mReadHeld)
   {
      return;
   }
   DebugLog(<< "Holding back reads of " << *connection << ": "
            << connection->mReceiveAccount->bytes() << " bytes delivered wait to be consumed");
   // The flag is set before updatePollMask, which reads it to drop the read event; writing goes on
   // as before. The early return above keeps the connection from entering mHeld twice, and leaving
   // mReadAgain keeps processDeferred from reading it while held.
   connection->mReadHeld = true;
   mHeld.push_back(connection);
   forget(mReadAgain, connection);
   updatePollMask(connection, connection->mInWritable);
}

void ConnectionManager::readAgain(Connection* connection)
{
   if (std::find(mReadAgain.begin(), mReadAgain.end(), connection) == mReadAgain.end())
   {
      mReadAgain.push_back(connection);
   }
}

bool ConnectionManager::admitFraming(Connection& connection, std::size_t extra)
{
   if (!connection.mInbound || InboundBudgetBytes == 0)
   {
      return true;
   }
   for (;;)
   {
      // Example with a 24 MiB budget and 20 MiB held: a connection framing 2 MiB asks for 5 more,
      // making 25. If another frames 8 MiB, that one is doomed against the asker's 7, and once its
      // frame is discarded the request is tested again. If the largest other frames 6 MiB, the
      // asker is itself the largest and is refused.
      const std::size_t held = mInboundFraming + mInboundAccount->bytes();
      if (held + extra <= InboundBudgetBytes)
      {
         return true;
      }
      // The one that would hold the most for a message not yet whole goes first.
      Connection* victim = nullptr;
      std::size_t most = 0;
      // Delivered bytes count toward the total but not in the choice of victim. Doomed connections
      // are skipped, so no victim is picked twice and the loop comes to an end. On a tie the
      // lowest descriptor is taken, as the map is ordered by it.
      for (const auto& entry : mIdMap)
      {
         Connection* c = entry.second;
         const std::size_t bytes = c->framingBytes() + (c == &connection ? extra : 0);
         if (c->mInbound && !c->mDoomed && bytes > most)
         {
            victim = c;
            most = bytes;
         }
      }
      if (victim == nullptr || victim == &connection)
      {
         WarningLog(<< "Refusing " << extra << " more bytes for framing on " << connection
                    << ": inbound connections hold " << held << " of " << InboundBudgetBytes);
         return false;
      }
      // Logged before doom, which discards the very frame whose size is reported.
      WarningLog(<< "Closing inbound connection " << victim->getSocket() << " from "
                 << victim->who() << ": it holds " << victim->framingBytes()
                 << " bytes of an unfinished message, the most of the " << held
                 << " inbound connections hold (budget " << InboundBudgetBytes << ")");
      doom(victim);
   }
}

void ConnectionManager::framingChanged(Connection& connection, std::size_t before,
                                       std::size_t after)
{
   if (connection.mInbound)
   {
      // Adding before comparing keeps the unsigned arithmetic from going below zero: with a total
      // of 100, a change from 80 to 30 tests 130 > 80 and leaves 50.
      mInboundFraming = mInboundFraming + after > before ? mInboundFraming + after - before : 0;
   }
}

void ConnectionManager::doom(Connection* connection)
{
   // The frame is given up at once so that its memory is free for the one asking, but the delete
   // waits for processDeferred. This runs inside another connection's call, and process() may hold
   // an iterator to this very connection.
   connection->discardFrame();
   connection->mDoomed = true;
   forget(mHeld, connection);
   forget(mReadAgain, connection);
   mDoomed.push_back(connection);
}

void ConnectionManager::processDeferred()
{
   while (!mDoomed.empty())
   {
      Connection* c = mDoomed.back();
      // Taken off the list before the delete, because the destructor leads to removeConnection,
      // which edits mDoomed itself.
      mDoomed.pop_back();
      delete c;
   }
   if (!mHeld.empty())
   {
      // Each read may close its connection or hold it again: work on a copy, each one
      // checked to be still held.
      const std::vector<Connection*> held(mHeld);
      for (Connection* c : held)
      {
         if (std::find(mHeld.begin(), mHeld.end(), c) == mHeld.end() || shouldHoldBack(*c))
         {
            continue;
         }
         DebugLog(<< "Reading " << *c << " again");
         // The flag must be cleared before the mask is rebuilt, or the read event would stay off.
         // After performReads the connection is looked at again only if it returned true.
         c->mReadHeld = false;
         forget(mHeld, c);
         updatePollMask(c, c->mInWritable);
         // Bytes may wait inside the connection, or the socket stay readable: read now.
         if (c->performReads(Connection::MaxReadsPerPass) && !c->mReadHeld &&
             c->hasBufferedData())
         {
            readAgain(c);
         }
      }
   }
   if (!mReadAgain.empty())
   {
      std::vector<Connection*> again;
      // Swapping empties the member list first, so connections that ask to be read again during
      // this loop wait for the next call. One peer with endless buffered data thus cannot keep the
      // loop running.
      again.swap(mReadAgain);
      for (Connection* c : again)
      {
         if (std::find(mReadAgain.begin(), mReadAgain.end(), c) != mReadAgain.end())
         {
            continue;
         }
         if (c->performReads(Connection::MaxReadsPerPass) && !c->mReadHeld &&
             c->hasBufferedData())
         {
            readAgain(c);
         }
      }
   }
}

void ConnectionManager::updatePollMask(Connection* connection, bool writable)
{
   if (mPollGrp && connection->mPollItemHandle)
   {
      // The mask is built whole each time: a held connection with nothing to write keeps only
      // FPEM_Error, one that is not held and wants to write gets all three.
      FdPollEventMask mask = FPEM_Error;
      if (!connection->mReadHeld)
      {
         mask |= FPEM_Read;
      }
      if (writable)
      {
         mask |= FPEM_Write;
      }
      mPollGrp->modPollItem(connection->mPollItemHandle, mask);
   }
}

void ConnectionManager::addToWritable(Connection* connection)
{
   if (mPollGrp)
   {
      updatePollMask(connection, true);
   }
   else
   {
      // The write list serves select mode only; with a poll group the wish to write lives in the
      // event mask alone.
      mWriteHead.push_back(connection);
   }
}

void ConnectionManager::removeFromWritable(Connection* connection)
{
   if (mPollGrp)
   {
      updatePollMask(connection, false);
   }
   else
   {
      static_cast<Connection::ConnectionWriteList*>(connection)->remove();
   }
}

void ConnectionManager::touch(Connection* connection)
{
   // Stamping the time and appending at the back go together: both lists stay ordered by last use,
   // and the collectors rely on that when they stop at the first recent entry.
   connection->mLastUsed = ResipClock::getTimeMs();
   if (connection->isFlowTimerEnabled())
   {
      mFlowTimerLRUHead.push_back(connection);
   }
   else
   {
      mLRUHead.push_back(connection);
   }
}

void ConnectionManager::moveToFlowTimerLru(Connection* connection)
{
   // Once off mLRUHead the connection is out of reach of gcIdleInbound, which walks only that
   // list, and gc applies the longer flow-timer age to it.
   static_cast<Connection::ConnectionLruList*>(connection)->remove();
   mFlowTimerLRUHead.push_back(connection);
}

void ConnectionManager::buildFdSet(FdSet& fdset)
{
   for (Connection* c : mReadHead)
   {
      // A held connection leaves its bytes in the socket, so asking for read readiness would make
      // select return at once on every pass.
      if (!c->mReadHeld)
      {
         fdset.setRead(c->getSocket());
      }
      fdset.setExcept(c->getSocket());
   }
   for (Connection* c : mWriteHead)
   {
      fdset.setWrite(c->getSocket());
      fdset.setExcept(c->getSocket());
   }
}

void ConnectionManager::process(FdSet& fdset)
{
   for (auto it = mWriteHead.begin(); it != mWriteHead.end();)
   {
      Connection* c = *it;
      // Advanced before the connection is used, since performWrites or the delete may take it out
      // of the list, and an iterator standing on it would be lost.
      ++it;
      const int fd = c->getSocket();
      if (fdset.readyToWrite(fd))
      {
         c->performWrites(0);
      }
      else if (fdset.hasException(fd))
      {
         int err = 0;
         socklen_t len = sizeof(err);
         // Reads the pending socket error for the log, which also clears it; the connection is
         // closed whatever the code.
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
         InfoLog(<< "Exception writing to socket " << fd << " code: " << err
                 << "; closing connection");
         delete c;
      }
   }

   for (auto it = mReadHead.begin(); it != mReadHead.end();)
   {
      Connection* c = *it;
      ++it;
      const int fd = c->getSocket();
      if (c->mReadHeld)
      {
         continue;
      }
      // hasDataToRead lets a connection be read even when select did not report its descriptor.
      if (fdset.readyToRead(fd) || c->hasDataToRead())
      {
         fdset.clear(fd);
         c->performReads(Connection::MaxReadsPerPass);
      }
      else if (fdset.hasException(fd))
      {
         int err = 0;
         socklen_t len = sizeof(err);
         if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
         {
            InfoLog(<< "getsockopt(): " << std::strerror(errno) << "; closing connection");
         }
         else
         {
            InfoLog(<< "Exception reading from socket " << fd << " code: " << err
                    << "; closing connection");
         }
         delete c;
      }
   }
}

unsigned int ConnectionManager::gc(uint64_t relThreshold, unsigned int maxToRemove)
{
   const uint64_t now = ResipClock::getTimeMs();
   // With now at 100000 and a threshold of 60000, a connection last used at 39999 goes and one
   // used at 40000 stays. If the clock is not yet past the age, the limit is 0 and nothing is old
   // enough.
   const uint64_t threshold = now > relThreshold ? now - relThreshold : 0;
   DebugLog(<< "recycling connections not used in last " << (static_cast<double>(relThreshold) / 1000)
            << " seconds");
   unsigned int numRemoved = 0;

   while (!mLRUHead.empty() && (maxToRemove == 0 || numRemoved < maxToRemove))
   {
      Connection* c = mLRUHead.front();
      if (c->whenLastUsed() >= threshold)
      {
         break;
      }
      DebugLog(<< "recycling connection: " << static_cast<const void*>(c) << " "
               << c->getSocket());
      delete c;
      ++numRemoved;
   }

   // Flow-timer connections have their own age, the timer plus its grace period in seconds turned
   // into milliseconds; relThreshold does not apply to them. maxToRemove is shared by both loops.
   const uint64_t flowAge =
      (static_cast<uint64_t>(InteropHelper::flowTimerSeconds) +
       InteropHelper::flowTimerGracePeriodSeconds) * 1000;
   const uint64_t flowThreshold = now > flowAge ? now - flowAge : 0;
   while (!mFlowTimerLRUHead.empty() && (maxToRemove == 0 || numRemoved < maxToRemove))
   {
      Connection* c = mFlowTimerLRUHead.front();
      if (c->whenLastUsed() >= flowThreshold)
      {
         break;
      }
      DebugLog(<< "recycling flow-timer enabled connection: " << static_cast<const void*>(c)
               << " " << c->getSocket());
      delete c;
      ++numRemoved;
   }

   if (MinimumGcHeadroom != 0)
   {
      rlimit lim{};
      if (getrlimit(RLIMIT_NOFILE, &lim) != 0)
      {
         ErrLog(<< "Call to getrlimit() for RLIMIT_NOFILE failed: " << std::strerror(errno));
      }
      else
      {
         const uint64_t softLimit = lim.rlim_cur;
         const uint64_t count = mAddrMap.size();
         // Only this manager's connections are counted. With a soft limit of 1024, 1000
         // connections and a minimum headroom of 50, the headroom is 24 and 26 more are to be
         // closed, whatever their age and regardless of maxToRemove.
         const uint64_t headroom = softLimit > count ? softLimit - count : 0;
         DebugLog(<< "GC headroom check: soft_limit = " << softLimit
                  << ", managed connection count = " << count << ", headroom = " << headroom
                  << ", minimum headroom = " << MinimumGcHeadroom);
         if (headroom < MinimumGcHeadroom)
         {
            WarningLog(<< "actual headroom = " << headroom
                       << ", MinimumGcHeadroom = " << MinimumGcHeadroom
                       << ", garbage collector making extra effort to reclaim file descriptors");
            const unsigned int want = static_cast<unsigned int>(MinimumGcHeadroom - headroom);
            const unsigned int rest = gcWithTarget(want);
            numRemoved += want - rest;
            if (rest != 0)
            {
               ErrLog(<< "No more stream connections to close, something else must be eating "
                         "file descriptors, limit too low or MinimumGcHeadroom too high");
            }
         }
      }
   }
   return numRemoved;
}

unsigned int ConnectionManager::gcIdleInbound(uint64_t idleMs, unsigned int maxToRemove)
{
   const uint64_t now = ResipClock::getTimeMs();
   // Zero does not mean never here: the limit becomes the current time and any connection last
   // used before it qualifies. A caller that treats 0 as off must test for it first.
   const uint64_t threshold = now > idleMs ? now - idleMs : 0;
   unsigned int numRemoved = 0;
   // Least recently used first: the walk ends at the first connection used since.
   for (auto it = mLRUHead.begin(); it != mLRUHead.end();)
   {
      Connection* c = *it;
      ++it;
      if (c->whenLastUsed() >= threshold)
      {
         break;
      }
      // Sends that still move keep it; a queue stalled as long does not.
      const bool sending = c->outstandingSendCount() != 0 && c->lastSendProgress() >= threshold;
      if (!c->mInbound || sending || (mInUse && mInUse(c->who())))
      {
         continue;
      }
      if (c->outstandingSendCount() != 0)
      {
         InfoLog(<< "Closing inbound connection " << c->getSocket() << " from " << c->who()
                 << ": " << c->queuedSendBytes() << " bytes to write have not moved");
      }
      InfoLog(<< "Closing idle inbound connection " << c->getSocket() << " from " << c->who());
      delete c;
      ++numRemoved;
      if (maxToRemove != 0 && numRemoved == maxToRemove)
      {
         break;
      }
   }
   return numRemoved;
}

unsigned int ConnectionManager::gcWithTarget(unsigned int target)
{
   while (target > 0)
   {
      Connection* c = nullptr;
      // Asked for 5 with 3 connections left, it closes the 3 and returns 2, from which gc works
      // out that 3 were removed.
      if (mLRUHead.empty() && mFlowTimerLRUHead.empty())
      {
         WarningLog(<< "No more stream connections to close, remaining target = " << target);
         return target;
      }
      if (mLRUHead.empty())
      {
         c = mFlowTimerLRUHead.front();
      }
      else if (mFlowTimerLRUHead.empty())
      {
         c = mLRUHead.front();
      }
      else
      {
         Connection* lru = mLRUHead.front();
         Connection* flow = mFlowTimerLRUHead.front();
         // Each list has its oldest entry in front, so comparing the two fronts finds the oldest
         // of all. Age limits and the in-use test play no part here.
         c = flow->whenLastUsed() <= lru->whenLastUsed() ? flow : lru;
      }
      WarningLog(<< "recycling LRU connection: " << static_cast<const void*>(c) << " "
                 << c->getSocket());
      delete c;
      --target;
   }
   return 0;
}

}  // namespace resip

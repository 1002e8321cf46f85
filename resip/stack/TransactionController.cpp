/*
 * Runs the transaction layer: messages from transports and application meet in one fifo, and
 * process() takes them out in small batches, gives control messages to handleControlMessage and
 * the rest to TransactionState, and fires due timers. Request methods such as
 * abandonClientTransaction just post a message, so the maps change in turn with the traffic.
 * Server transactions are charged in bytes to their source, and admitServerTransaction weighs that
 * charge against a budget. Answered ones can be kept in a compact form that stays charged until it
 * ends. Ids of dropped requests are remembered for a while to recognise retransmissions.
 */
#include "resip/stack/TransactionController.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ApplicationMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/KeepAliveMessage.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/StatisticsManager.h"
#include "resip/stack/TransactionControllerMessages.h"
#include "resip/stack/TransactionState.h"
#include "resip/stack/TransactionTerminated.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/TuSelector.h"
#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

const unsigned int TransactionController::MaxTUFifoSize = 0;
const unsigned int TransactionController::MaxTUFifoTimeDepthSecs = 0;
// A request over UDP holds its transaction 32 s after its answer, and all of a phone's
// traffic comes from its P-CSCF: this holds some 50,000 answered calls of that half minute
// (an answered transaction keeps little more than its answer), or 20,000 that ring.
const size_t TransactionController::DefaultServerTransactionByteBudget = 48 * 1024 * 1024;
// An accepted INVITE kept with no answer is about 250 bytes.
const size_t TransactionController::LeastServerTransactionBytes = 128;
// Some 10,000 ids: a flood's retransmissions of the last 64*T1 at 300 a second.
const size_t TransactionController::DroppedIdsByteBudget = 2 * 1024 * 1024;

namespace
{
// Below this many, timers of ended states are left to fall due.
const size_t kEndedTimersKept = 64;
}  // namespace

// The transport selector and the drop sink are both given the state machine fifo, so what they
// post comes out of process() in turn with the application's messages. The byte budget starts at
// its default until setServerTransactionBudget changes it.
TransactionController::TransactionController(SipStack& stack, AsyncProcessHandler* interruptor)
   : mStack(stack),
     mStateMacFifo(interruptor),
     mStateMacFifoOutBuffer(mStateMacFifo, 8),
     mTuSelector(stack.getTuSelector()),
     mTransportSelector(mStateMacFifo, stack.getSecurity(), stack.getDnsStub(),
                        stack.getCompression()),
     mStatePool(sizeof(TransactionState)),
     mRecordPool(sizeof(SendData)),
     mBudgetBytes(DefaultServerTransactionByteBudget),
     mReservedShared(std::make_shared<ReservedSources>()),
     mDropSink(std::make_shared<RequestDropSink>(mStateMacFifo)),
     mTimers(mTimerFifo),
     mStatsManager(stack.getStatisticsManager()),
     mHostname(DnsUtil::getLocalHostName())
{
   // An inbound connection a transaction still uses is not closed as idle.
   mTransportSelector.setReservedSources(mReservedShared);
   // The callback captures this and looks in the maps at the moment it is asked, so it must not be
   // called once the controller is gone.
   mTransportSelector.setConnectionInUse([this](const Tuple& peer) {
      return mClientTransactionMap.hasPeer(peer) || mServerTransactionMap.hasPeer(peer);
   });
}

TransactionController::~TransactionController()
{
   // Requests still held elsewhere may outlive the controller: their ends go nowhere.
   mDropSink->close();
   if (mClientTransactionMap.size() != 0)
   {
      WarningLog(<< "On shutdown, there are Client TransactionStates remaining!");
   }
   if (mServerTransactionMap.size() != 0)
   {
      WarningLog(<< "On shutdown, there are Server TransactionStates remaining!");
   }
}

void TransactionController::setInterruptor(AsyncProcessHandler* handler)
{
   mStateMacFifo.setInterruptor(handler);
}

void TransactionController::shutdown()
{
   // This only starts the shutdown. process() reports the end later, when the work still queued
   // has drained.
   mShuttingDown = true;
   mTransportSelector.shutdown();
}

bool TransactionController::statisticsEnabled() const { return mStack.statisticsManagerEnabled(); }

void TransactionController::process(int timeout)
{
   // The users are told of the shutdown when no message waits, their fifos are empty and the
   // transports have finished. Until then passes run as usual, so pending work still goes out.
   if (mShuttingDown && !mStateMacFifoOutBuffer.messageAvailable() && mStack.tuFifoEmpty() &&
       mTransportSelector.isFinished())
   {
      mTuSelector.add(new ShutdownMessage(), TimeLimitFifo<Message>::InternalElement);
      return;
   }
   const int next = static_cast<int>(msTillNextTimer());
   int wait = next < timeout ? next : timeout;
   // A wait of -1 takes just what is already there, as the drain loops below rely on. Zero is
   // replaced by it, so a timer that is due now is not held up by the wait.
   if (wait == 0) wait = -1;
   TransactionMessage* msg = mStateMacFifoOutBuffer.getNext(wait);
   // Timers run when one was due on entry or when the wait brought no message. If a message came
   // first, a timer that fell due meanwhile is left to the next pass, which then finds next at 0.
   if (next == 0 || !msg)
   {
      mTimers.process();
      while (TimerMessage* timer = mTimerFifo.getNext(-1))
      {
         TransactionState::processTimer(*this, timer);
      }
      endAnswered();
   }
   if (msg)
   {
      int processed = 0;
      while (msg)
      {
         // The wait above can return a request whose transport was posted while waiting:
         // it must be in place (and the one it replaced gone) before the request is sent.
         mTransportSelector.processPendingChanges();
         if (!handleControlMessage(msg)) TransactionState::process(*this, msg);
         // At most 16 messages are handled in one call, so a steady stream of them cannot keep the
         // timers from their turn.
         if (++processed >= 16) break;
         msg = mStateMacFifoOutBuffer.getNext(-1);
      }
      mTransportSelector.poke();
   }
   // The sweep looks through the whole timer queue, so it waits until ended timers are more than
   // half of it. With 100 ended timers, a queue of 150 is swept (200 > 150) and a queue of 250 is
   // left alone.
   if (mEndedTimers > kEndedTimersKept && mEndedTimers * 2 > mTimers.size()) dropEndedTimers();
   publishLoad();
}

void TransactionController::dropEndedTimers()
{
   // The timer fifo is empty here: every timer of an ended state is still in the queue.
   const size_t dropped = mTimers.removeIf([this](const OwnedTimer& t) {
      const TransactionMap& map = TimerMessage::isClientTimer(t.mTimer.getType())
                                     ? mClientTransactionMap
                                     : mServerTransactionMap;
      const TransactionState* s = map.find(t.mTimer.getTransactionId());
      // The id alone is not enough: a new state may carry the id of an ended one. The serial tells
      // them apart, so a timer stays only if the very state that set it is still in the map.
      return !s || s->getSerial() != t.mOwner;
   });
   InfoLog(<< "Dropped " << dropped << " timers of ended transactions, " << mTimers.size()
           << " left");
   mEndedTimers = 0;
}

void TransactionController::endedTimerFired()
{
   // dropEndedTimers sets the count back to 0, and the count is unsigned, so the test keeps it
   // from wrapping around.
   if (mEndedTimers > 0) --mEndedTimers;
}

// The earlier of two deadlines, the timer queue's and that of the answered transactions. With 500
// ms to the next timer and 120 ms to the next answered end the result is 120; the narrowing cast
// is reached only when the value is below an unsigned int.
unsigned int TransactionController::msTillNextTimer()
{
   const unsigned int timers = mTimers.timeTillNextTimerMs();
   if (mAnswered.size() == 0) return timers;
   const uint64_t answered = mAnswered.msTillNext(ResipClock::getTimeMs());
   return answered < timers ? static_cast<unsigned int>(answered) : timers;
}

void TransactionController::endAnswered()
{
   if (mAnswered.size() == 0) return;
   mAnswered.endDue(ResipClock::getTimeMs(), [this](AnsweredTransaction& a) {
      // The count goes down before the bytes. If this was the source's last transaction its entry
      // is erased here together with its byte total, and serverBytesChanged then finds no entry
      // and lowers just the overall sum.
      if (a.countsForSource) sourceTransactionRemoved(*a.target);
      serverBytesChanged(a.countsForSource ? a.target.get() : nullptr,
                         -static_cast<ptrdiff_t>(a.bytes));
      // Checked and told under the selector's lock: the user may be going.
      if (a.listed) mTuSelector.announceTransactionEnd(a.user, a.id, false);
   });
}

// Takes ownership of an answered transaction and keeps it for lifetimeMs from now. Its size is
// worked out once and stored in bytes, so that endAnswered takes off exactly what was added here.
void TransactionController::keepAnswered(std::unique_ptr<AnsweredTransaction> answered,
                                         const Tuple& target, unsigned long lifetimeMs)
{
   AnsweredTransaction& a = *answered;
   bool made = false;
   a.target = sharedTarget(target, &made);
   a.bytes = blockBytes(sizeof(AnsweredTransaction)) + heapBytes(a.id) + heapBytes(a.answer) +
             AnsweredTransactions::kIndexBytes;
   // A new copy of the target is counted with the one that made it (those that share it
   // later add nothing).
   if (made)
   {
      a.bytes += blockBytes(sizeof(Tuple) + 16) + heapBytes(target.mInterface) +
                 heapBytes(target.getTargetDomain());
   }
   // The source needs its entry before the bytes are charged, since serverBytesChanged skips the
   // per-source part for a source it cannot find.
   if (a.countsForSource) sourceTransactionAdded(*a.target);
   serverBytesChanged(a.countsForSource ? a.target.get() : nullptr,
                      static_cast<ptrdiff_t>(a.bytes));
   // Ownership moves away here, so the reference a must not be used after this line.
   mAnswered.add(std::move(answered), ResipClock::getTimeMs(), lifetimeMs);
}

namespace
{
bool sameTarget(const Tuple& a, const Tuple& b)
{
   // Equality of the tuples is not taken as enough for sharing one copy. The transport, flow,
   // interface, target domain and the other fields listed must match too, because the shared copy
   // stands in for the caller's target.
   return a == b && a.getPort() == b.getPort() && a.getType() == b.getType() &&
          a.transportKey == b.transportKey && a.mTransport == b.mTransport &&
          a.mFlowKey == b.mFlowKey && a.mExistingConnectionOnly == b.mExistingConnectionOnly &&
          a.cport == b.cport && a.mNetId == b.mNetId && a.mTcpMss == b.mTcpMss &&
          a.mInterface == b.mInterface && a.getTargetDomain() == b.getTargetDomain();
}
}  // namespace

std::shared_ptr<const Tuple> TransactionController::sharedTarget(const Tuple& target,
                                                                 bool* made)
{
   // The table holds weak pointers, so it does not keep a target alive: once its last user is
   // gone, lock() gives null and the slot no longer matches. The out parameter made is written on
   // both paths and must not be null.
   for (const std::weak_ptr<const Tuple>& w : mSharedTargets)
   {
      std::shared_ptr<const Tuple> t = w.lock();
      if (t && sameTarget(*t, target))
      {
         *made = false;
         return t;
      }
   }
   *made = true;
   auto t = std::make_shared<const Tuple>(target);
   // Slots are reused in rotation. Overwriting one whose target is still in use does no harm to
   // its users, who hold their own pointers; that target just can no longer be found for sharing.
   mSharedTargets[mNextSharedTarget] = t;
   mNextSharedTarget = (mNextSharedTarget + 1) % mSharedTargets.size();
   return t;
}

// Estimates what an allocation of n bytes really takes. With an 8-byte size_t, 24 bytes give 32,
// 25 bytes give 48, and 1 byte gives 16, which is raised to the least chunk of 32.
size_t TransactionController::blockBytes(size_t n)
{
   // A glibc chunk: the request and its size word, in 16-byte steps, 32 at least.
   const size_t chunk = (n + sizeof(size_t) + 15) & ~static_cast<size_t>(15);
   return chunk < 32 ? 32 : chunk;
}

size_t TransactionController::heapBytes(const Data& d)
{
   const char* p = d.data();
   const char* self = reinterpret_cast<const char*>(&d);
   // Text that lies inside the Data object itself is already covered by the size of whatever holds
   // the object, so it adds nothing. A buffer elsewhere is charged as a block of its own.
   if (p >= self && p < self + sizeof(Data)) return 0;
   const size_t capacity = d.capacity();
   return capacity == 0 ? 0 : blockBytes(capacity + 1);
}

void TransactionController::publishLoad()
{
   // Relaxed order is enough because each number stands on its own. A reader in getLoad can see
   // some values from this pass and some from the one before, so the numbers must not be relied on
   // to agree exactly.
   mLoadServer.store(getNumServerTransactions(), std::memory_order_relaxed);
   mLoadServerBytes.store(mServerBytes, std::memory_order_relaxed);
   mLoadClient.store(mClientTransactionMap.size(), std::memory_order_relaxed);
   mLoadTimers.store(mTimers.size(), std::memory_order_relaxed);
   mLoadRefused.store(mRefused, std::memory_order_relaxed);
   mLoadDropped.store(mDroppedCount, std::memory_order_relaxed);
   mLoadDroppedAgain.store(mDroppedAgain, std::memory_order_relaxed);
   mLoadDroppedIds.store(mDropped.size(), std::memory_order_relaxed);
   mLoadReserved.store(mReserved.size(), std::memory_order_relaxed);
}

TransactionController::Load TransactionController::getLoad() const
{
   Load load;
   load.serverTransactions = mLoadServer.load(std::memory_order_relaxed);
   load.serverBytes = mLoadServerBytes.load(std::memory_order_relaxed);
   load.clientTransactions = mLoadClient.load(std::memory_order_relaxed);
   load.timers = mLoadTimers.load(std::memory_order_relaxed);
   load.refused = mLoadRefused.load(std::memory_order_relaxed);
   load.dropped = mLoadDropped.load(std::memory_order_relaxed);
   load.droppedAgain = mLoadDroppedAgain.load(std::memory_order_relaxed);
   load.droppedIds = mLoadDroppedIds.load(std::memory_order_relaxed);
   load.reservedSources = mLoadReserved.load(std::memory_order_relaxed);
   return load;
}

void TransactionController::setServerTransactionBudget(size_t bytes)
{
   // Zero selects the default budget rather than a budget of nothing.
   mBudgetBytes = bytes ? bytes : DefaultServerTransactionByteBudget;
}

void TransactionController::setReservedSources(const std::vector<Tuple>& sources)
{
   // The shared set is filled before the message is posted; the other way round, the message could
   // be handled while the old set was still in place.
   mReservedShared->set(sources, MaxReservedSources);
   // The stack thread takes its copy of the set in turn with the requests it admits.
   mStateMacFifo.add(new SetReservedSources());
}

namespace
{
// What one kept id costs: its node in the table (the id and its entry), the id's own
// block, and its place in the order.
size_t droppedIdBytes(const Data& tid)
{
   return TransactionController::blockBytes(sizeof(Data) + 32 + 2 * sizeof(void*)) +
          TransactionController::heapBytes(tid) + 2 * sizeof(void*) + sizeof(uint64_t);
}
}  // namespace

void TransactionController::rememberDropped(const Data& tid, const Tuple& source)
{
   ++mDroppedCount;
   const uint64_t now = ResipClock::getTimeMs();
   // The lifetime added below is the same for each id, so the order list runs from the earliest
   // expiry to the latest and clearing from its front is enough. With T1 at 500 ms an id is kept
   // for 32 s.
   expireDropped(now);
   const uint64_t expires = now + 64 * static_cast<uint64_t>(Timer::T1);
   try
   {
      auto [it, made] = mDropped.try_emplace(tid);
      const uint64_t serial = ++mLastDropSerial;
      try
      {
         // The place points at the key inside the table rather than copying it. The pointer stays
         // good because popDropped erases an entry only along with its newest place, when the
         // older ones are already gone.
         mDroppedOrder.push_back(DroppedOrder{&it->first, expires, serial});
      }
      catch (std::bad_alloc&)
      {
         // An id with no place in the order would never go.
         if (made) mDropped.erase(it);
         throw;
      }
      // An id has one entry, so a drop from another source replaces the source remembered before.
      it->second.source = keyOf(source);
      it->second.expires = expires;
      it->second.serial = serial;
      if (made) mDroppedBytes += droppedIdBytes(it->first);
      // Places in the order count too: an id dropped again from other sources adds one each.
      mDroppedBytes += sizeof(DroppedOrder);
   }
   catch (std::bad_alloc&)
   {
      // Without the id its retransmissions are only taken as new, and dropped again.
      return;
   }
   // Oldest first past the budget: a retransmission of one of those is taken as new.
   while (mDroppedBytes > DroppedIdsByteBudget && !mDroppedOrder.empty())
   {
      popDropped();
   }
}

void TransactionController::popDropped()
{
   const DroppedOrder oldest = mDroppedOrder.front();
   mDroppedOrder.pop_front();
   mDroppedBytes -= sizeof(DroppedOrder);
   auto it = mDropped.find(*oldest.tid);
   // An id dropped twice has two places but one entry, which carries the later serial. If the
   // places have serials 5 and 9, popping 5 leaves the entry alone and popping 9 erases it.
   if (it == mDropped.end() || it->second.serial != oldest.serial) return;
   mDroppedBytes -= droppedIdBytes(it->first);
   mDropped.erase(it);
}

void TransactionController::expireDropped(uint64_t now)
{
   while (!mDroppedOrder.empty() && mDroppedOrder.front().expires <= now)
   {
      popDropped();
   }
}

bool TransactionController::wasDropped(const Data& tid, const Tuple& source)
{
   if (mDropped.empty()) return false;
   // Expired ids are cleared first, so that a match is one still within its time.
   expireDropped(ResipClock::getTimeMs());
   auto it = mDropped.find(tid);
   // Another source's request of the same id is its own.
   if (it == mDropped.end() || !(it->second.source == keyOf(source))) return false;
   ++mDroppedAgain;
   return true;
}

bool TransactionController::isReserved(const Tuple& source) const
{
   if (mReserved.empty()) return false;
   const SourceKey key = keyOf(source);
   for (const SourceKey& r : mReserved)
   {
      if (r == key) return true;
   }
   return false;
}

size_t TransactionController::SourceKeyHash::operator()(const SourceKey& k) const
{
   // The exclusive-or comes before the multiplication for each byte, so the same bytes in another
   // order generally give another hash. Equal keys give equal hashes, as the source table needs.
   uint64_t h = 0xcbf29ce484222325ull;
   for (const unsigned char b : k.bytes) h = (h ^ b) * 0x100000001b3ull;
   return static_cast<size_t>(h);
}

TransactionController::SourceKey TransactionController::keyOf(const Tuple& source)
{
   return SourceKey{ReservedSources::keyOf(source)};
}

namespace
{
// The requests of a call: a burst of any other kind leaves them room.
bool isCallRequest(MethodTypes method)
{
   // Other methods, OPTIONS or REGISTER for example, get the smaller share in
   // admitServerTransaction.
   return method == INVITE || method == BYE || method == PRACK || method == UPDATE;
}
}  // namespace

bool TransactionController::admitServerTransaction(const Tuple& source, MethodTypes method)
{
   // The budget is read once, so the limits below are worked out from one value even if it is
   // changed meanwhile.
   const size_t bytes = mBudgetBytes.load(std::memory_order_relaxed);
   const size_t live = getNumServerTransactions();
   size_t mine = 0;
   size_t pending = 0;
   if (!mSources.empty())
   {
      auto it = mSources.find(keyOf(source));
      if (it != mSources.end())
      {
         mine = it->second.bytes;
         pending = it->second.pending;
      }
   }
   // What the other sources leave: this one may take 7/8 of it, so the next one to come
   // finds room however long this one keeps sending.
   const size_t others = mServerBytes > mine ? mServerBytes - mine : 0;
   // With a budget of 48 MiB and no other source, the share is 42 MiB. If others hold 42 MiB, 6
   // MiB are left and a new source may take 5.25 MiB. When the others fill the budget the share is
   // 0 and the request is refused.
   size_t share = others < bytes ? (bytes - others) / 8 * 7 : 0;
   // In the 42 MiB case a request outside a call is held to 31.5 MiB, which leaves the last 10.5
   // MiB of the share to call requests.
   if (!isCallRequest(method)) share = share / 4 * 3;
   // The sources that are not reserved leave the reserved ones the rest of the budget,
   // however many of them send.
   bool unreservedRoom = true;
   // The reserved sources' bytes are taken off the total, and what remains is held to
   // OthersQuarters quarters of the budget. A reserved source skips this test but still has to
   // pass the others.
   if (!mReserved.empty() && !isReserved(source))
   {
      size_t reservedBytes = 0;
      for (const SourceKey& r : mReserved)
      {
         auto it = mSources.find(r);
         if (it != mSources.end()) reservedBytes += it->second.bytes;
      }
      const size_t unreserved = mServerBytes > reservedBytes ? mServerBytes - reservedBytes : 0;
      unreservedRoom = unreserved < bytes / 4 * OthersQuarters;
   }
   // INVITEs that pile up before the user, or unacknowledged after its failure answer:
   // nothing more from that source until they go.
   const bool admit = mServerBytes < bytes && mine < share && pending < bytes / 32 &&
                      unreservedRoom && live < bytes / LeastServerTransactionBytes;
   if (admit)
   {
      // Shedding ends below three quarters of the budget, 36 MiB of 48, not at the limit itself.
      // The gap keeps the two warnings from alternating while the load hovers near the limit.
      if (mShedding && mServerBytes * 4 < bytes * 3)
      {
         mShedding = false;
         WarningLog(<< "Server transactions back under their budget: " << live << " holding "
                    << mServerBytes << " bytes; " << mRefused << " requests refused so far");
      }
      return true;
   }
   ++mRefused;
   // The warning is logged for the first refusal of a spell; later ones just raise the counter.
   if (!mShedding)
   {
      mShedding = true;
      WarningLog(<< "Server transactions at their budget (" << live << " holding "
                 << mServerBytes << " of " << bytes << " bytes, " << mine
                 << " of them for " << source << "): new requests from it answered 503");
   }
   return false;
}

unsigned int TransactionController::refusalRetryAfter()
{
   // Rounds up to whole seconds, so the wait is not shorter than 64*T1: a T1 of 500 ms gives 32,
   // and one of 501 ms gives 33.
   return static_cast<unsigned int>((64 * Timer::T1 + 999) / 1000);
}

void TransactionController::serverBytesChanged(const Tuple* source, ptrdiff_t bytes,
                                               ptrdiff_t pending)
{
   // A negative change works through unsigned wraparound: adding -100 converted to size_t takes
   // 100 off. The caller must therefore not take off more than was added before.
   mServerBytes += static_cast<size_t>(bytes);
   if (!source) return;
   auto it = mSources.find(keyOf(*source));
   if (it == mSources.end()) return;
   it->second.bytes += static_cast<size_t>(bytes);
   it->second.pending += static_cast<size_t>(pending);
}

void TransactionController::sourceTransactionAdded(const Tuple& source)
{
   ++mSources[keyOf(source)].count;
}

void TransactionController::sourceTransactionRemoved(const Tuple& source)
{
   auto it = mSources.find(keyOf(source));
   // The entry goes with the source's last transaction, so the table does not grow with sources
   // that have nothing left.
   if (it != mSources.end() && --it->second.count == 0) mSources.erase(it);
}

// Returns true when the message was handled, and it has then been deleted. On false it is
// untouched, and process() passes it on to TransactionState::process.
bool TransactionController::handleControlMessage(TransactionMessage* msg)
{
   // Most of what arrives is a plain SIP message: one type test instead of the whole chain.
   if (typeid(*msg) == typeid(SipMessage))
   {
      return false;
   }
   if (auto* reset = dynamic_cast<ResetTransactionStateMapMessage*>(msg))
   {
      mClientTransactionMap.erase(reset->mTuple);
      mServerTransactionMap.erase(reset->mTuple);
      const Tuple& peer = reset->mTuple;
      // The answered transactions of this peer stay charged to the budget until they end. Taking
      // them off the list concerns the notice that endAnswered gives for listed ones.
      mAnswered.unlistIf([&peer](const AnsweredTransaction& a) { return *a.target == peer; });
   }
   else if (auto* abandon = dynamic_cast<AbandonClientTransaction*>(msg))
   {
      InfoLog(<< "TransactionState::process AbandonClientTransaction");
      // Without an id the client transactions of the user are erased; with one, just that state is
      // told, and nothing happens if it has already gone.
      if (abandon->getTransactionId().empty())
      {
         mClientTransactionMap.erase(abandon->mTu);
      }
      else if (TransactionState* s = mClientTransactionMap.find(abandon->getTransactionId()))
      {
         s->dropped();
      }
   }
   else if (auto* remove = dynamic_cast<RemoveTransactionStateMessage*>(msg))
   {
      mClientTransactionMap.erase(remove->mTu);
      mServerTransactionMap.erase(remove->mTu);
      TransactionUser* tu = remove->mTu;
      mAnswered.unlistIf([tu](const AnsweredTransaction& a) { return a.user == tu; });
   }
   else if (auto* keepAlive = dynamic_cast<KeepAliveMessage*>(msg))
   {
      InfoLog(<< "Sending keep alive to: " << keepAlive->getDestination());
      Tuple dest = keepAlive->getDestination();
      mTransportSelector.transmit(keepAlive, dest, nullptr, nullptr);
   }
   else if (auto* term = dynamic_cast<ConnectionTerminated*>(msg))
   {
      mTuSelector.add(term);
   }
   else if (auto* close = dynamic_cast<CloseConnection*>(msg))
   {
      // The request to close is passed over while a client transaction still has this destination.
      if (!mClientTransactionMap.hasTransactionState(close->getDestination()))
      {
         mTransportSelector.closeConnection(close->getDestination());
      }
   }
   else if (auto* pong = dynamic_cast<KeepAlivePong*>(msg))
   {
      mTuSelector.add(pong);
   }
   else if (auto* flow = dynamic_cast<TerminateFlow*>(msg))
   {
      mTransportSelector.terminateFlow(flow->mFlow);
   }
   else if (auto* timer = dynamic_cast<EnableFlowTimer*>(msg))
   {
      mTransportSelector.enableFlowTimer(timer->mFlow);
   }
   else if (auto* drop = dynamic_cast<DropServerTransaction*>(msg))
   {
      TransactionState* s = mServerTransactionMap.find(drop->getTransactionId());
      // The drop may arrive after its transaction has ended and another has taken the same id. The
      // serial makes sure that the newer one is left alone.
      if (s && s->getSerial() == drop->mSerial) s->dropUnanswered();
   }
   else if (dynamic_cast<SetReservedSources*>(msg))
   {
      // The controller works on its own copy, rebuilt in full here, so isReserved needs no access
      // to the shared set.
      mReserved.clear();
      for (const ReservedSources::Key& key : mReservedShared->keys())
      {
         mReserved.push_back(SourceKey{key});
      }
      InfoLog(<< "Server budget reserved for " << mReserved.size() << " sources");
   }
   else if (dynamic_cast<ZeroOutStatistics*>(msg))
   {
      mStatsManager.zeroOut();
   }
   else if (dynamic_cast<PollStatistics*>(msg))
   {
      mStatsManager.poll();
   }
   else
   {
      return false;
   }
   delete msg;
   return true;
}

unsigned int TransactionController::getTimeTillNextProcessMS()
{
   // A waiting message calls for a pass at once, whatever the timers say.
   if (mStateMacFifoOutBuffer.messageAvailable()) return 0;
   return msTillNextTimer();
}

void TransactionController::send(SipMessage* msg) { mStateMacFifo.add(msg); }

void TransactionController::resetTransactionStateMap(Tuple& peer)
{
   mStateMacFifo.add(new ResetTransactionStateMapMessage(peer));
}

void TransactionController::removeTransactionStateMap(TransactionUser& tu)
{
   mStateMacFifo.add(new RemoveTransactionStateMessage(&tu));
}

void TransactionController::releaseTransactionUser(std::unique_ptr<TransactionUser> tu)
{
   // Ownership of the user goes into the message. handleControlMessage deletes the message after
   // it has erased the user's transactions, so the maps are cleared of the user first. A null
   // pointer posts nothing.
   if (tu) mStateMacFifo.add(new RemoveTransactionStateMessage(std::move(tu)));
}

void TransactionController::abandonServerTransaction(const Data& tid)
{
   mStateMacFifo.add(new AbandonServerTransaction(tid));
}

void TransactionController::abandonClientTransaction(TransactionUser& tu)
{
   mStateMacFifo.add(new AbandonClientTransaction(Data::Empty(), &tu));
}

void TransactionController::cancelClientInviteTransaction(const Data& tid)
{
   mStateMacFifo.add(new CancelClientInviteTransaction(tid));
}

void TransactionController::terminateFlow(const Tuple& flow)
{
   mStateMacFifo.add(new TerminateFlow(flow));
}

void TransactionController::enableFlowTimer(const Tuple& flow)
{
   mStateMacFifo.add(new EnableFlowTimer(flow));
}

void TransactionController::zeroOutStatistics() { mStateMacFifo.add(new ZeroOutStatistics()); }

void TransactionController::pollStatistics() { mStateMacFifo.add(new PollStatistics()); }

void TransactionController::addTimer(Timer::Type type, const Data& tid, unsigned long ms,
                                     uint64_t owner)
{
   // Besides queueing the timer, this sends the user selector an alarm with the delay and the id.
   // The alarm is a local object, so its address is good only during the call. addInternalTimer
   // queues without the alarm.
   mTimers.add(type, tid, ms, owner);
   AlarmMessage alarm(ms, tid);
   mTuSelector.add(&alarm);
}

void TransactionController::addInternalTimer(Timer::Type type, const Data& tid, unsigned long ms,
                                             uint64_t owner)
{
   mTimers.add(type, tid, ms, owner);
}

void TransactionController::removeTimer(const Data& tid)
{
   // An alarm of 0 ms goes to the user selector; the timer queue is not touched, so an entry in
   // mTimers still falls due or is swept later.
   AlarmMessage alarm(0, tid);
   mTuSelector.add(&alarm);
}

void TransactionController::registerMarkListener(MarkListener* listener)
{
   mTransportSelector.registerMarkListener(listener);
}

void TransactionController::unregisterMarkListener(MarkListener* listener)
{
   mTransportSelector.unregisterMarkListener(listener);
}

size_t TransactionController::getTuFifoSize() const { return mTuSelector.size(); }

int TransactionController::sumTransportFifoSizes() { return mTransportSelector.sumTransportFifoSizes(); }

bool TransactionController::isTUOverloaded() const
{
   // The answer comes from asking the selector whether it would accept a message under the time
   // depth rule.
   return !mTuSelector.wouldAccept(TimeLimitFifo<Message>::EnforceTimeDepth);
}

}  // namespace resip

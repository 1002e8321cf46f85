#include "resip/stack/TransactionController.h"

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
#include "resip/stack/TransportFailure.h"
#include "resip/stack/TuSelector.h"
#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

const unsigned int TransactionController::MaxTUFifoSize = 0;
const unsigned int TransactionController::MaxTUFifoTimeDepthSecs = 0;

TransactionController::TransactionController(SipStack& stack, AsyncProcessHandler* interruptor)
   : mStack(stack),
     mStateMacFifo(interruptor),
     mStateMacFifoOutBuffer(mStateMacFifo, 8),
     mTuSelector(stack.getTuSelector()),
     mTransportSelector(mStateMacFifo, stack.getSecurity(), stack.getDnsStub(),
                        stack.getCompression()),
     mStatePool(sizeof(TransactionState)),
     mRecordPool(sizeof(SendData)),
     mTimers(mTimerFifo),
     mStatsManager(stack.getStatisticsManager()),
     mHostname(DnsUtil::getLocalHostName())
{
   // An inbound connection a transaction still uses is not closed as idle.
   mTransportSelector.setConnectionInUse([this](const Tuple& peer) {
      return mClientTransactionMap.hasPeer(peer) || mServerTransactionMap.hasPeer(peer);
   });
}

TransactionController::~TransactionController()
{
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
   mShuttingDown = true;
   mTransportSelector.shutdown();
}

bool TransactionController::statisticsEnabled() const { return mStack.statisticsManagerEnabled(); }

void TransactionController::process(int timeout)
{
   if (mShuttingDown && !mStateMacFifoOutBuffer.messageAvailable() && mStack.tuFifoEmpty() &&
       mTransportSelector.isFinished())
   {
      mTuSelector.add(new ShutdownMessage(), TimeLimitFifo<Message>::InternalElement);
      return;
   }
   const int next = static_cast<int>(mTimers.timeTillNextTimerMs());
   int wait = next < timeout ? next : timeout;
   if (wait == 0) wait = -1;
   TransactionMessage* msg = mStateMacFifoOutBuffer.getNext(wait);
   if (next == 0 || !msg)
   {
      mTimers.process();
      while (TimerMessage* timer = mTimerFifo.getNext(-1))
      {
         TransactionState::processTimer(*this, timer);
      }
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
         if (++processed >= 16) break;
         msg = mStateMacFifoOutBuffer.getNext(-1);
      }
      mTransportSelector.poke();
   }
}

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
   }
   else if (auto* abandon = dynamic_cast<AbandonClientTransaction*>(msg))
   {
      InfoLog(<< "TransactionState::process AbandonClientTransaction");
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
   if (mStateMacFifoOutBuffer.messageAvailable()) return 0;
   return mTimers.timeTillNextTimerMs();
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

void TransactionController::addTimer(Timer::Type type, const Data& tid, unsigned long ms)
{
   mTimers.add(type, tid, ms);
   AlarmMessage alarm(ms, tid);
   mTuSelector.add(&alarm);
}

void TransactionController::addInternalTimer(Timer::Type type, const Data& tid, unsigned long ms)
{
   mTimers.add(type, tid, ms);
}

void TransactionController::removeTimer(const Data& tid)
{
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
   return !mTuSelector.wouldAccept(TimeLimitFifo<Message>::EnforceTimeDepth);
}

}  // namespace resip

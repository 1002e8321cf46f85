/*
 * Ties together the transaction controller, the transports, DNS and the queue to the transaction
 * users, and is what an application calls to run them. Outgoing messages are copied and encoded on
 * the caller's thread, then passed to the controller. Messages for the users go through
 * mTuSelector, and receive() takes them from mTUFifo. A driving loop asks getTimeTillNextProcessMS
 * how long it may wait, fills a set with buildFdSet, waits, and calls process. Calls from other
 * threads end that wait through the async process handler.
 */
#include "resip/stack/SipStack.h"

#include <typeinfo>

#include "resip/stack/ApplicationMessage.h"
#include "resip/stack/Compression.h"
#include "resip/stack/Security.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TcpTransport.h"
#include "resip/stack/TlsTransport.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/WsTransport.h"
#include "resip/stack/WssTransport.h"
#include "rutil/DataStream.h"
#include "rutil/DnsUtil.h"
#include "rutil/FdPoll.h"
#include "rutil/FdReserve.h"
#include "rutil/Logger.h"
#include "rutil/Random.h"
#include "rutil/ResipClock.h"
#include "rutil/SelectInterruptor.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

namespace
{

// The stack's own wake-up of its loop. What the stack thread queues for itself needs none:
// the thread looks at its queues before it waits again (getTimeTillNextProcessMS), so only
// other threads write to the pipe.
class StackInterruptor : public SelectInterruptor
{
public:
   // Set after construction, because the selector belongs to the controller, which is itself built
   // with a wake-up that points at this object.
   void setSelector(const TransportSelector* selector) { mSelector = selector; }
   void handleProcessNotification() override
   {
      // Until a selector is set, every notification goes to the pipe.
      if (mSelector != nullptr && mSelector->onStackThread())
      {
         return;
      }
      SelectInterruptor::handleProcessNotification();
   }

private:
   const TransportSelector* mSelector = nullptr;
};

// The transaction queue's wake-up: none while the loop is known to be at work.
class QueueWakeUp : public AsyncProcessHandler
{
public:
   QueueWakeUp(AsyncProcessHandler& interruptor, const std::atomic<int>& loopState)
      : mInterruptor(interruptor), mLoopState(loopState)
   {
   }
   void handleProcessNotification() override
   {
      // Called under the queue's lock; the loop says Waiting before it takes that lock to
      // see whether anything waits, so a message it does not see is always woken for.
      if (mLoopState.load() != SipStack::LoopBusy)
      {
         mInterruptor.handleProcessNotification();
      }
   }

private:
   // Both are references, so the interruptor and the loop state must outlive any use of the queue
   // that notifies this object.
   AsyncProcessHandler& mInterruptor;
   const std::atomic<int>& mLoopState;
};

}  // namespace

// Takes ownership of security and compression, which the destructor deletes even when the caller
// supplied them. A poll group or handler passed in stays the caller's and must outlive the stack.
// Initializers run in the order the class declares its members, not the order written here.
// mDnsStub is built from mPollGrp, so mPollGrp must be declared before it.
SipStack::SipStack(Security* security, const DnsStub::NameserverList& nameservers,
                   AsyncProcessHandler* handler, bool, AfterSocketCreationFuncPtr socketFunc,
                   Compression* compression, FdPollGrp* pollGrp)
   : mPollGrp(pollGrp ? pollGrp : FdPollGrp::create()),
     mPollGrpIsMine(pollGrp == nullptr),
     mSecurity(security ? security : new Security(BaseSecurity::ExportableSuite)),
     mDnsStub(new DnsStub(nameservers, socketFunc, handler, mPollGrp)),
     mCompression(compression ? compression : new Compression(Compression::NONE, 8192, 64, 8192)),
     mAsyncProcessHandler(handler),
     mTUFifo(TransactionController::MaxTUFifoTimeDepthSecs, TransactionController::MaxTUFifoSize),
     mTuSelector(mTUFifo),
     mStatsManager(std::make_unique<StatisticsManager>(*this, 60)),
     mSocketFunc(socketFunc)
{
   // Numbers below the select limit, held while the process is young, for the sockets the
   // loop must still open when the rest of the process has taken every low number.
   FdReserve::fill();
   Random::initialize();
   // Only a Security object handed in is preloaded, not the default one made above.
   if (security) mSecurity->preload();
   // Made before it is known to be needed. It becomes the handler when the caller gave none, and
   // is deleted at the end of the constructor otherwise.
   auto* interruptor = new StackInterruptor();
   if (!mAsyncProcessHandler)
   {
      mAsyncProcessHandler = interruptor;
      mInternalAsyncProcessHandler = true;
   }
   AsyncProcessHandler* queueWakeUp = mAsyncProcessHandler;
   // A caller's own handler is given to the queue directly and hears its notifications whatever
   // mLoopState says. Only the built-in interruptor is wrapped to save needless wake-ups.
   if (mInternalAsyncProcessHandler)
   {
      mQueueWakeUp = std::make_unique<QueueWakeUp>(*interruptor, mLoopState);
      queueWakeUp = mQueueWakeUp.get();
   }
   // Built in the body, once the members it can reach through *this have been initialized.
   mTransactionController = new TransactionController(*this, queueWakeUp);
   mTransactionController->transportSelector().setPollGrp(mPollGrp);
   // The lambda reads the handler through this at each call, so it stays valid only while the
   // stack lives. The destructor deletes the controller before the handler for that reason.
   mTransactionController->transportSelector().setWakeUp([this] { checkAsyncProcessHandler(); });
   if (mInternalAsyncProcessHandler)
   {
      // From here on, notifications raised on the stack thread are dropped instead of written to
      // the pipe.
      interruptor->setSelector(&mTransactionController->transportSelector());
      // The read end joins the poll group, so a write from another thread ends the loop's wait.
      // The handle is kept because the item must be removed before the interruptor is deleted.
      mInterruptorHandle = mPollGrp->addPollItem(interruptor->getReadSocket(), FPEM_Read, interruptor);
   }
   else
   {
      delete interruptor;
   }
}

// The controller goes first, since its transports were built with the security, compression and
// poll group objects deleted below.
SipStack::~SipStack()
{
   InfoLog(<< "SipStack::~SipStack()");
   delete mTransactionController;
   mTransactionController = nullptr;
   delete mSecurity;
   delete mCompression;
   delete mDnsStub;
   // Must come before the group and the interruptor are deleted. It matters most with a caller's
   // poll group, which lives on and would otherwise keep an item pointing at a deleted
   // interruptor. With a caller's handler there is no handle and nothing to remove.
   if (mInterruptorHandle) mPollGrp->delPollItem(mInterruptorHandle);
   if (mPollGrpIsMine) delete mPollGrp;
   if (mInternalAsyncProcessHandler) delete mAsyncProcessHandler;
}

// Builds the transport and hands it to the selector. The returned pointer is only for reference:
// the selector owns the object, so the caller must not delete it. Null means that creation failed
// and nothing was added, while a bad ipInterface throws instead.
Transport* SipStack::addTransport(TransportType protocol, int port, IpVersion version,
                                  StunSetting stun, const Data& ipInterface,
                                  const Data& sipDomain, const Data& privateKeyPassPhrase,
                                  SecurityTypes::SSLType sslType, unsigned transportFlags,
                                  const Data& certificateFilename,
                                  const Data& privateKeyFilename,
                                  SecurityTypes::TlsClientVerificationMode cvm,
                                  bool useEmailAsSip,
                                  SharedPtr<WsConnectionValidator> wsConnectionValidator,
                                  SharedPtr<WsCookieContextFactory> wsCookieContextFactory)
{
   std::unique_ptr<Transport> transport =
      makeTransport(protocol, port, version, stun, ipInterface, sipDomain, privateKeyPassPhrase,
                    sslType, transportFlags, certificateFilename, privateKeyFilename, cvm,
                    useEmailAsSip, wsConnectionValidator, wsCookieContextFactory);
   if (!transport) return nullptr;
   // Taken before the move, which leaves transport empty.
   Transport* raw = transport.get();
   addTransport(std::move(transport));
   return raw;
}

// Creates a transport without adding it, so the caller owns the result until it is passed to
// addTransport. There are two ways to fail: a bad ipInterface throws to the caller, while a
// BaseException from a transport's constructor is logged and turned into null.
std::unique_ptr<Transport> SipStack::makeTransport(
   TransportType protocol, int port, IpVersion version, StunSetting stun,
   const Data& ipInterface, const Data& sipDomain, const Data&, SecurityTypes::SSLType sslType,
   unsigned transportFlags, const Data& certificateFilename, const Data& privateKeyFilename,
   SecurityTypes::TlsClientVerificationMode cvm, bool useEmailAsSip,
   SharedPtr<WsConnectionValidator> wsConnectionValidator,
   SharedPtr<WsCookieContextFactory> wsCookieContextFactory)
{
   // An empty interface skips the check and is logged as ANY when creation fails.
   if (!ipInterface.empty())
   {
      if (version == V6 ? !DnsUtil::isIpV6Address(ipInterface) : !DnsUtil::isIpV4Address(ipInterface))
      {
         ErrLog(<< "Failed to create transport, invalid ipInterface specified (IP address required): "
                << (version == V6 ? "V6 " : "V4 ") << Tuple::toData(protocol) << " " << port
                << " on " << ipInterface);
         throw Transport::Exception("Invalid ipInterface specified (IP address required)",
                                    __FILE__, __LINE__);
      }
   }
   std::unique_ptr<Transport> transport;
   // Every transport made here gets the same queue, the one the controller reads.
   Fifo<TransactionMessage>& fifo = mTransactionController->stateMacFifo();
   try
   {
      switch (protocol)
      {
         case UDP:
            transport = std::make_unique<UdpTransport>(fifo, port, version, stun, ipInterface,
                                                       mSocketFunc, *mCompression,
                                                       transportFlags, mTransportDscp);
            break;
         case TCP:
            transport = std::make_unique<TcpTransport>(fifo, port, version, ipInterface,
                                                       mSocketFunc, *mCompression,
                                                       transportFlags, mTransportDscp);
            break;
         case TLS:
            transport = std::make_unique<TlsTransport>(
               fifo, port, version, ipInterface, *mSecurity, sipDomain, sslType, mSocketFunc,
               *mCompression, transportFlags, cvm, useEmailAsSip, certificateFilename,
               privateKeyFilename);
            break;
         case WS:
            transport = std::make_unique<WsTransport>(fifo, port, version, ipInterface,
                                                      mSocketFunc, *mCompression, transportFlags,
                                                      wsConnectionValidator,
                                                      wsCookieContextFactory);
            break;
         case WSS:
            transport = std::make_unique<WssTransport>(
               fifo, port, version, ipInterface, *mSecurity, sipDomain, sslType, mSocketFunc,
               *mCompression, transportFlags, cvm, useEmailAsSip, wsConnectionValidator,
               wsCookieContextFactory, certificateFilename, privateKeyFilename);
            break;
         // Leaves transport null, so callers see the same result as for a failed creation. An
         // unlisted protocol does the same without a log line.
         case DTLS:
            CritLog(<< "DTLS not supported in this stack.");
            break;
         default:
            break;
      }
   }
   catch (BaseException& e)
   {
      ErrLog(<< "Failed to create transport: " << (version == V6 ? "V6" : "V4") << " "
             << Tuple::toData(protocol) << " " << port << " on "
             << (ipInterface.empty() ? Data("ANY") : ipInterface) << ": " << e);
      return nullptr;
   }
   return transport;
}

// The selector owns the transport from here on. One that is posted from another thread is taken up
// at the start of the next processTimers, before requests are handled.
void SipStack::addTransport(std::unique_ptr<Transport> transport)
{
   mTransactionController->transportSelector().addTransport(std::move(transport), true);
}

// Returns -1 only for a null pointer. Zero means the request was passed to the selector, which
// also receives ownership, so the caller must not delete the transport afterwards.
int SipStack::removeTransport(Transport* transport)
{
   if (!transport)
   {
      ErrLog(<< "transport is null");
      return -1;
   }
   mTransactionController->transportSelector().removeTransport(std::unique_ptr<Transport>(transport));
   return 0;
}

namespace
{
// A message that cannot be written (a header value refused by the encoder), or that has no
// transaction id (no top Via that parses), is refused here, on the caller's thread, rather
// than dropped later on the stack thread where nobody sees it. The copy that goes to the
// stack keeps the text made for that test: unless the stack changes the copy, it is what the
// transport sends, and the stack thread does not encode the message again.
SipMessage* encodedCopy(const SipMessage& msg)
{
   // A value read from the user's text that does not parse (a bracket left open) would go out
   // as it is; refused here, where the user hears of it, not dropped on the stack thread.
   if (msg.isInvalid())
   {
      ErrLog(<< "Malformed " << Message::Brief(msg) << ", not sent: "
             << (msg.getReason() ? *msg.getReason() : Data::Empty()));
      return nullptr;
   }
   // Held by a unique_ptr so that each early return below frees the copy.
   std::unique_ptr<SipMessage> copy(msg.clone());
   try
   {
      copy->keepEncoding();
   }
   catch (BaseException& e)
   {
      ErrLog(<< "Cannot encode " << Message::Brief(msg) << ", not sent: " << e);
      return nullptr;
   }
   // The id is asked for only to see whether that throws; its value is not used. typeid compares
   // the exact class, so classes derived from SipMessage skip the test, which a dynamic_cast would
   // not allow.
   try
   {
      // The stack's own control messages (a keep-alive, a connection close) go to no
      // transaction.
      if (typeid(*copy) == typeid(SipMessage)) copy->getTransactionId();
   }
   catch (BaseException& e)
   {
      ErrLog(<< "No transaction id in " << Message::Brief(msg) << ", not sent: " << e);
      return nullptr;
   }
   // The caller now owns the copy and passes it on to the controller.
   return copy.release();
}
}  // namespace

// The caller keeps msg and may change or destroy it after the call, since only the copy travels
// on. False means the message was refused and nothing was queued. True means only that the
// controller has it, not that it has been sent.
bool SipStack::send(const SipMessage& msg, TransactionUser* tu)
{
   InfoLog(<< "SEND: " << Message::Brief(msg));
   SipMessage* copy = encodedCopy(msg);
   if (!copy) return false;
   if (tu) copy->setTransactionUser(tu);
   mTransactionController->send(copy);
   return true;
}

// Works like send, but sets the destination on the copy, so msg itself stays unchanged and can be
// sent elsewhere with another call.
bool SipStack::sendTo(const SipMessage& msg, const Tuple& destination, TransactionUser* tu)
{
   SipMessage* copy = encodedCopy(msg);
   if (!copy) return false;
   if (tu) copy->setTransactionUser(tu);
   copy->setDestination(destination);
   mTransactionController->send(copy);
   return true;
}

// Goes straight to the transaction users' queue, without passing through the controller. The
// caller keeps message; if clone gives null, nothing is posted.
void SipStack::post(const ApplicationMessage& message)
{
   Message* copy = message.clone();
   if (copy) mTuSelector.add(copy, TimeLimitFifo<Message>::InternalElement);
}

void SipStack::registerTransactionUser(TransactionUser& tu) { mTuSelector.registerTransactionUser(tu); }

// Unregistering comes first, so that no new messages are routed to the user while the controller
// drops its transaction state. The wake-up lets a waiting loop act on this without sitting out its
// full wait.
void SipStack::unregisterTransactionUser(TransactionUser& tu)
{
   mTuSelector.unregisterTransactionUser(tu);
   mTransactionController->removeTransactionStateMap(tu);
   checkAsyncProcessHandler();
}

// Like unregisterTransactionUser, but the user object itself is given away. It has to be
// unregistered before the move, because tu is empty afterwards. The caller must not use the user
// once this returns.
void SipStack::releaseTransactionUser(std::unique_ptr<TransactionUser> tu)
{
   if (!tu) return;
   mTuSelector.unregisterTransactionUser(*tu);
   mTransactionController->releaseTransactionUser(std::move(tu));
   checkAsyncProcessHandler();
}

void SipStack::abandonClientTransaction(TransactionUser& tu)
{
   mTransactionController->abandonClientTransaction(tu);
}

void SipStack::abandonServerTransaction(const Data& tid)
{
   mTransactionController->abandonServerTransaction(tid);
}

void SipStack::cancelClientInviteTransaction(const Data& tid)
{
   mTransactionController->cancelClientInviteTransaction(tid);
}

void SipStack::resetTransactionStateMap(Tuple& peer)
{
   mTransactionController->resetTransactionStateMap(peer);
}

void SipStack::setServerTransactionBudget(size_t bytes)
{
   mTransactionController->setServerTransactionBudget(bytes);
}

void SipStack::setReservedSources(const std::vector<Tuple>& sources)
{
   mTransactionController->setReservedSources(sources);
}

// Ends the loop's wait from another thread. With the built-in interruptor, a call made on the
// stack thread itself does nothing.
void SipStack::checkAsyncProcessHandler()
{
   if (mAsyncProcessHandler) mAsyncProcessHandler->handleProcessNotification();
}

void SipStack::setFallbackPostNotify(AsyncProcessHandler* handler)
{
   mTuSelector.setFallbackPostNotify(handler);
}

// Takes at most one message from the queue, and the caller must delete what it gets. Null does not
// prove that the queue is empty: with an application message in front of a SIP message, the first
// call deletes the former and returns null, and the second returns the SIP message. A loop that
// drains the queue should not stop at the first null.
SipMessage* SipStack::receive()
{
   // An empty queue returns here, before getNext is called.
   if (mTUFifo.size() == 0) return nullptr;
   Message* msg = mTUFifo.getNext(-1);
   if (!msg) return nullptr;
   if (auto* sip = dynamic_cast<SipMessage*>(msg))
   {
      InfoLog(<< "RECV: " << Message::Brief(*sip));
      return sip;
   }
   delete msg;
   return nullptr;
}

// Only starts the shutdown and returns. The loop must keep calling process afterwards for the
// controller to carry on with it. Once the flag is set, processTimers no longer runs the
// statistics.
void SipStack::shutdown()
{
   InfoLog(<< "Shutting down sip stack " << static_cast<void*>(this));
   {
      std::lock_guard<std::mutex> g(mShutdownMutex);
      mShuttingDown = true;
   }
   mTransactionController->shutdown();
   checkAsyncProcessHandler();
}

// The set filled here is the one to wait on and then pass to process.
void SipStack::buildFdSet(FdSet& fdset) { mPollGrp->buildFdSet(fdset); }

// The longest time the loop may wait, which is the shortest wait wanted by DNS, the controller or
// the selector, up to a fixed cap. If they ask for 500, 20 and 3000 ms and the cap is higher than
// 20, the result is 20. Waiting longer would make timers fire late.
unsigned int SipStack::getTimeTillNextProcessMS()
{
   uint64_t ms = ResipClock::mMaxSystemTimeWaitMs;
   ms = std::min<uint64_t>(ms, mDnsStub->getTimeTillNextProcessMS());
   ms = std::min<uint64_t>(ms, mTransactionController->getTimeTillNextProcessMS());
   ms = std::min<uint64_t>(ms, mTransactionController->transportSelector().getTimeTillNextProcessMS());
   return static_cast<unsigned int>(ms);
}

// Sockets come before timers, so that what was just read can be handled by the controller in the
// same pass and need not wait for the next one.
void SipStack::process(FdSet& fdset)
{
   mPollGrp->processFdSet(fdset);
   processTimers();
}

// One pass of work that does not depend on socket readiness. It does not touch mPollGrp itself, so
// a caller that waits on its own poll group can call this directly after handling the group's
// events.
void SipStack::processTimers()
{
   if (!mShuttingDown && mStatisticsManagerEnabled) mStatsManager->process();
   // Transports posted from other threads first: a request sent right after its transport
   // was added must find it.
   mTransactionController->transportSelector().processPendingChanges();
   // Runs before the selector's own pass below, so that messages the controller gives to
   // transports now can be taken up in this same pass.
   mTransactionController->process(0);
   mDnsStub->processTimers();
   mTransactionController->transportSelector().process();
}

}  // namespace resip

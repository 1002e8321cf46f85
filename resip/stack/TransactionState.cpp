/*
 * Runs each SIP transaction as a state machine. process() takes a queued message, finds its state
 * by transaction id in the client or server map and lets dispatch() choose the handler for
 * mMachine; a SIP message without a state goes to processSipMessageAsNew(), which may make one.
 * Handlers own the message they get and may delete the state, so nothing of it may be touched
 * after them. Sending goes through sendCurrentToWire(), which works on one current message or its
 * encoded copy, and SIP messages for the user go through sendToTU(). Timers return by
 * processTimer(), and accountHeld() keeps the controller's byte budget in step.
 */
#include "resip/stack/TransactionState.h"

#include <cerrno>
#include <functional>
#include <ostream>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/Headers.h"
#include "resip/stack/DnsResult.h"
#include "resip/stack/DnsResultMessage.h"
#include "resip/stack/Helper.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/StatisticsManager.h"
#include "resip/stack/TimerMessage.h"
#include "resip/stack/TransactionController.h"
#include "resip/stack/TransactionControllerMessages.h"
#include "resip/stack/TransactionMap.h"
#include "resip/stack/TransactionTerminated.h"
#include "resip/stack/TransactionTimerQueue.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/TuSelector.h"
#include "resip/stack/ValueHeaders.h"
#include "resip/stack/WireBuffer.h"
#include "rutil/Logger.h"
#include "rutil/ResipClock.h"
#include "rutil/SlabPool.h"
#include "rutil/Symbols.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSACTION

namespace resip
{

namespace
{
// Not the exact opposite of isReliableType: a type in neither list, such as UNKNOWN_TRANSPORT,
// fails both tests. A new server transaction asks isReliableType, so such a type counts as
// unreliable there; processReliability() and the CANCEL transactions ask this one, so it counts as
// reliable there.
bool isUnreliableType(TransportType t) { return t == UDP || t == DCCP; }

// TLS, TCP, SCTP, WS and WSS.
bool isReliableType(TransportType t)
{
   return t == TLS || t == TCP || t == SCTP || t == WS || t == WSS;
}

// Decides which map a state lives in. A machine only changes within its side (ClientInvite to
// ClientStale, ServerInvite to ServerStale), so a state is unlinked from the same map it was added
// to. A new machine value must keep that true.
bool isClientMachine(TransactionState::Machine m)
{
   return m == TransactionState::ClientNonInvite || m == TransactionState::ClientInvite ||
          m == TransactionState::ClientStale || m == TransactionState::Stateless;
}

// Nearly everything the machines get is a plain SIP message: one type test before the
// search of the hierarchy.
SipMessage* asSip(TransactionMessage* msg)
{
   // The exact class is compared, so the static_cast is valid; a class derived from SipMessage
   // fails this test and is still found by the dynamic_cast. The pointer must not be null, since
   // typeid on a null object throws.
   if (typeid(*msg) == typeid(SipMessage)) return static_cast<SipMessage*>(msg);
   return dynamic_cast<SipMessage*>(msg);
}

// The transport a received message came in on.
// The message may have waited in the queue while its transport was removed and deleted: what
// it names is looked up among the transports there are, never read through its pointer.
const Transport* receivingTransport(TransactionController& controller, const SipMessage& msg)
{
   return controller.transportSelector().receivedOn(msg.getSource());
}

// A response made from the request and sent to its source without a transaction.
void replyStatelessly(TransactionController& controller, const SipMessage& request, int code)
{
   // The response lives only for this call and no retransmission record is passed, so nothing
   // remembers the answer: if the peer repeats the request, it is looked at again as a new one.
   std::unique_ptr<SipMessage> response(Helper::makeResponse(request, code));
   if (code == 503)
   {
      response->header(h_RetryAfter).value() = TransactionController::refusalRetryAfter();
   }
   Tuple source = request.getSource();
   controller.transportSelector().transmit(response.get(), source, nullptr, nullptr);
}

int code(const SipMessage* sip) { return sip->header(h_StatusLine).statusCode(); }

// The CSeq, marked written from its fields as the non-const accessors that read it have
// always marked it. One already so marked is not reached through them again: that would
// change nothing but drop the text kept with a message the user sent.
const CSeqCategory& markedCSeq(SipMessage& sip)
{
   const SipMessage& view = sip;
   if (!view.exists(h_CSeq) || !view.header(h_CSeq).isWrittenFromFields())
   {
      sip.header(h_CSeq).checkParsedAndMark();
   }
   return view.header(h_CSeq);
}

// Writes type only when the message is a timer, so callers may read it only after a true result.
// The message is not consumed: whoever asked still has to delete it.
bool isTimer(TransactionMessage* msg, Timer::Type* type = nullptr)
{
   auto* t = dynamic_cast<TimerMessage*>(msg);
   if (t && type) *type = t->getType();
   return t != nullptr;
}

// Added to the current time in milliseconds when a target fails, to give the moment its
// greylisting ends: a failure at 100000 keeps the target marked until 132000.
const unsigned long kGreylistMs = 32000;

// Where a response with a forced target goes.
Tuple forcedTarget(const SipMessage& response)
{
   // The URI decides everything here: without a transport parameter the type is UDP, and a missing
   // or non-positive port becomes the SIPS default for TLS and the SIP default for any other type.
   const Uri& uri = response.getForceTarget();
   TransportType t = UDP;
   if (uri.exists(p_transport)) t = Tuple::toTransport(uri.param(p_transport));
   int port = uri.port();
   if (port <= 0) port = t == TLS ? Symbols::DefaultSipsPort : Symbols::DefaultSipPort;
   return Tuple(uri.host(), port, t, Data::Empty());
}

// AnsweredTransaction keeps this number in place of the Call-ID text. Both sides of the comparison
// in processAnswered() come from here; the value is only meaningful within one run of the process,
// as std::hash promises no more.
uint64_t callIdHash(const Data& callId)
{
   return std::hash<std::string_view>()(std::string_view(callId.data(), callId.size()));
}
}  // namespace

// The lines of a received INVITE that Helper::makeResponse reads (request line, Via, From,
// To, Call-ID, CSeq) as the text they are written with, and its RFC 2543 id. The parsed
// request belongs to the user; a copy of it as a message would weigh kilobytes for every
// call that rings.
struct TransactionState::KeptRequest
{
   // Works in two passes over the same lines: the first adds up lengths so that the buffer is
   // reserved once, the second writes. The 4 added to the request line covers its CRLF and the
   // CRLF that closes the header block. A header the request does not carry gives a null list and
   // is left out of both passes.
   explicit KeptRequest(const SipMessage& request)
   {
      static const Headers::Type kLines[] = {Headers::Via, Headers::From, Headers::To,
                                             Headers::CallID, Headers::CSeq};
      {
         WireBuffer out(text);
         const RequestLine& line = request.header(h_RequestLine);
         std::size_t size = line.getHeaderField().getLength() + 4;
         for (const Headers::Type t : kLines)
         {
            if (const HeaderFieldValueList* list = request.getRawHeader(t))
            {
               size += Headers::getHeaderName(t).size() + 4;
               for (const HeaderFieldValue& v : *list) size += v.getLength() + 2;
            }
         }
         out.reserve(size);
         line.encode(out);
         out.append(Symbols::CRLF, 2);
         for (const Headers::Type t : kLines)
         {
            if (const HeaderFieldValueList* list = request.getRawHeader(t))
            {
               list->encode(t, Headers::getHeaderName(t), out);
            }
         }
         out.append(Symbols::CRLF, 2);
      }
      try
      {
         // If this throws, rfc2543Id stays empty and the text already written is kept, so a
         // malformed old-style id does not stop the INVITE from getting its transaction.
         rfc2543Id = request.getRFC2543TransactionId();
      }
      catch (const BaseException&)
      {
         // Left for the answer to find out, as with the request itself.
      }
   }

   Data text;
   Data rfc2543Id;
   // Zero means no port was recorded. It is set only for an INVITE received over UDP with IPsec,
   // and makeTrying() puts it on the 100 only when it is non-zero.
   int clientPort = 0;
   // The user's tag from its provisional: every later response carries the same one.
   Data toTag;
};

const char* TransactionState::machineName(Machine m)
{
   switch (m)
   {
      case ClientNonInvite: return "ClientNonInvite";
      case ClientInvite: return "ClientInvite";
      case ServerNonInvite: return "ServerNonInvite";
      case ServerInvite: return "ServerInvite";
      case ClientStale: return "ClientStale";
      case ServerStale: return "ServerStale";
      case Stateless: return "Stateless";
   }
   return "Unknown";
}

const char* TransactionState::stateName(State s)
{
   switch (s)
   {
      case Calling: return "Calling";
      case Trying: return "Trying";
      case Proceeding: return "Proceeding";
      case Completed: return "Completed";
      case Confirmed: return "Confirmed";
      case Terminated: return "Terminated";
      case Bogus: return "Bogus";
   }
   return "Unknown";
}

std::ostream& operator<<(std::ostream& strm, const TransactionState& state)
{
   return strm << "tid=" << state.mId << " [ " << TransactionState::machineName(state.mMachine)
               << "/" << TransactionState::stateName(state.mState)
               << (state.mIsReliable ? " reliable" : " unreliable")
               << " target=" << state.mResponseTarget << "]";
}

// Only fills in the object; add() links it into its map. The serial taken here is what tells this
// state from an earlier or later one with the same id, and every timer and request hold it makes
// carries it. The method's text is stored only for UNKNOWN, where the enum value alone cannot
// match a message to its transaction.
TransactionState::TransactionState(TransactionController& controller, Machine m, State s,
                                   const Data& id, MethodTypes method, const Data& methodText,
                                   const SipTimer& timer, const Data& interfaceName,
                                   Data callId, TransactionUser* tu)
   : mController(controller),
     mMachine(m),
     mState(s),
     mId(id),
     mMethod(method),
     mSipTimer(timer),
     mInterfaceName(interfaceName),
     mTransactionUser(tu),
     mCallId(std::move(callId)),
     mSerial(controller.nextSerial())
{
   if (method == UNKNOWN) mMethodText = std::make_unique<Data>(methodText);
   InfoLog(<< "Creating new TransactionState: " << *this);
}

TransactionState::~TransactionState()
{
   // The DNS result refers back to this state, so it is let go first. The unlinking by id then has
   // to happen while mId and mMachine are still intact; a state the map has already detached has
   // mInMap false and skips it, so that it cannot unlink a successor stored under the same id.
   releaseDns();
   if (mInMap) ownMap().erase(mId);
   dropRecord();
   delete mMsgToRetransmit;
   mMsgToRetransmit = nullptr;
   // Queued timers are not searched for and removed: the controller is told how many will find no
   // owner. processTimer() subtracts a timer before dispatching it, so one that fires and ends the
   // state is not counted here as still queued.
   mController.timersEnded(mTimersQueued);
   if (!isClient())
   {
      // Gives back exactly what accountHeld() last reported, not a fresh sum. A state that had
      // reported 2000 bytes as pending returns -2000 for both figures; one that was not pending
      // returns -2000 and 0. The source used must be the one the bytes were charged to.
      const Tuple* source = mCountsForSource ? &mResponseTarget : nullptr;
      const ptrdiff_t held = static_cast<ptrdiff_t>(mHeldBytes);
      mController.serverBytesChanged(source, -held, mHeldPending ? -held : 0);
      if (source) mController.sourceTransactionRemoved(*source);
   }
   mState = Bogus;
}

// A state that fits takes a slot of the controller's pool, a larger one gets a block of its own.
// Both come from SlabPool and both end in SlabPool::release(), so the plain delete in destroy()
// need not know which it was.
void* TransactionState::operator new(std::size_t size, TransactionController& controller)
{
   SlabPool& pool = controller.statePool();
   return size <= pool.slotBytes() ? pool.allocate() : SlabPool::allocateOwn(size);
}

// Called by the language only when the constructor throws after the pool form of new has handed
// out the memory.
void TransactionState::operator delete(void* p, TransactionController&) { SlabPool::release(p); }

void* TransactionState::operator new(std::size_t size) { return SlabPool::allocateOwn(size); }

void TransactionState::operator delete(void* p) { SlabPool::release(p); }

bool TransactionState::isClient() const { return isClientMachine(mMachine); }

TransactionMap& TransactionState::ownMap() const
{
   return isClient() ? mController.clientMap() : mController.serverMap();
}

// If another state is stored under this id, the map replaces and deletes it. The map detaches that
// one before deleting it, so its destructor leaves the new entry alone.
void TransactionState::add()
{
   mInMap = true;
   ownMap().add(mId, this);
}

void TransactionState::destroy() { delete this; }

// The message is only a wake-up; the answer is read from mDnsResult, which may have been released
// since it was queued, and handleSync() then does nothing. A true result means the message is
// consumed and that this state may be gone too (no DNS entries left), so callers return at once.
bool TransactionState::handleDnsResult(TransactionMessage* msg)
{
   if (!dynamic_cast<DnsResultMessage*>(msg)) return false;
   delete msg;
   handleSync(mDnsResult);
   return true;
}

// May be called repeatedly. Clearing the waiting flag as well makes handleSync() ignore a result
// that was already on its way.
void TransactionState::releaseDns()
{
   if (mDnsResult)
   {
      mDnsResult->destroy();
      mDnsResult = nullptr;
   }
   mWaitingForDnsResult = false;
}

// Takes ownership of msg and frees the previous message; passing the current one again is allowed.
// The encoded copy belongs to the previous message, so it is invalidated here: otherwise the next
// sendCurrentToWire() would resend the old bytes instead of the new message.
void TransactionState::setCurrent(SipMessage* msg)
{
   if (msg != mMsgToRetransmit) delete mMsgToRetransmit;
   mMsgToRetransmit = msg;
   // Nothing current: nothing is sent again, so no copy of what was sent is kept.
   if (msg) clearEncoded();
   else dropRecord();
   accountHeld();
}

// Recomputes the whole sum and reports only the difference, so it can be called after any change
// and as often as convenient. Call it whenever a counted member, the machine or the state changes,
// or the budget drifts until the next call. Client states are not charged.
void TransactionState::accountHeld()
{
   if (isClient()) return;
   using TC = TransactionController;
   size_t held = mController.statePool().slotBytes() + TransactionMap::kBytesPerState +
                 TC::heapBytes(mId) + TC::heapBytes(mCallId) + TC::heapBytes(mInterfaceName);
   // Each queued timer carries a copy of the id.
   held += mTimersQueued * (sizeof(OwnedTimer) + TC::heapBytes(mId));
   if (mRecord)
   {
      held += mController.recordPool().slotBytes() + TC::heapBytes(mRecord->data) +
              TC::heapBytes(mRecord->transactionId) + TC::heapBytes(mRecord->sigcompId) +
              TC::heapBytes(mRecord->destination.mInterface) +
              TC::heapBytes(mRecord->destination.getTargetDomain());
   }
   if (mKeptRequest)
   {
      held += TC::blockBytes(sizeof(KeptRequest)) + TC::heapBytes(mKeptRequest->text) +
              TC::heapBytes(mKeptRequest->rfc2543Id) + TC::heapBytes(mKeptRequest->toTag);
   }
   // Counts the message object's own block, a fixed amount whatever the message carries. It
   // disappears once a response has been sent, because onSendSuccess() frees it.
   if (mMsgToRetransmit) held += TC::blockBytes(sizeof(SipMessage));
   if (mMethodText) held += TC::blockBytes(sizeof(Data)) + TC::heapBytes(*mMethodText);
   // An INVITE its user has not answered yet, or whose failure answer waits for its ACK.
   const bool pending = mMachine == ServerInvite &&
                        (mState == Completed || ((mState == Trying || mState == Proceeding) &&
                                                 !mUserResponded));
   if (held == mHeldBytes && pending == mHeldPending) return;
   const ptrdiff_t was = static_cast<ptrdiff_t>(mHeldBytes);
   const ptrdiff_t now = static_cast<ptrdiff_t>(held);
   // The pending figure moves by the full amount when the state enters or leaves that condition.
   // Going from 1500 bytes pending to 900 not pending reports -600 in total and 0 - 1500 = -1500
   // pending; staying pending would report -600 for both.
   mController.serverBytesChanged(mCountsForSource ? &mResponseTarget : nullptr, now - was,
                                  (pending ? now : 0) - (mHeldPending ? was : 0));
   mHeldBytes = held;
   mHeldPending = pending;
}

// The serial goes with the timer so that processTimer() can refuse it to a later state of the same
// id. The count is raised before accountHeld(), which charges for each queued timer. Timers must
// be set through this or addInternalTimer(), or with the same counting by hand.
void TransactionState::addTimer(Timer::Type type, unsigned long ms)
{
   ++mTimersQueued;
   mController.addTimer(type, mId, ms, mSerial);
   accountHeld();
}

void TransactionState::addInternalTimer(Timer::Type type, unsigned long ms)
{
   ++mTimersQueued;
   mController.addInternalTimer(type, mId, ms, mSerial);
   accountHeld();
}

// Only tells those who follow the timers: the entries stay queued and will still fire, which is
// why mTimersQueued is not lowered. Every handler therefore checks the state as well as the timer
// type before acting.
void TransactionState::removeTimer() { mController.removeTimer(mId); }

// ---------------------------------------------------------------- matching

void TransactionState::process(TransactionController& controller, TransactionMessage* message)
{
   // Ours until it is handed on (to a transaction, the user or the transport): whatever
   // throws on the way deletes only what is still ours.
   std::unique_ptr<TransactionMessage> owned(message);
   // The message's own id, read in place (nothing below changes its top Via); a CANCEL's
   // transaction is the id with "cancel" after it.
   const Data* tid = nullptr;
   Data cancelTid;
   try
   {
      // An id that cannot be parsed leaves nothing to match or answer by, so the message is
      // dropped. The pointer refers into the message itself and is valid only while that message
      // lives.
      tid = &message->getTransactionId();
   }
   catch (BaseException&)
   {
      InfoLog(<< "TransactionState::process dropping message with invalid tid "
              << Message::Brief(*message));
      return;
   }

   SipMessage* sip = asSip(message);
   if (sip)
   {
      if (controller.statisticsEnabled() && sip->isExternal())
      {
         controller.statisticsManager().received(sip);
      }
      // ACK is exempt because SIP never answers an ACK. Any other request already marked invalid
      // ends here, before a look-up, so it can neither disturb a transaction nor create one.
      if (sip->isRequest() && sip->method() != ACK && sip->isInvalid())
      {
         handleBadRequest(*sip, controller);
         return;
      }
      // A CANCEL carries the same branch as the INVITE it cancels. Keyed by the bare id both would
      // meet in one state; with the suffix, an INVITE under "abc" has its CANCEL under
      // "abccancel". Responses to a CANCEL get the same suffix, so they reach the CANCEL's
      // transaction and not the INVITE's.
      if ((sip->isRequest() && sip->method() == CANCEL) ||
          (sip->isResponse() && sip->exists(h_CSeq) && markedCSeq(*sip).method() == CANCEL))
      {
         cancelTid = *tid + "cancel";
         tid = &cancelTid;
      }
   }

   const bool client = message->isClientTransaction();
   TransactionMap& map = client ? controller.clientMap() : controller.serverMap();
   TransactionState* state = map.find(*tid);
   if (!state && !client)
   {
      // Asked only when no live server state matches. A false result from processAnswered() leaves
      // the message in owned, and it goes on below as a new one.
      if (AnsweredTransaction* answered = controller.findAnswered(*tid))
      {
         if (processAnswered(controller, *answered, owned)) return;
      }
   }

   if (state && sip && !client)
   {
      // Read through a const view: the Call-ID stays written as received.
      const SipMessage& view = *sip;
      const Data& callId = view.exists(h_CallId) ? view.header(h_CallId).value() : Data::Empty();
      InfoLog(<< "currnt CallID: " << callId << "  previous  CallID: " << state->mCallId);
      // A MESSAGE with another Call-ID under an id held by a transaction of another method is
      // taken as a new request that reuses the id. The old state is destroyed without telling its
      // user, and with state cleared the MESSAGE makes its own transaction.
      if (callId != state->mCallId && sip->isRequest() && sip->method() == MESSAGE &&
          state->mMethod != MESSAGE)
      {
         state->destroy();
         state = nullptr;
      }
   }

   if (state && sip && sip->isExternal())
   {
      SipMessage* request = state->mMsgToRetransmit;
      // The request as it was sent is the reference for the response's Call-ID, From tag and CSeq
      // number, so the user gets back what it can correlate even if a hop altered them. This needs
      // the request still held as the current message, which is so for non-ACK requests until the
      // final response.
      if (sip->isResponse() && request && request->isRequest())
      {
         try
         {
            if (!sip->header(h_CallId).isWellFormed())
            {
               InfoLog(<< "Other end corrupted our CallId... correcting.");
               sip->header(h_CallId) = request->header(h_CallId);
            }
            else if (sip->header(h_CallId).value() != request->header(h_CallId).value())
            {
               InfoLog(<< "Other end modified our Call-Id... correcting.");
               sip->header(h_CallId) = request->header(h_CallId);
            }
            // A malformed From is replaced as a whole, but in a readable one only the tag is
            // touched: if the request had tag=a and the response has tag=b or none, it becomes
            // tag=a; if the request had none, one that was added is removed.
            if (!sip->header(h_From).isWellFormed())
            {
               InfoLog(<< "Other end corrupted our From header... replacing.");
               sip->header(h_From) = request->header(h_From);
            }
            else
            {
               const NameAddr& rf = request->header(h_From);
               NameAddr& sf = sip->header(h_From);
               if (!rf.exists(p_tag) && sf.exists(p_tag))
               {
                  InfoLog(<< "Other end added a local tag for us... removing.");
                  sf.remove(p_tag);
               }
               else if (rf.exists(p_tag) &&
                        (!sf.exists(p_tag) || sf.param(p_tag) != rf.param(p_tag)))
               {
                  InfoLog(<< "Other end modified our local tag... correcting.");
                  sf.param(p_tag) = rf.param(p_tag);
               }
            }
            // To is handled differently: a malformed one is replaced, but a differing tag is only
            // logged and reaches the user as received.
            if (!sip->header(h_To).isWellFormed())
            {
               InfoLog(<< "Other end corrupted our To header... replacing.");
               sip->header(h_To) = request->header(h_To);
            }
            else
            {
               const NameAddr& rt = request->header(h_To);
               const NameAddr& st = sip->header(h_To);
               if (rt.exists(p_tag) && (!st.exists(p_tag) || st.param(p_tag) != rt.param(p_tag)))
               {
                  InfoLog(<< "Other end modified the (existing) remote tag... correcting.");
                  InfoLog(<< "temprary block updating To Tag logic");
               }
            }
            if (sip->header(h_CSeq).sequence() != request->header(h_CSeq).sequence())
            {
               InfoLog(<< "Other end changed our CSeq number... replacing.");
               sip->header(h_CSeq).sequence() = request->header(h_CSeq).sequence();
            }
         }
         catch (BaseException& e)
         {
            // The steps above run in order, so repairs made before the throw remain and the
            // response is still processed.
            InfoLog(<< "Could not repair response: " << e);
         }
      }
      // mAckIsValid becomes true when a failure response is sent. Before that, an ACK under the
      // INVITE's id is not for this machine; clearing state lets it be treated as new, which
      // passes it to the user without a transaction.
      if (sip->isRequest() && sip->method() == ACK && !state->mAckIsValid)
      {
         InfoLog(<< "Someone sent us an ACK/200 with the same tid as the original INVITE. "
                    "This is bad behavior, and should be corrected in the client.");
         state = nullptr;
      }
   }

   if (state && sip)
   {
      const MethodTypes m = sip->isRequest() ? sip->method() : markedCSeq(*sip).method();
      bool accept;
      // A message of the wrong method under a known id is dropped, not treated as new. Unknown
      // methods share one enum value, so they are compared by name: a transaction for FOO takes a
      // request or response for FOO and not BAR. An INVITE transaction also takes ACK, which
      // shares its id when it acknowledges a failure.
      if (state->mMethod == UNKNOWN)
      {
         accept = state->mMethodText && sip->isRequest() && sip->methodStr() == *state->mMethodText;
         if (sip->isResponse() && state->mMethodText)
         {
            accept = markedCSeq(*sip).unknownMethodName() == *state->mMethodText;
         }
      }
      else if (state->mMethod == INVITE)
      {
         accept = m == INVITE || m == ACK;
      }
      else
      {
         accept = m == state->mMethod;
      }
      if (!accept)
      {
         return;
      }
      // A reliable transport has no SIP-level retransmissions, so a repeated request is not
      // answered again. ACK must pass, since it ends the failure exchange.
      if (sip->isExternal() && sip->isRequest() && sip->method() != ACK && state->mIsReliable)
      {
         InfoLog(<< "Someone sent us a request with a repeated transaction ID over a reliable "
                    "transport.  Discarding the request.");
         return;
      }
   }

   if (state)
   {
      InfoLog(<< "Found matching transaction for " << Message::Brief(*message) << " -> "
              << *state);
      // Ownership is released before the call because the handlers delete or pass on the message
      // themselves. The state may be deleted inside, so it must not be used afterwards.
      state->dispatch(owned.release());
      return;
   }

   if (!sip)
   {
      return;
   }
   owned.release();
   std::unique_ptr<SipMessage> ownedSip(sip);
   try
   {
      // The pointer is passed by reference so that the handlers below can tell whether the request
      // was given away before a throw. If it is null there, the user or a transaction owns it, and
      // answering from here would be a use after transfer.
      processSipMessageAsNew(ownedSip, controller, *tid);
   }
   catch (BaseException& e)
   {
      InfoLog(<< "Got badly formatted sip message, error: " << e);
      // One handed on before the throw is neither answered nor deleted here.
      if (ownedSip && ownedSip->isRequest() && ownedSip->method() != ACK)
      {
         handleBadRequest(*ownedSip, controller);
      }
   }
   catch (std::exception& e)
   {
      InfoLog(<< "Got error: " << e.what());
      // A peer's request still held here reached no transaction: unanswered, it would be
      // sent again and fail the same way until the peer gives up.
      if (ownedSip && ownedSip->isExternal() && ownedSip->isRequest() &&
          ownedSip->method() != ACK)
      {
         try
         {
            replyStatelessly(controller, *ownedSip, 500);
         }
         catch (std::exception& again)
         {
            InfoLog(<< "No 500 for it either: " << again.what());
         }
      }
   }
}

// A timer names its transaction by id only, so a find is not enough. If state 41 set it, ended,
// and the same id now belongs to state 42, the owner 41 does not match and the timer is discarded.
// In both discard cases endedTimerFired() balances the count the dead state reported through
// timersEnded().
void TransactionState::processTimer(TransactionController& controller, TimerMessage* timer)
{
   TransactionMap& map = timer->isClientTransaction() ? controller.clientMap() : controller.serverMap();
   TransactionState* state = map.find(timer->getTransactionId());
   if (!state)
   {
      InfoLog(<< "ProcessTimer: null state");
      controller.endedTimerFired();
      delete timer;
      return;
   }
   if (state->mSerial != timer->getOwner())
   {
      // Left by an earlier state of the same id, which has ended: not this one's.
      InfoLog(<< "ProcessTimer: " << *timer << " was set by an earlier " << *state);
      controller.endedTimerFired();
      delete timer;
      return;
   }
   // Done before dispatch, since the handler may delete the state and its destructor reports what
   // is still queued. The duration is still in the timer for handlers that compute the next
   // interval.
   --state->mTimersQueued;
   state->accountHeld();
   InfoLog(<< "Found matching transaction for " << *timer << " -> " << *state);
   state->dispatch(timer);
}

// Hands over both the message and control of this object: a handler may end in terminate() or
// destroy(), so each case returns straight away.
void TransactionState::dispatch(TransactionMessage* msg)
{
   switch (mMachine)
   {
      case ClientNonInvite: processClientNonInvite(msg); return;
      case ClientInvite: processClientInvite(msg); return;
      case ServerNonInvite: processServerNonInvite(msg); return;
      case ServerInvite: processServerInvite(msg); return;
      case ClientStale: processClientStale(msg); return;
      case ServerStale: processServerStale(msg); return;
      case Stateless: processStateless(msg); return;
   }
   CritLog(<< "internal state error");
   delete msg;
}

// Decides in an order that matters: requests already dropped by their user, then the budget, then
// the choice of a user, and only then is anything allocated. The sip pointer is released at the
// point where someone else takes the message, which is how process() knows whether it may still
// answer it.
void TransactionState::processSipMessageAsNew(std::unique_ptr<SipMessage>& sip,
                                              TransactionController& controller, const Data& tid)
{
   InfoLog(<< "No matching transaction for " << Message::Brief(*sip));
   TransactionUser* user = nullptr;
   if (sip->isExternal())
   {
      // A retransmission of a request its user dropped is dropped too, before anything is
      // made for it (a CANCEL of one as well: the peer hears nothing either way).
      if (sip->isRequest() && sip->method() != ACK &&
          controller.wasDropped(sip->getTransactionId(), sip->getSource()))
      {
         InfoLog(<< "Dropped again: " << Message::Brief(*sip));
         return;
      }
      // Past the budget a peer's new request is shed before anything is made for it; an
      // ACK or a CANCEL only ever ends what is there.
      if (sip->isRequest() && sip->method() != ACK && sip->method() != CANCEL &&
          !controller.admitServerTransaction(sip->getSource(), sip->method()))
      {
         replyStatelessly(controller, *sip, 503);
         return;
      }
      if (controller.tuSelector().haveTransactionUsers() && sip->isRequest())
      {
         // The timer set of the receiving transport is put on the message here because create()
         // copies it into the state. Without a transport to ask, the message keeps the timers it
         // had.
         user = controller.tuSelector().selectTransactionUser(*sip);
         if (user)
         {
            if (const Transport* rx = receivingTransport(controller, *sip)) sip->setSipTimer(rx->getSipTimer());
            else InfoLog(<< "processSipMessageAsNew: No SipTimer");
         }
         else
         {
            InfoLog(<< "No TU found for message: " << Message::Brief(*sip));
            if (sip->method() != ACK)
            {
               replyStatelessly(controller, *sip, 500);
            }
            return;
         }
      }
   }
   else
   {
      user = sip->getTransactionUser();
   }

   // Responses that matched no client transaction stop here, including late ones for a transaction
   // that has ended. From here on the message is a request.
   if (!sip->isRequest())
   {
      if (sip->isResponse())
      {
         InfoLog(<< "discarding stray response: " << Message::Brief(*sip));
      }
      else
      {
         ErrLog(<< "Got a SipMessage that was neither a request nor response!");
      }
      return;
   }

   const MethodTypes method = sip->method();
   // Parsed here for every request (a bad one fails before anything is made), copied only
   // into a transaction.
   const SipMessage& view = *sip;
   const Data& callId = view.exists(h_CallId) ? view.header(h_CallId).value() : Data::Empty();
   // The message's transaction, stored under its id.
   auto create = [&](Machine m, State first) {
      auto* state = new (controller)
         TransactionState(controller, m, first, tid, method, sip->methodStr(), sip->getSipTimer(),
                          sip->getInterfaceName(), callId, user);
      state->add();
      return state;
   };

   if (sip->isExternal())
   {
      // A throw on the way (the request's setup, or its user's post) must not leave a
      // transaction nobody was given: the one made here ends, and the caller answers the
      // request when it is still held.
      TransactionState* made = nullptr;
      try
      {
         const Transport* rx = receivingTransport(controller, *sip);
         const bool ipsec = rx && rx->isIPSecEnabled();
         auto makeServer = [&](Machine m) {
            // The response target must be final before the source is counted: the destructor uses
            // the same tuple to give the count back. Counting also comes before
            // startUnansweredTimer(), whose accounting is the first to report bytes, so they are
            // charged to this source from the start.
            TransactionState* state = create(m, Trying);
            made = state;
            state->mResponseTarget = sip->getSource();
            state->mResponseTarget.setPort(Helper::getPortForReply(*sip, ipsec));
            state->mIsReliable = isReliableType(state->mResponseTarget.getType());
            state->mCountsForSource = true;
            controller.sourceTransactionAdded(state->mResponseTarget);
            state->startUnansweredTimer();
            return state;
         };
         if (method == INVITE)
         {
            TransactionState* state = makeServer(ServerInvite);
            // The needed lines are copied while the request is still ours. After sendToTU() the
            // user owns it and may free it, and the later 100 or 500 is built from this copy.
            state->mKeptRequest = std::make_unique<KeptRequest>(*sip);
            if (rx && rx->transport() == UDP && ipsec)
            {
               state->mKeptRequest->clientPort = rx->getClientPort();
            }
            // A T100 of 0 in the message's timer set (or globally) sends the 100 at once;
            // otherwise it is made when TimerTrying finds the user silent, which is seldom.
            if (Timer::T100 != 0 && sip->getSipTimer().Timer100() != 0)
            {
               state->addInternalTimer(Timer::TimerTrying, sip->getSipTimer().Timer100());
            }
            else
            {
               // makeTrying() can give null, in which case nothing is sent; the state still
               // becomes Proceeding, so no later timer tries again.
               state->setCurrent(state->makeTrying());
               state->sendCurrentToWire();
               state->mState = Proceeding;
            }
            state->accountHeld();
            // Has to be attached before the release in the next step, and sending to the user
            // stays last: it gives away the message, so a throw before it leaves the request with
            // the caller to answer.
            state->holdRequest(*sip);
            state->sendToTU(sip.release());
            return;
         }
         // An ACK for a 2xx belongs to the user, not to the INVITE's transaction, so it is passed
         // up without making a state and is never answered.
         if (method == ACK)
         {
            sip->setTransactionUser(user);
            controller.tuSelector().add(sip.release(), TimeLimitFifo<Message>::InternalElement);
            return;
         }
         if (method == CANCEL)
         {
            // Searches by the message's own id, without the suffix, which is the INVITE's id; tid
            // here is already the CANCEL's. The outcomes are 200 if the INVITE has been answered
            // and only its remains are kept, 481 if nothing is known, and a transaction of its own
            // if the INVITE is live.
            TransactionState* invite = controller.serverMap().find(sip->getTransactionId());
            if (!invite && controller.findAnswered(sip->getTransactionId()))
            {
               // Its final answer has gone out: the CANCEL changes nothing and is answered.
               replyStatelessly(controller, *sip, 200);
               return;
            }
            if (!invite)
            {
               InfoLog(<< "No matching INVITE for incoming (from wire) CANCEL to uas");
               replyStatelessly(controller, *sip, 481);
               return;
            }
            TransactionState* state = makeCancelTransaction(invite, ServerNonInvite, tid, *sip);
            made = state;
            state->mTransactionUser = user ? user : invite->mTransactionUser;
            state->startServerNonInviteTimerTrying(*sip, tid);
            state->startUnansweredTimer();
            state->accountHeld();
            state->sendToTU(sip.release());
            return;
         }
         TransactionState* state = makeServer(ServerNonInvite);
         state->accountHeld();
         state->holdRequest(*sip);
         state->sendToTU(sip.release());
         return;
      }
      catch (...)
      {
         // Destroyed, not terminated: the user is not told of the end of a transaction it was
         // never given. The rethrow lets process() answer the request if it is still held.
         if (made) made->destroy();
         throw;
      }
   }

   // From a transaction user.
   if (method == UNKNOWN && !view.header(h_RequestLine).isWellFormed())
   {
      // Never written (the transport refuses such a line), the request fails at once as
      // one whose target no transport reaches; an ACK, by its CSeq, is only dropped.
      InfoLog(<< "Request line from the TU does not parse, not sent: " << Message::Brief(*sip));
      const bool ack = view.exists(h_CSeq) && view.header(h_CSeq).isWellFormed() &&
                       view.header(h_CSeq).method() == ACK;
      if (!ack)
      {
         SipMessage* failure = Helper::makeResponse(*sip, 503);
         failure->setTransactionUser(user);
         controller.tuSelector().add(failure, TimeLimitFifo<Message>::InternalElement);
      }
      return;
   }
   if (method == INVITE)
   {
      create(ClientInvite, Calling)->processClientInvite(sip.release());
      return;
   }
   if (method == CANCEL)
   {
      TransactionState* invite = controller.clientMap().find(sip->getTransactionId());
      if (!invite)
      {
         InfoLog(<< "No matching INVITE for incoming (from TU) CANCEL to uac");
         SipMessage* nope = Helper::makeResponse(*sip, 481);
         nope->setTransactionUser(user);
         controller.tuSelector().add(nope, TimeLimitFifo<Message>::InternalElement);
         return;
      }
      // With the INVITE's final response in, there is nothing to cancel on the wire; the user gets
      // a 200 for its CANCEL made here.
      if (invite->mState == Completed)
      {
         invite->sendToTU(Helper::makeResponse(*sip, 200));
         return;
      }
      if (invite->mState != Calling)
      {
         handleInternalCancel(std::move(sip), *invite);
         return;
      }
      WarningLog(<< "You can't CANCEL a request until a provisional has been received");
      InfoLog(<< *invite);
      InfoLog(<< Message::Brief(*sip));
      // Before a provisional the CANCEL may not be sent, so only the wish is recorded and this
      // message is freed. processClientInvite() builds a fresh CANCEL when the first provisional
      // arrives.
      invite->mIsCancel = true;
      return;
   }
   if (method == ACK)
   {
      // An ACK gets no response, so no answer could end this state. It exists to carry the ACK
      // through DNS resolution and is removed by its timer. The timer value is read from the
      // message before the message is given away.
      TransactionState* state = create(Stateless, Calling);
      state->addInternalTimer(Timer::TimerStateless, sip->getSipTimer().TimerStale());
      state->processStateless(sip.release());
      return;
   }
   create(ClientNonInvite, Trying)->processClientNonInvite(sip.release());
}

// Answers 400 to a request that cannot be processed, without a transaction. Only a message from
// the wire is answered, and only then is true returned. Building the response reads the same
// malformed request and may throw itself, which is why everything is inside the try.
bool TransactionState::handleBadRequest(const SipMessage& message, TransactionController& controller)
{
   try
   {
      std::unique_ptr<SipMessage> error(Helper::makeResponse(message, 400));
      if (message.getReason())
      {
         error->header(h_StatusLine).reason() += "(" + *message.getReason() + ")";
      }
      error->setDestination(message.getSource());
      if (message.isExternal())
      {
         Tuple source = message.getSource();
         controller.transportSelector().transmit(error.get(), source, nullptr, nullptr);
         return true;
      }
      return false;
   }
   catch (BaseException& e)
   {
      ErrLog(<< "Exception thrown in TransactionState::handleBadRequest. This shouldn't happen. "
             << e);
      return false;
   }
}

// The CANCEL takes over the INVITE's addresses, since it must reach the same next hop; on the
// client side this also means no DNS look-up of its own. It has its own id and its own entry in
// the map, so either transaction can end first.
TransactionState* TransactionState::makeCancelTransaction(TransactionState* tr, Machine m,
                                                          const Data& tid, SipMessage& cancel)
{
   const Data callId = cancel.exists(h_CallId) ? cancel.header(h_CallId).value() : Data::Empty();
   auto* state = new (tr->mController)
      TransactionState(tr->mController, m, Trying, tid, CANCEL, Data::Empty(),
                       cancel.getSipTimer(), cancel.getInterfaceName(), callId,
                       tr->mTransactionUser);
   state->mResponseTarget = tr->mResponseTarget;
   state->mTarget = tr->mTarget;
   state->add();
   state->mIsReliable = !isUnreliableType(state->mTarget.getType());
   return state;
}

// The current message must still be the INVITE, because the CANCEL is derived from it; callers
// check that it exists. The extra state lives separately, so this leaves the INVITE's state as it
// is.
void TransactionState::sendCancel()
{
   std::unique_ptr<SipMessage> cancel(Helper::makeCancel(*mMsgToRetransmit));
   mMsgToRetransmit->copyOutboundDecoratorsToStackCancel(*cancel);
   handleInternalCancel(std::move(cancel), *this);
}

// The ACK replaces the INVITE as the current message, so when the peer repeats its failure
// response, a plain sendCurrentToWire() repeats the ACK. It reads failure, so call it before that
// response is handed to the user. Without a held INVITE nothing is sent.
void TransactionState::sendFailureAck(const SipMessage& failure)
{
   if (!mMsgToRetransmit) return;
   std::unique_ptr<SipMessage> ack(Helper::makeFailureAck(*mMsgToRetransmit, failure));
   mMsgToRetransmit->copyOutboundDecoratorsToStackFailureAck(*ack);
   setCurrent(ack.release());
   sendCurrentToWire();
}

// The suffix must be the one process() appends, or the response to the CANCEL would find no state.
// The Via branch is copied because the peer matches a CANCEL to its INVITE by it. The clean-up
// timer covers a peer that never sends a final response: with T1 at 500 ms it fires after 64000
// ms, and a still Proceeding INVITE is then ended for the user.
void TransactionState::handleInternalCancel(std::unique_ptr<SipMessage> cancel,
                                            TransactionState& invite)
{
   TransactionState* state =
      makeCancelTransaction(&invite, ClientNonInvite, invite.mId + "cancel", *cancel);
   if (invite.mMsgToRetransmit && invite.mMsgToRetransmit->exists(h_Vias) &&
       cancel->exists(h_Vias))
   {
      cancel->header(h_Vias).front().param(p_branch) =
         invite.mMsgToRetransmit->header(h_Vias).front().param(p_branch);
   }
   state->processClientNonInvite(cancel.release());
   invite.addInternalTimer(Timer::TimerCleanUp, 128 * Timer::T1);
}

// Prepares a 100 but sends it only if the user is still silent when the timer fires. For a T1
// other than 500 the delay is doubled while twice its value stays below T2: T1 1000 and T2 4000
// give 2000, since 2000 * 2 is no longer below 4000. A T1 of 0 counts as 500.
void TransactionState::startServerNonInviteTimerTrying(SipMessage& request, const Data& tid)
{
   unsigned long duration = 3500;
   if (mSipTimer.T1() != 500)
   {
      duration = mSipTimer.T1() ? mSipTimer.T1() : 500;
      while (duration * 2 < mSipTimer.T2()) duration *= 2;
   }
   setCurrent(Helper::makeResponse(request, 100));
   ++mTimersQueued;
   mController.addInternalTimer(Timer::TimerTrying, tid, duration, mSerial);
   accountHeld();
}

void TransactionState::startUnansweredTimer()
{
   unsigned long ms;
   if (mMachine == ServerInvite)
   {
      // Not the profile's Timer C, which is a proxy's and may be shorter than a call rings.
      ms = Timer::TC;
   }
   else
   {
      // A non-INVITE gets 64 * T1, which for 500 ms is 32000 ms; a profile without a T1 uses the
      // global one.
      ms = 64 * static_cast<unsigned long>(mSipTimer.T1() ? mSipTimer.T1() : Timer::T1);
   }
   addInternalTimer(Timer::TimerUnanswered, ms);
}

// Does nothing unless the user has asked for this behaviour. The hold travels with the request and
// names this state by id and serial, so that letting go of the request can end this transaction
// and not a later one under the same id.
void TransactionState::holdRequest(SipMessage& request)
{
   if (!mTransactionUser || !mTransactionUser->dropsUnkeptRequests()) return;
   request.setRequestHold(std::make_shared<RequestHold>(mController.dropSink(), mId, mSerial));
}

void TransactionState::dropUnanswered()
{
   if (mMachine != ServerInvite && mMachine != ServerNonInvite) return;
   // Answered, or ending already: what it does next is its own.
   if (mUserResponded || mIsCancel || (mState != Trying && mState != Proceeding)) return;
   // The id is recorded before the end, for two reasons: terminate() deletes this object with mId
   // in it, and without the record the peer's next retransmission would be delivered to the user
   // as a new request.
   InfoLog(<< "Let go unanswered by its user, ending " << *this);
   mController.rememberDropped(mId, mResponseTarget);
   terminate();
}

// Ends a server transaction whose user gave no final response. An INVITE with a user's provisional
// is left alone; one without gets a 500 and then waits for its ACK like any failure; a non-INVITE,
// or an INVITE from which no answer can be built, just ends. ms serves the log line only.
void TransactionState::endUnanswered(unsigned long ms)
{
   if (mMachine == ServerInvite && mUserResponded)
   {
      // A provisional from the user means the call layer holds the call: it ends it.
      return;
   }
   // Info: a peer that sends many requests nobody answers must not flood the log.
   InfoLog(<< "No final response from the user in " << ms << " ms, ending " << *this);
   if (mMachine == ServerInvite && mKeptRequest)
   {
      // The stack's own 100 may have gone out, and the caller then waits for a final answer.
      if (SipMessage* failure = makeLocalAnswer(500))
      {
         sendInviteFailure(failure, mSipTimer.TimerH(), mSipTimer.TimerG());
         return;
      }
   }
   // A non-INVITE peer's client transaction has ended by now: nothing goes on the wire.
   terminate();
}

// Keeps a copy of the Contact only when there is exactly one and it parses; hasMatchedUri() later
// compares a REGISTER's 200 with it. In every other case mOriginalContact stays null and the
// request is sent regardless.
void TransactionState::saveOriginalContactAndVia(const SipMessage& request)
{
   try
   {
      if (request.exists(h_Contacts) && request.header(h_Contacts).size() == 1 &&
          request.header(h_Contacts).front().isWellFormed())
      {
         mOriginalContact = std::make_unique<NameAddr>(request.header(h_Contacts).front());
      }
   }
   catch (BaseException&)
   {
   }
}

// Decides whether a 200 to a REGISTER confirms the contact that was registered. The check applies
// only to usernames with the prefix tested below; others match at once. For those it covers, a
// missing saved contact or a response without contacts counts as no match.
bool TransactionState::hasMatchedUri(SipMessage* response)
{
   Data user;
   if (mMsgToRetransmit && mMsgToRetransmit->exists(h_Authorizations) &&
       !mMsgToRetransmit->header(h_Authorizations).empty())
   {
      Auth& auth = mMsgToRetransmit->header(h_Authorizations).front();
      if (auth.isWellFormed() && auth.exists(p_username)) user = auth.param(p_username);
   }
   InfoLog(<< "username(" << user << ")");
   if (!user.prefix("311480")) return true;
   if (!mOriginalContact || !response->exists(h_Contacts)) return false;
   const ExtensionParameter instance("+sip.instance");
   InfoLog(<< "uri user from UE " << mOriginalContact->uri().user());
   if (mOriginalContact->exists(instance))
      InfoLog(<< "Instance id from UE " << mOriginalContact->param(instance));
   else
      InfoLog(<< "no Instance id from UE");
   for (NameAddr& contact : response->header(h_Contacts))
   {
      // One that does not parse matches nothing (and must not throw the response away).
      if (!contact.isWellFormed()) continue;
      InfoLog(<< "uri user from Server " << contact.uri().user());
      const bool has = contact.exists(instance);
      if (has) InfoLog(<< "Instance id from Server " << contact.param(instance));
      else InfoLog(<< "no Instance id from Server");
      // The URIs must be equal. An instance id is compared only if the returned contact has one: a
      // contact without it matches by URI alone, while one that has it fails if ours has none or a
      // different one.
      if (contact.uri() == mOriginalContact->uri() &&
          (!has || (mOriginalContact->exists(instance) &&
                    contact.param(instance) == mOriginalContact->param(instance))))
      {
         InfoLog(<< "found matched uri");
         return true;
      }
   }
   InfoLog(<< "no matched uri");
   return false;
}

// ---------------------------------------------------------------- client machines

bool TransactionState::resendOnReset(TransactionMessage* msg)
{
   // Handles only connection failures with the two reset codes; for anything else it returns false
   // and leaves the message to the next handler. True means consumed, even when the state no
   // longer calls for a resend.
   auto* failure = dynamic_cast<TransportFailure*>(msg);
   if (!failure || failure->getFailureReason() != TransportFailure::FailureConnectionException ||
       (failure->getFailureSubCode() != ENETRESET && failure->getFailureSubCode() != ECONNRESET))
   {
      return false;
   }
   delete msg;
   // Still waiting for the final response (Calling and Trying are the first states of the
   // INVITE and non-INVITE machines): the request goes again over a new connection.
   if (mIsReliable && (mState == Calling || mState == Trying || mState == Proceeding))
   {
      sendCurrentToWire();
   }
   return true;
}

// On a target that cannot be reached, moves to the next DNS target, or tells the user 503 and
// ends. False leaves the message untouched for the caller; true means it is deleted, and this
// state may be deleted as well.
bool TransactionState::handleTargetFailure(TransactionMessage* msg)
{
   auto* failure = dynamic_cast<TransportFailure*>(msg);
   if (!failure) return false;
   switch (failure->getFailureReason())
   {
      case TransportFailure::FailureConnect:
      case TransportFailure::FailureNoTransport:
      case TransportFailure::FailureNoRoute:
      case TransportFailure::FailureCertNameMismatch:
      case TransportFailure::FailureCertValidation:
         break;
      default:
         return false;
   }
   delete msg;
   // Once completed, or with no request held, there is nothing to try elsewhere: the failure is
   // swallowed.
   if (mState == Completed || mState == Terminated || !mMsgToRetransmit ||
       mMsgToRetransmit->isResponse())
   {
      return true;
   }
   InfoLog(<< "Transport failure for " << *this << ", trying the next target");
   if (mDnsResult)
   {
      mDnsResult->greylistLast(ResipClock::getTimeMs() + kGreylistMs);
      switch (mDnsResult->available())
      {
         case DnsResult::Available:
            // The new target keeps the transport the request's destination names. The encoded copy
            // is cleared because it was made for the failed target; left in place, the send below
            // would repeat it to the old address. processReliability() must run before the send,
            // as it decides whether a retransmission copy is kept.
            mTarget = mDnsResult->next();
            mTarget.mTransport = mMsgToRetransmit->getDestination().mTransport;
            clearEncoded();
            processReliability(mTarget.getType());
            sendCurrentToWire();
            return true;
         case DnsResult::Pending:
            mWaitingForDnsResult = true;
            return true;
         default:
            break;
      }
   }
   // An ACK has no response to fake, so its transaction ends without a 503.
   if (mMsgToRetransmit->method() == ACK)
   {
      terminate();
      return true;
   }
   removeTimer();
   giveUserLocalResponse(503, Data::Empty());
   terminate();
   return true;
}

// Makes a response from the held request and delivers it as if it had arrived. The caller must
// make sure that a request is held, and must end the transaction itself.
void TransactionState::giveUserLocalResponse(int statusCode, const Data& reason)
{
   // A request of the user's that a response cannot be made from (its CSeq does not parse,
   // say) leaves nothing to tell; the transaction still ends.
   try
   {
      std::unique_ptr<SipMessage> response(
         Helper::makeResponse(*mMsgToRetransmit, statusCode, reason));
      response->setDestination(mTarget);
      sendToTU(response.release());
   }
   catch (BaseException& e)
   {
      ErrLog(<< "No " << statusCode << " for the user of " << *this << ": " << e);
   }
}

// The code tells the user which wait ran out: 703 when the target was still being resolved,
// otherwise the code passed in. sendToTU() reads 708 and 709 as a sign that the target was silent
// and greylists it.
void TransactionState::giveUserTimeout(int statusCode, const Data& reason)
{
   if (mWaitingForDnsResult)
   {
      WarningLog(<< "Transaction timed out while waiting for DNS result uri="
                 << mMsgToRetransmit->header(h_RequestLine).uri());
      giveUserLocalResponse(703, "DNS Timeout");
   }
   else if (mMsgToRetransmit)
   {
      giveUserLocalResponse(statusCode, reason);
   }
}

void TransactionState::processClientNonInvite(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processClientNonInvite: " << Message::Brief(*msg));
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (sip && sip->isRequest() && !sip->isExternal())
   {
      // The timer that bounds the whole transaction is started before the first send, so it also
      // covers the time spent in DNS. Timer E1 is not started here but by processReliability(),
      // when the target turns out to be unreliable.
      setCurrent(sip);
      saveOriginalContactAndVia(*sip);
      addTimer(Timer::TimerF, mSipTimer.TimerF());
      sendCurrentToWire();
      return;
   }
   if (sip && sip->isResponse() && sip->isExternal())
   {
      const int c = code(sip);
      if (c >= 200)
      {
         if (mState == Trying || mState == Proceeding)
         {
            // A 200 that does not confirm our contact is dropped without a change of state:
            // retransmission goes on, and either a matching response or Timer F ends the
            // transaction.
            if (c == 200 && sip->header(h_CSeq).method() == REGISTER && !hasMatchedUri(sip))
            {
               delete sip;
               return;
            }
            // The user gets the response before the DNS result is released, since sendToTU() marks
            // the target in that result as good. Terminating comes after both, so the user sees
            // the response before the end.
            sendToTU(sip);
            removeTimer();
            if (!mIsReliable)
            {
               addInternalTimer(Timer::TimerK, mSipTimer.TimerK());
               releaseDns();
               setCurrent(nullptr);
               // Over an unreliable transport the state stays for Timer K to absorb repeated final
               // responses, which are deleted below and do not reach the user twice.
               mState = Completed;
            }
            else
            {
               terminate();
            }
         }
         else
         {
            delete sip;
            if (mState == Completed) removeTimer();
         }
         return;
      }
      if (mState == Trying)
      {
         // A provisional slows retransmission to one each T2. The E1 chain stops by itself: its
         // next timer finds the state Proceeding and is not renewed.
         if (!mIsReliable) addTimer(Timer::TimerE2, mSipTimer.T2());
         mState = Proceeding;
         sendToTU(sip);
      }
      else if (mState == Proceeding)
      {
         sendToTU(sip);
      }
      else
      {
         delete sip;
      }
      return;
   }
   if (isTimer(msg, &type))
   {
      auto* timer = static_cast<TimerMessage*>(msg);
      const unsigned long d = timer->getDuration();
      delete timer;
      if (type == Timer::TimerE1 && mState == Trying)
      {
         // Doubles until T2 is reached: with T1 500 and T2 4000 the intervals are 500, 1000, 2000,
         // 4000, 4000. The timer's own duration carries the progress, so no counter is kept.
         addTimer(Timer::TimerE1, d < mSipTimer.T2() ? 2 * d : d);
         InfoLog(<< "Transmitting current message");
         sendCurrentToWire();
      }
      else if (type == Timer::TimerE2 && mState == Proceeding)
      {
         addTimer(Timer::TimerE2, mSipTimer.T2());
         InfoLog(<< "Transmitting current message");
         sendCurrentToWire();
      }
      else if (type == Timer::TimerF && (mState == Trying || mState == Proceeding))
      {
         giveUserTimeout(708, "TimerF Timeout");
         terminate();
      }
      else if (type == Timer::TimerK && mState == Completed)
      {
         // Only in the state that started it: timers go by id, and one left by an earlier
         // transaction of the same id (ended early, its user reusing the branch) must not
         // end this one unanswered.
         terminate();
      }
      return;
   }
   if (resendOnReset(msg)) return;
   if (handleTargetFailure(msg)) return;
   if (handleDnsResult(msg)) return;
   delete msg;
}

void TransactionState::processClientInvite(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processClientInvite: " << Message::Brief(*msg) << " " << *this);
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (sip && sip->isRequest() && !sip->isExternal())
   {
      if (sip->method() == INVITE)
      {
         // Only the first INVITE is accepted. An existing current message or encoded copy means
         // that it was taken already, and a second one is logged and freed.
         if (mState == Calling && !mMsgToRetransmit && !hasEncoded())
         {
            setCurrent(sip);
            saveOriginalContactAndVia(*sip);
            addTimer(Timer::TimerB, mSipTimer.TimerB());
            sendCurrentToWire();
            return;
         }
         WarningLog(<< "TU sent us a duplicate INVITE: fix this!");
      }
      else if (sip->method() != CANCEL)
      {
         WarningLog(<< "TU sent us an erroneous request inside a Client INVITE transaction: fix this!");
      }
      delete sip;
      return;
   }
   if (sip && sip->isRequest())
   {
      delete sip;
      return;
   }
   if (sip && sip->isResponse())
   {
      if (!sip->isExternal() || sip->header(h_CSeq).method() != INVITE)
      {
         delete sip;
         return;
      }
      const int c = code(sip);
      if (c < 200)
      {
         if (mState == Calling || mState == Proceeding)
         {
            // Sends the CANCEL that was asked for before any provisional. It is built from the
            // INVITE that is still held, and the flag is cleared so that further provisionals do
            // not send another.
            if (mIsCancel && mMsgToRetransmit)
            {
               sendCancel();
               mIsCancel = false;
            }
            // In Proceeding an INVITE is no longer retransmitted, so its encoded copy can go;
            // Timer A ends by finding the state changed. The INVITE itself is kept for a CANCEL,
            // for repairing responses and for local answers.
            clearEncoded();
            removeTimer();
            mState = Proceeding;
            sendToTU(sip);
         }
         else
         {
            delete sip;
         }
         return;
      }
      if (c < 300)
      {
         // A 2xx is acknowledged by the user, not here. The machine becomes ClientStale so that
         // repeated 2xx responses, or those of other forks, still reach the user until the stale
         // timer ends it. sendToTU() comes before releaseDns() so that the target can be marked.
         mIsCancel = false;
         sendToTU(sip);
         mMachine = ClientStale;
         setCurrent(nullptr);
         releaseDns();
         InfoLog(<< "Received 2xx on client invite transaction " << *this);
         mState = Completed;
         addInternalTimer(Timer::TimerStaleClient, mSipTimer.TimerStale());
         return;
      }
      if (mIsReliable)
      {
         // The ACK is built from the response and so precedes sendToTU(), which gives the response
         // away. Over a reliable transport neither side repeats, so there is nothing to wait for.
         mIsCancel = false;
         sendFailureAck(*sip);
         sendToTU(sip);
         terminate();
         return;
      }
      if (mState == Calling || mState == Proceeding)
      {
         mIsCancel = false;
         addInternalTimer(Timer::TimerD, mSipTimer.TimerD());
         sendFailureAck(*sip);
         releaseDns();
         mState = Completed;
         sendToTU(sip);
      }
      else if (mState == Completed)
      {
         // The peer repeats its failure because our ACK was lost. The current message is the ACK
         // by now, so it is sent again and the user hears nothing new.
         sendCurrentToWire();
         delete sip;
      }
      else
      {
         CritLog(<< "State invalid");
         delete sip;
      }
      return;
   }
   if (isTimer(msg, &type))
   {
      auto* timer = static_cast<TimerMessage*>(msg);
      InfoLog(<< "timer fired: " << *timer);
      const unsigned long d = timer->getDuration();
      delete timer;
      // A CANCEL waiting for a provisional does not stop the retransmissions: over a lossy
      // hop they are what brings the provisional, and with it the CANCEL, to the peer.
      if (type == Timer::TimerA && mState == Calling)
      {
         // Doubles without a cap, so 500 is followed by 1000, 2000, 4000 and so on, until a
         // response changes the state or Timer B ends it.
         addTimer(Timer::TimerA, 2 * d);
         InfoLog(<< "Retransmitting INVITE ");
         sendCurrentToWire();
      }
      else if (type == Timer::TimerB && mState == Calling)
      {
         giveUserTimeout(709, "TimerB Timeout");
         terminate();
      }
      else if (type == Timer::TimerD && mState == Completed)
      {
         // As Timer K of a non-INVITE: only in the state that started it.
         terminate();
      }
      else if (type == Timer::TimerCleanUp && mState == Proceeding)
      {
         InfoLog(<< "Timer::TimerCleanUp: " << *this << "\n" << Message::Brief(*mMsgToRetransmit));
         InfoLog(<< "Making 408 for canceled invite that received no response: "
                 << Message::Brief(*mMsgToRetransmit));
         giveUserTimeout(710, "Timer CleanUp");
         terminate();
      }
      return;
   }
   if (resendOnReset(msg)) return;
   if (handleTargetFailure(msg)) return;
   if (dynamic_cast<CancelClientInviteTransaction*>(msg))
   {
      delete msg;
      // Same rule as for a CANCEL message from the user: before a provisional only the flag is
      // set, in Proceeding it is sent now, and after a final response the order has no effect.
      if (mState == Calling)
      {
         mIsCancel = true;
      }
      else if (mState == Proceeding && mMsgToRetransmit)
      {
         sendCancel();
      }
      return;
   }
   if (handleDnsResult(msg)) return;
   delete msg;
}

// What remains of a client INVITE after its 2xx. It forwards further 2xx responses, ends on its
// timer and discards the rest, so a late provisional or failure does not reach a user that already
// has its answer.
void TransactionState::processClientStale(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processClientStale: " << Message::Brief(*msg));
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (isTimer(msg, &type))
   {
      delete msg;
      if (type == Timer::TimerStaleClient)
      {
         terminate();
      }
      return;
   }
   if (sip && sip->isResponse() && code(sip) >= 200 && code(sip) < 300)
   {
      sendToTU(sip);
      return;
   }
   if (handleDnsResult(msg)) return;
   if (dynamic_cast<AbandonServerTransaction*>(msg) ||
       dynamic_cast<CancelClientInviteTransaction*>(msg) || dynamic_cast<TransportFailure*>(msg))
   {
      delete msg;
      return;
   }
   InfoLog(<< "Discarding extra message: " << Message::Brief(*msg));
   delete msg;
}

void TransactionState::processStateless(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processStateless: " << Message::Brief(*msg));
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (sip && !sip->isExternal())
   {
      // A further ACK from the user under the same id replaces the current one and goes to the
      // target already found. While DNS is still at work it only waits as the current message, and
      // handleSync() sends it.
      setCurrent(sip);
      sendCurrentToWire();
      return;
   }
   if (sip)
   {
      InfoLog(<< "Received message from wire on a stateless transaction " << Message::Brief(*sip));
      sendToTU(sip);
      return;
   }
   if (isTimer(msg, &type) && type == Timer::TimerStateless)
   {
      delete msg;
      // Destroyed without an announcement to the user, unlike the ends that go through
      // terminate().
      destroy();
      return;
   }
   if (handleDnsResult(msg)) return;
   delete msg;
}

// ---------------------------------------------------------------- server machines

void TransactionState::processServerNonInvite(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processServerNonInvite: " << Message::Brief(*msg));
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (sip && sip->isRequest() && sip->isExternal())
   {
      // In Trying no response has gone out, so a retransmission has nothing to trigger and is
      // dropped.
      if (mState == Trying)
      {
         delete sip;
      }
      else if (mState == Proceeding || mState == Completed)
      {
         // mIsCancel here marks a request its user abandoned. The first retransmission after that
         // is answered 500; the flag is cleared, and later ones repeat that 500 from the kept
         // copy.
         if (mIsCancel)
         {
            mIsCancel = false;
            setCurrent(Helper::makeResponse(*sip, 500));
            sendCurrentToWire();
         }
         else
         {
            resendResponseOr100(*sip);
         }
         delete sip;
      }
      else
      {
         dropOutOfState(sip);
      }
      return;
   }
   if (sip && sip->isResponse() && !sip->isExternal())
   {
      mUserResponded = true;
      const int c = code(sip);
      // Codes from 700 up are ones this stack gives to its own users, such as 703 or 708, and must
      // not go on the wire.
      if (c >= 700)
      {
         delete sip;
      }
      else if (c >= 200)
      {
         if (mIsReliable)
         {
            setCurrent(sip);
            sendCurrentToWire();
            terminate();
         }
         else if (mState == Trying || mState == Proceeding)
         {
            sendResponse(sip, Completed);
            // A true result means this object has been destroyed and a small record does the
            // waiting instead, so nothing may follow but the return. Only when the state has to
            // stay whole does it start Timer J itself.
            if (keepOnlyAnswer(mSipTimer.TimerJ())) return;
            addInternalTimer(Timer::TimerJ, mSipTimer.TimerJ());
         }
         else if (mState == Completed)
         {
            delete sip;
         }
         else
         {
            dropOutOfState(sip);
         }
      }
      else if (mState == Trying || mState == Proceeding)
      {
         sendResponse(sip, Proceeding);
      }
      else
      {
         delete sip;
      }
      return;
   }
   if (isTimer(msg, &type))
   {
      const unsigned long d = static_cast<TimerMessage*>(msg)->getDuration();
      delete msg;
      if (type == Timer::TimerTrying && mState == Trying)
      {
         sendResponse(nullptr, Proceeding);
      }
      else if (type == Timer::TimerJ && mState == Completed)
      {
         terminate();
      }
      else if (type == Timer::TimerUnanswered && (mState == Trying || mState == Proceeding))
      {
         endUnanswered(d);
      }
      return;
   }
   if (dynamic_cast<AbandonServerTransaction*>(msg))
   {
      delete msg;
      if (mState == Trying || mState == Proceeding)
      {
         // An abandoned request over an unreliable transport is kept for 64 * T1, 32000 ms at 500,
         // so that a retransmission can still be answered 500. Over a reliable one no
         // retransmission will come, and it ends now.
         mIsCancel = true;
         if (!mIsReliable)
         {
            addTimer(Timer::TimerJ, 64 * Timer::T1);
            mState = Completed;
         }
         else
         {
            terminate();
         }
      }
      return;
   }
   if (handleDnsResult(msg)) return;
   delete msg;
}

// Replaces a state that only waits with an AnsweredTransaction holding the answer's bytes and what
// is needed to match repeats. True means the state is destroyed and the caller must return at
// once; false means that nothing changed.
bool TransactionState::keepOnlyAnswer(unsigned long lifetimeMs)
{
   // Over a stream nothing is resent; a method the stack does not know is matched by its
   // text, and an abandoned request answers its retransmissions 500: those stay whole.
   if (mIsReliable || mMethod == UNKNOWN || mIsCancel) return false;
   // Two cases share this path. An accepted INVITE keeps no bytes, because its user repeats the
   // 2xx, and uses mResponseTarget. A non-INVITE must have its encoded answer, addressed to the
   // usual target. The first test guards mRecord, which is not there for the accepted INVITE.
   const bool accepted = mMachine == ServerStale;
   // A non-INVITE answer that did not go out, or went to a forced target, stays whole too.
   if (!accepted && (!hasEncoded() || !(mRecord->destination == mResponseTarget))) return false;
   auto kept = std::make_unique<AnsweredTransaction>();
   kept->id = mId;
   // Moving the bytes out is fine only because this state is destroyed below; the record's
   // destination is still read after this.
   if (!accepted) kept->answer = std::move(mRecord->data);
   kept->user = mTransactionUser;
   kept->callIdHash = callIdHash(mCallId);
   kept->method = mMethod;
   kept->status = mLastSentStatus;
   kept->countsForSource = mCountsForSource;
   InfoLog(<< "Answered, kept " << lifetimeMs << " ms for retransmissions: " << *this);
   mController.keepAnswered(std::move(kept), accepted ? mResponseTarget : mRecord->destination,
                            lifetimeMs);
   // Not ended: what was kept tells the user when it ends.
   destroy();
   return true;
}

// Does for an answered transaction what the server machines would have done. True means the
// message is dealt with, and the caller's pointer frees it; false sends it on to be treated as
// new.
bool TransactionState::processAnswered(TransactionController& controller,
                                       AnsweredTransaction& answered,
                                       std::unique_ptr<TransactionMessage>& message)
{
   SipMessage* sip = asSip(message.get());
   // An abandonment, a transport failure: nothing is left to stop.
   if (!sip) return true;
   if (sip->isRequest() && sip->isExternal())
   {
      const MethodTypes m = sip->method();
      if (m == MESSAGE && answered.method != MESSAGE)
      {
         const SipMessage& view = *sip;
         const Data& callId = view.exists(h_CallId) ? view.header(h_CallId).value() : Data::Empty();
         if (callIdHash(callId) != answered.callIdHash)
         {
            // Another request under an id in use: it makes its own transaction.
            controller.dropAnswered(answered);
            return false;
         }
      }
      if (answered.method == INVITE)
      {
         // The ACK of the 2xx is the user's; a repeated INVITE was answered already.
         return m != ACK;
      }
      if (m != answered.method) return true;
      if (controller.statisticsEnabled())
      {
         controller.statisticsManager().retransmitted(answered.method, false, answered.status);
      }
      controller.transportSelector().retransmit(
         SendData(*answered.target, answered.answer, answered.id, Data::Empty()));
      return true;
   }
   if (sip->isResponse() && !sip->isExternal() && answered.method == INVITE)
   {
      // The user repeats its 2xx until the ACK comes.
      Tuple target = sip->hasForceTarget() ? forcedTarget(*sip) : *answered.target;
      if (controller.transportSelector().transmit(sip, target, nullptr, nullptr) &&
          controller.statisticsEnabled())
      {
         controller.statisticsManager().sent(sip);
      }
   }
   return true;
}

void TransactionState::dropOutOfState(SipMessage* sip)
{
   CritLog(<< "Fatal error in TransactionState::processServerNonInvite " << Message::Brief(*sip)
           << " state=" << *this);
   delete sip;
}

void TransactionState::processServerInvite(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processServerInvite: " << Message::Brief(*msg));
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (sip && sip->isRequest() && sip->isExternal())
   {
      const MethodTypes m = sip->method();
      if (m == ACK)
      {
         delete sip;
         if (mState == Completed)
         {
            removeTimer();
            if (mIsReliable)
            {
               terminate();
            }
            else
            {
               addInternalTimer(Timer::TimerI, mSipTimer.TimerI());
               setCurrent(nullptr);
               mState = Confirmed;
               accountHeld();
            }
         }
         return;
      }
      if (m != INVITE)
      {
         delete sip;
         return;
      }
      if (mIsCancel)
      {
         mIsCancel = false;
         sendInviteFailure(Helper::makeResponse(*sip, 500), Timer::TH, Timer::T1);
         delete sip;
         return;
      }
      if (mState == Proceeding || mState == Completed)
      {
         resendResponseOr100(*sip);
         delete sip;
         return;
      }
      delete sip;
      return;
   }
   if (sip && sip->isResponse() && !sip->isExternal())
   {
      // Once a final response is chosen, anything more the user sends here is dropped: only the
      // first final response counts.
      if (markedCSeq(*sip).method() != INVITE || !(mState == Trying || mState == Proceeding))
      {
         delete sip;
         return;
      }
      mUserResponded = true;
      const int c = code(sip);
      if (c < 200)
      {
         // The tag has to be read before sendResponse(), which may free the message once it is
         // sent.
         keepToTag(*sip);
         sendResponse(sip, Proceeding);
      }
      else if (c < 300)
      {
         InfoLog(<< "Received 2xx when in Trying or Proceeding State of server invite transaction "
                 << *this);
         // The user has accepted, so no local answer will be needed. The machine is switched
         // before the send because retransmissionRecord() looks at it: a ServerStale state keeps
         // no encoded copy. After keepOnlyAnswer() returns true the state no longer exists.
         mKeptRequest.reset();
         mMachine = ServerStale;
         setCurrent(sip);
         sendCurrentToWire();
         if (keepOnlyAnswer(mSipTimer.TimerStale())) return;
         addInternalTimer(Timer::TimerStaleServer, mSipTimer.TimerStale());
      }
      else
      {
         InfoLog(<< "Received failed response in Trying or Proceeding. Start Timer H, move to "
                    "completed."
                 << *this);
         sendInviteFailure(sip, mSipTimer.TimerH(), mSipTimer.TimerG());
      }
      return;
   }
   if (sip)
   {
      delete sip;
      return;
   }
   if (isTimer(msg, &type))
   {
      auto* timer = static_cast<TimerMessage*>(msg);
      const unsigned long d = timer->getDuration();
      delete timer;
      switch (type)
      {
         // H and I, as the client's K and D, only in the states that start them.
         case Timer::TimerH:
            if (mState != Completed) return;
            InfoLog(<< "No ACK was received on a server transaction (Timer H)");
            terminate();
            return;
         case Timer::TimerI:
            if (mState != Confirmed) return;
            terminate();
            return;
         case Timer::TimerTrying:
            if (mState == Trying)
            {
               // If no 100 can be built, nothing is current and nothing is sent, but the state
               // still moves to Proceeding.
               sendResponse(makeTrying(), Proceeding);
            }
            return;
         case Timer::TimerUnanswered:
            if (mState == Trying || mState == Proceeding) endUnanswered(d);
            return;
         case Timer::TimerG:
            if (mState == Completed)
            {
               InfoLog(<< "TimerG fired. retransmit, and re-add TimerG");
               sendCurrentToWire();
               // Doubles up to T2: with 500 and a T2 of 4000 the failure is repeated after 500,
               // 1000, 2000, 4000 and then each 4000 ms, until the ACK or Timer H.
               addTimer(Timer::TimerG, std::min<unsigned long>(2 * d, Timer::T2));
            }
            return;
         default:
            CritLog(<< "unexpected timer fired: " << static_cast<int>(type));
            return;
      }
   }
   if (dynamic_cast<AbandonServerTransaction*>(msg))
   {
      delete msg;
      if ((mState == Trying || mState == Proceeding) && !mIsCancel)
      {
         // In Trying the 100 not yet sent stands ready, as the current message.
         if (mState == Trying && !mMsgToRetransmit) setCurrent(makeTrying());
         // After a provisional has gone out, onSendSuccess() has freed it, so there is usually no
         // message to rework here and the 500 is built from the kept request. Without that either,
         // the flag makes the next retransmission of the INVITE produce the 500.
         if (!mMsgToRetransmit)
         {
            if (mIsReliable)
            {
               terminate();
            }
            else
            {
               // A caller that got a provisional no longer retransmits: answer now.
               if (mKeptRequest)
               {
                  sendInviteFailure(makeLocalAnswer(500), Timer::TH, Timer::T1);
               }
               else
               {
                  mIsCancel = true;
               }
            }
         }
         else
         {
            // The waiting provisional is turned into the final 500 in place. The encoded copy is
            // cleared first, or the send would repeat the old bytes.
            clearEncoded();
            mMsgToRetransmit->header(h_StatusLine).statusCode() = 500;
            mMsgToRetransmit->header(h_StatusLine).reason() = "Server Error";
            InfoLog(<< "Received failed response in Trying or Proceeding. Start Timer H, move to "
                       "completed."
                    << *this);
            sendInviteFailure(nullptr, Timer::TH, Timer::T1);
         }
      }
      return;
   }
   if (handleDnsResult(msg)) return;
   delete msg;
}

void TransactionState::processServerStale(TransactionMessage* msg)
{
   InfoLog(<< "TransactionState::processServerStale: " << Message::Brief(*msg));
   SipMessage* sip = asSip(msg);
   Timer::Type type;
   if (isTimer(msg, &type))
   {
      delete msg;
      if (type == Timer::TimerStaleServer)
      {
         terminate();
      }
      return;
   }
   if (sip && sip->isExternal() && sip->isRequest() && sip->method() == ACK)
   {
      InfoLog(<< "Passing ACK directly to TU: " << Message::Brief(*sip));
      sendToTU(sip);
      return;
   }
   if (sip && sip->isExternal() && sip->isRequest() && sip->method() == INVITE)
   {
      InfoLog(<< "Dropping retransmitted INVITE in stale server transaction" << Message::Brief(*sip));
      delete sip;
      return;
   }
   if (sip && sip->isResponse() && !sip->isExternal())
   {
      // The user repeats its 2xx until the ACK comes; each one is sent out again and the state is
      // left as it was, so the stale timer alone decides the end.
      sendResponse(sip, mState);
      return;
   }
   if (handleDnsResult(msg)) return;
   if (dynamic_cast<AbandonServerTransaction*>(msg) || dynamic_cast<TransportFailure*>(msg))
   {
      delete msg;
      return;
   }
   InfoLog(<< "ServerStale unexpected condition, dropping message.");
   InfoLog(<< Message::Brief(*msg));
   delete msg;
}

// ---------------------------------------------------------------- sending

void TransactionState::sendResponse(SipMessage* response, State next)
{
   if (response) setCurrent(response);
   sendCurrentToWire();
   mState = next;
}

void TransactionState::resendResponseOr100(const SipMessage& request)
{
   // A 100 is made only when there is neither an encoded copy nor a message waiting, so an answer
   // from the user is never replaced by it.
   if (!hasEncoded() && !mMsgToRetransmit) setCurrent(Helper::makeResponse(request, 100));
   sendCurrentToWire();
}

// Starts the wait for an ACK after a failure response; null means the current message already is
// that response. Setting mAckIsValid lets process() route the ACK here. Timer G repeats the
// response only over unreliable transports, while Timer H bounds the wait on all of them.
void TransactionState::sendInviteFailure(SipMessage* response, unsigned long timerH,
                                         unsigned long timerG)
{
   // A transaction with its final response cannot be abandoned any more.
   mKeptRequest.reset();
   mAckIsValid = true;
   if (response) setCurrent(response);
   addTimer(Timer::TimerH, timerH);
   if (!mIsReliable) addTimer(Timer::TimerG, timerG);
   sendResponse(nullptr, Completed);
   // Needed once more because whether the bytes count as pending depends on mState, which became
   // Completed only after the accounting inside the send.
   accountHeld();
}

// Rebuilds a request from the kept lines and makes the response from that. mKeptRequest must
// exist; null is returned when the text does not frame. The RFC 2543 id is restored because the
// rebuilt message lacks the parts left out of the text.
SipMessage* TransactionState::makeLocalAnswer(int code) const
{
   // The text was written from a request that passed the transport's checks.
   std::unique_ptr<SipMessage> request(SipMessage::make(mKeptRequest->text, true));
   if (!request)
   {
      ErrLog(<< "Kept request of " << *this << " does not frame: no " << code << " sent");
      return nullptr;
   }
   request->setRFC2543TransactionId(mKeptRequest->rfc2543Id);
   // If the user's 180 carried To tag x, a local 500 must carry x too, or the caller would see a
   // second dialog. A 100 is left without it.
   if (code > 100 && !mKeptRequest->toTag.empty())
   {
      request->header(h_To).param(p_tag) = mKeptRequest->toTag;
   }
   return Helper::makeResponse(*request, code);
}

// A later provisional with a tag overwrites the earlier one, and one without a tag leaves it.
// Nothing is kept once the request copy has been dropped.
void TransactionState::keepToTag(const SipMessage& provisional)
{
   if (!mKeptRequest || !provisional.exists(h_To) || !provisional.header(h_To).isWellFormed())
   {
      return;
   }
   const NameAddr& to = provisional.header(h_To);
   if (to.exists(p_tag)) mKeptRequest->toTag = to.param(p_tag);
}

SipMessage* TransactionState::makeTrying() const
{
   SipMessage* trying = makeLocalAnswer(100);
   if (trying && mKeptRequest->clientPort != 0) trying->setClientPort(mKeptRequest->clientPort);
   return trying;
}

// Null tells the transport selector to keep no copy, which is right where nothing will be sent
// again. The record is built in place in a pool slot, so it has to be ended by dropRecord(), never
// by delete.
SendData* TransactionState::retransmissionRecord()
{
   // A stale server transaction never resends on its own: its user repeats the 2xx.
   if (mIsReliable || mMachine == ServerStale)
   {
      dropRecord();
      return nullptr;
   }
   if (!mRecord) mRecord = new (mController.recordPool().allocate()) SendData();
   return mRecord;
}

void TransactionState::dropRecord()
{
   if (!mRecord) return;
   // The counterpart of the placement new: the destructor is run by hand to free what the record
   // holds, then the slot goes back to its pool.
   mRecord->~SendData();
   SlabPool::release(mRecord);
   mRecord = nullptr;
}

// Accounting follows the transmission because sending can create the record and free the message,
// both of which are counted.
void TransactionState::sendCurrentToWire()
{
   transmitCurrent();
   accountHeld();
}

void TransactionState::transmitCurrent()
{
   // With an encoded copy this is a retransmission: the same bytes go to the same destination, and
   // no message object or DNS result is needed. Any change of message or target must clear the
   // copy first.
   if (hasEncoded())
   {
      if (mController.statisticsEnabled())
      {
         mController.statisticsManager().retransmitted(static_cast<MethodTypes>(mLastSentMethod),
                                                      isClient(), mLastSentStatus);
      }
      mController.transportSelector().retransmit(*mRecord);
      return;
   }
   if (!mMsgToRetransmit) return;
   bool sent = false;
   if (isClient())
   {
      if (mTarget.getType() == UNKNOWN_TRANSPORT)
      {
         const Tuple& dest = mMsgToRetransmit->getDestination();
         // A destination with a flow key or a known transport type is used as it is, without DNS.
         // Otherwise the first send only starts the look-up and returns, and handleSync() sends
         // the message when a target is known.
         if (dest.mFlowKey != 0 || dest.getType() != UNKNOWN_TRANSPORT)
         {
            InfoLog(<< "Sending to tuple: " << dest);
            mTarget = dest;
            processReliability(mTarget.getType());
         }
         else if (mDnsResult)
         {
            InfoLog(<< "Received a second request from the TU for a transaction that already "
                       "existed, before the DNS subsystem was done resolving the target for the "
                       "first request. Either the TU has messed up, or it is retransmitting "
                       "ACK/200 (the only valid case for this to happen)");
            return;
         }
         else
         {
            InfoLog(<< "sendToWire with no dns result: " << *this);
            mDnsResult = mController.transportSelector().createDnsResult(this);
            mWaitingForDnsResult = true;
            if (!mController.transportSelector().dnsResolve(mDnsResult, mMsgToRetransmit))
            {
               // A target that does not parse fails as one that no transport reaches.
               releaseDns();
               // The failure is queued, not handled here: handleTargetFailure() may delete this
               // state, and the callers of this method still use it. Releasing the DNS result
               // first means that handler finds no further target to try and reports the failure
               // to the user.
               mController.stateMacFifo().add(
                  new TransportFailure(mId, TransportFailure::FailureNoRoute, 0));
            }
            return;
         }
      }
      sent = mController.transportSelector().transmit(
         mMsgToRetransmit, mTarget, retransmissionRecord(), nullptr);
   }
   else if (!mMsgToRetransmit->hasForceTarget())
   {
      const SipMessage& view = *mMsgToRetransmit;
      if (view.exists(h_Vias) && !view.header(h_Vias).empty())
      {
         const Via& via = view.header(h_Vias).front();
         // An rport value in the top Via overrides the port chosen earlier: a response with
         // rport=40000 goes to port 40000. The change to mResponseTarget stays, so later responses
         // go there too.
         if (via.exists(p_rport) && via.param(p_rport).hasValue() && via.param(p_rport).port() > 0)
         {
            mResponseTarget.setPort(via.param(p_rport).port());
            InfoLog(<< "rport present in response: " << via.param(p_rport).port());
         }
      }
      InfoLog(<< "tid=" << mId << " sending to : " << mResponseTarget);
      sent = mController.transportSelector().transmit(
         mMsgToRetransmit, mResponseTarget, retransmissionRecord(), nullptr);
   }
   else
   {
      Tuple target = forcedTarget(*mMsgToRetransmit);
      InfoLog(<< "!ah! response with force target going to : " << target);
      sent = mController.transportSelector().transmit(
         mMsgToRetransmit, target, retransmissionRecord(), &mResponseTarget);
   }
   if (sent) onSendSuccess();
}

// Frees what is no longer needed. A request other than ACK stays, as CANCELs, response repair and
// local answers are built from it. A response or an ACK goes, and a repeat uses the encoded copy,
// so its method and status are noted first for the statistics. A message that was not sent is
// kept.
void TransactionState::onSendSuccess()
{
   if (!mMsgToRetransmit) return;
   if (mController.statisticsEnabled()) mController.statisticsManager().sent(mMsgToRetransmit);
   if (mMsgToRetransmit->isRequest())
   {
      mLastSentMethod = mMsgToRetransmit->method();
      if (mMsgToRetransmit->method() == ACK)
      {
         delete mMsgToRetransmit;
         mMsgToRetransmit = nullptr;
      }
   }
   else
   {
      mLastSentMethod = mMsgToRetransmit->header(h_CSeq).method();
      mLastSentStatus = code(mMsgToRetransmit);
      delete mMsgToRetransmit;
      mMsgToRetransmit = nullptr;
   }
}

// Timer A or E1 is started only on the change from reliable to unreliable. If one UDP target fails
// and the next is UDP too, the chain already running serves both and no second one is started.
void TransactionState::processReliability(TransportType type)
{
   if (isUnreliableType(type))
   {
      if (mIsReliable)
      {
         mIsReliable = false;
         InfoLog(<< "Unreliable transport: " << *this);
         if (mMachine == ClientInvite) addTimer(Timer::TimerA, mSipTimer.TimerA());
         else if (mMachine == ClientNonInvite) addTimer(Timer::TimerE1, mSipTimer.T1());
      }
   }
   else
   {
      mIsReliable = true;
   }
}

// Gives the message to the user and, for a response, records how the DNS target did. Must be
// called before releaseDns() if that mark is wanted, and msg must not be used afterwards.
void TransactionState::sendToTU(TransactionMessage* msg)
{
   SipMessage* sip = asSip(msg);
   if (sip && sip->isResponse() && mDnsResult)
   {
      const int c = code(sip);
      // A 503 marks nothing. Local timeouts (708, 709, or a local 408 before any provisional)
      // greylist the target. Any other code except 408 whitelists it: even a 486 shows that the
      // target answers.
      if (c == 503)
      {
      }
      else if ((c == 408 && !sip->isExternal() && (mState == Calling || mState == Trying)) ||
               ((c == 708 || c == 709) && !sip->isExternal()))
      {
         mDnsResult->greylistLast(ResipClock::getTimeMs() + kGreylistMs);
      }
      else if (c != 408)
      {
         mDnsResult->whitelistLast();
      }
   }
   msg->setTransactionUser(mTransactionUser);
   mController.tuSelector().add(msg, TimeLimitFifo<Message>::InternalElement);
}

void TransactionState::terminateClientTransaction(const Data& tid) { announceEnd(tid, true); }

void TransactionState::terminateServerTransaction(const Data& tid) { announceEnd(tid, false); }

void TransactionState::announceEnd(const Data& tid, bool client)
{
   mState = Terminated;
   mController.tuSelector().announceTransactionEnd(mTransactionUser, tid, client);
}

// The normal end: the user is told, then the object deletes itself. The id is read for the
// announcement first, and callers must return without touching a member.
void TransactionState::terminate()
{
   announceEnd(mId, isClient());
   destroy();
}

// Called by the map when a peer or user is removed. A client request still waiting gets a local
// 503; then the state goes without the end being announced. States with nothing open, such as an
// ACK or a completed transaction, are only destroyed.
void TransactionState::dropped()
{
   if (isClient() && mMachine != Stateless && mMachine != ClientStale && mState != Completed &&
       mMsgToRetransmit && mMsgToRetransmit->isRequest() && mMsgToRetransmit->method() != ACK)
   {
      // The peer or the user went away: say so rather than leave the request unanswered.
      removeTimer();
      giveUserLocalResponse(503, Data::Empty());
   }
   destroy();
}

// ---------------------------------------------------------------- resolution

void TransactionState::handle(DnsResult*)
{
   // Only queues a message with the id, so the result is handled in turn with the others. If the
   // transaction has ended by then, the look-up finds no state and the message is dropped.
   mController.stateMacFifo().add(new DnsResultMessage(mId, isClient()));
}

void TransactionState::handleSync(DnsResult* result)
{
   if (!result) return;
   InfoLog(<< *this << " got DNS result: " << *result);
   // Results are acted on only while a send is waiting for them, so a late or repeated notice
   // cannot send the request twice.
   if (!mWaitingForDnsResult) return;
   switch (result->available())
   {
      case DnsResult::Available:
         mWaitingForDnsResult = false;
         mTarget = result->next();
         if (mMsgToRetransmit) mTarget.mTransport = mMsgToRetransmit->getDestination().mTransport;
         processReliability(mTarget.getType());
         sendCurrentToWire();
         break;
      case DnsResult::Pending:
         break;
      default:
         mWaitingForDnsResult = false;
         // May delete this state, so nothing but the break may follow it. The flag is cleared
         // before the call for the same reason.
         processNoDnsResults();
         break;
   }
}

// Tells the user 703 and ends the transaction when no target is left. For an ACK there is no
// response and no announcement.
void TransactionState::processNoDnsResults()
{
   if (mMsgToRetransmit && !(mMsgToRetransmit->isRequest() && mMsgToRetransmit->method() == ACK))
   {
      // As in giveUserLocalResponse, the transaction ends with or without the response.
      try
      {
         std::unique_ptr<SipMessage> response(
            Helper::makeResponse(*mMsgToRetransmit, 703, "No DNS results"));
         WarningCategory warning;
         warning.code() = 399;
         warning.hostname() = mController.hostname();
         warning.text() = "No other DNS entries to try (0,0)";
         response->header(h_Warnings).push_back(warning);
         InfoLog(<< "Ran out of dns entries for " << mMsgToRetransmit->header(h_RequestLine).uri()
                 << ". Send 503");
         sendToTU(response.release());
      }
      catch (BaseException& e)
      {
         ErrLog(<< "No 703 for the user of " << *this << ": " << e);
      }
      terminateClientTransaction(mId);
   }
   // A Stateless transaction is left to its own timer, which removes it; the others end here,
   // having announced their end above when the request was not an ACK.
   if (mMachine != Stateless) destroy();
}

void TransactionState::rewriteRequest(const Uri& uri)
{
   if (mMsgToRetransmit && mMsgToRetransmit->isRequest() &&
       !(mMsgToRetransmit->header(h_RequestLine).uri() == uri))
   {
      InfoLog(<< "Rewriting request-uri to " << uri);
      mMsgToRetransmit->header(h_RequestLine).uri() = uri;
      // The encoded copy still has the old request line; without this the next send would repeat
      // it unchanged. An equal URI changes nothing, so the copy is then kept.
      clearEncoded();
   }
}

}  // namespace resip

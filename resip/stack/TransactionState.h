#pragma once

#include <iosfwd>
#include <memory>

#include "resip/stack/DnsHandler.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SendData.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/SipTimer.h"
#include "resip/stack/Tuple.h"
#include "rutil/Data.h"
#include "rutil/Timer.h"

namespace resip
{

struct AnsweredTransaction;
class DnsResult;
class SipMessage;
class TimerMessage;
class TransactionController;
class TransactionMap;
class TransactionMessage;
class TransactionUser;

// One SIP transaction (RFC 3261 section 17) and the state machines that drive it. Stack
// thread only.
class TransactionState final : public DnsHandler
{
public:
   // The controller's own states come from its pool; a plain new makes a heap block. Either
   // goes with delete.
   static void* operator new(std::size_t size, TransactionController& controller);
   static void operator delete(void* p, TransactionController& controller);
   static void* operator new(std::size_t size);
   static void operator delete(void* p);

   enum Machine
   {
      ClientNonInvite = 0,
      ClientInvite = 1,
      ServerNonInvite = 2,
      ServerInvite = 3,
      ClientStale = 4,
      ServerStale = 5,
      Stateless = 6
   };
   enum State
   {
      Calling = 0,
      Trying = 1,
      Proceeding = 2,
      Completed = 3,
      Confirmed = 4,
      Terminated = 5,
      Bogus = 6
   };

   TransactionState(TransactionController& controller, Machine m, State s, const Data& id,
                    MethodTypes method, const Data& methodText, const SipTimer& timer,
                    const Data& interfaceName, Data callId, TransactionUser* tu);
   ~TransactionState() override;

   void handle(DnsResult* result) override;
   void rewriteRequest(const Uri& uri) override;

   // Into its map under its id.
   void add();

   static void process(TransactionController& controller, TransactionMessage* message);
   static void processTimer(TransactionController& controller, TimerMessage* timer);
   // A message no transaction has: taken (released) by a new transaction or the user, or
   // left for the caller to delete.
   static void processSipMessageAsNew(std::unique_ptr<SipMessage>& message,
                                      TransactionController& controller, const Data& tid);
   static bool handleBadRequest(const SipMessage& message, TransactionController& controller);

   static TransactionState* makeCancelTransaction(TransactionState* tr, Machine m,
                                                  const Data& tid, SipMessage& cancel);
   static void handleInternalCancel(std::unique_ptr<SipMessage> cancel, TransactionState& invite);

   void startServerNonInviteTimerTrying(SipMessage& request, const Data& tid);
   // A request from the wire whose user never sends a final response must not hold its
   // transaction (and its share of the budget) for ever: a non-INVITE one ends unanswered
   // after 64*T1, when the peer's Timer F has given up; an INVITE its user never answered
   // at all (a call layer that dropped it) is answered 500 after Timer::TC (3 minutes).
   void startUnansweredTimer();
   // Over to a user that drops what it lets go of: the request carries a hold on this state.
   void holdRequest(SipMessage& request);
   // Its user let go of the request without a response: ends now, and its id is kept so
   // that retransmissions are dropped unseen.
   void dropUnanswered();
   bool hasMatchedUri(SipMessage* response);
   void saveOriginalContactAndVia(const SipMessage& request);

   // The map has let go of this state already.
   void detachFromMap() { mInMap = false; }
   // Removed by the controller (peer or user gone): a client request still waiting for
   // its final response gets a local failure first.
   void dropped();

   Machine getMachine() const { return mMachine; }
   State getState() const { return mState; }
   const Data& getId() const { return mId; }
   bool isReliable() const { return mIsReliable; }
   const Tuple& getTarget() const { return mTarget; }
   const Tuple& getResponseTarget() const { return mResponseTarget; }
   const Data& getInterfaceName() const { return mInterfaceName; }
   const TransactionUser* getTransactionUser() const { return mTransactionUser; }
   bool isClient() const;
   // Unique to this state: its timers carry it, so no later state of its id takes them.
   uint64_t getSerial() const { return mSerial; }

   static const char* machineName(Machine m);
   static const char* stateName(State s);

private:
   friend std::ostream& operator<<(std::ostream& strm, const TransactionState& state);
   struct KeptRequest;

   void processClientNonInvite(TransactionMessage* msg);
   void processClientInvite(TransactionMessage* msg);
   void processClientStale(TransactionMessage* msg);
   void processStateless(TransactionMessage* msg);
   // Hands the message to the machine of this transaction.
   void dispatch(TransactionMessage* msg);
   void processServerNonInvite(TransactionMessage* msg);
   void processServerInvite(TransactionMessage* msg);
   void processServerStale(TransactionMessage* msg);
   // Timer Unanswered fell due with no final response sent.
   void endUnanswered(unsigned long ms);
   // A non-INVITE request or response that its server transaction cannot be in.
   void dropOutOfState(SipMessage* sip);
   // Over a datagram transport, once the final answer went out: this state gives way to
   // what is kept of it (its answer, where it went, its user), which ends after lifetimeMs.
   // True when it did, and this state is gone.
   bool keepOnlyAnswer(unsigned long lifetimeMs);
   // A message for an answered transaction: handled (true), or to be taken as one that
   // matches no transaction (false).
   static bool processAnswered(TransactionController& controller, AnsweredTransaction& answered,
                               std::unique_ptr<TransactionMessage>& message);

   // Sends (or resends) the current message; what the state then holds is counted.
   void sendCurrentToWire();
   void transmitCurrent();
   // What a server state holds, told to the controller's budget when it changes.
   void accountHeld();
   // Where transmit leaves the encoded copy for retransmission; null when none is kept
   // (and the one kept before is let go).
   SendData* retransmissionRecord();
   void dropRecord();
   // The steps the server machines share: send a response (null: the current one again) and
   // enter `next`; answer a retransmitted request with what was sent, or a 100 when nothing
   // was; send an INVITE's failure response and wait for its ACK in Completed (G and H).
   void sendResponse(SipMessage* response, State next);
   void resendResponseOr100(const SipMessage& request);
   void sendInviteFailure(SipMessage* response, unsigned long timerH, unsigned long timerG);
   // A server INVITE's local answer made from its kept request; the 100 carries the
   // receiving transport's IPsec client port.
   SipMessage* makeLocalAnswer(int code) const;
   SipMessage* makeTrying() const;
   void keepToTag(const SipMessage& provisional);
   void onSendSuccess();
   void processReliability(TransportType type);
   void sendToTU(TransactionMessage* msg);
   void terminateClientTransaction(const Data& tid);
   void terminateServerTransaction(const Data& tid);
   void announceEnd(const Data& tid, bool client);
   // The end-of-transaction notice for this transaction's side, then its destruction.
   void terminate();
   // A resolution result for this transaction: consumed (true) or not one (false).
   bool handleDnsResult(TransactionMessage* msg);
   void handleSync(DnsResult* result);
   void processNoDnsResults();
   // A failed connect, a missing transport or route, or a TLS failure: the target is
   // grey-listed and the next one tried; without one the user gets a 503.
   bool handleTargetFailure(TransactionMessage* msg);
   // A stream connection reset under the request (ECONNRESET, ENETRESET): consumed, and
   // the request resent while it waits for its final response.
   bool resendOnReset(TransactionMessage* msg);
   void giveUserLocalResponse(int code, const Data& reason);
   // A client timer ran out: the local response, or 703 while the target was resolving.
   void giveUserTimeout(int code, const Data& reason);
   // The CANCEL of the current INVITE, and the ACK of a failure response to it.
   void sendCancel();
   void sendFailureAck(const SipMessage& failure);
   void setCurrent(SipMessage* msg);
   void clearEncoded()
   {
      if (mRecord) mRecord->data = Data::Empty();
   }
   bool hasEncoded() const { return mRecord && !mRecord->data.empty(); }
   void addTimer(Timer::Type type, unsigned long ms);
   void addInternalTimer(Timer::Type type, unsigned long ms);
   void removeTimer();
   // Drops the resolution and the wait for it.
   void releaseDns();
   TransactionMap& ownMap() const;
   void destroy();

   TransactionController& mController;
   Machine mMachine;
   State mState;
   // Beside the fields every message reads: the map's compare of a hit brings them along.
   Data mId;
   bool mIsCancel = false;
   bool mIsReliable = true;
   SipMessage* mMsgToRetransmit = nullptr;
   // From the controller's record pool while the transaction may retransmit: a held
   // transaction that only waits (a 2xx-answered INVITE) keeps no copy of what it sent.
   SendData* mRecord = nullptr;
   DnsResult* mDnsResult = nullptr;
   Tuple mTarget;
   Tuple mResponseTarget;
   std::unique_ptr<NameAddr> mOriginalContact;
   MethodTypes mMethod;
   std::unique_ptr<Data> mMethodText;
   SipTimer mSipTimer;
   Data mInterfaceName;
   int mLastSentMethod = 0;
   int mLastSentStatus = 0;
   bool mAckIsValid = false;
   bool mWaitingForDnsResult = false;
   TransactionUser* mTransactionUser;
   Data mCallId;
   bool mInMap = false;
   // Server INVITE until its final response: what the delayed 100 and the 500 of an
   // abandonment are made from.
   std::unique_ptr<KeptRequest> mKeptRequest;
   uint64_t mSerial;
   // Timers set by this state and not yet fallen due.
   unsigned int mTimersQueued = 0;
   // A server state's bytes as last counted in the controller's budget, and whether they
   // were counted as those of an INVITE that is not a call (yet).
   size_t mHeldBytes = 0;
   bool mHeldPending = false;
   // Made by a peer's request: counted against its source's share.
   bool mCountsForSource = false;
   // The user sent a response of its own through this server transaction.
   bool mUserResponded = false;
};

std::ostream& operator<<(std::ostream& strm, const TransactionState& state);

}  // namespace resip

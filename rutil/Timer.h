#pragma once
// Protocol timer kinds and the RFC 3261 timer values (milliseconds).
#include <cstdint>
#include <iosfwd>
#include <utility>

#include "rutil/Data.h"

namespace resip {

class Timer {
 public:
  enum Type {
    TimerA = 0,  // INVITE request retransmit
    TimerB,      // INVITE transaction timeout
    TimerC,      // proxy INVITE transaction timeout
    TimerD,      // wait for response retransmits
    TimerE1,     // non-INVITE request retransmit, before a provisional response
    TimerE2,     // the same, after a provisional response
    TimerF,      // non-INVITE transaction timeout
    TimerG,      // INVITE response retransmit
    TimerH,      // wait for ACK
    TimerI,      // wait for ACK retransmits
    TimerJ,      // wait for non-INVITE request retransmits
    TimerK,      // wait for response retransmits
    TimerTrying,
    TimerStaleClient,
    TimerStaleServer,
    TimerStateless,
    TimerCleanUp,
    TimerUnanswered,  // a server transaction its user has not answered
    MaxTimerType
  };

  // "Timer A" ... "Timer E1", "Timer E2" ... "Timer Trying", "Timer StaleClient",
  // "Timer StaleServer", "Timer Stateless", "Timer Cleanup", "Timer Unanswered".
  static const Data& toData(Type type);

  static unsigned long T1;    // 500
  static unsigned long T2;    // 30000
  static unsigned long T4;    // 5000
  static unsigned long TH;    // 64 x T1
  static unsigned long TD;    // 32000
  static unsigned long TC;    // 180000
  // Delay before a server INVITE transaction sends 100 Trying; 0 sends it at once.
  static unsigned long T100;  // 80
};

std::ostream& operator<<(std::ostream& os, Timer::Type type);

// A transaction timer record: due time (ResipClock::getTimeMs), kind, transaction id and
// the duration it was armed with.
class TransactionTimer {
 public:
  TransactionTimer(unsigned long ms, Timer::Type type, const Data& transactionId);

  uint64_t getWhen() const { return mWhen; }
  Timer::Type getType() const { return mType; }
  const Data& getTransactionId() const { return mTransactionId; }
  // The id moved out (empty after), for the message a due timer becomes.
  Data takeTransactionId() { return std::move(mTransactionId); }
  unsigned long getDuration() const { return mDuration; }

  // Earlier due time first.
  bool operator<(const TransactionTimer& o) const { return mWhen < o.mWhen; }
  bool operator>(const TransactionTimer& o) const { return mWhen > o.mWhen; }

 private:
  uint64_t mWhen;
  Timer::Type mType;
  Data mTransactionId;
  unsigned long mDuration;
};

std::ostream& operator<<(std::ostream& os, const TransactionTimer& t);

}  // namespace resip

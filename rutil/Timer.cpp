#include "rutil/Timer.h"

#include <ostream>

#include "rutil/ResipClock.h"

namespace resip {

// Constant-initialised, so valid before any dynamic initialiser runs.
unsigned long Timer::T1 = 500;
unsigned long Timer::T2 = 30000;
unsigned long Timer::T4 = 5000;
unsigned long Timer::TH = 64 * 500;
unsigned long Timer::TD = 32000;
unsigned long Timer::TC = 180000;
unsigned long Timer::T100 = 80;

const Data& Timer::toData(Type type) {
  static const Data* const names = new Data[MaxTimerType + 1]{
      "Timer A",  "Timer B",  "Timer C", "Timer D", "Timer E1",
      "Timer E2", "Timer F",  "Timer G", "Timer H", "Timer I",
      "Timer J",  "Timer K",  "Timer Trying", "Timer StaleClient", "Timer StaleServer",
      "Timer Stateless", "Timer Cleanup", "Timer Unanswered", "Timer Unknown"};
  const int t = static_cast<int>(type);
  return names[(t >= 0 && t < MaxTimerType) ? t : MaxTimerType];
}

std::ostream& operator<<(std::ostream& os, Timer::Type type) { return os << Timer::toData(type); }

TransactionTimer::TransactionTimer(unsigned long ms, Timer::Type type, const Data& transactionId)
    : mWhen(ResipClock::getTimeMs() + ms), mType(type), mTransactionId(transactionId), mDuration(ms) {}

std::ostream& operator<<(std::ostream& os, const TransactionTimer& t) {
  return os << "TransactionTimer[ when=" << t.getWhen() << " " << Timer::toData(t.getType())
            << " tid=" << t.getTransactionId() << " ms=" << t.getDuration() << "]";
}

}  // namespace resip

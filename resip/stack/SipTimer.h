/*
 * Holds a set of independent transaction timer durations as plain values with defaults. A
 * default-constructed object is usable at once, and the long constructor replaces the whole set.
 * The fields are public, so code may also overwrite a single one, and the accessors return
 * whatever is stored at that moment.
 */
#pragma once

#include <cstdint>

namespace resip
{

// The transaction timer durations (milliseconds) that every SIP message carries, so that
// each registration's profile can set its own values.
class SipTimer
{
public:
   SipTimer() = default;
   SipTimer(unsigned int t1, unsigned int t2, unsigned int t4, unsigned int timerA,
            unsigned int timerB, unsigned int timerC, unsigned int timerD, unsigned int timerE,
            unsigned int timerF, unsigned int timerG, unsigned int timerH, unsigned int timerI,
            unsigned int timerJ, unsigned int timerK, unsigned int timerStale,
            unsigned int timer100);
   SipTimer(const SipTimer&) = default;
   SipTimer& operator=(const SipTimer&) = default;
   virtual ~SipTimer() = default;

   // Nothing links these fields after construction: raising mT1 to 1000 leaves mTimerA, mTimerE
   // and mTimerG at 500 until they are set too.
   uint32_t mT1 = 500;
   uint32_t mT2 = 4000;
   uint32_t mT4 = 5000;
   uint32_t mTimerA = 500;
   // Equals 64 times the default mT1 (64 * 500 = 32000), but is a literal that does not follow a
   // changed mT1.
   uint32_t mTimerB = 32000;
   uint32_t mTimerC = 180000;
   uint32_t mTimerD = 32000;
   uint32_t mTimerE = 500;
   uint32_t mTimerF = 32000;
   uint32_t mTimerG = 500;
   uint32_t mTimerH = 32000;
   uint32_t mTimerI = 5000;
   uint32_t mTimerJ = 32000;
   uint32_t mTimerK = 5000;
   uint32_t mTimerStale = 32000;
   uint32_t mTimer100 = 80;

   uint32_t T1() const { return mT1; }
   uint32_t T2() const { return mT2; }
   uint32_t T4() const { return mT4; }
   uint32_t TimerA() const { return mTimerA; }
   uint32_t TimerB() const { return mTimerB; }
   uint32_t TimerC() const { return mTimerC; }
   uint32_t TimerD() const { return mTimerD; }
   uint32_t TimerE() const { return mTimerE; }
   uint32_t TimerF() const { return mTimerF; }
   uint32_t TimerG() const { return mTimerG; }
   uint32_t TimerH() const { return mTimerH; }
   uint32_t TimerI() const { return mTimerI; }
   uint32_t TimerJ() const { return mTimerJ; }
   uint32_t TimerK() const { return mTimerK; }
   uint32_t TimerStale() const { return mTimerStale; }
   uint32_t Timer100() const { return mTimer100; }
};

}  // namespace resip

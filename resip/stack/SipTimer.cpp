/*
 * Stores sixteen caller-chosen durations as they come, with no range check and no derivation of
 * one from another.
 */
#include "resip/stack/SipTimer.h"

namespace resip
{

// All parameters share one type, so a swapped pair still compiles; arguments must follow this
// exact order.
SipTimer::SipTimer(unsigned int t1, unsigned int t2, unsigned int t4, unsigned int timerA,
                   unsigned int timerB, unsigned int timerC, unsigned int timerD,
                   unsigned int timerE, unsigned int timerF, unsigned int timerG,
                   unsigned int timerH, unsigned int timerI, unsigned int timerJ,
                   unsigned int timerK, unsigned int timerStale, unsigned int timer100)
   : mT1(t1),
     mT2(t2),
     mT4(t4),
     mTimerA(timerA),
     mTimerB(timerB),
     mTimerC(timerC),
     mTimerD(timerD),
     mTimerE(timerE),
     mTimerF(timerF),
     mTimerG(timerG),
     mTimerH(timerH),
     mTimerI(timerI),
     mTimerJ(timerJ),
     mTimerK(timerK),
     mTimerStale(timerStale),
     mTimer100(timer100)
{
}

}  // namespace resip

#include <gtest/gtest.h>

#include "resip/stack/SipTimer.h"

namespace
{

TEST(SipTimer, DefaultsConstructionAndCopy)
{
   const resip::SipTimer d;
   const unsigned int expected[16] = {500,   4000,  5000, 500,  32000, 180000, 32000, 500,
                                      32000, 500,   32000, 5000, 32000, 5000,  32000, 80};
   const unsigned int actual[16] = {d.mT1,     d.mT2,     d.mT4,     d.mTimerA,
                                    d.mTimerB, d.mTimerC, d.mTimerD, d.mTimerE,
                                    d.mTimerF, d.mTimerG, d.mTimerH, d.mTimerI,
                                    d.mTimerJ, d.mTimerK, d.mTimerStale, d.mTimer100};
   for (int i = 0; i < 16; ++i)
   {
      EXPECT_EQ(expected[i], actual[i]) << "field " << i + 1;
   }

   const resip::SipTimer s(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
   const unsigned int ordered[16] = {s.T1(),     s.T2(),     s.T4(),     s.TimerA(),
                                     s.TimerB(), s.TimerC(), s.TimerD(), s.TimerE(),
                                     s.TimerF(), s.TimerG(), s.TimerH(), s.TimerI(),
                                     s.TimerJ(), s.TimerK(), s.TimerStale(), s.Timer100()};
   for (unsigned int i = 0; i < 16; ++i)
   {
      EXPECT_EQ(i + 1, ordered[i]);
   }

   resip::SipTimer changed;
   changed.mTimerF = 6000;
   resip::SipTimer copy(changed);
   EXPECT_EQ(6000u, copy.TimerF());
   resip::SipTimer assigned;
   assigned = s;
   EXPECT_EQ(16u, assigned.Timer100());
   EXPECT_EQ(1u, assigned.T1());
}

}  // namespace

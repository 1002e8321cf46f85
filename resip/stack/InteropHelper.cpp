/*
 * With these defaults double-CRLF pings are answered and no flow timer is advertised.
 */
#include "resip/stack/InteropHelper.h"

namespace resip
{

int InteropHelper::theOutboundVersion = 11;
unsigned int InteropHelper::flowTimerSeconds = 0;
unsigned int InteropHelper::flowTimerGracePeriodSeconds = 30;

}  // namespace resip

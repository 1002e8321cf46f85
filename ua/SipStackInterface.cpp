#include "ua/SipStackInterface.h"

int SipStackInterface::Start() {
  mStarted = true;
  return 0;
}

void SipStackInterface::checkAsyncProcessHandler() {}

// Brings the library up on its real SIP stack for a test that talks over sockets.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "runtime/EventScheduler.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "ua/ResipStackBackend.h"
#include "ua/SipStackInterface.h"

namespace zeltest {

// Clears the log ring and the properties, starts the host once per process and gives the
// root a fresh stack where an earlier test of the process stopped it for good. Failures are
// fatal: callers check HasFatalFailure().
inline void StartRealStack(zelhost::HarnessHost& host) {
  platform::logring::Clear();
  platform::properties::ClearAll();
  ZelIms::GetInstance();
  SipStackInterface* stack = SipStackInterface::GetInstance();
  auto* backend = dynamic_cast<ResipStackBackend*>(stack->GetStack());
  ASSERT_NE(backend, nullptr) << "the root installs the real stack";
  if (!GetEventScheduler()->IsStarted()) {
    ASSERT_EQ(host.Init(), 0);
  }
  if (backend->stopped()) {
    stack->InstallStack(std::make_unique<ResipStackBackend>(stack->TakeSecurity()));
    stack->Start();
  }
  ASSERT_TRUE(stack->IsStarted());
}

}  // namespace zeltest

#pragma once
// The XCAP session under test: the library started with the test host, work run on the
// scheduler thread, a probe state in place of the session's real states, and the XDM and
// supplementary-service settings the session reads.
#include <functional>
#include <memory>
#include <string>

#include "runtime/EventMessage.h"
#include "tests/support/Wait.h"
#include "xcap/SupplState.h"

class Request;
class SupplementSession;

namespace xcaptest {

// ZelIms::Init with the test host, once per process.
void StartHost();
// Runs fn on the scheduler thread and waits for it; false when the deadline passed.
bool OnScheduler(const std::function<void()>& fn,
                 std::chrono::milliseconds deadline = zeltest::kSchedulerDeadline);
// The manager's session (the library must be started).
SupplementSession* Session();

// Records every event it is given and answers with the result of its action (0 without one).
class ProbeState : public SupplState {
 public:
  const char* GetName() override { return "SSProbe"; }
  int ProcessEvent(EventMessage& message) override;

  std::function<int(ProbeState&, EventMessage&)> action;
  zeltest::WaitQueue<int> events;

  using SupplState::mHttpHeaders;
  using SupplState::mLastCurlCode;
};

// Puts a fresh probe under key 0 of the session and makes it the current state; the probe
// belongs to the session.
ProbeState* InstallProbe(SupplementSession* session);

struct Xdm {
  int op = 0;
  int port = 80;
  std::string root = "/xcap-root";
  std::string nafHost = "xcap.example.net";
  std::string bsfHost = "bsf.example.net";
  int bsfPort = 80;
};
// Writes the XDM block; ipType is the supplementary-service IP type, tls its TLS flag.
void SetXdm(const Xdm& xdm, int ipType = 2, bool tls = false);

// A request taken from the pool the way OnRequest takes one, for events posted by hand.
Request* AllocateRequest(unsigned int transId, int reqId, ImsData* record);

}  // namespace xcaptest

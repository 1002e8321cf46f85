#pragma once
// A user agent registering towards the scripted registrar of RegistrarScript.h: the test
// answers each REGISTER it receives and reads the host's reports.
#include <functional>

#include "tests/registration/RegistrarScript.h"

namespace regitest {

class ConnectingTest : public RegistrationTest {
 protected:
  void SetUp() override {
    RegistrationTest::SetUp();
    AddRegistrationCopiers(host);
  }

  // A user agent created and prepared (on the scheduler thread) whose initial REGISTER reached
  // the registrar; its handle, or -1.
  int Start(zeltest::UaFields fields, Datagram& first,
            const std::function<void(ImsUserProfile*)>& prepare = {}) {
    const int handle = CreateUa(fields);
    if (handle <= 0) return -1;
    if (prepare) OnScheduler([&] { prepare(Profile(handle)); });
    auto setup = Setup(handle);
    setup->mPcscfPort = pcscf.Port();
    setup->mServices = services;
    auto answer = Ask(setup.release());
    if (!answer || answer->Int("result") != 0) return -1;
    auto received = pcscf.Receive();
    if (!received) return -1;
    first = *received;
    return handle;
  }

  // The host deletes the user agent (its session goes with it); a table's rows do this so
  // that the process does not run out of descriptors the stack can watch.
  void DeleteUa(int handle) {
    Ask(new PrimitiveData<int>(RequestId::REQUEST_UA_DELETION, handle));
    EXPECT_TRUE(zeltest::WaitUntil([&] {
      bool gone = false;
      OnScheduler([&] { gone = !Manager()->GetVaildRegiSession(handle) && !Profile(handle); });
      return gone;
    })) << "user agent " << handle << " stays";
  }

  std::vector<zelhost::HostRecord> Statuses() {
    std::vector<zelhost::HostRecord> out;
    for (const auto& n : host.Notifications())
      if (n.id == 10001) out.push_back(n);
    return out;
  }
  std::vector<zelhost::HostRecord> NotificationsOf(int id) {
    std::vector<zelhost::HostRecord> out;
    for (const auto& n : host.Notifications())
      if (n.id == id) out.push_back(n);
    return out;
  }

  // The first registration report with that code (of that user agent, when one is named).
  std::optional<zelhost::HostRecord> WaitStatus(int code,
                                                std::chrono::milliseconds deadline = 5000ms,
                                                int handle = -1) {
    std::optional<zelhost::HostRecord> found;
    zeltest::WaitUntil(
        [&] {
          for (const auto& n : Statuses())
            if (n.Int("statusCode") == code && (handle < 0 || n.Int("uaHandle") == handle)) {
              found = n;
              return true;
            }
          return false;
        },
        deadline);
    Drain();
    return found;
  }

  LoopbackSocket pcscf;
  // The services of the next registration request.
  std::vector<std::string> services;
};

}  // namespace regitest

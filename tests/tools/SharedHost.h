#pragma once
// The library as one host process has it: loaded with dlopen and initialised once, on first
// use, with one pair of callbacks for every test of the process. Init holds for the life of
// the process, so tests that run side by side in one binary share it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "tests/support/PeerProcess.h"
#include "tests/support/Wait.h"
#include "tests/tools/LoadedLibrary.h"

namespace hosttest {

struct Answer {
  unsigned int transId;
  int id;
  std::string described;
  std::map<std::string, std::string> fields;
  std::thread::id thread;
};

class SharedHost : public LoadedLibrary {
 public:
  static SharedHost& Get() {
    // Never destroyed: the library's threads may still answer while exit handlers run.
    static SharedHost& host = *new SharedHost();
    return host;
  }

  zeltest::WaitQueue<Answer> answers;

  // Transaction identifiers unique in the process, so no test takes another's answer.
  unsigned int NextTrans() { return ++mTrans; }

  // The answer of one transaction.
  std::optional<Answer> AnswerOf(unsigned int transId,
                                 std::chrono::milliseconds deadline = zeltest::kDefaultDeadline) {
    return answers.PopMatching([transId](const Answer& a) { return a.transId == transId; },
                               deadline);
  }

 private:
  SharedHost() { Load(&sEnv); }

  static void OnResponse(unsigned int transId, ImsData* response) {
    Get().answers.Push(Answer{transId, response ? response->GetId() : -1,
                              imshost::ImsLibrary::Describe(response),
                              imshost::ImsLibrary::FieldsOf(response), std::this_thread::get_id()});
  }
  static void OnNotify(ImsData*) {}

  // The library keeps the callbacks until the process ends: its threads still run then.
  static inline IMS_Env sEnv{&SharedHost::OnResponse, &SharedHost::OnNotify};
  std::atomic<unsigned int> mTrans{0};
};

// Runs imshost on the built library (a shell command line, for its redirections); returns
// its exit status and its standard output. Under a guard: the host ends with the test.
inline int RunHost(const std::string& args, std::string* out) {
  const std::string command =
      std::string(IMSHOST_BINARY) + " --lib " + ZEL_IMS_LIBRARY + " " + args;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>(command.c_str()), nullptr};
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return -1;
  const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
  zeltest::GuardedChild host;
  if (none >= 0) host = zeltest::SpawnGuarded(argv, none, output[1], 2);
  if (none >= 0) close(none);
  close(output[1]);
  char buffer[512];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  close(output[0]);
  if (host.guard <= 0) return -1;
  int status = 0;
  while (waitpid(host.guard, &status, 0) < 0 && errno == EINTR) {
  }
  host.guard = -1;
  zeltest::StopGuarded(host, std::chrono::milliseconds(0));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hosttest

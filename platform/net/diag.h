#pragma once
// Command-runner seam for the network diagnostics. Programs run without a shell, by
// absolute path, with standard output and error captured in one pipe and a time limit.
// Tests install a fake that returns canned output and records every argument vector.
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace net {

struct CommandResult {
  bool started = false;   // false: the program could not be run
  bool timedOut = false;  // killed at the time limit (output so far is kept)
  int exitStatus = -1;    // exit code, or -1 when it did not exit normally
  std::string output;     // standard output and standard error, interleaved
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // program must be an absolute path; args exclude the program itself.
  virtual CommandResult run(const std::string& program, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) = 0;
};

// fork/exec through posix_spawn; reads the pipe in pieces of up to 127 bytes; keeps at
// most 1 MiB of output; kills the program at the limit.
class RealCommandRunner : public CommandRunner {
 public:
  CommandResult run(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit) override;
};

// Answers from a table keyed by program; programs not in it cannot be started.
class FakeCommandRunner : public CommandRunner {
 public:
  void SetResult(const std::string& program, const CommandResult& result);
  void SetOutput(const std::string& program, const std::string& output);
  // Every call as program followed by its arguments.
  std::vector<std::vector<std::string>> Journal() const;
  void ClearJournal();

  CommandResult run(const std::string& program, const std::vector<std::string>& args,
                    std::chrono::milliseconds limit) override;

 private:
  mutable std::mutex mMutex;
  std::map<std::string, CommandResult> mResults;
  std::vector<std::vector<std::string>> mJournal;
};

// The runner the system uses: the real one unless a test installed another (borrowed;
// nullptr restores the real one).
CommandRunner& GetCommandRunner();
void SetCommandRunner(CommandRunner* runner);

// The absolute path of a diagnostic program ("ip", "iptables", "ip6tables", "netstat"):
// the first existing one in the device's and the host's system directories, else its
// place on the device ("/system/bin/<name>"). Names other than [A-Za-z0-9_.-]+ give "".
std::string LocateProgram(const std::string& name);

// The routing-table names file, through the device path mapping.
std::string RoutingTablesPath();

}  // namespace net
}  // namespace platform

#include "platform/net/diag.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace net {

namespace {

constexpr size_t kPiece = 127;
constexpr size_t kMaxOutput = 1 << 20;

std::atomic<CommandRunner*> gRunner{nullptr};

}  // namespace

CommandResult RealCommandRunner::run(const std::string& program,
                                     const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit) {
  CommandResult result;
  if (program.empty() || program[0] != '/') return result;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no sockets leak to the child
#endif
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  result.started = true;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[kPiece];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count() < 1000 ? left.count() : 1000));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;  // the deadline check above ends it
    const ssize_t got = ::read(fds[0], buf, sizeof(buf));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // every writer closed
    if (result.output.size() < kMaxOutput) result.output.append(buf, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  // A program that closed its output may still run: it gets the rest of the limit.
  int status = 0;
  bool reaped = false;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
    if (w == pid) {
      reaped = true;
      break;
    }
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
    } else {
      ::usleep(2000);
    }
  }
  if (reaped && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

void FakeCommandRunner::SetResult(const std::string& program, const CommandResult& result) {
  std::lock_guard<std::mutex> g(mMutex);
  mResults[program] = result;
}

void FakeCommandRunner::SetOutput(const std::string& program, const std::string& output) {
  CommandResult r;
  r.started = true;
  r.exitStatus = 0;
  r.output = output;
  SetResult(program, r);
}

std::vector<std::vector<std::string>> FakeCommandRunner::Journal() const {
  std::lock_guard<std::mutex> g(mMutex);
  return mJournal;
}

void FakeCommandRunner::ClearJournal() {
  std::lock_guard<std::mutex> g(mMutex);
  mJournal.clear();
}

CommandResult FakeCommandRunner::run(const std::string& program,
                                     const std::vector<std::string>& args,
                                     std::chrono::milliseconds /*limit*/) {
  std::lock_guard<std::mutex> g(mMutex);
  std::vector<std::string> call{program};
  call.insert(call.end(), args.begin(), args.end());
  mJournal.push_back(std::move(call));
  auto it = mResults.find(program);
  return it == mResults.end() ? CommandResult() : it->second;
}

CommandRunner& GetCommandRunner() {
  // Never destroyed: at exit the stack thread may still run diagnostics until the root stops
  // it, after the statics made later than the root are gone.
  static RealCommandRunner* real = new RealCommandRunner();
  CommandRunner* r = gRunner.load();
  return r ? *r : *real;
}

void SetCommandRunner(CommandRunner* runner) { gRunner.store(runner); }

std::string LocateProgram(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "";
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '.' || c == '-';
    if (!ok) return "";
  }
  static const char* const kDirs[] = {"/system/bin/", "/system/xbin/", "/usr/sbin/",
                                      "/usr/bin/",    "/sbin/",        "/bin/"};
  for (const char* dir : kDirs) {
    std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::string("/system/bin/") + name;
}

std::string RoutingTablesPath() { return paths::Map("/data/misc/net/rt_tables"); }

}  // namespace net
}  // namespace platform

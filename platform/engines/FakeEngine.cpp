#include "platform/engines/FakeEngine.h"

#include <exception>
#include <memory>

#include "platform/android/log.h"

namespace platform {
namespace engines {

EngineThread::~EngineThread() {
  {
    std::lock_guard<std::mutex> g(mLock);
    mStop = true;
    // Events not yet started are dropped; one already running finishes, because join waits for it.
    mWork.clear();
  }
  mCond.notify_all();
  if (mThread.joinable()) mThread.join();
}

void EngineThread::Post(std::function<void()> work) {
  std::lock_guard<std::mutex> g(mLock);
  if (mStop) return;
  mWork.push_back(std::move(work));
  if (!mThread.joinable()) mThread = std::thread(&EngineThread::Run, this);
  // The worker and WaitIdle callers share this condition variable, so waking just one could pick a
  // waiter and leave the work lying.
  mCond.notify_all();
}

bool EngineThread::WaitIdle(std::chrono::milliseconds deadline) {
  std::unique_lock<std::mutex> g(mLock);
  // The queue is already empty while its last item runs, hence the mBusy test.
  return mCond.wait_for(g, deadline, [this] { return mWork.empty() && !mBusy; });
}

std::thread::id EngineThread::Id() {
  std::lock_guard<std::mutex> g(mLock);
  return mThread.get_id();
}

void EngineThread::Run() {
  std::unique_lock<std::mutex> g(mLock);
  for (;;) {
    mCond.wait(g, [this] { return mStop || !mWork.empty(); });
    if (mStop) return;
    std::function<void()> work = std::move(mWork.front());
    mWork.pop_front();
    mBusy = true;
    // Unlocked during the callback so that it can post further events without deadlock.
    g.unlock();
    // One callback is one unit of the engine's work: what it throws drops that event alone.
    try {
      work();
    } catch (const std::exception& e) {
      __android_log_print(ANDROID_LOG_ERROR, "FakeEngine", "engine event dropped: %s", e.what());
    }
    g.lock();
    mBusy = false;
    mCond.notify_all();
  }
}

std::vector<EngineCall> FakeEngine::Calls() {
  std::lock_guard<std::mutex> g(mLock);
  return std::vector<EngineCall>(mCalls.begin(), mCalls.end());
}

std::vector<std::string> FakeEngine::Ops() {
  std::lock_guard<std::mutex> g(mLock);
  std::vector<std::string> ops;
  for (const auto& c : mCalls) ops.push_back(c.op);
  return ops;
}

std::vector<EngineCall> FakeEngine::CallsOf(const std::string& op) {
  std::lock_guard<std::mutex> g(mLock);
  std::vector<EngineCall> out;
  for (const auto& c : mCalls)
    if (c.op == op) out.push_back(c);
  return out;
}

EngineCall FakeEngine::Last(const std::string& op) {
  std::lock_guard<std::mutex> g(mLock);
  for (auto it = mCalls.rbegin(); it != mCalls.rend(); ++it)
    if (it->op == op) return *it;
  return EngineCall{};
}

void FakeEngine::ClearCalls() {
  std::lock_guard<std::mutex> g(mLock);
  mCalls.clear();
}

void FakeEngine::Script(const std::string& op, std::vector<long long> results) {
  std::lock_guard<std::mutex> g(mLock);
  auto& queue = mScripted[op];
  // Appends to values still waiting from an earlier Script call.
  for (long long r : results) queue.push_back(r);
}

void FakeEngine::SetResult(const std::string& op, long long result) {
  std::lock_guard<std::mutex> g(mLock);
  mSticky[op] = result;
}

void FakeEngine::SetLastError(int error) {
  std::lock_guard<std::mutex> g(mLock);
  mLastError = error;
}

void FakeEngine::ResetScripts() {
  std::lock_guard<std::mutex> g(mLock);
  mCalls.clear();
  mScripted.clear();
  mSticky.clear();
  mLastError = 0;
}

bool FakeEngine::WaitIdle(std::chrono::milliseconds deadline) { return mThread.WaitIdle(deadline); }

long long FakeEngine::Record(EngineCall call, long long usual) {
  std::lock_guard<std::mutex> g(mLock);
  long long result = usual;
  auto scripted = mScripted.find(call.op);
  // Scripted values come first, then the SetResult value, then the usual one. After Script(op,
  // {-1, 5}) and SetResult(op, 7), calls return -1, 5, 7, 7.
  if (scripted != mScripted.end() && !scripted->second.empty()) {
    result = scripted->second.front();
    scripted->second.pop_front();
  } else {
    auto sticky = mSticky.find(call.op);
    if (sticky != mSticky.end()) result = sticky->second;
  }
  // At 1024 entries the oldest goes, so call 1025 pushes out the first.
  if (mCalls.size() >= kJournalMax) mCalls.pop_front();
  mCalls.push_back(std::move(call));
  return result;
}

int FakeEngine::RecordNewChannel(const std::string& op) {
  int next;
  {
    std::lock_guard<std::mutex> g(mLock);
    next = mNextChannel;
  }
  // Record takes mLock itself and the mutex is not recursive, so the lock above must be released
  // by now.
  int r = static_cast<int>(Record({op, {}, {}, {}}, next));
  if (r == next) {
    std::lock_guard<std::mutex> g(mLock);
    ++mNextChannel;
  }
  return r;
}

void FakeEngine::ResetChannels() {
  std::lock_guard<std::mutex> g(mLock);
  mNextChannel = 0;
}

bool FakeEngine::RaiseReport(ReportCallback callback, int first, int event,
                             std::vector<uint8_t> report) {
  if (!callback) return false;
  // std::function needs a copyable callable; the shared pointer lets its copies share one buffer,
  // which lives until the callback has returned.
  auto kept = std::make_shared<std::vector<uint8_t>>(std::move(report));
  Raise([callback, first, event, kept] {
    callback(first, event, kept->empty() ? nullptr : kept->data());
  });
  return true;
}

int FakeEngine::LastError() {
  std::lock_guard<std::mutex> g(mLock);
  return mLastError;
}

}  // namespace engines
}  // namespace platform

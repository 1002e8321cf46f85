#pragma once
// What the stand-ins of the closed media engines share: a journal of the latest calls made to
// the engine, results a test scripts per operation, the engine's last error, and a thread of
// the engine's own on which its callbacks run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace engines {

// One call as the engine saw it: integers in argument order, texts in argument order, and the
// bytes of the record it was handed (copied at the call).
struct EngineCall {
  std::string op;
  std::vector<long long> ints;
  std::vector<std::string> texts;
  std::vector<uint8_t> bytes;

  long long Int(size_t i) const { return i < ints.size() ? ints[i] : -9999; }
  std::string Text(size_t i) const { return i < texts.size() ? texts[i] : std::string(); }
};

// Runs queued work in order on one thread; started on first use, joined on destruction.
class EngineThread {
 public:
  EngineThread() = default;
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;
  ~EngineThread();

  void Post(std::function<void()> work);
  // True once everything posted so far has run.
  bool WaitIdle(std::chrono::milliseconds deadline);
  std::thread::id Id();

 private:
  void Run();

  std::mutex mLock;
  std::condition_variable mCond;
  std::deque<std::function<void()>> mWork;
  bool mBusy = false;
  bool mStop = false;
  std::thread mThread;
};

class FakeEngine {
 public:
  // The journal keeps this many of the latest calls: a host without engines of its own runs
  // the stand-ins, and every SIP message it sends or takes is a call into one.
  static constexpr size_t kJournalMax = 1024;

  FakeEngine() = default;
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;
  virtual ~FakeEngine() = default;

  // Test handle.
  std::vector<EngineCall> Calls();
  std::vector<std::string> Ops();
  // The calls of one operation, in order.
  std::vector<EngineCall> CallsOf(const std::string& op);
  // The last call of the operation; an empty call (op "") when there was none.
  EngineCall Last(const std::string& op);
  void ClearCalls();
  // The next calls of `op` return these values in turn, then the operation's usual result.
  void Script(const std::string& op, std::vector<long long> results);
  // Every later call of `op` returns `result` (after any scripted values).
  void SetResult(const std::string& op, long long result);
  void SetLastError(int error);
  // Forgets calls, scripts and the last error.
  void ResetScripts();
  // Callbacks the engine raised have all run.
  bool WaitIdle(std::chrono::milliseconds deadline = std::chrono::milliseconds(5000));
  std::thread::id EngineThreadId() { return mThread.Id(); }

 protected:
  // (channel or first value, event, engine report)
  typedef void (*ReportCallback)(int, int, void*);

  // Journals the call and gives its result: a scripted one, else `usual`.
  long long Record(EngineCall call, long long usual);
  // Journals a channel-creating call: its usual result is the next channel number, counted
  // from 0 and advanced only when the call hands that number out.
  int RecordNewChannel(const std::string& op);
  // Channels count from 0 again.
  void ResetChannels();
  int LastError();
  // Runs a callback on the engine's thread.
  void Raise(std::function<void()> callback) { mThread.Post(std::move(callback)); }
  // Runs the callback on the engine's thread with a copy of the report kept alive for the
  // call (null for an empty report); false when no callback is installed.
  bool RaiseReport(ReportCallback callback, int first, int event, std::vector<uint8_t> report);

 private:
  std::mutex mLock;
  std::deque<EngineCall> mCalls;
  std::map<std::string, std::deque<long long>> mScripted;
  std::map<std::string, long long> mSticky;
  int mLastError = 0;
  int mNextChannel = 0;
  EngineThread mThread;
};

// Copies a trivially copyable record into journal bytes and reads fields back at offsets.
template <typename T>
std::vector<uint8_t> BytesOf(const T* record) {
  std::vector<uint8_t> out(sizeof(T));
  if (record) std::memcpy(out.data(), record, sizeof(T));
  return out;
}

template <typename T>
T ReadAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Texts and buffers handed to the engine, as the journal keeps them.
inline std::string TextOf(const char* text) {
  return text ? std::string(text) : std::string("(null)");
}

inline std::string BufferText(const char* data, long long length) {
  return data && length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

inline std::vector<uint8_t> BytesOf(const char* data, long long length) {
  std::vector<uint8_t> out;
  if (data && length > 0) out.assign(data, data + length);
  return out;
}

inline std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t max) {
  std::string out;
  for (size_t i = offset; i < bytes.size() && i < offset + max && bytes[i] != 0; ++i)
    out.push_back(static_cast<char>(bytes[i]));
  return out;
}

}  // namespace engines
}  // namespace platform

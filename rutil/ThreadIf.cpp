#include "rutil/ThreadIf.h"

#include <chrono>

#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip {

ThreadIf::ThreadIf() = default;

ThreadIf::~ThreadIf() {
  if (mThread.joinable()) {
    if (mThread.get_id() == std::this_thread::get_id()) {
      mThread.detach();  // a thread cannot join itself
    } else {
      shutdown();
      mThread.join();
    }
  }
}

void ThreadIf::run() {
  std::lock_guard<std::mutex> g(mMutex);
  if (mThread.joinable()) return;
  mThread = std::thread([this] { thread(); });
}

void ThreadIf::shutdown() {
  {
    std::lock_guard<std::mutex> g(mMutex);
    mShutdown = true;
  }
  mCond.notify_all();
}

bool ThreadIf::waitForShutdown(int ms) const {
  std::unique_lock<std::mutex> g(mMutex);
  if (ms > 0) {
    mCond.wait_for(g, std::chrono::milliseconds(ms), [this] { return mShutdown.load(); });
  }
  return mShutdown.load();
}

void ThreadIf::join() {
  if (!mThread.joinable()) return;
  if (mThread.get_id() == std::this_thread::get_id()) {
    ErrLog(<< "ThreadIf::join called from its own thread");
    return;
  }
  mThread.join();
}

void ThreadIf::detach() {
  if (mThread.joinable()) mThread.detach();
}

}  // namespace resip

#include "runtime/RequestPool.h"

#include <functional>

#include "runtime/Log.h"
#include "runtime/RequestId.h"

RequestPool::RequestPool() : mLastIndex(0), mDumped(false) {}

RequestPool::~RequestPool() = default;

Request* RequestPool::AllocateRequest(unsigned int transId, int reqId, ImsData* record) {
  std::lock_guard<std::recursive_mutex> g(mLock);
  for (int step = 1; step <= kPoolSize; ++step) {
    int index = (mLastIndex + step) % kPoolSize;
    Request& slot = mRequests[index];
    if (slot.IsInUse()) continue;
    slot.Reset();
    slot.SetDetail(transId, reqId, record);
    slot.SetInUse(true);
    mLastIndex = index;
    return &slot;
  }
  IMS_LOG(1, "%s: Failed to allocate request(pool is full)", "AllocateRequest");
  if (!mDumped) {
    IMS_LOG(1, "%s: Will be printed all pending requests", "AllocateRequest");
    for (int i = 0; i < kPoolSize; ++i) {
      int id = mRequests[i].GetReqId();
      IMS_LOG(1, "%s: [%d] %s(%d)", "AllocateRequest", i, RequestId::ToString(id), id);
    }
    mDumped = true;
  }
  return nullptr;
}

void RequestPool::FreeRequest(Request* request) {
  if (!request) return;
  std::lock_guard<std::recursive_mutex> g(mLock);
  request->Reset();
}

void RequestPool::AcquireLock() { mLock.lock(); }

void RequestPool::ReleaseLock() { mLock.unlock(); }

bool RequestPool::IsInUse(const Request* request) {
  if (IndexOf(request) < 0) return false;
  std::lock_guard<std::recursive_mutex> g(mLock);
  return request->IsInUse();
}

int RequestPool::InUseCount() {
  std::lock_guard<std::recursive_mutex> g(mLock);
  int count = 0;
  for (const Request& r : mRequests)
    if (r.IsInUse()) ++count;
  return count;
}

int RequestPool::IndexOf(const Request* request) const {
  std::less<const Request*> before;
  if (!request || before(request, &mRequests[0]) || !before(request, &mRequests[kPoolSize]))
    return -1;
  return static_cast<int>(request - &mRequests[0]);
}

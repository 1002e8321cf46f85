#pragma once
// The 256 request slots: at most 256 host requests are pending at any time. Allocation looks
// for a free slot starting after the last one taken, so slots age evenly.
#include <mutex>

#include "runtime/Request.h"

class RequestPool {
 public:
  static constexpr int kPoolSize = 256;

  RequestPool();
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;
  ~RequestPool();

  // Null when every slot is in use; the record then stays the caller's.
  Request* AllocateRequest(unsigned int transId, int reqId, ImsData* record);
  // Frees the slot and deletes its record; null is ignored.
  void FreeRequest(Request* request);
  void AcquireLock();
  void ReleaseLock();

  // True when the request is one of this pool's slots and in use.
  bool IsInUse(const Request* request);
  int InUseCount();
  // Slot index of a request of this pool, -1 for any other pointer.
  int IndexOf(const Request* request) const;

 private:
  Request mRequests[kPoolSize];
  int mLastIndex;
  bool mDumped;
  std::recursive_mutex mLock;
};

#pragma once
// Queue-depth monitoring interface. Queues can be registered with a monitor; none is
// installed in this system, so every queue behaves as NORMAL.
#include <cstddef>
#include <cstdint>

#include "rutil/Data.h"

namespace resip {

class FifoStatsInterface {
 public:
  virtual ~FifoStatsInterface() = default;
  virtual size_t getCountDepth() const = 0;
  // Age in seconds of the oldest queued element; 0 when empty.
  virtual uint64_t getTimeDepth() const = 0;
  // How long a new element can expect to wait before it is taken, in milliseconds.
  virtual uint64_t expectedWaitTimeMilliSec() const = 0;

  // The statistics name, e.g. "UdpTransport::mTxFifo".
  void setDescription(const Data& description) { mDescription = description; }
  const Data& getDescription() const { return mDescription; }

 private:
  Data mDescription;
};

class CongestionManager {
 public:
  enum RejectionBehavior { NORMAL = 0, REJECTING_NEW_WORK = 1, REJECTING_NON_ESSENTIAL = 2 };

  virtual ~CongestionManager() = default;
  virtual void registerFifo(FifoStatsInterface* fifo) = 0;
  virtual void unregisterFifo(FifoStatsInterface* fifo) = 0;
  virtual RejectionBehavior getRejectionBehavior(const FifoStatsInterface* fifo) const = 0;
};

}  // namespace resip

#pragma once
// Wakes a select or poll-group wait from any thread: a pipe whose read end is watched by
// the loop; handleProcessNotification writes one byte to it.
#include "rutil/AsyncProcessHandler.h"
#include "rutil/FdPoll.h"
#include "rutil/FdSet.h"

namespace resip {

class SelectInterruptor : public AsyncProcessHandler, public FdPollItemIf {
 public:
  // Throws std::runtime_error when the pipe cannot be made.
  SelectInterruptor();
  ~SelectInterruptor() override;
  SelectInterruptor(const SelectInterruptor&) = delete;
  SelectInterruptor& operator=(const SelectInterruptor&) = delete;

  // Any thread: the loop's wait ends at once. A full pipe already means "woken".
  void handleProcessNotification() override;
  void interrupt() { handleProcessNotification(); }

  // Loop side: watch the read end, and drain it when ready.
  void buildFdSet(FdSet& fdset) const { fdset.setRead(mReadFd); }
  void process(FdSet& fdset);
  void processPollEvent(FdPollEventMask mask) override;

  int getReadSocket() const { return mReadFd; }

 private:
  void drain();

  int mReadFd = -1;
  int mWriteFd = -1;
};

}  // namespace resip

#pragma once
// Told that a process loop has work (a queue went non-empty); implementations wake it.
namespace resip {

class AsyncProcessHandler {
 public:
  virtual ~AsyncProcessHandler() = default;
  virtual void handleProcessNotification() = 0;
};

}  // namespace resip

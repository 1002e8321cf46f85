#pragma once
// The process-wide face of the SIP stack. Until the stack itself is built here it keeps the
// transaction users registered with it and the stack thread's wake-up, and Start only marks
// the stack started.
#include <mutex>
#include <vector>

#include "runtime/Singleton.h"

namespace resip {
class AsyncProcessHandler;
class TransactionUser;
}  // namespace resip

class SipStackInterface : public Singleton<SipStackInterface> {
 public:
  // Starts the stack's threads; 0.
  int Start();
  // Wakes the stack thread so that it runs its due timers.
  void checkAsyncProcessHandler();
  bool IsStarted() const { return mStarted; }

  // The stack thread's wake-up (not owned); null until the stack is built.
  void SetAsyncProcessHandler(resip::AsyncProcessHandler* handler);

  // Users that receive what the stack produces; a user is registered at most once.
  void RegisterTransactionUser(resip::TransactionUser* tu);
  void UnregisterTransactionUser(resip::TransactionUser* tu);
  bool IsRegisteredTransactionUser(resip::TransactionUser* tu);

 private:
  friend class Singleton<SipStackInterface>;
  SipStackInterface() = default;

  bool mStarted = false;
  std::mutex mLock;
  resip::AsyncProcessHandler* mAsyncProcessHandler = nullptr;
  std::vector<resip::TransactionUser*> mUsers;
};

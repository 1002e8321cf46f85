#include "ua/SipStackInterface.h"

#include <algorithm>

#include "rutil/AsyncProcessHandler.h"

int SipStackInterface::Start() {
  mStarted = true;
  return 0;
}

void SipStackInterface::checkAsyncProcessHandler() {
  std::lock_guard<std::mutex> g(mLock);
  if (mAsyncProcessHandler) mAsyncProcessHandler->handleProcessNotification();
}

void SipStackInterface::SetAsyncProcessHandler(resip::AsyncProcessHandler* handler) {
  std::lock_guard<std::mutex> g(mLock);
  mAsyncProcessHandler = handler;
}

void SipStackInterface::RegisterTransactionUser(resip::TransactionUser* tu) {
  if (!tu) return;
  std::lock_guard<std::mutex> g(mLock);
  if (std::find(mUsers.begin(), mUsers.end(), tu) == mUsers.end()) mUsers.push_back(tu);
}

void SipStackInterface::UnregisterTransactionUser(resip::TransactionUser* tu) {
  std::lock_guard<std::mutex> g(mLock);
  mUsers.erase(std::remove(mUsers.begin(), mUsers.end(), tu), mUsers.end());
}

bool SipStackInterface::IsRegisteredTransactionUser(resip::TransactionUser* tu) {
  std::lock_guard<std::mutex> g(mLock);
  return std::find(mUsers.begin(), mUsers.end(), tu) != mUsers.end();
}

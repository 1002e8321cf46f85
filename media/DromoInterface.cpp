#include "media/DromoInterface.h"

void DromoInterface::SendNotiInfo(char* info, int length) {
  if (!info || length <= 0) return;
  std::lock_guard<std::mutex> g(mLock);
  mJournal.push_back(Entry{Entry::NOTI_INFO, std::string(info, static_cast<size_t>(length)), 0});
}

void DromoInterface::SendSignalingInfo(unsigned char mode) {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.push_back(Entry{Entry::SIGNALING_INFO, std::string(), mode});
}

void DromoInterface::SendACBInfo(int type) {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.push_back(Entry{Entry::ACB_INFO, std::string(), type});
}

std::vector<DromoInterface::Entry> DromoInterface::Journal() {
  std::lock_guard<std::mutex> g(mLock);
  return mJournal;
}

void DromoInterface::ClearJournal() {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.clear();
}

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

void DromoInterface::Initialize(int mno, int dtmfMode) {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.push_back(Entry{Entry::INITIALIZE, std::string(), mno, dtmfMode});
}

void DromoInterface::InitEngine(int first, int second) {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.push_back(Entry{Entry::INIT_ENGINE, std::string(), first, second});
}

void DromoInterface::SetPdnInfo(const std::string& address, const std::string& pdn, bool up) {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.push_back(Entry{Entry::SET_PDN_INFO, address + "," + pdn, 0, up ? 1 : 0});
}

std::vector<DromoInterface::Entry> DromoInterface::Journal() {
  std::lock_guard<std::mutex> g(mLock);
  return mJournal;
}

void DromoInterface::ClearJournal() {
  std::lock_guard<std::mutex> g(mLock);
  mJournal.clear();
}

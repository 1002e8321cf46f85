#pragma once
// Adapter of the modem voice engine. The engine sits outside this system; what it is told
// is kept in a journal that tests read.
#include <mutex>
#include <string>
#include <vector>

#include "media/AudioInterface.h"

class DromoInterface : public AudioInterface {
 public:
  struct Entry {
    enum Kind { NOTI_INFO, SIGNALING_INFO, ACB_INFO, INITIALIZE, INIT_ENGINE, SET_PDN_INFO };
    Kind kind;
    std::string text;  // NOTI_INFO line; SET_PDN_INFO address and PDN as "address,pdn"
    int value = 0;     // SIGNALING_INFO mode, ACB_INFO type, INITIALIZE carrier, INIT_ENGINE first
    int value2 = 0;    // INITIALIZE DTMF mode, INIT_ENGINE second, SET_PDN_INFO flag
  };

  DromoInterface() = default;
  ~DromoInterface() override = default;

  void SendNotiInfo(char* info, int length) override;
  void SendSignalingInfo(unsigned char mode) override;
  void SendACBInfo(int type) override;
  void Initialize(int mno, int dtmfMode) override;
  void InitEngine(int first, int second) override;
  void SetPdnInfo(const std::string& address, const std::string& pdn, bool up) override;

  // Test handle.
  std::vector<Entry> Journal();
  void ClearJournal();

 private:
  std::mutex mLock;
  std::vector<Entry> mJournal;
};

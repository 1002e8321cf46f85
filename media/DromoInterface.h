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
    enum Kind { NOTI_INFO, SIGNALING_INFO, ACB_INFO };
    Kind kind;
    std::string text;  // NOTI_INFO
    int value = 0;     // SIGNALING_INFO mode, ACB_INFO type
  };

  DromoInterface() = default;
  ~DromoInterface() override = default;

  void SendNotiInfo(char* info, int length) override;
  void SendSignalingInfo(unsigned char mode) override;
  void SendACBInfo(int type) override;

  // Test handle.
  std::vector<Entry> Journal();
  void ClearJournal();

 private:
  std::mutex mLock;
  std::vector<Entry> mJournal;
};

#pragma once
// An audio engine adapter. The modem voice engine's adapter is also what the stack bridge and
// the manager bases tell about signalling (summary lines, signalling mode, access barring).
#include "ua/VoiceEngineLink.h"

class AudioInterface : public VoiceEngineLink {
 public:
  ~AudioInterface() override = default;
};

#pragma once
// The engine adapters by mode: "DROMO" is the modem voice engine.
#include <string>

class AudioInterface;

class AudioInterfaceFactory {
 public:
  // The process-wide adapter of the mode; null for a mode without one.
  static AudioInterface* GetAudioInterface(const std::string& mode);
};

#pragma once
// The engine adapters by mode key: "DROMO" the modem voice engine (also any unknown key),
// "KVO" the application-processor voice engine, "NURT" the real-time-text engine.
#include <string>

class AudioInterface;

class AudioInterfaceFactory {
 public:
  // The process-wide adapter of the mode, built on first use; never null.
  static AudioInterface* GetAudioInterface(const std::string& mode);
};

#include "media/AudioInterfaceFactory.h"

#include "media/DromoInterface.h"

AudioInterface* AudioInterfaceFactory::GetAudioInterface(const std::string& mode) {
  if (mode == "DROMO") {
    static DromoInterface dromo;
    return &dromo;
  }
  return nullptr;
}

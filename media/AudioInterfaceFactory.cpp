#include "media/AudioInterfaceFactory.h"

#include "media/DromoInterface.h"
#include "media/KvoInterface.h"
#include "media/NurtInterface.h"
#include "runtime/Log.h"

AudioInterface* AudioInterfaceFactory::GetAudioInterface(const std::string& mode) {
  IMS_LOG(2, "%s(): mode %s", "GetAudioInterface", mode.c_str());
  if (mode == "KVO") return KvoInterface::GetInstance();
  if (mode == "NURT") return NurtInterface::GetInstance();
  return DromoInterface::GetInstance();
}

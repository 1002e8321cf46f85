/*
 * Keeps the one process-wide engine pointer in an atomic, so Install and Installed need no lock;
 * it is null until something is installed.
 */
#include "ua/VoiceEngineLink.h"

#include <atomic>

namespace {
std::atomic<VoiceEngineLink*> gEngine{nullptr};
}

void VoiceEngineLink::Install(VoiceEngineLink* engine) { gEngine.store(engine); }

VoiceEngineLink* VoiceEngineLink::Installed() { return gEngine.load(); }

int VoiceEngineLink::GetNetworkInfo(int, int&, int&, int&, int&, int&, int&, char*) { return -1; }

/*
 * The bodies ignore their arguments and touch no member, so callers may invoke them in any order
 * and any number of times.
 */
#include "services/XqManager.h"

XqManager::XqManager(ZelIms* root) : BaseManager(root) {}

XqManager::~XqManager() = default;

int XqManager::IsXqEnabled(int) { return 0; }
// Does not advance: repeated calls give 0 each time, so the result cannot tell two reports apart.
int XqManager::getNextMtripSeq() { return 0; }
int XqManager::send01Mtrip(int, resip::SipMessage*, unsigned char, unsigned char) { return 0; }
int XqManager::send02Mtrip(int, unsigned char) { return 0; }
int XqManager::send03Mtrip(int, unsigned short) { return 0; }
int XqManager::send04Mtrip(int, resip::SipMessage*, bool, std::string) { return 0; }
int XqManager::send05Mtrip(int, unsigned char, std::string) { return 0; }
int XqManager::send06Mtrip(int, bool, unsigned short, std::string) { return 0; }
int XqManager::sendSPRXMtrip(int, const resip::SipMessage*) { return 0; }
int XqManager::sendSPTXMtrip(int, const resip::SipMessage*) { return 0; }

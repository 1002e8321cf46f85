#pragma once
// Quality-report hooks that call control, registration and subscriptions call at their
// signalling milestones. Reporting is off in this system: every hook returns 0 and does
// nothing, and the manager takes no event of its own.
#include <string>

#include "ua/BaseManager.h"

namespace resip {
class SipMessage;
}
class ZelIms;

class XqManager : public BaseManager {
 public:
  explicit XqManager(ZelIms* root);
  ~XqManager() override;

  const char* GetName() override { return "XQ-MGR"; }

  // 0: callers treat reporting as disabled.
  static int IsXqEnabled(int handle);
  int getNextMtripSeq();
  int send01Mtrip(int handle, resip::SipMessage* msg, unsigned char a, unsigned char b);
  int send02Mtrip(int handle, unsigned char a);
  int send03Mtrip(int handle, unsigned short a);
  int send04Mtrip(int handle, resip::SipMessage* msg, bool a, std::string text);
  int send05Mtrip(int handle, unsigned char a, std::string text);
  int send06Mtrip(int handle, bool a, unsigned short b, std::string text);
  int sendSPRXMtrip(int handle, const resip::SipMessage* received);
  int sendSPTXMtrip(int handle, const resip::SipMessage* sent);

 private:
  std::string mText1;
  std::string mText2;
  int mValue = 0;
};

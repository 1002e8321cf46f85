#pragma once
// SMS over IP.
#include <string>

#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class ImsSmsManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_IMSSMS = 101;
  static constexpr int EVENT_SEND_RP_ACK_RESP = 105;
  static constexpr int EVENT_SEND_RECEIVED_SMS_RESP = 106;
  static constexpr int EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA = 107;
  // A MESSAGE carrying an SMS from the network (UniquePtrData<resip::SipMessage>).
  static constexpr int EVENT_INCOMING_IMSSMS = 1000;

  explicit ImsSmsManager(ZelIms* root);
  ~ImsSmsManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "IMSSMS-MGR"; }

  // The messaging application's text the SMS MESSAGE carries in User-Agent; empty until the
  // host sets it.
  std::string mMsgAppInfo;
};

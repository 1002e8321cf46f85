#pragma once
// SMS over IP.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class ImsSmsManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_IMSSMS = 101;
  static constexpr int EVENT_SEND_RP_ACK_RESP = 105;
  static constexpr int EVENT_SEND_RECEIVED_SMS_RESP = 106;
  static constexpr int EVENT_MSG_SET_MSGAPP_INFO_TO_SIP_UA = 107;

  explicit ImsSmsManager(ZelIms* root);
  ~ImsSmsManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "IMSSMS-MGR"; }
};

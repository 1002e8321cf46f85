#pragma once
// End-user confirmation requests from the network.
#include "resip/stack/Mime.h"
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class EucManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_RESPONSE = 101;

  // The confirmation types a MESSAGE claimed by +g.oma.sip-im is given to this manager for.
  static const resip::Mime EUC_REQUEST;
  static const resip::Mime EUC_NOTIFICATION;
  static const resip::Mime EUC_SYSTEM;
  static const resip::Mime EUC_ACK;

  explicit EucManager(ZelIms* root);
  ~EucManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "EUC-MGR"; }
};

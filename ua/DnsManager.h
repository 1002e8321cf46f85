#pragma once
// DNS queries on the host's behalf.
#include "ua/BaseManager.h"

class EventMessage;
class ZelIms;

class DnsManager : public BaseManager {
 public:
  static constexpr int EVENT_SEND_DNS_QUERY = 100;

  explicit DnsManager(ZelIms* root);
  ~DnsManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "DNS-MGR"; }
};

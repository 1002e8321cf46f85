#pragma once
// Keep-alive of the signalling connections. It hears of every received SIP message (a copy,
// event 94), of connection ends (90) and of keep-alive pongs (93).
#include "ua/TransactionUserHandler.h"

class EventMessage;
class ZelIms;

class KeepAliveManager : public TransactionUserHandler {
 public:
  explicit KeepAliveManager(ZelIms* root);
  ~KeepAliveManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "KA-MGR"; }

 private:
  ZelIms* mRoot;
};

#pragma once
// Keep-alive of the signalling connections.
#include "runtime/Handler.h"

class EventMessage;
class ZelIms;

class KeepAliveManager : public Handler {
 public:
  explicit KeepAliveManager(ZelIms* root);
  ~KeepAliveManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "KA-MGR"; }

 private:
  ZelIms* mRoot;
};

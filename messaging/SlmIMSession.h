#pragma once
// One standalone message from start to end: one outgoing text or file, or one incoming one,
// in pager mode (a single MESSAGE) or large-message mode (an INVITE and one MSRP transfer).
// The session ends by posting its release to the manager, which deletes it.
#include <memory>
#include <string>

#include "messaging/BaseIMSession.h"

class RequestSendImSlmMessage;
class RequestSlmSendFile;

class SlmIMSession : public BaseIMSession {
 public:
  enum StateKey {
    INITIAL = 0,
    PAGER_OUTBOUND_FILE = 1,
    PAGER_OUTBOUND_MESSAGE = 2,
    PAGER_INBOUND = 3,
    LMM_OUTBOUND_FILE = 4,
    LMM_OUTBOUND_MESSAGE = 5,
    LMM_INBOUND = 6,
    CLOSING = 7,
    CLOSED = 8,
  };

  SlmIMSession(int handle, BaseManager* manager, ZelIms* root);
  ~SlmIMSession() override;

  bool HandleEvent(EventMessage& message) override;
  void OpenMsrpSession() override {}

  int GetStateKey() const;
  // A new path for a received file, or empty when its folder cannot be made.
  std::string GenerateTempFileName();

  class BaseSlmState : public BaseState {
   public:
    explicit BaseSlmState(SlmIMSession* session) : mSession(session) {}
    int ProcessEvent(EventMessage& message) override;
    virtual void HandleCancelSession(Request* request);
    virtual void HandleMsrpCanceled() {}

   protected:
    SlmIMSession* mSession;
  };
  class InitialState;
  class PagerOutboundFileState;
  class PagerOutboundMessageState;
  class PagerInboundState;
  class LMMOutboundState;
  class LMMInboundState;
  class ClosingState;
  class ClosedState;

 private:
  friend struct SlmSessionProbe;  // tests
  void TransitionTo(int key) { mStateMachine.TransitionTo(key); }
  int PagerLimit() const;
  int Operator() const;
  std::string ReceivedFolder() const;
  void HandleIncomingMsg(std::unique_ptr<resip::SipMessage> msg);
  void Repost(int what, Request* request);

  std::string mReceivePath;
};

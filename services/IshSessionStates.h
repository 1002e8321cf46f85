#pragma once
// The seven states of an image share. Internal to services/.
#include "services/IshSession.h"

class IshSession::BaseState : public BaseIMSession::BaseState {
 public:
  explicit BaseState(IshSession* session) : BaseIMSession::BaseState(session), mSession(session) {}
  const char* GetName() override { return "IshSession::Base"; }
  // De-registration ends the share; a host request no state takes is refused, once.
  int ProcessEvent(EventMessage& message) override;

 protected:
  IshSession* mSession;
};

class IshSession::InitialState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::InitialState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class IshSession::UacStartingState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::UacStartingState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class IshSession::UasStartingState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::UasStartingState"; }
  void Enter() override;
  void Exit() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class IshSession::StartedState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::StartedState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class IshSession::EstablishedState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::EstablishedState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
  void Close(CshError const& error);
};

class IshSession::ClosingState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::ClosingState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class IshSession::ClosedState : public IshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "IshSession::ClosedState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
};

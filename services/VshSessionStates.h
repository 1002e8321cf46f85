/*
 * Declares one class per state of the share, each overriding just what differs from the base. An
 * event enters through the current state's ProcessEvent; what that state does not take goes to
 * BaseState::ProcessEvent, which may call back into the state's SIP operations. Data that must
 * outlive a transition belongs in the session, since the states hold nothing but a pointer to it.
 */
#pragma once
// The states of a video share. Internal to services/.
#include "services/VshSession.h"

// The SIP operations receive the message by value, so an override owns it and must move it on to
// keep it. An override of ProcessEvent has to call this one for events it does not know, or SIP
// messages never reach those operations.
class VshSession::BaseState : public State {
 public:
  explicit BaseState(VshSession* session) : mSession(session) {}
  const char* GetName() override { return "VshSession::Base"; }
  // De-registration ends the share; a host request no state takes is refused, once; SIP
  // messages go to the request and response operations by their CSeq method.
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  void Exit() override;
  virtual int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg);
  virtual int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg);

 protected:
  // Used throughout without a null check, so the session must outlive its states.
  VshSession* mSession;
};

class VshSession::InitialState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::InitialState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class VshSession::UacStartingState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::UacStartingState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
};

// Has no Enter of its own, so waiting for the host to accept starts no timer here.
class VshSession::UasStartingState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::UasStartingState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class VshSession::StartedState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::StartedState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
};

class VshSession::ClosingState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::ClosingState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, SipMessagePtr msg) override;
};

// Overrides no SIP operation because its ProcessEvent swallows SIP messages before the base could
// dispatch them.
class VshSession::ClosedState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::ClosedState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
};

class VshSession::DnsProcessingState : public VshSession::BaseState {
 public:
  using BaseState::BaseState;
  const char* GetName() override { return "VshSession::DnsProcessingState"; }
  void Enter() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, SipMessagePtr msg) override;
};

/*
 * Declares the states a file-transfer session moves through, as classes nested in FTSession that
 * reach its data through their base. A session starts in the initial state, passes through
 * starting and started states that differ for the calling and the called side, and is then
 * established, closing and closed. A state overrides just the handlers it has an answer of its own
 * for; what it leaves out is handled by the base class.
 */
#pragma once
// The states of a file transfer. Every one falls back on BaseFtState: a host cancel it does
// not take is refused, deregistration closes the session without telling the host.
#include "messaging/FTSession.h"

namespace msrp {
// Named here just for a pointer parameter, so the full type is not needed.
class MsrpIncomingResponse;
}

// Begins a session in two ways: the host's start event goes to FTSession::StartSession, and a SIP
// request has its own handler. ClosedState returns here once the release is reported.
class FTSession::InitialState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  const char* GetName() override { return "InitialState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

// Overrides the response handler but not the request handler, so a SIP request in this state gets
// the base handling.
class FTSession::UacStartingState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  const char* GetName() override { return "UacStartingState"; }
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

// Works on requests and has no response handler of its own. It is the one state here with an Exit,
// so leaving it has its own step.
class FTSession::UasStartingState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  const char* GetName() override { return "UasStartingState"; }
  void Enter() override;
  void Exit() override;
  int ProcessEvent(EventMessage& message) override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

// The media start shared by both started states.
class FTSession::StartedState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  // The derived states override this too; what they share belongs here, below their own handling.
  int ProcessEvent(EventMessage& message) override;
  // SessionClosedNotify with the error, a BYE with the reason, then Closing.
  void Close(ImError error, const ReasonHdr& reason);
  void HandleMsrpConnected(bool connected);
  void HandleStartMediaResponse(msrp::MsrpIncomingResponse* response);
};

// Takes both requests and responses, unlike UasStartedState, which overrides the request handler
// alone.
class FTSession::UacStartedState : public FTSession::StartedState {
 public:
  using StartedState::StartedState;
  const char* GetName() override { return "UacStartedState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

class FTSession::UasStartedState : public FTSession::StartedState {
 public:
  using StartedState::StartedState;
  const char* GetName() override { return "UasStartedState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

// Its Close reports through a progress record where StartedState::Close sends SessionClosedNotify,
// so the two cannot stand in for each other, although both end in Closing.
class FTSession::EstablishedState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  const char* GetName() override { return "EstablishedState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  // The progress record with that state, a BYE with the reason, then Closing.
  void Close(FtProgressNotify::State state, ImError error, const ReasonHdr& reason);
};

// Left for CLOSED by a received BYE, by the answer to our BYE, by a final INVITE answer that needs
// no BYE, or by deregistration.
class FTSession::ClosingState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  const char* GetName() override { return "ClosingState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
  int ProcessSipRequest(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
  int ProcessSipResponse(resip::MethodTypes& method, std::unique_ptr<resip::SipMessage> msg) override;
};

// Has no SIP handlers of its own; what it waits for is the event that ends the release.
class FTSession::ClosedState : public FTSession::BaseFtState {
 public:
  using BaseFtState::BaseFtState;
  const char* GetName() override { return "ClosedState"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;
};

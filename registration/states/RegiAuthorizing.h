#pragma once
// Challenged during the initial registration. An MD5 challenge is answered on entry; an AKA
// challenge waits for the SIM's answer from the host, which sets up the security associations
// and the authorised REGISTER, or the retry after a MAC or synchronisation failure. The
// re- and de-registering authorizing states derive from it.
#include "registration/states/RegiState.h"

class Base64Adaptor;

class RegiAuthorizing : public RegiState {
 public:
  const char* GetName() override { return "RegiAuthorizing"; }
  int ProcessEvent(EventMessage& message) override;
  void Enter() override;

  // The host's answer to the challenge; -1 when no REGISTER went out and the state stays.
  int ConnectRegister(Request* request);
  virtual int SendRegisterAfterAuthorization(Request* request, Base64Adaptor& codec);
  virtual int RetryRegisterAfterMacError(Request* request);
  virtual int RetryRegisterAfterSQNError(Request* request, Base64Adaptor& codec);
  // The host left the challenge unanswered: the attempt fails and the host hears so.
  int AkaAnswerTimedOut();

 protected:
  // The state that awaits the REGISTER's answer.
  virtual int ConnectingStateKey() const;
  // An answer or a REGISTER that cannot be used ends the attempt: the host's request fails,
  // the host hears 1002 and no REGISTER goes out. 0 (the state moves on).
  int FailAttempt(Request* request, const char* why);
  // Builds, sends and keeps the next REGISTER; false when it could not be built.
  bool SendNext(int (*build)(class RegiMsgCreator*, resip::SipMessage*, resip::SipMessage*));
  // The Security-Verify of the failed agreement is dropped: requests go to the unprotected
  // port again.
  void DropAgreement();
};

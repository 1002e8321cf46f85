#pragma once
// A REGISTER is out: waits for its response. A 200 OK registers the user agent, a 401 is a
// challenge (security agreement and digest), 423/422 and 420 send the REGISTER again, any
// other final response is reported to the host. The re-registering and de-registering states
// derive from it and reuse its response handlers.
#include <string>

#include "registration/states/RegiState.h"

namespace resip {
class Token;
}

class RegiConnecting : public RegiState {
 public:
  const char* GetName() override { return "RegiConnecting"; }
  int ProcessEvent(EventMessage& message) override;

  virtual int ProcessAuthorization(resip::SipMessage* response);
  virtual int Process200OkResponse(resip::SipMessage* response);
  virtual int Process423Response(resip::SipMessage* response);
  virtual int Process420Response(resip::SipMessage* response);
  virtual int ProcessErrorResp(SipMessagePtr response);

  // The response dispatch.
  int ProcessSipMsg(SipMessagePtr response);

  // The Security-Server mechanism with the highest q among those the device offered, into
  // the profile; -1 when the header is absent or malformed, or no mechanism is acceptable.
  int UpdateInfoForIPSec(resip::SipMessage* response);
  bool isCommonSecurityMechanism(const resip::Token& mechanism);
  // The challenge's nonce, opaque, qop, realm and algorithm into the profile; -1 when the
  // challenge is malformed or has no nonce.
  int UpdateInfoForAuthentication(resip::SipMessage* response);

 protected:
  // The received message of an event 100.
  static SipMessagePtr TakeSipMessage(EventMessage& message);
  // The state the accepted challenge leads to (the re- and de-registering states override).
  virtual int AuthorizingStateKey() const;
  // False (with the report made) once the same retry answer came too often in a row.
  bool CountRepeatedAnswer(int kind, int limit);
  // Sends a REGISTER built again after 423/422 or 420 on the last one's flow.
  int SendRebuilt(bool after423);
  // A response's Retry-After (0 when absent or malformed), and its status code (0 when
  // unreadable) with the reason phrase.
  static unsigned RetryAfterOf(resip::SipMessage* response);
  static int StatusOf(resip::SipMessage* response, std::string* reason);
};

#pragma once
// The frame every message creator shares: the profile it serves and the transport each SIP
// method last travelled on. A creator builds its message with a SipMessageBuilder and ends
// with SelectTransType, which decides UDP, TCP or TLS and writes the choice into the message.
// Scheduler thread only.
#include <map>
#include <string>

#include "resip/stack/MethodTypes.h"

class ImsUserProfile;

namespace resip {
class SipMessage;
}

class BaseMsgCreator {
 public:
  explicit BaseMsgCreator(ImsUserProfile* profile);
  virtual ~BaseMsgCreator();
  BaseMsgCreator(const BaseMsgCreator&) = delete;
  BaseMsgCreator& operator=(const BaseMsgCreator&) = delete;

  // Transport of an outgoing message already built: the profile's configured transport, else
  // the TCP or TLS this method was last carried on (unless force), else UDP or TCP by the size
  // of the message against the MSS of interfaceName. 0, or the negative MSS when the MTU of the
  // interface cannot be read (the message then goes as UDP, nothing else changed), or -1 when
  // the message cannot be measured.
  int SelectTransType(resip::MethodTypes method, std::string& interfaceName,
                      resip::SipMessage* msg, bool force);
  // Records the transport a received request came on; a response to a UDP request is measured
  // (a large one moves the method to TCP). 0.
  int SelectTransType(resip::MethodTypes method, resip::SipMessage* request,
                      resip::SipMessage* response);
  // Writes transport into a request's top Via and sends the request to the first P-CSCF over
  // it. A response keeps the peer's Via and goes where the stack sends responses.
  void UpdateTransType(resip::SipMessage* msg, const std::string& transport);

  ImsUserProfile* GetProfile() const { return mProfile; }
  // The transport recorded for method, empty when none.
  std::string GetTransType(resip::MethodTypes method) const;

 protected:
  ImsUserProfile* mProfile;
  std::map<resip::MethodTypes, std::string> mTransTypeMap;

 private:
  // The MSS of the size rule from the profile's setting, the MTU and the carrier.
  int SizeLimit(const std::string& interfaceName) const;
};

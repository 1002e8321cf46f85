#pragma once
// Builds the MESSAGE that carries the user's answer to an end-user confirmation request of the
// network; the confirmation manager writes the answer's XML. The profile owns it; scheduler
// thread only.
#include <string>

#include "msgcreator/BaseMsgCreator.h"

class ImsUserProfile;

namespace resip {
class SipMessage;
}

class EucMsgCreator : public BaseMsgCreator {
 public:
  explicit EucMsgCreator(ImsUserProfile* profile);
  ~EucMsgCreator() override;

  // A MESSAGE to target (Request-URI and To) carrying body as the confirmation response. 0
  // with out filled, or -1 with out left as it was (a target that does not parse): send
  // nothing then.
  int MakeMessage(resip::SipMessage* out, const std::string& target, const std::string& body);
};

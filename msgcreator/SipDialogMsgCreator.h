#pragma once
// Turns a message the host wrote for a SIP dialog of its own into an outgoing one, and answers
// requests of such dialogs that cannot be delivered with 480. The profile owns it; scheduler
// thread only. Unlike the other creators, the message to fill comes second.
//
// Both return 0 with out filled, or -1 with out left as it was (a message the builder cannot
// complete): send nothing then.
#include "msgcreator/BaseMsgCreator.h"

class ImsUserProfile;

namespace resip {
class SipMessage;
}

class SipDialogMsgCreator : public BaseMsgCreator {
 public:
  explicit SipDialogMsgCreator(ImsUserProfile* profile);
  ~SipDialogMsgCreator() override;

  // request: the received request the host's message relates to (null when none);
  // hostMessage: the host's text already parsed.
  int MakeSipDialogSendSip(resip::SipMessage* request, resip::SipMessage* out,
                           resip::SipMessage* hostMessage);
  int Make480ErrorResponse(resip::SipMessage* request, resip::SipMessage* out);
};

#pragma once
// Builds the SIP messages of one video share: the INVITE to the other party of the call, its
// ACK and CANCEL, the BYE and the answer to the peer's INVITE. The session owns it;
// scheduler thread only.
//
// Each Make operation fills the caller's empty message and answers 0, or -1 when the input
// does not make a message: out is then left as it was and nothing may be sent.
#include <string>

#include "msgcreator/BaseMsgCreator.h"

class BaseDialog;
class ImsUserProfile;
class StartVshSession;

namespace resip {
class Contents;
class SipMessage;
}  // namespace resip

class VshMsgCreator : public BaseMsgCreator {
 public:
  static const std::string VSH_ICSI;

  explicit VshMsgCreator(ImsUserProfile* profile);
  ~VshMsgCreator() override;

  int MakeInvite(resip::SipMessage* out, StartVshSession* start, resip::Contents* offer);
  // As for image share: the response decides the Via, the flag is the caller's.
  int MakeInviteAck(resip::SipMessage* out, BaseDialog* dialog, resip::SipMessage* response,
                    bool is2xx);
  int MakeCancel(resip::SipMessage* out, resip::SipMessage* invite, bool flag);
  int MakeBye(resip::SipMessage* out, BaseDialog* dialog);
  int MakeInviteResponse(resip::SipMessage* out, BaseDialog* dialog, resip::SipMessage* invite,
                         int status, resip::Contents* answer);
};

#pragma once
// The ACK and CANCEL of an INVITE as every session creator builds them. A CANCEL and the ACK
// of a non-2xx final response belong to the INVITE's own transaction: they carry its top Via
// (same branch) and its To, or the peer cannot match them (RFC 3261 9.1, 17.1.1.3). The ACK
// of a 2xx is a transaction of its own inside the dialog and gets a new Via.
#include "msgcreator/SipMessageBuilder.h"

class BaseDialog;
class BaseMsgCreator;

namespace resip {
class SipMessage;
}

namespace invitesteps {

// Start line, CSeq and Via of the ACK to response; false (logged) when response is not a
// final response that can be acknowledged.
bool PrepareAck(SipMessageBuilder& builder, BaseDialog* dialog, resip::SipMessage* response);
// After Build: the To of a non-2xx ACK is the response's.
void CompleteAck(resip::SipMessage* out, resip::SipMessage* response);

// Start line and Via of the CANCEL of invite; false (logged) when invite is not an INVITE.
bool PrepareCancel(SipMessageBuilder& builder, resip::SipMessage* invite);
// After Build: the CANCEL's To is the INVITE's, tag-less as it was.
void CompleteCancel(resip::SipMessage* out, resip::SipMessage* invite);

// The whole ACK, CANCEL and BYE of a share session, on the transport the INVITE took: 0, or
// -1 with out untouched.
int BuildAck(BaseMsgCreator& creator, resip::SipMessage* out, BaseDialog* dialog,
             resip::SipMessage* response);
int BuildCancel(BaseMsgCreator& creator, resip::SipMessage* out, resip::SipMessage* invite);
int BuildBye(BaseMsgCreator& creator, resip::SipMessage* out, BaseDialog* dialog);

}  // namespace invitesteps

#pragma once
// Builds the SIP messages of one image share: the INVITE to the other party of the call, its
// ACK and CANCEL, the BYE and the answers to the peer's INVITE and BYE. The session owns it;
// scheduler thread only.
//
// Each Make operation fills the caller's empty message and answers 0, or -1 when the input
// does not make a message (a URI that does not parse, no request to answer): out is then
// left as it was and nothing may be sent.
#include "msgcreator/BaseMsgCreator.h"

class FTSdpCreator;
class ImDialog;
class ImsUserProfile;
class StartIshSession;

namespace resip {
class Contents;
class SipMessage;
}  // namespace resip

class IshMsgCreator : public BaseMsgCreator {
 public:
  explicit IshMsgCreator(ImsUserProfile* profile);
  ~IshMsgCreator() override;

  // The file-selector SDP of the share; still owned by the creator.
  FTSdpCreator* GetSdpHelper() const { return mSdpHelper; }

  int MakeInvite(resip::SipMessage* out, StartIshSession* start, resip::Contents* offer);
  // The ACK of a 2xx gets a Via of its own; that of another final response carries the
  // INVITE's Via (RFC 3261 17.1.1.3). is2xx is the caller's and the response decides.
  int MakeInviteAck(resip::SipMessage* out, ImDialog* dialog, resip::SipMessage* response,
                    bool is2xx);
  // Always with the INVITE's Via and To (RFC 3261 9.1), whatever the flag.
  int MakeCancel(resip::SipMessage* out, resip::SipMessage* invite, bool flag);
  int MakeBye(resip::SipMessage* out, ImDialog* dialog);
  int MakeByeResponse(resip::SipMessage* out, resip::SipMessage* bye);
  // answer may be null: no body.
  int MakeInviteResponse(resip::SipMessage* out, ImDialog* dialog, resip::SipMessage* invite,
                         int status, resip::Contents* answer);

 private:
  FTSdpCreator* mSdpHelper;
};

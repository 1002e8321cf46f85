#pragma once
// SDP of MSRP sessions (chat, standalone large messages): the readers the dialogs use on a
// received SDP.
#include "msrp/MsrpAddress.h"

namespace resip {
class SdpContents;
}
class ImsUserProfile;

class IMSdpCreator {
 public:
  explicit IMSdpCreator(ImsUserProfile* profile) : mProfile(profile) {}

  // Address to connect to and the path of the first "message" medium; an SDP without that
  // medium or without a path gives an empty record.
  msrp::MsrpAddress GetMsrpAddress(resip::SdpContents* sdp);
  // True when the medium's first "setup" value is "active".
  bool IsMsrpSetupActive(resip::SdpContents* sdp);

 private:
  ImsUserProfile* mProfile;
};

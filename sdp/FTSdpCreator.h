#pragma once
// SDP of MSRP file transfer (RFC 5547 file selectors over an MSRP medium): the offer of a
// transfer the host asked for, the answer to a received offer, the reading of a received
// offer or answer into a file-selector record, and the medium that announces file transfer
// in a 200 OK to OPTIONS. Scheduler thread only.
#include <string>

#include "messaging/FtFileSelector.h"
#include "resip/stack/SdpContents.h"
#include "sdp/IMSdpCreator.h"

namespace resip {
class SipMessage;
}
class FtStartSessionData;
class ImsUserProfile;

class FTSdpCreator {
 public:
  explicit FTSdpCreator(ImsUserProfile* profile) : mProfile(profile) {}

  // The file-transfer SDP. Null without a profile, when a text would break the SDP line, or
  // for MSRP over TLS without a certificate fingerprint. A double quote in the file name is
  // written percent-encoded (RFC 5547).
  SdpContentsPtr CreateSdp(const std::string& fileName, const std::string& fileType,
                           const std::string& transferId, unsigned size, bool sendOnly,
                           unsigned rangeStart, unsigned rangeEnd, const std::string& disposition,
                           const std::string& content, bool setupActive, const std::string& icon,
                           const std::string& hash);
  // The offer of a transfer the host asked for; null as above or without a payload.
  SdpContentsPtr CreateSdpInitialOffer(FtStartSessionData* data, bool setupActive,
                                       const std::string& icon);
  // The answer to a received offer; it always names the range it takes.
  SdpContentsPtr CreateSdpResponse(const FtFileSelector& selector, bool setupActive);
  // Reads the file-transfer SDP of a received INVITE or 200 OK (directly or as the SDP part
  // of a multipart/mixed body) into the record: 0, or -1 when the SDP, its media, the
  // transfer id or the file selector is missing, the file name is not properly quoted, or
  // the body does not parse. The record may be partly filled after -1.
  int GetFileSelector(FtFileSelector& selector, resip::SipMessage* invite);
  // The MSRP medium announcing file transfer in a 200 OK to OPTIONS (port 0).
  resip::SdpContents::Session::Medium CreateMediumForOptions200OK();

 private:
  ImsUserProfile* mProfile;
};

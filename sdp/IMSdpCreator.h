#pragma once
// SDP of MSRP sessions: the offers and answers of one-to-one and group chat and of standalone
// large messages, the session-level part the file-transfer SDP shares, and the readers the
// messaging sessions and dialogs use on a received SDP. Scheduler thread only.
#include <memory>
#include <string>
#include <vector>

#include "msrp/MsrpAddress.h"
#include "sdp/SdpUtil.h"

class ImsUserProfile;

// An SDP body the caller owns.
using SdpContentsPtr = std::unique_ptr<resip::SdpContents>;

class IMSdpCreator {
 public:
  // Letters and digits of the session id in a=path: 14 of them carry more than 80 random bits
  // (RFC 4975 section 14.1).
  static constexpr int PATH_SESSION_ID_MIN_LENGTH = 14;
  static constexpr int PATH_SESSION_ID_MAX_LENGTH = 20;

  explicit IMSdpCreator(ImsUserProfile* profile) : mProfile(profile) {}

  // The chat SDP: an offer (useGivenTypes false: the accept types follow the chat kind and
  // the profile's features), or an answer carrying the remote's accept types (or the given
  // ones when there is no remote SDP). Null when it cannot be made: no profile, a given type
  // that would break the SDP text, or MSRP over TLS without a certificate fingerprint.
  SdpContentsPtr CreateSdp(bool groupChat, bool closedGroupChat, bool setupActive,
                           bool useGivenTypes, const std::vector<std::string>& acceptTypes,
                           const std::vector<std::string>& acceptWrappedTypes,
                           resip::SdpContents* remote, SdpDirectionType direction);
  // Offer of a standalone large message of size bytes; null as for CreateSdp.
  SdpContentsPtr CreateSlmSdpOffer(long long size);
  // Answer to such an offer: it receives, and it listens when the offer connects. Null as for
  // CreateSdp, and for an offer that announces no size.
  SdpContentsPtr CreateSlmSdpResponse(resip::SdpContents* offer);
  // Only the session-level lines: origin, session name, connection and time.
  SdpContentsPtr GetBaseSdpContents();
  // An a=path value with a new random session id: msrp[s]://address:port/id;tcp.
  std::string GetPathAttribute(int port, bool tls);
  // The profile's next MSRP port; -1 when none is free (0 without a profile).
  int GetFreeLocalPort();

  // Readers of a received SDP, on its first "message" medium; a missing medium, a missing
  // attribute or a body that does not parse reads as the neutral value.
  std::vector<std::string> GetAcceptTypes(resip::SdpContents* sdp);
  std::vector<std::string> GetAcceptWrappedTypes(resip::SdpContents* sdp);
  int getMediaPort(resip::SdpContents* sdp);
  // Where to connect and the peer's path. MSRP-CEMA (and operators 81 and 9) connect to the
  // SDP's own c= address and m= port; the others to the host and port of the first path URI.
  // Without a path only the CEMA address is filled.
  msrp::MsrpAddress GetMsrpAddress(resip::SdpContents* sdp);
  // True when the medium's first "setup" value is "active".
  bool IsMsrpSetupActive(resip::SdpContents* sdp);
  bool IsInactiveExist(resip::SdpContents* sdp);
  // True when the first "chatroom" value is one of the two closed group chat tags.
  bool IsClosedChat(resip::SdpContents* sdp);
  // The "size:" of the file selector; 0 without one in the value, -1 without media or
  // without a file selector.
  int GetSlmFileSize(resip::SdpContents* sdp);

 private:
  ImsUserProfile* mProfile;
};

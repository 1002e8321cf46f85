#pragma once
// What the chat and file-transfer SDP creators share: the profile settings they read and the
// lines every MSRP medium starts with. Internal to sdp/.
#include <string>

#include "resip/stack/SdpContents.h"

class ImsUserProfile;

namespace msrpsdp {

extern const char* const MEDIA_NAME;        // "message"
extern const char* const PROTOCOL_TCP;      // "TCP/MSRP"
extern const char* const PROTOCOL_TLS;      // "TCP/TLS/MSRP"
extern const char* const FORMAT_ANY;        // "*"

// The profile's MSRP transport is TLS ("MSRPoTLS").
bool UseTls(const ImsUserProfile& profile);
// The common configuration asks for MSRP-CEMA (RFC 6135).
bool CemaEnabled(const ImsUserProfile& profile);
// "sha-1 <fingerprint>" of the profile's certificate; empty when there is none.
std::string FingerprintValue(const ImsUserProfile& profile);
// A text that may go into one SDP line: no CR, LF or NUL.
bool FitsOnLine(const std::string& text);
// m=message <port> TCP/MSRP *.
resip::SdpContents::Session::Medium NewMedium(int port);

}  // namespace msrpsdp

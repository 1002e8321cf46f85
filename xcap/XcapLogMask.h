#pragma once
// Credentials of the XCAP exchanges must not leave the library in a log line or in the copy
// of an exchange the host receives.
#include <string>

namespace xcapmask {

// Header text of a trace or header log line: the whole value of every Authorization,
// Proxy-Authorization, Cookie, Set-Cookie and X-3GPP-Asserted-Identity header is replaced by
// "xxxxx", and so are the
// nonces, cnonce, nc and rspauth of challenges and Authentication-Info.
std::string MaskHeaderValues(const std::string& text);

// Text of one exchange copied to the host: the digest response, cnonce, nc and auts of the
// Authorization and Proxy-Authorization headers, the rspauth, cnonce and nc of
// Authentication-Info, every nonce and nextnonce, the asserted identity, and the user name
// when it is the B-TID, replaced by "xxxxx"; the rest stays byte for byte.
std::string MaskExchangeCopy(const std::string& text, const std::string& btid);

}  // namespace xcapmask

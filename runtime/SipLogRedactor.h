#pragma once
// Credentials and keys must not leave the library in SIP text copied to logs or observers.
#include <string>
#include <string_view>

// What a hidden value is replaced with.
inline constexpr std::string_view kRedactedValue = "xxxxx";

// Copy of SIP message text (start line, headers and bodies) with every secret value replaced
// by "xxxxx" and the rest of each line kept byte for byte:
// - Authorization / Proxy-Authorization: the digest response=, auts=, nonce= and cnonce=
//   values, and the credentials of token schemes such as Bearer;
// - WWW-Authenticate / Proxy-Authenticate: nonce= (an AKA nonce carries RAND and AUTN);
// - Authentication-Info: nextnonce= and cnonce=;
// - the Access_Token header's value;
// - a=crypto lines: each inline: key.
std::string RedactSipText(std::string_view text);
// The same on the text itself: a text with nothing to hide is left as it is, not copied.
void RedactSipTextInPlace(std::string& text);

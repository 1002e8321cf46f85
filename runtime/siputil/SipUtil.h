#pragma once
// Reading tags, extension headers and the remote party out of SIP messages.
#include <string>

#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"

namespace resip
{
class SipMessage;
}

namespace resiputils {

extern const resip::ExtensionHeader h_ContributionID;
extern const resip::ExtensionHeader h_ConversationID;
extern const resip::ExtensionHeader h_InReplyToContributionID;
extern const resip::ExtensionHeader h_SessionReplaces;
extern const resip::ExtensionHeader h_Direction;

// The "tag" parameter, or empty.
std::string GetTag(const resip::NameAddr& nameAddr);
// Empty without the header or when it does not parse.
std::string GetFromTag(const resip::SipMessage& message);
std::string GetToTag(const resip::SipMessage& message);

// The first value of that extension header, or empty.
resip::Data GetExtensionHeader(const resip::SipMessage& message,
                               const resip::ExtensionHeader& header);

// Referred-By, else the first P-Asserted-Identity, else From.
resip::NameAddr GetRemoteAddr(resip::SipMessage* message);
resip::Uri GetRemoteUri(resip::SipMessage* message);

// The bare URI text of a name-address text; empty when it is empty or does not parse.
std::string GetUri(const std::string& nameAddr);

}  // namespace resiputils

#include "runtime/siputil/SipUtil.h"

#include <exception>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"

namespace resiputils {

const resip::ExtensionHeader h_ContributionID("Contribution-ID");
const resip::ExtensionHeader h_ConversationID("Conversation-ID");
const resip::ExtensionHeader h_InReplyToContributionID("InReplyTo-Contribution-ID");
const resip::ExtensionHeader h_SessionReplaces("Session-Replaces");
const resip::ExtensionHeader h_Direction("Direction");

namespace {

template <class Header>
std::string TagOf(const resip::SipMessage& message, const Header& header, const char* method,
                  const char* name) {
  if (!message.exists(header)) return std::string();
  const resip::NameAddr& value = message.header(header);
  if (!value.isWellFormed()) {
    IMS_LOG(2, "%s: %s is not well formed.", method, name);
    return std::string();
  }
  std::string tag = GetTag(value);
  IMS_LOG(2, "%s: tag: %s", method, tag.c_str());
  return tag;
}

}  // namespace

std::string GetTag(const resip::NameAddr& nameAddr) {
  // A value that does not parse has no tag to read.
  if (!nameAddr.isWellFormed() || !nameAddr.exists(resip::p_tag)) return std::string();
  return nameAddr.param(resip::p_tag).str();
}

std::string GetFromTag(const resip::SipMessage& message) {
  return TagOf(message, resip::h_From, METHOD_NAME, "h_From");
}

std::string GetToTag(const resip::SipMessage& message) {
  return TagOf(message, resip::h_To, METHOD_NAME, "h_To");
}

resip::Data GetExtensionHeader(const resip::SipMessage& message,
                               const resip::ExtensionHeader& header) {
  if (!message.exists(header)) return resip::Data();
  const resip::ParserContainer<resip::StringCategory>& values = message.header(header);
  if (values.empty()) return resip::Data();
  return values.front().value();
}

resip::NameAddr GetRemoteAddr(resip::SipMessage* message) {
  if (message == nullptr) return resip::NameAddr();
  // Read only: the non-const accessors would mark the headers changed. The first of the three
  // that is there names the peer; one that does not parse names nobody (an empty address),
  // so that no unparsed copy goes on to throw where it is read, and the message is not put
  // down to a party it does not name.
  const resip::SipMessage& m = *message;
  if (m.exists(resip::h_ReferredBy)) {
    const resip::NameAddr* referredBy = ReadHeader(m, resip::h_ReferredBy);
    return referredBy ? *referredBy : resip::NameAddr();
  }
  if (m.exists(resip::h_PAssertedIdentities)) {
    const resip::NameAddr* asserted = ReadHeader(m, resip::h_PAssertedIdentities);
    return asserted ? *asserted : resip::NameAddr();
  }
  const resip::NameAddr* from = ReadHeader(m, resip::h_From);
  return from ? *from : resip::NameAddr();
}

resip::Uri GetRemoteUri(resip::SipMessage* message) { return GetRemoteAddr(message).uri(); }

std::string GetUri(const std::string& nameAddr) {
  if (nameAddr.empty()) return std::string();
  try {
    resip::NameAddr parsed{resip::Data(nameAddr)};
    return parsed.uri().toString().str();
  } catch (const std::exception& e) {
    IMS_LOG(1, "%s: %s", METHOD_NAME, e.what());
    return std::string();
  }
}

}  // namespace resiputils

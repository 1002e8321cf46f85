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
  // Read only: the non-const accessors would mark the headers changed.
  const resip::SipMessage& m = *message;
  if (m.exists(resip::h_ReferredBy)) return m.header(resip::h_ReferredBy);
  if (m.exists(resip::h_PAssertedIdentities) && !m.header(resip::h_PAssertedIdentities).empty()) {
    return m.header(resip::h_PAssertedIdentities).front();
  }
  return m.header(resip::h_From);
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

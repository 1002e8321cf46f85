#pragma once
// Reading tags, extension headers, the remote party and header values that may not parse out
// of SIP messages.
#include <string>

#include "resip/stack/Contents.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/Headers.h"
#include "resip/stack/Mime.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "rutil/Data.h"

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

// Reading a received message: a header value is parsed on its first read, and a value that
// does not parse throws there. These read it at once and give a malformed value as an absent
// one, so no copy of an unparsed value travels on to throw where it is used.

// The value of a single header, or the first of a list header; null when absent or when it
// does not parse.
template <resip::Headers::Type T, class C>
const C* ReadHeader(const resip::SipMessage& message, const resip::TypedHeader<T, C>& header) {
  try {
    if (!message.exists(header)) return nullptr;
    const C* value = nullptr;
    if constexpr (resip::TypedHeader<T, C>::isMulti) {
      const auto& values = message.header(header);
      if (values.empty()) return nullptr;
      value = &values.front();
    } else {
      value = &message.header(header);
    }
    return value->isWellFormed() ? value : nullptr;
  } catch (const resip::BaseException&) {
    return nullptr;
  }
}

// True when every value of a list header parses (also when there is none): a list that is
// kept (a route set, a remote contact) is checked before it is kept.
template <resip::Headers::Type T, class C>
bool AllWellFormed(const resip::SipMessage& message, const resip::TypedHeader<T, C>& header) {
  try {
    if (!message.exists(header)) return true;
    for (const C& value : message.header(header)) {
      if (!value.isWellFormed()) return false;
    }
    return true;
  } catch (const resip::BaseException&) {
    return false;
  }
}

// Every value of a list header, or the one value of a single header, parses.
template <resip::Headers::Type T, class C>
bool AllWellFormedOrSingle(const resip::SipMessage& message, const resip::TypedHeader<T, C>& header) {
  if constexpr (resip::TypedHeader<T, C>::isMulti) {
    return AllWellFormed(message, header);
  } else {
    return !message.exists(header) || ReadHeader(message, header) != nullptr;
  }
}

// Whether a header is there and parses: absent, read, or there and unreadable.
enum class HeaderRead { Absent, Read, Unreadable };
template <resip::Headers::Type T, class C>
HeaderRead HeaderState(const resip::SipMessage& message, const resip::TypedHeader<T, C>& header) {
  if (!message.exists(header)) return HeaderRead::Absent;
  return ReadHeader(message, header) ? HeaderRead::Read : HeaderRead::Unreadable;
}

// The names of the listed headers that are present but do not parse (a list header when any
// of its values does not), joined by ", "; empty when every one reads.
template <class... Header>
std::string UnreadableHeaders(const resip::SipMessage& message, const Header&... headers) {
  std::string names;
  auto check = [&](const auto& header) {
    if (message.exists(header) && !AllWellFormedOrSingle(message, header)) {
      if (!names.empty()) names += ", ";
      names += resip::Headers::getFullNameText(header.getTypeNum());
    }
  };
  (check(headers), ...);
  return names;
}

// Removes the listed headers that are present but do not parse, so that every later read
// finds them absent; their names as UnreadableHeaders gives them.
template <class... Header>
std::string DropUnreadableHeaders(resip::SipMessage& message, const Header&... headers) {
  const std::string names = UnreadableHeaders(message, headers...);
  if (!names.empty()) {
    auto drop = [&](const auto& header) {
      if (message.exists(header) && !AllWellFormedOrSingle(message, header)) message.remove(header);
    };
    (drop(headers), ...);
  }
  return names;
}

// The Content-Type of a message or of a body part; null when absent or it does not parse.
inline const resip::Mime* ContentTypeOf(const resip::SipMessage& message) {
  return ReadHeader(message, resip::h_ContentType);
}
inline const resip::Mime* ContentTypeOf(const resip::Contents& part) {
  try {
    const resip::Mime& type = part.header(resip::h_ContentType);
    return type.isWellFormed() ? &type : nullptr;
  } catch (const resip::BaseException&) {
    return nullptr;
  }
}

// The bare URI text of a name-address text; empty when it is empty or does not parse.
std::string GetUri(const std::string& nameAddr);

}  // namespace resiputils

#pragma once
// What the messaging creator's sources share: body types, flags and small text tests.
#include <cctype>
#include <string>

#include "resip/stack/Mime.h"
#include "resip/stack/Token.h"

namespace imcreator {

// Accept-Contact flag of carrier 9's bar-cycle messages.
inline const std::string BAR_CYCLE_TAG = "barCycle";

inline const resip::Mime& ResourceListsMime() {
  static const resip::Mime& mime =
      *new resip::Mime(resip::Data("application"), resip::Data("resource-lists+xml"));
  return mime;
}

inline const resip::Mime& RcsRevokeMime() {
  static const resip::Mime& mime =
      *new resip::Mime(resip::Data("application"), resip::Data("vnd.gsma.rcsrevoke+xml"));
  return mime;
}

inline const resip::Token& RecipientListDisposition() {
  static const resip::Token& token = *new resip::Token(resip::Data("recipient-list"));
  return token;
}

// Content types tested by their beginning, whatever the letter case.
inline const char* const FT_HTTP_TYPE = "application/vnd.gsma.rcs-ft-http+xml";
inline const char* const PUSH_LOCATION_TYPE = "application/vnd.gsma.rcspushlocation+xml";
inline const char* const VEMOTICON_TYPE = "application/vemoticon+xml";
inline const char* const CARD_TYPE = "application/card+xml";

inline bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace imcreator

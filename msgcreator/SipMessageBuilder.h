#pragma once
// Completes the common headers of one outgoing SIP message from the profile and the dialog.
// For now only the process-wide switch to compact header names is here.
#include "resip/stack/HeaderTypes.h"

class SipMessageBuilder {
 public:
  // Every message the process encodes from now on, for every profile, prints the compact
  // names; nothing switches back. The stack's name table is safe to change while the stack
  // thread encodes.
  static void useCompactHeaders() {
    static const struct {
      resip::Headers::Type type;
      const char* name;
    } kCompact[] = {
        {resip::Headers::ContentEncoding, "e"}, {resip::Headers::Event, "o"},
        {resip::Headers::Identity, "y"},        {resip::Headers::Supported, "k"},
        {resip::Headers::ContentType, "c"},     {resip::Headers::Contact, "m"},
        {resip::Headers::From, "f"},            {resip::Headers::To, "t"},
        {resip::Headers::ReferTo, "r"},         {resip::Headers::ReferredBy, "b"},
        {resip::Headers::Subject, "s"},         {resip::Headers::ContentLength, "l"},
        {resip::Headers::SessionExpires, "x"},  {resip::Headers::CallID, "i"},
        {resip::Headers::Via, "v"},
    };
    for (const auto& row : kCompact) resip::Headers::setHeaderName(row.type, row.name);
  }
};

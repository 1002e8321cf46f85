#pragma once

#include "resip/stack/Contents.h"

namespace resip
{

class SipMessage;

// A message/sipfrag body: a SIP message fragment (RFC 3420), such as the status line
// that a NOTIFY about a REFER carries.
class SipFrag : public Contents
{
public:
   explicit SipFrag(const Mime& contentsType = getStaticType());
   // The raw text is copied with spare room after it and parsed on first use.
   SipFrag(const HeaderFieldValue& hfv, const Mime& contentsType);
   SipFrag(const SipFrag& rhs);
   SipFrag& operator=(const SipFrag& rhs);
   ~SipFrag() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   static bool init();

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& str) const override;

   // Parses on first use; the non-const form marks the body changed.
   SipMessage& message();
   const SipMessage& message() const;

   // Whether a fragment text begins with a start line (a request or status line) rather
   // than a header line.
   static bool hasStartLine(char* buffer, int size);

private:
   SipMessage* mMessage = nullptr;
   char mSavedBytes[4] = {0, 0, 0, 0};
};

}  // namespace resip

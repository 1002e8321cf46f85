#pragma once

#include <iosfwd>

#include "resip/stack/StartLine.h"
#include "rutil/Data.h"

namespace resip
{

// SIP version, status code and reason phrase.
class StatusLine : public StartLine
{
public:
   StatusLine();
   explicit StatusLine(const HeaderFieldValue& hfv);
   StatusLine(const char* buffer, int length);
   StatusLine(const StatusLine& other);
   StatusLine& operator=(const StatusLine& other);
   ~StatusLine() override;

   StartLine* clone() const override;
   StartLine* clone(void* location) const override;

   int& statusCode();
   int statusCode() const;
   int& responseCode() { return statusCode(); }
   int responseCode() const { return statusCode(); }
   Data& reason();
   const Data& reason() const;
   const Data& getSipVersion() const;

   void parse(ParseBuffer& pb) override;
   // Throws ParseException, writing nothing, when the text would hold CR, LF or NUL.
   std::ostream& encodeParsed(std::ostream& stream) const override;
   const Data& errorContext() const override;

private:
   int mResponseCode;
   Data mSipVersion;
   Data mReason;
};

// Selects the status-line accessors of a message.
class StatusLineType
{
public:
   using Type = StatusLine;
   constexpr StatusLineType() = default;
};
inline constexpr StatusLineType h_StatusLine{};

}  // namespace resip

#pragma once

#include <iosfwd>

#include "resip/stack/MethodTypes.h"
#include "resip/stack/StartLine.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"

namespace resip
{

// Method, request URI and SIP version.
class RequestLine : public StartLine
{
public:
   RequestLine();
   RequestLine(MethodTypes method, const Data& sipVersion);
   explicit RequestLine(const HeaderFieldValue& hfv);
   RequestLine(const char* buffer, int length);
   RequestLine(const RequestLine& other);
   RequestLine& operator=(const RequestLine& other);
   ~RequestLine() override;

   StartLine* clone() const override;
   StartLine* clone(void* location) const override;

   Uri& uri();
   const Uri& uri() const;
   MethodTypes& method();
   MethodTypes method() const;
   MethodTypes getMethod() const { return method(); }
   // The method token as received; written for UNKNOWN.
   Data& unknownMethodName();
   const Data& unknownMethodName() const;
   const Data& getSipVersion() const;

   void parse(ParseBuffer& pb) override;
   // Throws ParseException, writing nothing, when the text would hold CR, LF or NUL.
   std::ostream& encodeParsed(std::ostream& stream) const override;
   const Data& errorContext() const override;

private:
   Uri mUri;
   MethodTypes mMethod;
   Data mUnknownMethodName;
   Data mSipVersion;
};

// Selects the request-line accessors of a message.
class RequestLineType
{
public:
   using Type = RequestLine;
   constexpr RequestLineType() = default;
};
inline constexpr RequestLineType h_RequestLine{};

}  // namespace resip

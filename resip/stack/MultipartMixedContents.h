#pragma once

#include <vector>

#include "resip/stack/Contents.h"
#include "rutil/ParseException.h"

namespace resip
{

// A multipart body: an ordered list of owned parts between boundary delimiters.
class MultipartMixedContents : public Contents
{
public:
   // Raised for a delimiter line that does not end in CRLF. A ParseException, so a
   // malformed multipart fails like any other malformed body.
   class Exception : public ParseException
   {
   public:
      Exception(const Data& msg, const Data& file, int line)
         : ParseException(msg, "MultipartMixedContents", file, line)
      {
      }
      const char* name() const noexcept override { return "MultipartMixedContents::Exception"; }
   };

   using Parts = std::vector<Contents*>;

   MultipartMixedContents();
   explicit MultipartMixedContents(const Mime& contentsType);
   MultipartMixedContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   MultipartMixedContents(const MultipartMixedContents& rhs);
   MultipartMixedContents& operator=(const MultipartMixedContents& rhs);
   ~MultipartMixedContents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   static bool init();

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& str) const override;

   // The parts; the body owns what the list holds.
   Parts& parts()
   {
      checkParsedAndMark();
      return mParts;
   }
   const Parts& parts() const
   {
      checkParsed();
      return mParts;
   }

   // 16 random lower-case hex characters, or the given text.
   void setBoundary();
   void setBoundary(const Data& boundary);
   // Deletes every part.
   void clear();

private:
   void addBoundaryIfMissing();

   Parts mParts;
};

}  // namespace resip

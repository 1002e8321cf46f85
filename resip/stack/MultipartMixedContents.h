#pragma once

#include <cstddef>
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

   // What a received multipart may hold; a body past either is malformed. A phone's bodies
   // nest a few levels (mixed, alternative, related) and carry a few parts, a resource list
   // one part per contact; past these only a peer's choice makes the parse's memory and
   // the recursion of the walks over the parts.
   static constexpr int MaxNesting = 8;
   static constexpr std::size_t MaxParts = 4096;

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
   // Multiparts around this one in the body it was parsed from (0 for the outermost).
   int mNesting = 0;
};

}  // namespace resip

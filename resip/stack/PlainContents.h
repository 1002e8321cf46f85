#pragma once

#include "resip/stack/Contents.h"

namespace resip
{

// A text/plain body, held as it is.
class PlainContents : public Contents
{
public:
   static const PlainContents Empty;

   PlainContents();
   explicit PlainContents(const Data& text);
   PlainContents(const Data& text, const Mime& contentsType);
   PlainContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   PlainContents(const PlainContents& rhs);
   PlainContents& operator=(const PlainContents& rhs);
   ~PlainContents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   // Registers the class's factory; later calls do nothing.
   static bool init();

   void parse(ParseBuffer& pb) override;
   std::ostream& encodeParsed(std::ostream& str) const override;

   Data& text()
   {
      checkParsedAndMark();
      return mText;
   }
   const Data& text() const
   {
      checkParsed();
      return mText;
   }

private:
   Data mText;
};

}  // namespace resip

#pragma once

#include "resip/stack/Contents.h"

namespace resip
{

// A message/cpim body held as text; the envelope inside is the messaging services' matter.
class CpimContents : public Contents
{
public:
   static const CpimContents Empty;

   CpimContents();
   explicit CpimContents(const Data& text);
   CpimContents(const Data& text, const Mime& contentsType);
   CpimContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   CpimContents(const CpimContents& rhs);
   CpimContents& operator=(const CpimContents& rhs);
   ~CpimContents() override;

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

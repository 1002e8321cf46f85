#pragma once

#include "resip/stack/Contents.h"

namespace resip
{

// Opaque bytes; also the body of every media type that has no class of its own.
class OctetContents : public Contents
{
public:
   static const OctetContents Empty;

   OctetContents();
   explicit OctetContents(const Data& text);
   OctetContents(const Data& text, const Mime& contentsType);
   OctetContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   OctetContents(const OctetContents& rhs);
   OctetContents& operator=(const OctetContents& rhs);
   ~OctetContents() override;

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

#pragma once

#include "resip/stack/Contents.h"

namespace resip
{

// An application/pkcs7-mime body; a base64 transfer encoding is undone when parsed.
class Pkcs7Contents : public Contents
{
public:
   static const Pkcs7Contents Empty;

   Pkcs7Contents();
   explicit Pkcs7Contents(const Data& text);
   Pkcs7Contents(const Data& text, const Mime& contentsType);
   Pkcs7Contents(const HeaderFieldValue& hfv, const Mime& contentsType);
   Pkcs7Contents(const Pkcs7Contents& rhs);
   Pkcs7Contents& operator=(const Pkcs7Contents& rhs);
   ~Pkcs7Contents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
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

// An application/pkcs7-signature body (a detached signature).
class Pkcs7SignedContents : public Pkcs7Contents
{
public:
   static const Pkcs7SignedContents Empty;

   Pkcs7SignedContents();
   explicit Pkcs7SignedContents(const Data& text);
   Pkcs7SignedContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   Pkcs7SignedContents(const Pkcs7SignedContents& rhs);
   Pkcs7SignedContents& operator=(const Pkcs7SignedContents& rhs);
   ~Pkcs7SignedContents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   static bool init();
};

}  // namespace resip

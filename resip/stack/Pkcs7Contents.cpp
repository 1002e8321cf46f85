#include "resip/stack/Pkcs7Contents.h"

#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "rutil/Logger.h"
#include "rutil/ParseBuffer.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::CONTENTS

namespace resip
{

namespace
{
const bool registered = Pkcs7Contents::init();
const bool signedRegistered = Pkcs7SignedContents::init();
}  // namespace

const Pkcs7Contents Pkcs7Contents::Empty;
const Pkcs7SignedContents Pkcs7SignedContents::Empty;

bool Pkcs7Contents::init()
{
   (void)registered;
   return registerContentsFactory<Pkcs7Contents>();
}

const Mime& Pkcs7Contents::getStaticType()
{
   static const Mime& type = *new Mime("application", "pkcs7-mime");
   return type;
}

Pkcs7Contents::Pkcs7Contents() : Contents(getStaticType())
{
}

Pkcs7Contents::Pkcs7Contents(const Data& text) : Contents(getStaticType()), mText(text)
{
}

Pkcs7Contents::Pkcs7Contents(const Data& text, const Mime& contentsType)
   : Contents(contentsType), mText(text)
{
}

Pkcs7Contents::Pkcs7Contents(const HeaderFieldValue& hfv, const Mime& contentsType)
   : Contents(hfv, contentsType)
{
}

Pkcs7Contents::Pkcs7Contents(const Pkcs7Contents& rhs) : Contents(rhs), mText(rhs.mText)
{
}

Pkcs7Contents& Pkcs7Contents::operator=(const Pkcs7Contents& rhs)
{
   if (this != &rhs)
   {
      Contents::operator=(rhs);
      mText = rhs.mText;
   }
   return *this;
}

Pkcs7Contents::~Pkcs7Contents() = default;

Contents* Pkcs7Contents::clone() const
{
   return new Pkcs7Contents(*this);
}

void Pkcs7Contents::parse(ParseBuffer& pb)
{
   const char* mark = pb.position();
   pb.skipToEnd();
   pb.data(mText, mark);

   // The parse is under way, so these accessors do not start another.
   const Contents& self = *this;
   if (self.exists(h_ContentTransferEncoding))
   {
      const Data& encoding = self.header(h_ContentTransferEncoding).value();
      InfoLog(<< "Transfer Encoding is " << encoding);
      if (encoding == "base64")
      {
         mText = mText.base64decode();
         InfoLog(<< "Base64 decoded to " << mText.escaped());
      }
   }
   InfoLog(<< "Pkcs7Contents::parsed <" << mText.escaped() << ">");
}

std::ostream& Pkcs7Contents::encodeParsed(std::ostream& str) const
{
   return str.write(mText.data(), static_cast<std::streamsize>(mText.size()));
}

bool Pkcs7SignedContents::init()
{
   (void)signedRegistered;
   return registerContentsFactory<Pkcs7SignedContents>();
}

const Mime& Pkcs7SignedContents::getStaticType()
{
   static const Mime& type = *new Mime("application", "pkcs7-signature");
   return type;
}

// A signature body is typed as one even when made empty.
Pkcs7SignedContents::Pkcs7SignedContents() : Pkcs7Contents(Data::Empty(), getStaticType())
{
}

Pkcs7SignedContents::Pkcs7SignedContents(const Data& text)
   : Pkcs7Contents(text, getStaticType())
{
}

Pkcs7SignedContents::Pkcs7SignedContents(const HeaderFieldValue& hfv, const Mime& contentsType)
   : Pkcs7Contents(hfv, contentsType)
{
}

Pkcs7SignedContents::Pkcs7SignedContents(const Pkcs7SignedContents& rhs) = default;

Pkcs7SignedContents& Pkcs7SignedContents::operator=(const Pkcs7SignedContents& rhs)
{
   Pkcs7Contents::operator=(rhs);
   return *this;
}

Pkcs7SignedContents::~Pkcs7SignedContents() = default;

Contents* Pkcs7SignedContents::clone() const
{
   return new Pkcs7SignedContents(*this);
}

}  // namespace resip

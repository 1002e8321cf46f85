/*
 * Holds a body as uninterpreted bytes, so that parsing is a plain copy and writing puts the same
 * bytes back. The class registers its factory during static initialization.
 */
#include "resip/stack/OctetContents.h"

#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{
const bool registered = OctetContents::init();
}  // namespace

const OctetContents OctetContents::Empty;

bool OctetContents::init()
{
   (void)registered;
   return registerContentsFactory<OctetContents>();
}

const Mime& OctetContents::getStaticType()
{
   // A function-local static is created on first call, so the constructors can use it during
   // static initialization, as Empty does.
   static const Mime& type = *new Mime("application", "octet-stream");
   return type;
}

OctetContents::OctetContents() : Contents(getStaticType())
{
}

OctetContents::OctetContents(const Data& text) : Contents(getStaticType()), mText(text)
{
}

OctetContents::OctetContents(const Data& text, const Mime& contentsType) : Contents(contentsType), mText(text)
{
}

OctetContents::OctetContents(const HeaderFieldValue& hfv, const Mime& contentsType) : Contents(hfv, contentsType)
{
}

OctetContents::OctetContents(const OctetContents& rhs) : Contents(rhs), mText(rhs.mText)
{
}

OctetContents& OctetContents::operator=(const OctetContents& rhs)
{
   if (this != &rhs)
   {
      Contents::operator=(rhs);
      mText = rhs.mText;
   }
   return *this;
}

OctetContents::~OctetContents() = default;

Contents* OctetContents::clone() const
{
   return new OctetContents(*this);
}

void OctetContents::parse(ParseBuffer& pb)
{
   // The start must be noted before skipping, because the text is everything between it and the
   // end.
   const char* mark = pb.position();
   pb.skipToEnd();
   pb.data(mText, mark);
}

std::ostream& OctetContents::encodeParsed(std::ostream& str) const
{
   // write() with an explicit size also sends zero bytes and ignores any field width set on the
   // stream.
   return str.write(mText.data(), static_cast<std::streamsize>(mText.size()));
}

}  // namespace resip

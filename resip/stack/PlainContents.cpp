#include "resip/stack/PlainContents.h"

#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{
const bool registered = PlainContents::init();
}  // namespace

const PlainContents PlainContents::Empty;

bool PlainContents::init()
{
   (void)registered;
   return registerContentsFactory<PlainContents>();
}

const Mime& PlainContents::getStaticType()
{
   static const Mime& type = *new Mime("text", "plain");
   return type;
}

PlainContents::PlainContents() : Contents(getStaticType())
{
}

PlainContents::PlainContents(const Data& text) : Contents(getStaticType()), mText(text)
{
}

PlainContents::PlainContents(const Data& text, const Mime& contentsType) : Contents(contentsType), mText(text)
{
}

PlainContents::PlainContents(const HeaderFieldValue& hfv, const Mime& contentsType) : Contents(hfv, contentsType)
{
}

PlainContents::PlainContents(const PlainContents& rhs) : Contents(rhs), mText(rhs.mText)
{
}

PlainContents& PlainContents::operator=(const PlainContents& rhs)
{
   if (this != &rhs)
   {
      Contents::operator=(rhs);
      mText = rhs.mText;
   }
   return *this;
}

PlainContents::~PlainContents() = default;

Contents* PlainContents::clone() const
{
   return new PlainContents(*this);
}

void PlainContents::parse(ParseBuffer& pb)
{
   const char* mark = pb.position();
   pb.skipToEnd();
   pb.data(mText, mark);
}

std::ostream& PlainContents::encodeParsed(std::ostream& str) const
{
   return str.write(mText.data(), static_cast<std::streamsize>(mText.size()));
}

}  // namespace resip

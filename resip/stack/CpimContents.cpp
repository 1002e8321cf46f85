#include "resip/stack/CpimContents.h"

#include <ostream>

#include "resip/stack/ContentsFactory.h"
#include "rutil/ParseBuffer.h"

namespace resip
{

namespace
{
const bool registered = CpimContents::init();
}  // namespace

const CpimContents CpimContents::Empty;

bool CpimContents::init()
{
   (void)registered;
   return registerContentsFactory<CpimContents>();
}

const Mime& CpimContents::getStaticType()
{
   static const Mime& type = *new Mime("message", "cpim");
   return type;
}

CpimContents::CpimContents() : Contents(getStaticType())
{
}

CpimContents::CpimContents(const Data& text) : Contents(getStaticType()), mText(text)
{
}

CpimContents::CpimContents(const Data& text, const Mime& contentsType) : Contents(contentsType), mText(text)
{
}

CpimContents::CpimContents(const HeaderFieldValue& hfv, const Mime& contentsType) : Contents(hfv, contentsType)
{
}

CpimContents::CpimContents(const CpimContents& rhs) : Contents(rhs), mText(rhs.mText)
{
}

CpimContents& CpimContents::operator=(const CpimContents& rhs)
{
   if (this != &rhs)
   {
      Contents::operator=(rhs);
      mText = rhs.mText;
   }
   return *this;
}

CpimContents::~CpimContents() = default;

Contents* CpimContents::clone() const
{
   return new CpimContents(*this);
}

void CpimContents::parse(ParseBuffer& pb)
{
   const char* mark = pb.position();
   pb.skipToEnd();
   pb.data(mText, mark);
}

std::ostream& CpimContents::encodeParsed(std::ostream& str) const
{
   return str.write(mText.data(), static_cast<std::streamsize>(mText.size()));
}

}  // namespace resip

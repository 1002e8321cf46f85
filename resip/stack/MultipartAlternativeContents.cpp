/*
 * Gives multipart/alternative its own media type, factory registration and clone, and leaves
 * parsing, writing and ownership of the parts to the base class.
 */
#include "resip/stack/MultipartAlternativeContents.h"

#include "resip/stack/ContentsFactory.h"

namespace resip
{

namespace
{
// Initializing this constant registers the type during static initialization.
const bool registered = MultipartAlternativeContents::init();
}  // namespace

bool MultipartAlternativeContents::init()
{
   (void)registered;
   return registerContentsFactory<MultipartAlternativeContents>();
}

const Mime& MultipartAlternativeContents::getStaticType()
{
   // Created on first use, so it is ready even when another static initializer asks for it, and
   // not destroyed at exit.
   static const Mime& type = *new Mime("multipart", "alternative");
   return type;
}

MultipartAlternativeContents::MultipartAlternativeContents() : MultipartMixedContents(getStaticType())
{
}

MultipartAlternativeContents::MultipartAlternativeContents(const HeaderFieldValue& hfv, const Mime& contentsType)
   : MultipartMixedContents(hfv, contentsType)
{
}

MultipartAlternativeContents::MultipartAlternativeContents(const MultipartAlternativeContents& rhs) = default;

MultipartAlternativeContents& MultipartAlternativeContents::operator=(const MultipartAlternativeContents& rhs)
{
   MultipartMixedContents::operator=(rhs);
   return *this;
}

MultipartAlternativeContents::~MultipartAlternativeContents() = default;

Contents* MultipartAlternativeContents::clone() const
{
   // Overridden so that a copy keeps this class; the inherited version would create a
   // MultipartMixedContents.
   return new MultipartAlternativeContents(*this);
}

}  // namespace resip

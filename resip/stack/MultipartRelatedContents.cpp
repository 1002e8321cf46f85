/*
 * Makes multipart/related a body type of its own, while parsing, holding and writing the parts
 * stay with MultipartMixedContents. A namespace-scope constant calls init() during static
 * initialization, which registers the class with the contents factory.
 */
#include "resip/stack/MultipartRelatedContents.h"

#include "resip/stack/ContentsFactory.h"

namespace resip
{

namespace
{
const bool registered = MultipartRelatedContents::init();
}  // namespace

bool MultipartRelatedContents::init()
{
   (void)registered;
   return registerContentsFactory<MultipartRelatedContents>();
}

const Mime& MultipartRelatedContents::getStaticType()
{
   // Allocated once and never deleted, so the reference stays valid even for code that runs during
   // static destruction.
   static const Mime& type = *new Mime("multipart", "related");
   return type;
}

MultipartRelatedContents::MultipartRelatedContents() : MultipartMixedContents(getStaticType())
{
}

MultipartRelatedContents::MultipartRelatedContents(const HeaderFieldValue& hfv, const Mime& contentsType)
   : MultipartMixedContents(hfv, contentsType)
{
}

MultipartRelatedContents::MultipartRelatedContents(const MultipartRelatedContents& rhs) = default;

MultipartRelatedContents& MultipartRelatedContents::operator=(const MultipartRelatedContents& rhs)
{
   MultipartMixedContents::operator=(rhs);
   return *this;
}

MultipartRelatedContents::~MultipartRelatedContents() = default;

Contents* MultipartRelatedContents::clone() const
{
   return new MultipartRelatedContents(*this);
}

}  // namespace resip

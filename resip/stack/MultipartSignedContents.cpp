/*
 * Lets multipart/signed bodies be created and copied as their own type, with the parts handled
 * entirely by MultipartMixedContents. Initializing a namespace-scope constant calls init(), so the
 * factory is registered without a call from elsewhere.
 */
#include "resip/stack/MultipartSignedContents.h"

#include "resip/stack/ContentsFactory.h"

namespace resip
{

namespace
{
const bool registered = MultipartSignedContents::init();
}  // namespace

bool MultipartSignedContents::init()
{
   (void)registered;
   return registerContentsFactory<MultipartSignedContents>();
}

const Mime& MultipartSignedContents::getStaticType()
{
   static const Mime& type = *new Mime("multipart", "signed");
   return type;
}

MultipartSignedContents::MultipartSignedContents() : MultipartMixedContents(getStaticType())
{
}

MultipartSignedContents::MultipartSignedContents(const HeaderFieldValue& hfv, const Mime& contentsType)
   : MultipartMixedContents(hfv, contentsType)
{
}

MultipartSignedContents::MultipartSignedContents(const MultipartSignedContents& rhs) = default;

MultipartSignedContents& MultipartSignedContents::operator=(const MultipartSignedContents& rhs)
{
   // The class has no fields of its own, so the base assignment copies all there is.
   MultipartMixedContents::operator=(rhs);
   return *this;
}

MultipartSignedContents::~MultipartSignedContents() = default;

Contents* MultipartSignedContents::clone() const
{
   return new MultipartSignedContents(*this);
}

}  // namespace resip

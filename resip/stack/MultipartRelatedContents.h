/*
 * Gives multipart/related bodies a class of their own on top of MultipartMixedContents, adding no
 * fields, just its own cloning, media type and factory registration.
 */
#pragma once

#include "resip/stack/MultipartMixedContents.h"

namespace resip
{

// multipart/related: parsed and written as multipart/mixed.
class MultipartRelatedContents : public MultipartMixedContents
{
public:
   MultipartRelatedContents();
   MultipartRelatedContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   MultipartRelatedContents(const MultipartRelatedContents& rhs);
   MultipartRelatedContents& operator=(const MultipartRelatedContents& rhs);
   ~MultipartRelatedContents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   static bool init();
};

}  // namespace resip

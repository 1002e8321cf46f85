/*
 * Declares the multipart/signed body as a MultipartMixedContents without fields of its own,
 * differing in its media type, its factory registration and the class that clone() creates.
 */
#pragma once

#include "resip/stack/MultipartMixedContents.h"

namespace resip
{

// multipart/signed: parsed and written as multipart/mixed.
class MultipartSignedContents : public MultipartMixedContents
{
public:
   MultipartSignedContents();
   MultipartSignedContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   MultipartSignedContents(const MultipartSignedContents& rhs);
   MultipartSignedContents& operator=(const MultipartSignedContents& rhs);
   ~MultipartSignedContents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   static bool init();
};

}  // namespace resip

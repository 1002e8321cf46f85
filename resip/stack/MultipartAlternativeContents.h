/*
 * Declares the body class for multipart/alternative, which adds its own identity and cloning to
 * the multipart/mixed base and keeps no data of its own.
 */
#pragma once

#include "resip/stack/MultipartMixedContents.h"

namespace resip
{

// multipart/alternative: parsed and written as multipart/mixed.
class MultipartAlternativeContents : public MultipartMixedContents
{
public:
   MultipartAlternativeContents();
   MultipartAlternativeContents(const HeaderFieldValue& hfv, const Mime& contentsType);
   MultipartAlternativeContents(const MultipartAlternativeContents& rhs);
   MultipartAlternativeContents& operator=(const MultipartAlternativeContents& rhs);
   ~MultipartAlternativeContents() override;

   Contents* clone() const override;
   static const Mime& getStaticType();
   static bool init();
};

}  // namespace resip

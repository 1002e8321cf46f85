#pragma once

#include "resip/stack/ContentsFactoryBase.h"
#include "resip/stack/HeaderFieldValue.h"

namespace resip
{

// The factory of body class T, made from (raw value, media type).
template <class T>
class ContentsFactory : public ContentsFactoryBase
{
public:
   explicit ContentsFactory(const Mime& contentType) : ContentsFactoryBase(contentType) {}

   Contents* create(const HeaderFieldValue& hfv, const Mime& contentType) const override
   {
      return new T(hfv, contentType);
   }

   Contents* convert(Contents* c) const override { return dynamic_cast<T*>(c); }
};

// Body of T::init(): the class's factory, built once per process (thread-safe).
template <class T>
bool registerContentsFactory()
{
   static const ContentsFactory<T>& factory = *new ContentsFactory<T>(T::getStaticType());
   (void)factory;
   return true;
}

}  // namespace resip

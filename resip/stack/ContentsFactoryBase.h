#pragma once

#include <map>

#include "resip/stack/Mime.h"

namespace resip
{

class Contents;
class HeaderFieldValue;

// A registered maker of one body class under one media type. The first factory entered
// for a type stays in force; a factory leaves the registry when destroyed.
class ContentsFactoryBase
{
public:
   using Map = std::map<Mime, ContentsFactoryBase*>;

   explicit ContentsFactoryBase(const Mime& contentType);
   virtual ~ContentsFactoryBase();
   ContentsFactoryBase(const ContentsFactoryBase&) = delete;
   ContentsFactoryBase& operator=(const ContentsFactoryBase&) = delete;

   virtual Contents* create(const HeaderFieldValue& hfv, const Mime& contentType) const = 0;
   // The body as this factory's class; null for null or another class.
   virtual Contents* convert(Contents* c) const = 0;

   const Mime& getType() const { return mContentType; }

   // The registry, made empty on first call.
   static Map& getFactoryMap();
   // The factory registered for exactly this type (ignoring case), or null.
   static const ContentsFactoryBase* find(const Mime& contentType);

private:
   Mime mContentType;
   static Map* FactoryMap;
};

}  // namespace resip

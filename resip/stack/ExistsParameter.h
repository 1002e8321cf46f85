/*
 * Presence is the value: a new instance starts out set, and clearing it through value() makes
 * encode() write nothing.
 */
#pragma once

#include "resip/stack/Parameter.h"

namespace resip
{

// A flag parameter: written as its bare name while set.
class ExistsParameter : public Parameter
{
public:
   using Value = bool;

   // Even a parameter written with =false comes out set, because the text after the equals sign is
   // skipped and mValue keeps its default.
   ExistsParameter(ParameterTypes::Type type, ParseBuffer& pb,
                   const std::bitset<256>& terminators);
   explicit ExistsParameter(ParameterTypes::Type type) : Parameter(type) {}

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) ExistsParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;

   bool& value() { return mValue; }
   const bool& value() const { return mValue; }

private:
   bool mValue = true;
};

}  // namespace resip

#pragma once

#include "resip/stack/Parameter.h"

namespace resip
{

// A parameter with an unsigned decimal value.
class UInt32Parameter : public Parameter
{
public:
   using Value = unsigned int;

   UInt32Parameter(ParameterTypes::Type type, ParseBuffer& pb,
                   const std::bitset<256>& terminators);
   explicit UInt32Parameter(ParameterTypes::Type type) : Parameter(type) {}
   UInt32Parameter(ParameterTypes::Type type, unsigned int value)
      : Parameter(type), mValue(value)
   {
   }

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) UInt32Parameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;

   unsigned int& value() { return mValue; }
   const unsigned int& value() const { return mValue; }

private:
   unsigned int mValue = 0;
};

}  // namespace resip

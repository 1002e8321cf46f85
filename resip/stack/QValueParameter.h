/*
 * A parameter that carries a QValue: one constructor parses it from text, the other starts it at
 * 0, and value() gives access for reading or changing.
 */
#pragma once

#include "resip/stack/Parameter.h"
#include "resip/stack/QValue.h"

namespace resip
{

class QValueParameter : public Parameter
{
public:
   using Value = QValue;

   QValueParameter(ParameterTypes::Type type, ParseBuffer& pb,
                   const std::bitset<256>& terminators);
   // Encoded unchanged, this writes the value as "0.0".
   explicit QValueParameter(ParameterTypes::Type type) : Parameter(type) {}

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      // The copy is made in the pool given; the caller owns it.
      return new (pool) QValueParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;

   QValue& value() { return mValue; }
   const QValue& value() const { return mValue; }

private:
   QValue mValue;
};

}  // namespace resip

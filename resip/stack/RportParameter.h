#pragma once

#include "resip/stack/Parameter.h"

namespace resip
{

// The Via rport parameter: bare, or with the port the peer saw.
class RportParameter : public Parameter
{
public:
   using Value = RportParameter;

   RportParameter(ParameterTypes::Type type, ParseBuffer& pb,
                  const std::bitset<256>& terminators);
   explicit RportParameter(ParameterTypes::Type type) : Parameter(type) {}
   RportParameter(ParameterTypes::Type type, int port)
      : Parameter(type), mPort(port), mHasValue(true)
   {
   }

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) RportParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;

   int& port() { return mPort; }
   int port() const { return mPort; }
   bool hasValue() const { return mHasValue; }
   // Where a bare rport's name ends in the text it was parsed from (the offset at which a
   // value would go); -1 when it was not parsed bare or has been given a port since.
   int bareNameEnd() const { return mPort < 1 ? mBareNameEnd : -1; }

   RportParameter& value() { return *this; }
   const RportParameter& value() const { return *this; }

private:
   int mPort = -1;
   int mBareNameEnd = -1;
   bool mHasValue = false;
};

}  // namespace resip

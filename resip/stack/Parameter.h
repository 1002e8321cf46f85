#pragma once

#include <bitset>
#include <iosfwd>

#include "resip/stack/ParameterTypes.h"
#include "rutil/Data.h"
#include "rutil/PoolBase.h"

namespace resip
{

class ParseBuffer;

// One parameter of a header value or URI. Kinds read their value from a parse buffer that
// stands just after the name, and write themselves without the leading ";".
class Parameter
{
public:
   explicit Parameter(ParameterTypes::Type type) : mType(type) {}
   virtual ~Parameter() = default;

   virtual const Data& getName() const;
   // A copy placed in the pool (new (pool) ...: the heap when null), released with
   // poolDelete on the same pool.
   virtual Parameter* clone(PoolBase* pool = nullptr) const = 0;
   virtual std::ostream& encode(std::ostream& stream) const = 0;
   virtual bool isQuoted() const { return false; }
   virtual void setQuoted(bool) {}

   ParameterTypes::Type getType() const { return mType; }

protected:
   Parameter(const Parameter&) = default;
   Parameter& operator=(const Parameter&) = default;

   // Reads a quoted text whose opening quote is at the cursor; leaves the cursor after the
   // closing quote.
   static void readQuoted(ParseBuffer& pb, Data& value);

   ParameterTypes::Type mType;
};

}  // namespace resip

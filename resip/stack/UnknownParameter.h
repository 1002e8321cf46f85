#pragma once

#include "resip/stack/Parameter.h"

namespace resip
{

// A parameter that the table or the header value's class does not know, kept by name.
class UnknownParameter : public Parameter
{
public:
   using Value = Data;

   UnknownParameter(const char* name, unsigned int nameLength, ParseBuffer& pb,
                    const std::bitset<256>& terminators);
   explicit UnknownParameter(const Data& name);

   const Data& getName() const override { return mName; }
   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) UnknownParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;
   bool isQuoted() const override { return mQuoted; }
   void setQuoted(bool quoted) override { mQuoted = quoted; }

   Data& value() { return mValue; }
   const Data& value() const { return mValue; }

private:
   Data mName;
   Data mValue;
   bool mQuoted = false;
};

// Name, "=" and value, never quoted.
std::ostream& operator<<(std::ostream& stream, UnknownParameter& p);

}  // namespace resip

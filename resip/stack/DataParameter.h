#pragma once

#include "resip/stack/Parameter.h"

namespace resip
{

// A parameter with a text value, quoted or not as received.
class DataParameter : public Parameter
{
public:
   using Value = Data;

   DataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                 const std::bitset<256>& terminators);
   explicit DataParameter(ParameterTypes::Type type) : Parameter(type) {}

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) DataParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;
   bool isQuoted() const override { return mQuoted; }
   void setQuoted(bool quoted) override { mQuoted = quoted; }

   Data& value() { return mValue; }
   const Data& value() const { return mValue; }

protected:
   Data mValue;
   bool mQuoted = false;
};

// A text parameter that is always written in quotes.
class QuotedDataParameter : public DataParameter
{
public:
   QuotedDataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                       const std::bitset<256>& terminators);
   explicit QuotedDataParameter(ParameterTypes::Type type);

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) QuotedDataParameter(*this);
   }
};

// A parameter that is either a bare flag (empty value) or carries a text value.
class ExistsOrDataParameter : public DataParameter
{
public:
   ExistsOrDataParameter(ParameterTypes::Type type, ParseBuffer& pb,
                         const std::bitset<256>& terminators);
   explicit ExistsOrDataParameter(ParameterTypes::Type type) : DataParameter(type) {}

   // Factory of these rows: the bare form when no value follows the name.
   static Parameter* decode(ParameterTypes::Type type, ParseBuffer& pb,
                            const std::bitset<256>& terminators, PoolBase* pool);

   Parameter* clone(PoolBase* pool = nullptr) const override
   {
      return new (pool) ExistsOrDataParameter(*this);
   }
   std::ostream& encode(std::ostream& stream) const override;
};

}  // namespace resip

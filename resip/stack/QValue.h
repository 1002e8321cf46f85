/*
 * Holds a q-value as an integer, so comparing is exact, together with a lazily built text of it.
 * setValue() and getData() share the flag that says whether the text still fits the number.
 */
#pragma once

#include <iosfwd>

#include "rutil/Data.h"

namespace resip
{

// A q-value in thousandths (0..1000), written as "1.0", "0.5", "0.25", "0.005" ...
class QValue
{
public:
   QValue() = default;
   // No range check: 1500 is stored as it is and differs from 1000, though encode() writes both as
   // "1.0".
   explicit QValue(int thousandths) : mValue(thousandths) {}

   int getValue() const { return mValue; }
   void setValue(int thousandths)
   {
      mValue = thousandths;
      // Without this getData() would go on returning the old number's text.
      mDataValid = false;
   }
   float floatVal() const { return static_cast<float>(mValue) / 1000.0f; }

   std::ostream& encode(std::ostream& stream) const;
   // The text, cached in the object.
   const Data& getData() const;

   bool operator==(const QValue& o) const { return mValue == o.mValue; }
   bool operator!=(const QValue& o) const { return mValue != o.mValue; }
   bool operator<(const QValue& o) const { return mValue < o.mValue; }
   bool operator>(const QValue& o) const { return mValue > o.mValue; }
   bool operator<=(const QValue& o) const { return mValue <= o.mValue; }
   bool operator>=(const QValue& o) const { return mValue >= o.mValue; }

private:
   int mValue = 0;
   // Mutable, so a const getData() writes here; threads sharing an object need a lock of their
   // own.
   mutable Data mData;
   mutable bool mDataValid = false;
};

std::ostream& operator<<(std::ostream& stream, const QValue& q);

}  // namespace resip

/*
 * Writes a q-value of whole thousandths as decimal text with no floating point. getData() keeps
 * that text in the object and builds it again only after setValue() has marked it stale.
 */
#include "resip/stack/QValue.h"

#include <ostream>

#include "rutil/DataStream.h"

namespace resip
{

std::ostream& QValue::encode(std::ostream& stream) const
{
   // 1000 or more gives "1.0" and a negative number counts as 0. Trailing zeros go: 250 gives
   // "0.25", 5 gives "0.005", 0 gives "0.0".
   if (mValue >= 1000)
   {
      return stream << "1.0";
   }
   const int v = mValue < 0 ? 0 : mValue;
   stream << "0." << v / 100;
   if (v % 100 != 0)
   {
      stream << (v % 100) / 10;
      if (v % 10 != 0)
      {
         stream << v % 10;
      }
   }
   return stream;
}

const Data& QValue::getData() const
{
   if (!mDataValid)
   {
      mData.clear();
      {
         // The inner block ends the stream before the text is marked valid and handed out.
         DataStream ds(mData);
         encode(ds);
      }
      mDataValid = true;
   }
   return mData;
}

std::ostream& operator<<(std::ostream& stream, const QValue& q)
{
   return q.encode(stream);
}

}  // namespace resip

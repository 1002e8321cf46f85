#include "resip/stack/Headers.h"

#include <array>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/ValueHeaders.h"

namespace resip
{

namespace
{

std::array<const HeaderBase*, Headers::MAX_HEADERS> buildInstances()
{
   std::array<const HeaderBase*, Headers::MAX_HEADERS> table{};
   for (int t = 0; t < Headers::MAX_HEADERS; ++t)
   {
      const HeaderBase* value = valueHeaderInstance(t);
      table[static_cast<size_t>(t)] = value != nullptr ? value : addressHeaderInstance(t);
   }
   return table;
}

}  // namespace

const HeaderBase* HeaderBase::getInstance(int type)
{
   // Entry t is the object of type t (the second object of the six pairs); each header
   // object file contributes its own types.
   // Built once on first use (thread-safe static); comparing object addresses is not a
   // constant expression under the sanitizer build.
   static const std::array<const HeaderBase*, Headers::MAX_HEADERS> kInstances =
      buildInstances();
   if (type < 0 || type >= Headers::RESIP_DO_NOT_USE)
   {
      return nullptr;
   }
   return kInstances[static_cast<size_t>(type)];
}

}  // namespace resip

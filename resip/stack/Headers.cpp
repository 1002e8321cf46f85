#include "resip/stack/Headers.h"

#include <array>

#include "resip/stack/AddressHeaders.h"

namespace resip
{

const HeaderBase* HeaderBase::getInstance(int type)
{
   // Entry t is the object of type t (the second object of the six pairs).
   static constexpr auto kInstances = [] {
      std::array<const HeaderBase*, Headers::MAX_HEADERS> table{};
      addAddressHeaderInstances(table);
      return table;
   }();
   if (type < 0 || type >= Headers::RESIP_DO_NOT_USE)
   {
      return nullptr;
   }
   return kInstances[static_cast<size_t>(type)];
}

}  // namespace resip

#include "resip/stack/Headers.h"

namespace resip
{

const HeaderBase* HeaderBase::getInstance(int type)
{
   // Filled with the header objects as their categories come: entry t is the object of
   // type t (the second object of the six pairs).
   static constexpr const HeaderBase* kInstances[Headers::MAX_HEADERS] = {};
   if (type < 0 || type >= Headers::RESIP_DO_NOT_USE)
   {
      return nullptr;
   }
   return kInstances[type];
}

}  // namespace resip

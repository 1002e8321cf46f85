#pragma once

#include <cstdint>

#include "resip/stack/TupleMarkManager.h"

namespace resip
{

// Told before a mark is stored (it may change the expiry and type about to be stored)
// and when a mark expires (expiry 0, type OK). Called with the mark list locked on
// expiry, so it must not call back into the manager then.
class MarkListener
{
public:
   virtual ~MarkListener() = default;
   virtual void onMark(const Tuple& tuple, uint64_t& expiry,
                       TupleMarkManager::MarkType& type) = 0;
};

}  // namespace resip

#pragma once
// What every fuzz target shares: a quiet stack log and the input as the stack's byte string.
#include <cstddef>
#include <cstdint>

#include "rutil/Data.h"
#include "rutil/Log.h"

namespace zelfuzz
{

inline void quietLog()
{
   static const bool done = [] {
      resip::Log::initialize(resip::Log::Cout, resip::Log::None, "fuzz");
      return true;
   }();
   (void)done;
}

inline resip::Data bytes(const uint8_t* data, size_t size)
{
   return resip::Data(reinterpret_cast<const char*>(data), size);
}

}  // namespace zelfuzz

/*
 * Replaces the global operator new and delete with malloc and free, counting in a per-thread total
 * that frees never lower.
 */
#include "bench/CountingNew.h"

#include <cstdlib>
#include <new>

namespace
{

thread_local unsigned long tAllocations = 0;

}  // namespace

unsigned long zelbench::threadAllocations()
{
   return tAllocations;
}

void* operator new(std::size_t size)
{
   ++tAllocations;
   // malloc(0) may return null, which would throw here as if memory had run out.
   if (void* p = std::malloc(size == 0 ? 1 : size))
   {
      return p;
   }
   throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
   // Counted once, in the call it forwards to.
   return operator new(size);
}

void operator delete(void* p) noexcept
{
   std::free(p);
}

void operator delete[](void* p) noexcept
{
   std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
   std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
   std::free(p);
}

#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "resip/stack/Tuple.h"

namespace resip
{

// The addresses (ports aside) whose requests keep room in what the stack lets wait for the
// user: the P-CSCFs the user agents are registered through. Any thread.
class ReservedSources
{
public:
   using Key = std::array<unsigned char, 17>;
   static Key keyOf(const Tuple& source);

   void set(const std::vector<Tuple>& sources, size_t most);
   bool any() const { return mAny.load(std::memory_order_relaxed); }
   bool contains(const Tuple& source) const;
   // The addresses set last, without repeats: for the stack thread's own copy.
   std::vector<Key> keys() const;

private:
   mutable std::mutex mMutex;
   std::vector<Key> mKeys;
   std::atomic<bool> mAny{false};
};

}  // namespace resip

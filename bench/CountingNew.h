// operator new that counts, for the bench programs: each thread counts its own calls.
#pragma once

namespace zelbench
{

// operator new calls made on the calling thread so far.
unsigned long threadAllocations();

}  // namespace zelbench

/*
 * Ignores the requested algorithm and memory sizes and records NONE, so isEnabled() is false
 * whatever the caller passes. Only the sigcomp identifier is kept, and the stack handed to
 * addCompressorsToStack() is left untouched.
 */
#include "resip/stack/Compression.h"

#include <utility>

#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::SIP

namespace resip
{

Compression Compression::Disabled(Compression::NONE);

Compression::Compression(Algorithm, int, int, int, Data sigcompId)
   : mAlgorithm(NONE), mSigcompId(std::move(sigcompId))
{
   InfoLog(<< "COMPRESSION SUPPORT NOT COMPILED IN");
   InfoLog(<< "Compression configuration object created; algorithm = "
           << static_cast<int>(mAlgorithm));
}

void Compression::addCompressorsToStack(osc::Stack*)
{
   InfoLog(<< "Compression not compiled in: not adding any compressors");
}

}  // namespace resip

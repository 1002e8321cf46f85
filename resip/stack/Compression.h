#pragma once

namespace resip
{

// Message-compression setting the stack hands to its transports. No algorithm is built
// in, so nothing is ever compressed and no compression parameters are written.
class Compression
{
public:
   Compression() = default;
   bool isEnabled() const { return false; }
};

}  // namespace resip

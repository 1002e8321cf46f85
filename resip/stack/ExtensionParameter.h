#pragma once

#include "rutil/Data.h"

namespace resip
{

// By-name handle for parameters outside the table.
class ExtensionParameter
{
public:
   explicit ExtensionParameter(const Data& name) : mName(name) {}
   const Data& getName() const { return mName; }

private:
   Data mName;
};

}  // namespace resip

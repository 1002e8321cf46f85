#pragma once

#include "rutil/BaseException.h"
#include "rutil/Data.h"

namespace resip
{

// Name of a header that the header table does not list.
class ExtensionHeader
{
public:
   class Exception : public BaseException
   {
   public:
      Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
      const char* name() const noexcept override { return "ExtensionHeader::Exception"; }
   };

   explicit ExtensionHeader(const char* name);
   explicit ExtensionHeader(const Data& name);
   const Data& getName() const { return mName; }

private:
   Data mName;
};

}  // namespace resip

#include "resip/stack/ExtensionHeader.h"

namespace resip
{

ExtensionHeader::ExtensionHeader(const char* name) : mName(name)
{
   if (mName.empty())
   {
      throw Exception("Empty extension header", __FILE__, __LINE__);
   }
}

ExtensionHeader::ExtensionHeader(const Data& name) : mName(name)
{
   if (mName.empty())
   {
      throw Exception("Empty extension header", __FILE__, __LINE__);
   }
}

}  // namespace resip

#include "resip/stack/ContentsFactoryBase.h"

#include <mutex>

namespace resip
{

ContentsFactoryBase::Map* ContentsFactoryBase::FactoryMap = nullptr;

namespace
{

// Registrations normally all happen while the library loads; the lock covers a body class
// whose first init() call comes later from another thread.
std::mutex& registryMutex()
{
   static std::mutex mutex;
   return mutex;
}

}  // namespace

ContentsFactoryBase::ContentsFactoryBase(const Mime& contentType) : mContentType(contentType)
{
   std::lock_guard<std::mutex> lock(registryMutex());
   Map& map = getFactoryMap();
   map.emplace(mContentType, this);  // an earlier factory for the type stays
}

ContentsFactoryBase::~ContentsFactoryBase()
{
   std::lock_guard<std::mutex> lock(registryMutex());
   if (FactoryMap != nullptr)
   {
      // Only its own entry: a duplicate that never got in must not unregister the first.
      auto it = FactoryMap->find(mContentType);
      if (it != FactoryMap->end() && it->second == this)
      {
         FactoryMap->erase(it);
      }
      if (FactoryMap->empty())
      {
         delete FactoryMap;
         FactoryMap = nullptr;
      }
   }
}

ContentsFactoryBase::Map& ContentsFactoryBase::getFactoryMap()
{
   if (FactoryMap == nullptr)
   {
      FactoryMap = new Map;
   }
   return *FactoryMap;
}

const ContentsFactoryBase* ContentsFactoryBase::find(const Mime& contentType)
{
   std::lock_guard<std::mutex> lock(registryMutex());
   if (FactoryMap == nullptr)
   {
      return nullptr;
   }
   auto it = FactoryMap->find(contentType);
   return it == FactoryMap->end() ? nullptr : it->second;
}

}  // namespace resip

#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace resip
{

// What the received messages of one source (a connection, a datagram socket) hold until
// the library is done with them: bytes and count. The transport charges a message as it
// hands it up; the message releases its charge when it is destroyed, on whatever thread
// that is, so the account outlives its transport while messages hold it. A charge is
// also made to the parent (the total of a transport's inbound connections).
class ReceiveAccount
{
public:
   explicit ReceiveAccount(std::shared_ptr<ReceiveAccount> parent = nullptr)
      : mParent(std::move(parent))
   {
   }
   ReceiveAccount(const ReceiveAccount&) = delete;
   ReceiveAccount& operator=(const ReceiveAccount&) = delete;

   void charge(std::size_t bytes)
   {
      mBytes.fetch_add(bytes, std::memory_order_relaxed);
      mMessages.fetch_add(1, std::memory_order_relaxed);
      if (mParent)
      {
         mParent->charge(bytes);
      }
   }

   void release(std::size_t bytes)
   {
      mBytes.fetch_sub(bytes, std::memory_order_relaxed);
      mMessages.fetch_sub(1, std::memory_order_relaxed);
      if (mParent)
      {
         mParent->release(bytes);
      }
   }

   std::size_t bytes() const { return mBytes.load(std::memory_order_relaxed); }
   std::size_t messages() const { return mMessages.load(std::memory_order_relaxed); }
   const std::shared_ptr<ReceiveAccount>& parent() const { return mParent; }

private:
   std::atomic<std::size_t> mBytes{0};
   std::atomic<std::size_t> mMessages{0};
   const std::shared_ptr<ReceiveAccount> mParent;
};

}  // namespace resip

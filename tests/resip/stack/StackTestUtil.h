#pragma once

#include <malloc.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "resip/stack/SipMessage.h"
#include "resip/stack/SipStack.h"
#include "resip/stack/StackThread.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/Transport.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Data.h"
#include "tests/support/Wait.h"

namespace siptest
{

// A transaction user that claims every new request and gets every message the stack hands
// it, however it is handed, in keep() (which owns it).
class TakingUser : public resip::TransactionUser
{
public:
   explicit TakingUser(const char* name,
                       TransactionTermination ends = DoNotRegisterForTransactionTermination)
      : resip::TransactionUser(ends), mName(name)
   {
   }
   const resip::Data& name() const override { return mName; }
   bool isForMe(const resip::SipMessage&) const override { return true; }
   void post(resip::Message* msg) override { keep(msg); }
   void postToTransactionUser(resip::Message* msg,
                              resip::TimeLimitFifo<resip::Message>::DepthUsage) override
   {
      keep(msg);
   }

protected:
   virtual void keep(resip::Message* msg) = 0;

private:
   resip::Data mName;
};

// A transaction user that takes every message and keeps the SIP ones in one queue.
class QueueUser : public TakingUser
{
public:
   explicit QueueUser(const char* name = "QueueUser") : TakingUser(name) {}
   std::shared_ptr<resip::SipMessage> next(std::chrono::milliseconds wait)
   {
      auto m = queue.Pop(wait);
      return m ? *m : nullptr;
   }
   zeltest::WaitQueue<std::shared_ptr<resip::SipMessage>> queue;

private:
   void keep(resip::Message* msg) override
   {
      std::shared_ptr<resip::Message> owned(msg);
      if (auto sip = std::dynamic_pointer_cast<resip::SipMessage>(owned)) queue.Push(sip);
   }
};

// What a container throws for a length past its limit.
struct LengthError : std::length_error
{
   LengthError() : std::length_error("vector::_M_default_append") {}
};

// Makes the processing of every received message whose Call-ID starts with "throws" throw
// `Exception` (through the transports' test hook) for the scope of a test.
template <class Exception>
class ReceiveFault
{
public:
   ReceiveFault() { resip::Transport::ReceiveHookForTest.store(&hook); }
   ~ReceiveFault() { resip::Transport::ReceiveHookForTest.store(nullptr); }
   ReceiveFault(const ReceiveFault&) = delete;
   ReceiveFault& operator=(const ReceiveFault&) = delete;

private:
   static void hook(const resip::SipMessage& msg)
   {
      if (msg.exists(resip::h_CallId) && msg.header(resip::h_CallId).value().prefix("throws"))
      {
         throw Exception();
      }
   }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Heap in use, small blocks and mapped ones (the sanitizers' allocators keep their own).
inline std::size_t heapInUse()
{
   const struct mallinfo2 info = mallinfo2();
   return info.uordblks + info.hblkhd;
}

// Hostile peers sending at once: each in turn sends what `piece(i, sent)` gives it next
// (a pointer and a length), without blocking, until it has sent `total` bytes or the library
// cut its connection, or `limit` passes. `round()` runs after each turn of all the peers.
// Says which peers were cut.
template <class Piece, class Round>
std::vector<bool> sendInTurn(const std::vector<int>& peers, std::size_t total, Piece piece,
                             Round round,
                             std::chrono::steady_clock::duration limit = std::chrono::seconds(120))
{
   std::vector<std::size_t> sent(peers.size(), 0);
   std::vector<bool> cut(peers.size(), false);
   const auto end = std::chrono::steady_clock::now() + limit;
   for (bool busy = true; busy && std::chrono::steady_clock::now() < end;)
   {
      busy = false;
      for (std::size_t i = 0; i < peers.size(); ++i)
      {
         if (cut[i] || sent[i] >= total)
         {
            continue;
         }
         busy = true;
         const std::pair<const char*, std::size_t> next = piece(i, sent[i]);
         const ssize_t n = ::send(peers[i], next.first, next.second, MSG_NOSIGNAL | MSG_DONTWAIT);
         if (n > 0)
         {
            sent[i] += static_cast<std::size_t>(n);
         }
         else if (n < 0 && errno != EAGAIN)
         {
            cut[i] = true;
         }
      }
      round();
   }
   return cut;
}

// Sets a stack-wide setting for the scope of a test (before the stack thread reads it, or
// where only the test's thread runs the stack).
template <class T>
class Setting
{
public:
   Setting(T& setting, T value) : mSetting(setting), mSaved(setting) { mSetting = value; }
   ~Setting() { mSetting = mSaved; }
   Setting(const Setting&) = delete;
   Setting& operator=(const Setting&) = delete;

private:
   T& mSetting;
   T mSaved;
};

// The stack run on its own thread with one transaction user registered; the thread stops
// before the user leaves the stack.
class StackRun
{
public:
   StackRun(resip::SipStack& stack, resip::TransactionUser& tu)
      : mStack(stack), mTu(tu), mThread(stack)
   {
      mStack.registerTransactionUser(mTu);
      mThread.run();
   }
   ~StackRun()
   {
      mThread.shutdown();
      mThread.join();
      mStack.unregisterTransactionUser(mTu);
   }
   StackRun(const StackRun&) = delete;
   StackRun& operator=(const StackRun&) = delete;

private:
   resip::SipStack& mStack;
   resip::TransactionUser& mTu;
   resip::StackThread mThread;
};

}  // namespace siptest

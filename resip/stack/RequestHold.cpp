#include "resip/stack/RequestHold.h"

#include "resip/stack/TransactionControllerMessages.h"

namespace resip
{

void RequestDropSink::drop(const Data& tid, uint64_t serial)
{
   std::lock_guard<std::mutex> g(mMutex);
   if (mFifo) mFifo->add(new DropServerTransaction(tid, serial));
}

void RequestDropSink::close()
{
   std::lock_guard<std::mutex> g(mMutex);
   mFifo = nullptr;
}

RequestHold::~RequestHold()
{
   // A destructor: what fails only leaves the transaction to its own bound.
   try
   {
      if (mSink) mSink->drop(mTid, mSerial);
   }
   catch (...)
   {
   }
}

}  // namespace resip

#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "rutil/Data.h"
#include "rutil/Fifo.h"

namespace resip
{

class TransactionMessage;

// Where the holds of a controller's requests report: the controller's state-machine fifo
// until the controller goes. Any thread.
class RequestDropSink
{
public:
   explicit RequestDropSink(Fifo<TransactionMessage>& fifo) : mFifo(&fifo) {}
   // Queues the end of the server transaction tid (state serial) if it was never answered.
   void drop(const Data& tid, uint64_t serial);
   // The controller is going: later drops are forgotten.
   void close();

private:
   std::mutex mMutex;
   Fifo<TransactionMessage>* mFifo;
};

// Shared by a received request and every copy of it a user makes. When the last goes, the
// request can no longer be answered: its transaction, if still unanswered, ends at once
// instead of waiting out its bound.
class RequestHold
{
public:
   RequestHold(std::shared_ptr<RequestDropSink> sink, const Data& tid, uint64_t serial)
      : mSink(std::move(sink)), mTid(tid), mSerial(serial)
   {
   }
   ~RequestHold();
   RequestHold(const RequestHold&) = delete;
   RequestHold& operator=(const RequestHold&) = delete;

private:
   std::shared_ptr<RequestDropSink> mSink;
   Data mTid;
   uint64_t mSerial;
};

}  // namespace resip

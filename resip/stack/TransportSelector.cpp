#include "resip/stack/TransportSelector.h"

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/DnsResult.h"
#include "resip/stack/ParameterTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Transport.h"
#include "resip/stack/TransportFailure.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/BaseException.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::TRANSPORT

namespace resip
{

TransportSelector::TransportSelector(Fifo<TransactionMessage>& fifo, Security* security,
                                     DnsStub& dnsStub, Compression& compression)
   : mDns(dnsStub), mStateMacFifo(fifo), mSecurity(security), mCompression(compression)
{
}

TransportSelector::~TransportSelector()
{
   while (!mTransports.empty()) mTransports.pop_back();
}

void TransportSelector::addTransport(std::unique_ptr<Transport> transport, bool)
{
   if (!transport) return;
   std::lock_guard<std::recursive_mutex> g(mMutex);
   transport->setKey(++mKeyCounter);
   mDns.addTransportType(transport->transport(), transport->ipVersion());
   if (mPollGrp) transport->setPollGrp(mPollGrp);
   mTransports.push_back(std::move(transport));
}

void TransportSelector::removeTransport(std::unique_ptr<Transport> transport)
{
   if (!transport) return;
   std::lock_guard<std::recursive_mutex> g(mMutex);
   Transport* raw = transport.release();
   for (auto it = mTransports.begin(); it != mTransports.end(); ++it)
   {
      if (it->get() == raw)
      {
         mDns.removeTransportType(raw->transport(), raw->ipVersion());
         raw->setPollGrp(nullptr);
         mTransports.erase(it);
         return;
      }
   }
   delete raw;
}

Transport* TransportSelector::findTransportByDest(const Tuple& target)
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   if (target.transportKey != 0)
   {
      for (auto& t : mTransports)
      {
         if (t->getKey() == target.transportKey) return t.get();
      }
      return nullptr;
   }
   for (auto& t : mTransports)
   {
      if (t->transport() == target.getType() && t->ipVersion() == target.ipVersion() &&
          !t->isShuttingDown())
      {
         return t.get();
      }
   }
   return nullptr;
}

bool TransportSelector::transmit(SipMessage* msg, Tuple& target, SendData* sendDataOut,
                                 Tuple*)
{
   Data tid;
   try
   {
      tid = msg->getTransactionId();
   }
   catch (BaseException&)
   {
   }
   Transport* transport = target.mTransport ? target.mTransport : findTransportByDest(target);
   if (!transport)
   {
      InfoLog(<< "No transport found for " << target);
      if (!tid.empty() && !msg->isResponse() && msg->method() != ACK)
      {
         mStateMacFifo.add(new TransportFailure(tid, TransportFailure::FailureNoTransport));
      }
      return false;
   }
   target.transportKey = transport->getKey();
   target.mTransport = transport;
   try
   {
      if (msg->isRequest() && msg->exists(h_Vias) && !msg->header(h_Vias).empty())
      {
         Via& via = msg->header(h_Vias).front();
         if (via.sentHost().empty())
         {
            const Tuple& local = transport->getTuple();
            via.sentHost() = transport->hostAddress().empty()
                                ? Data(local.isV4() ? "127.0.0.1" : "::1")
                                : transport->hostAddress();
            via.sentPort() = transport->port();
         }
         via.transport() = Tuple::toData(transport->transport());
      }
      Data bytes = Data::from(*msg);
      auto send = std::make_unique<SendData>(target, bytes, tid, Data::Empty());
      if (sendDataOut) *sendDataOut = *send;
      transport->send(std::move(send));
      return true;
   }
   catch (BaseException& e)
   {
      ErrLog(<< "Failed to encode message: " << e);
      return false;
   }
}

void TransportSelector::retransmit(const SendData& data)
{
   Transport* transport = findTransportByDest(data.destination);
   if (transport) transport->send(std::make_unique<SendData>(data));
}

void TransportSelector::closeConnection(const Tuple& flow)
{
   Transport* transport = findTransportByDest(flow);
   if (!transport) return;
   auto send = std::make_unique<SendData>(flow, Data::Empty(), Data::Empty(), Data::Empty());
   send->command = SendData::CloseConnectionCommand;
   transport->send(std::move(send));
}

void TransportSelector::enableFlowTimer(const Tuple& flow)
{
   Transport* transport = findTransportByDest(flow);
   if (!transport) return;
   auto send = std::make_unique<SendData>(flow, Data::Empty(), Data::Empty(), Data::Empty());
   send->command = SendData::EnableFlowTimerCommand;
   transport->send(std::move(send));
}

DnsResult* TransportSelector::createDnsResult(DnsHandler* handler)
{
   return mDns.createDnsResult(handler);
}

void TransportSelector::dnsResolve(DnsResult* result, SipMessage* msg)
{
   if (msg->exists(h_Routes) && !msg->header(h_Routes).empty())
   {
      mDns.lookup(result, msg->header(h_Routes).front().uri());
   }
   else
   {
      mDns.lookup(result, msg->header(h_RequestLine).uri());
   }
}

void TransportSelector::setPollGrp(FdPollGrp* group)
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   mPollGrp = group;
   for (auto& t : mTransports) t->setPollGrp(group);
}

void TransportSelector::buildFdSet(FdSet& fdset)
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports) t->buildFdSet(fdset);
}

void TransportSelector::process(FdSet& fdset)
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports)
   {
      try
      {
         t->process(fdset);
      }
      catch (BaseException& e)
      {
         ErrLog(<< "Exception thrown from Transport::process: " << e);
      }
   }
}

void TransportSelector::process()
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports)
   {
      try
      {
         t->process();
      }
      catch (BaseException& e)
      {
         ErrLog(<< "Exception thrown from Transport::process: " << e);
      }
   }
}

void TransportSelector::poke()
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports)
   {
      if (!t->sharesStackLoop()) t->poke();
   }
}

bool TransportSelector::hasDataToSend()
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports)
   {
      if (t->hasDataToSend()) return true;
   }
   return false;
}

unsigned int TransportSelector::getTimeTillNextProcessMS()
{
   return hasDataToSend() ? 0 : 2147483647u;
}

int TransportSelector::sumTransportFifoSizes()
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   int sum = 0;
   for (auto& t : mTransports) sum += static_cast<int>(t->getFifoSize());
   return sum;
}

void TransportSelector::shutdown()
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports) t->shutdown();
}

bool TransportSelector::isFinished()
{
   std::lock_guard<std::recursive_mutex> g(mMutex);
   for (auto& t : mTransports)
   {
      if (!t->isFinished()) return false;
   }
   return true;
}

void TransportSelector::registerMarkListener(MarkListener* listener)
{
   mDns.registerMarkListener(listener);
}

void TransportSelector::unregisterMarkListener(MarkListener* listener)
{
   mDns.unregisterMarkListener(listener);
}

}  // namespace resip

#pragma once
// A socket-less transport for registry tests and the selector fixture.
#include <atomic>
#include <memory>
#include <vector>

#include "resip/stack/Compression.h"
#include "resip/stack/TransportSelector.h"
#include "rutil/DnsStub.h"
#include "rutil/Fifo.h"

namespace selectortest
{

class FakeTransport : public resip::Transport
{
public:
   FakeTransport(resip::Fifo<resip::TransactionMessage>& fifo, resip::TransportType type,
                 const char* host, int port, resip::IpVersion version = resip::V4,
                 const char* tlsDomain = "", std::atomic<bool>* deleted = nullptr)
      : Transport(fifo, port, version, host, tlsDomain, nullptr, resip::Compression::Disabled),
        mDeleted(deleted)
   {
      // The base constructor is given no type, so it is set here; isReliable and isDatagram both
      // answer from it.
      mTuple.setType(type);
   }
   ~FakeTransport() override
   {
      // Written during destruction, so the flag must outlive the transport.
      if (mDeleted) *mDeleted = true;
   }

   void buildFdSet(resip::FdSet&) override {}
   void process(resip::FdSet&) override { ++processed; }
   // Nothing here drains sent, so after one send this stays false until a test empties the vector.
   bool isFinished() const override { return sent.empty(); }
   void send(std::unique_ptr<resip::SendData> data) override { sent.push_back(std::move(data)); }
   void poke() override {}
   void process() override { ++processed; }
   void setPollGrp(resip::FdPollGrp*) override {}
   bool isReliable() const override { return getTuple().getType() != resip::UDP; }
   bool isDatagram() const override { return getTuple().getType() == resip::UDP; }
   bool sharesStackLoop() const override { return true; }
   bool hasDataToSend() override { return pending; }
   size_t getFifoSize() const override { return sent.size(); }

   std::vector<std::unique_ptr<resip::SendData>> sent;
   bool pending = false;
   std::atomic<int> processed{0};

private:
   std::atomic<bool>* mDeleted;
};

// A selector over a DNS stub that never reaches the network.
struct SelectorParts
{
   SelectorParts()
      : stub(std::unique_ptr<resip::DnsBackend>(new resip::FakeDnsBackend)),
        selector(fifo, nullptr, stub, resip::Compression::Disabled)
   {
   }

   // Members are built in declaration order, and selector takes both fifo and stub, so it must
   // stay last.
   resip::Fifo<resip::TransactionMessage> fifo;
   resip::DnsStub stub;
   resip::TransportSelector selector;
};

}  // namespace selectortest

// Transport registry: indexes, duplicates, removals and lookups over socket-less transports.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/Wait.h"

#include "resip/stack/DnsInterface.h"
#include "resip/stack/SipMessage.h"
#include "TransportSelectorTestUtil.h"

using namespace resip;
using selectortest::FakeTransport;

namespace
{

// Drives a TransportSelector with fake transports and compares what its lookups return with raw
// pointers the tests keep. With no stack thread named, additions and removals take effect inside
// the call. After setStackThread or claimForStackThread, changes from other threads are only
// posted, the wake-up callback is called, and they take effect in processPendingChanges, process
// or releaseStackThread. The threading tests follow that posted path and watch a flag that each of
// their fakes sets on destruction. A kept raw pointer is valid only until its removal has been
// applied.
class TransportRegistryTest : public ::testing::Test
{
protected:
   // The selector takes ownership and the caller gets a plain pointer for comparisons. When
   // deleted is given, the fake reports its destruction through it, so the flag has to outlive the
   // transport.
   FakeTransport* add(TransportType type, const char* host, int port, IpVersion v = V4,
                      const char* domain = "", std::atomic<bool>* deleted = nullptr)
   {
      auto t = std::make_unique<FakeTransport>(parts.fifo, type, host, port, v, domain, deleted);
      // The pointer is taken before the move, because t is null afterwards.
      FakeTransport* raw = t.get();
      parts.selector.addTransport(std::move(t), true);
      return raw;
   }
   // Wrapping the raw pointer hands the object to removeTransport, so the same pointer must not be
   // passed twice. Where the removal is only posted, the object lives on until it is applied.
   void remove(Transport* t) { parts.selector.removeTransport(std::unique_ptr<Transport>(t)); }
   Transport* bySource(const char* host, int port, TransportType type = UDP)
   {
      // A lookup may rewrite the address in the tuple it is given, so it gets a local one. The
      // null message leaves address, port and type to decide.
      Tuple source(host, port, type);
      return parts.selector.findTransportBySource(source, nullptr);
   }

   selectortest::SelectorParts parts;
   // Declared after parts because members are initialized in declaration order and this reference
   // binds to an object inside it.
   TransportSelector& sel = parts.selector;
};

// Keys run 1, 2, then 3 after the transport with key 2 is gone, so a tuple still holding key 2
// cannot select the newcomer. The count falls back to 2 while the key counter goes on.
TEST_F(TransportRegistryTest, KeysCountAdditionsAndAreNeverReused)
{
   FakeTransport* a = add(UDP, "192.0.2.1", 5060);
   FakeTransport* b = add(TCP, "192.0.2.1", 5060);
   EXPECT_EQ(a->getKey(), 1u);
   EXPECT_EQ(b->getKey(), 2u);
   remove(b);
   FakeTransport* c = add(TCP, "192.0.2.1", 5061);
   EXPECT_EQ(c->getKey(), 3u);
   EXPECT_EQ(sel.numTransports(), 2u);
}

// Both transports share address, port and type, and the later one answers while both are
// registered. Removing either must uncover the other in the exact lookup and in the one with port
// 0, so entries have to be removed by transport and not merely by address.
TEST_F(TransportRegistryTest, DuplicateAddressesSurviveEitherRemoval)
{
   for (bool removeSecond : {true, false})
   {
      SCOPED_TRACE(removeSecond ? "remove second" : "remove first");
      // A selector per round, so the survivor of the first round cannot answer in the second.
      selectortest::SelectorParts local;
      auto first = std::make_unique<FakeTransport>(local.fifo, UDP, "192.0.2.1", 5060);
      auto second = std::make_unique<FakeTransport>(local.fifo, UDP, "192.0.2.1", 5060);
      Transport* t1 = first.get();
      Transport* t2 = second.get();
      local.selector.addTransport(std::move(first), true);
      local.selector.addTransport(std::move(second), true);
      Tuple src("192.0.2.1", 5060, UDP);
      EXPECT_EQ(local.selector.findTransportBySource(src, nullptr), t2);

      // The survivor is the opposite of the one removed below: removing t2 leaves t1, and the
      // other way round. Only the survivor's pointer may be used from there on.
      Transport* survivor = removeSecond ? t1 : t2;
      local.selector.removeTransport(std::unique_ptr<Transport>(removeSecond ? t2 : t1));
      Tuple exact("192.0.2.1", 5060, UDP);
      EXPECT_EQ(local.selector.findTransportBySource(exact, nullptr), survivor);
      Tuple anyPort("192.0.2.1", 0, UDP);
      EXPECT_EQ(local.selector.findTransportBySource(anyPort, nullptr), survivor);
      EXPECT_EQ(local.selector.numTransports(), 1u);
   }
}

TEST_F(TransportRegistryTest, LookupsBySource)
{
   FakeTransport* specific = add(UDP, "192.0.2.1", 5060);
   FakeTransport* anyIf = add(UDP, "", 5070);
   // Shares port 5060 with the specific transport, so only the address tells the two apart. Any
   // 127.x source in the table is expected to land here, even with port 0, where anyIf would also
   // be a candidate.
   FakeTransport* loop = add(UDP, "127.0.0.1", 5060);
   FakeTransport* tcpAny = add(TCP, "", 5080);
   struct Case
   {
      const char* name;
      const char* host;
      int port;
      TransportType type;
      Transport* expected;
      const char* rewritten;  // source after the lookup
   } cases[] = {
      {"exact address and port", "192.0.2.1", 5060, UDP, specific, "192.0.2.1"},
      {"any interface by port", "198.51.100.7", 5070, UDP, anyIf, "198.51.100.7"},
      {"any port on a specific interface", "192.0.2.1", 0, UDP, specific, "192.0.2.1"},
      {"any port, any interface", "198.51.100.7", 0, TCP, tcpAny, "198.51.100.7"},
      {"loopback network rewrites the source", "127.0.0.5", 5060, UDP, loop, "127.0.0.1"},
      {"loopback ignoring the port", "127.0.0.9", 0, UDP, loop, "127.0.0.1"},
      {"unknown port", "198.51.100.7", 5999, UDP, nullptr, "198.51.100.7"},
      {"type not registered", "192.0.2.1", 5060, WS, nullptr, "192.0.2.1"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.name);
      Tuple source(c.host, c.port, c.type);
      EXPECT_EQ(sel.findTransportBySource(source, nullptr), c.expected);
      EXPECT_EQ(Tuple::inet_ntop(source), Data(c.rewritten));
   }
}

// Without a key, a destination is resolved only if exactly one transport has its type and IP
// version. Adding tcp2 makes the same target ambiguous, and the answer turns from tcp1 to null
// instead of being a guess.
TEST_F(TransportRegistryTest, LookupByDestination)
{
   FakeTransport* tcp1 = add(TCP, "192.0.2.1", 5060);
   Tuple target("198.51.100.1", 5060, TCP);
   EXPECT_EQ(sel.findTransportByDest(target), tcp1) << "one of the type and version";
   FakeTransport* tcp2 = add(TCP, "192.0.2.2", 5060);
   EXPECT_EQ(sel.findTransportByDest(target), nullptr) << "two of the type and version";
   // The key settles the ambiguity, since it names one transport whatever the number of
   // candidates.
   target.transportKey = tcp2->getKey();
   EXPECT_EQ(sel.findTransportByDest(target), tcp2);
   // No transport has key 99, and two TCP transports still share the type and version, so neither
   // way gives an answer.
   target.transportKey = 99;
   EXPECT_EQ(sel.findTransportByDest(target), nullptr);
   Tuple v6("2001:db8::1", 5060, TCP);
   EXPECT_EQ(sel.findTransportByDest(v6), nullptr) << "no IPv6 transport";
}

// TLS transports are looked up by domain, type and IP version. A named domain has to match, so
// other.org gives null, while an empty domain asks for the default and is served by a domain
// transport when no default is registered.
TEST_F(TransportRegistryTest, TlsIndex)
{
   FakeTransport* example = add(TLS, "192.0.2.1", 5061, V4, "example.com");
   EXPECT_EQ(sel.findTlsTransport("", TLS, V4), example) << "domain transport stands in";
   FakeTransport* def = add(TLS, "192.0.2.2", 5061, V4, "");
   EXPECT_EQ(sel.findTlsTransport("", TLS, V4), def);
   EXPECT_EQ(sel.findTlsTransport("example.com", TLS, V4), example);
   EXPECT_EQ(sel.findTlsTransport("other.org", TLS, V4), nullptr);
   EXPECT_EQ(sel.findTlsTransport("", TLS, V6), nullptr);
   EXPECT_EQ(sel.findTlsTransport("", DTLS, V4), nullptr);

   // A message with a TLS domain picks by that domain, whatever the source address.
   SipMessage msg;
   msg.setTlsDomain("example.com");
   // Neither this address nor port 0 belongs to a registered transport, so the result can come
   // only from the message's domain.
   Tuple source("203.0.113.9", 0, TLS);
   EXPECT_EQ(sel.findTransportBySource(source, &msg), example);
   // This is exactly the address and port of def, yet without a message there is no domain to go
   // by and the result is null.
   Tuple plain("192.0.2.2", 5061, TLS);
   EXPECT_EQ(sel.findTransportBySource(plain, nullptr), nullptr) << "TLS is not address-indexed";

   // With the default gone, the empty domain is served by the example.com transport again, and
   // that transport's own entry must be untouched.
   remove(def);
   EXPECT_EQ(sel.findTlsTransport("", TLS, V4), example);
   EXPECT_EQ(sel.findTlsTransport("example.com", TLS, V4), example);
   remove(example);
   EXPECT_EQ(sel.findTlsTransport("example.com", TLS, V4), nullptr);
   EXPECT_EQ(sel.numTransports(), 0u);
}

// The named transport is added first, so the check also shows that the removal does not go by
// order of addition. It must take the entry of def and leave example.com in place.
TEST_F(TransportRegistryTest, RemovingDefaultTlsTakesFirstOfTypeAndVersion)
{
   FakeTransport* example = add(TLS, "192.0.2.1", 5061, V4, "example.com");
   FakeTransport* def = add(TLS, "192.0.2.2", 5061, V4, "");
   (void)def;
   // The empty-domain removal erases the first entry: the default one.
   remove(def);
   EXPECT_EQ(sel.findTlsTransport("example.com", TLS, V4), example);
}

// The second argument filters on IPsec: -1 accepts either state, 0 only transports without it, 1
// only those with it. With -1 both TCP transports qualify and the one added first is expected.
TEST_F(TransportRegistryTest, LookupByInterfaceAndIpsec)
{
   FakeTransport* plain = add(TCP, "192.0.2.1", 5060);
   plain->setInterfaceName("rmnet0");
   FakeTransport* secure = add(TCP, "192.0.2.1", 5062);
   secure->setInterfaceName("rmnet0");
   secure->setIPSecEnabled(true);
   FakeTransport* other = add(UDP, "192.0.2.1", 5060);
   other->setInterfaceName("rmnet0");
   Tuple target("198.51.100.1", 5060, TCP);
   target.mInterface = "rmnet0";
   EXPECT_EQ(sel.findTransportByInterface(target, -1), plain);
   EXPECT_EQ(sel.findTransportByInterface(target, 1), secure);
   EXPECT_EQ(sel.findTransportByInterface(target, 0), plain);
   // The type still counts: the only UDP transport on rmnet0 has no IPsec, so asking for state 1
   // finds nothing.
   target.setType(UDP);
   EXPECT_EQ(sel.findTransportByInterface(target, 1), nullptr);
   target.mInterface = "wlan0";
   EXPECT_EQ(sel.findTransportByInterface(target, -1), nullptr);
}

// DNS support is held per type and version, not per transport. Removing a while b still serves UDP
// over IPv4 must not withdraw it; removing b, the last one, must.
TEST_F(TransportRegistryTest, NaptrServiceStaysWhileATransportOfTheTypeRemains)
{
   FakeTransport* a = add(UDP, "192.0.2.1", 5060);
   FakeTransport* b = add(UDP, "192.0.2.2", 5060);
   const Data service = DnsInterface::naptrService(UDP);
   remove(a);
   EXPECT_TRUE(sel.getDnsInterface().isSupported(service));
   EXPECT_TRUE(sel.getDnsInterface().isSupported(UDP, V4));
   remove(b);
   EXPECT_FALSE(sel.getDnsInterface().isSupported(service));
   EXPECT_FALSE(sel.getDnsInterface().isSupported(UDP, V4));
}

// Passing false leaves the transport in a queue, uncounted, until process runs. That single pass
// both registers it, giving key 1, and processes it once.
TEST_F(TransportRegistryTest, QueuedAdditionCompletesOnProcess)
{
   auto t = std::make_unique<FakeTransport>(parts.fifo, UDP, "192.0.2.1", 5060);
   FakeTransport* raw = t.get();
   sel.addTransport(std::move(t), false);
   EXPECT_EQ(sel.numTransports(), 0u);
   sel.process();
   EXPECT_EQ(sel.numTransports(), 1u);
   EXPECT_EQ(raw->getKey(), 1u);
   EXPECT_EQ(raw->processed, 1);
   EXPECT_EQ(bySource("192.0.2.1", 5060), raw);

   // With nothing pending the wait is the largest signed 32-bit value; data waiting in one
   // transport brings it down to 0 so that the caller does not sleep.
   EXPECT_EQ(sel.getTimeTillNextProcessMS(), 2147483647u);
   raw->pending = true;
   EXPECT_TRUE(sel.hasDataToSend());
   EXPECT_EQ(sel.getTimeTillNextProcessMS(), 0u);
}

TEST_F(TransportRegistryTest, ChangesFromAnotherThreadWaitForTheStackThread)
{
   std::thread::id stackId;
   // The helper thread has ended, but its id differs from that of this running thread, so the
   // selector treats the calls below as coming from outside.
   std::thread([&] { stackId = std::this_thread::get_id(); }).join();
   sel.setStackThread(stackId);
   int wakes = 0;
   sel.setWakeUp([&] { ++wakes; });

   std::atomic<bool> deleted{false};
   FakeTransport* t = add(UDP, "192.0.2.1", 5060, V4, "", &deleted);
   EXPECT_EQ(wakes, 1);
   EXPECT_EQ(sel.numTransports(), 0u) << "posted, not applied";
   // Posted while the addition is still waiting. The two must be applied in the order posted, or
   // the removal would find nothing and the addition would then register a deleted transport.
   remove(t);
   EXPECT_EQ(wakes, 2);
   EXPECT_FALSE(deleted);
   sel.processPendingChanges();  // what the stack thread's next pass does
   EXPECT_TRUE(deleted);
   EXPECT_EQ(sel.numTransports(), 0u);
   EXPECT_FALSE(sel.getDnsInterface().isSupported(UDP, V4));
}

// The stack thread may be adding or removing a transport while another thread asks for the
// shutdown (the root's teardown): the maps are walked only by the stack thread, on its next
// pass or as it lets go.
TEST_F(TransportRegistryTest, ShutdownFromAnotherThreadIsAppliedByTheStackThread)
{
   for (bool onRelease : {false, true})
   {
      SCOPED_TRACE(onRelease ? "the thread lets go" : "the thread's next pass");
      selectortest::SelectorParts local;
      auto first = std::make_unique<FakeTransport>(local.fifo, UDP, "192.0.2.1", 5060);
      FakeTransport* t = first.get();
      // Registered before a stack thread is named, so the transport is already in place when the
      // shutdown is posted.
      local.selector.addTransport(std::move(first), true);
      std::thread::id stackId;
      std::thread([&] { stackId = std::this_thread::get_id(); }).join();
      local.selector.setStackThread(stackId);
      int wakes = 0;
      local.selector.setWakeUp([&] { ++wakes; });

      local.selector.shutdown();
      EXPECT_EQ(wakes, 1);
      EXPECT_FALSE(t->isShuttingDown()) << "posted, not applied";
      if (onRelease)
         local.selector.releaseStackThread();
      else
         local.selector.processPendingChanges();
      EXPECT_TRUE(t->isShuttingDown());
      // Applied once: a later pass has nothing left to do, and a shutdown on an idle
      // selector is applied at once.
      local.selector.processPendingChanges();
      auto second = std::make_unique<FakeTransport>(local.fifo, UDP, "192.0.2.2", 5060);
      FakeTransport* u = second.get();
      // In the other round the thread has let go already. Without this release the addition and
      // the shutdown below would be posted too, and the wake count would pass 1.
      if (!onRelease) local.selector.releaseStackThread();
      local.selector.addTransport(std::move(second), true);
      local.selector.shutdown();
      EXPECT_TRUE(u->isShuttingDown());
      EXPECT_EQ(wakes, 1);
   }
}

TEST_F(TransportRegistryTest, ClaimedSelectorPostsChangesUntilItsThreadEnds)
{
   // A stack thread started but not yet at its first pass: direct changes would race it.
   sel.claimForStackThread();
   std::atomic<bool> deleted{false};
   FakeTransport* t = add(UDP, "192.0.2.1", 5060, V4, "", &deleted);
   EXPECT_EQ(sel.numTransports(), 0u) << "posted, not applied";
   // Applies the posted addition and ends without releasing the selector, so the removal after the
   // join is still posted.
   std::thread stack([&] {
      sel.setStackThread(std::this_thread::get_id());
      sel.processPendingChanges();
   });
   stack.join();
   EXPECT_EQ(sel.numTransports(), 1u);
   remove(t);
   EXPECT_FALSE(deleted) << "still claimed by a thread that has not released it";
   sel.releaseStackThread();
   EXPECT_TRUE(deleted) << "the ending thread applies what was posted to it";
   FakeTransport* u = add(UDP, "192.0.2.2", 5060);
   EXPECT_EQ(sel.numTransports(), 1u) << "released: applied at once again";
   remove(u);
   EXPECT_EQ(sel.numTransports(), 0u);
}

TEST_F(TransportRegistryTest, ChangesWhileTheStackThreadRuns)
{
   std::atomic<bool> stop{false};
   std::atomic<int> wakes{0};
   zeltest::Latch started(1);
   sel.setWakeUp([&] { ++wakes; });
   std::thread stack([&] {
      sel.setStackThread(std::this_thread::get_id());
      // Counted down only after setStackThread, so once the wait below returns, the additions and
      // removals of this thread are posted rather than applied here.
      started.CountDown();
      while (!stop.load())
      {
         sel.process();
         std::this_thread::yield();
      }
   });
   ASSERT_TRUE(started.Wait());

   for (int round = 0; round < 20; ++round)
   {
      // Lives for one round only, which is why the round ends by waiting for the transport's
      // destruction.
      std::atomic<bool> deleted{false};
      FakeTransport* t = add(UDP, "192.0.2.1", 5060, V4, "", &deleted);
      ASSERT_TRUE(zeltest::WaitUntil([&] { return t->processed.load() > 0; }))
         << "added on the stack thread and processed there";
      remove(t);
      ASSERT_TRUE(zeltest::WaitUntil([&] { return deleted.load(); }));
   }
   // Two posted changes in each of 20 rounds, one addition and one removal, make 40 wake-ups.
   EXPECT_EQ(wakes.load(), 40);
   stop.store(true);
   stack.join();
   EXPECT_EQ(sel.numTransports(), 0u);
}

// Covers three owners at teardown: a registered transport with a posted removal, an addition never
// applied, and a posted removal of a transport that was never added. Each object must be deleted
// when the selector goes.
TEST_F(TransportRegistryTest, ChangesNeverAppliedAreReleasedWithTheSelector)
{
   // Declared outside the inner block because the fakes write to these flags while the selector is
   // being destroyed.
   std::atomic<bool> queued{false}, registered{false}, stray{false};
   {
      selectortest::SelectorParts local;
      local.selector.addTransport(
         std::make_unique<FakeTransport>(local.fifo, UDP, "192.0.2.1", 5060, V4, "", &registered),
         true);
      std::thread::id other;
      std::thread([&] { other = std::this_thread::get_id(); }).join();
      local.selector.setStackThread(other);
      local.selector.addTransport(
         std::make_unique<FakeTransport>(local.fifo, UDP, "192.0.2.2", 5060, V4, "", &queued),
         true);
      // Index 0 is the registered transport, as the second one is still only posted. The posted
      // removal and the registry now refer to the same object, which teardown has to delete just
      // once.
      local.selector.removeTransport(std::unique_ptr<Transport>(local.selector.transports()[0]));
      local.selector.removeTransport(
         std::make_unique<FakeTransport>(local.fifo, TCP, "192.0.2.3", 5060, V4, "", &stray));
      EXPECT_FALSE(registered.load());
   }
   EXPECT_TRUE(queued.load());
   EXPECT_TRUE(registered.load());
   EXPECT_TRUE(stray.load());
}

// The SCTP transport was never added, so no lookup entry exists for it. The removal still received
// ownership and has to delete it.
TEST_F(TransportRegistryTest, RemovingAnUnindexedTransportStillDeletesIt)
{
   std::atomic<bool> deleted{false};
   remove(new FakeTransport(parts.fifo, SCTP, "192.0.2.1", 5060, V4, "", &deleted));
   EXPECT_TRUE(deleted);
}

// The three transports differ in how they are found: by specific address, by any interface, and by
// TLS domain. One message in each gives a sum of 3, so every kind is counted, and shutdown must
// reach every kind as well.
TEST_F(TransportRegistryTest, FifoSizesShutdownAndFinish)
{
   FakeTransport* a = add(UDP, "192.0.2.1", 5060);
   FakeTransport* b = add(TCP, "", 5060);
   FakeTransport* c = add(TLS, "192.0.2.1", 5061, V4, "example.com");
   EXPECT_TRUE(sel.isFinished());
   for (FakeTransport* t : {a, b, c}) t->send(std::make_unique<SendData>());
   EXPECT_EQ(sel.sumTransportFifoSizes(), 3);
   EXPECT_FALSE(sel.isFinished());
   sel.shutdown();
   for (FakeTransport* t : {a, b, c}) EXPECT_TRUE(t->isShuttingDown());
}

}  // namespace

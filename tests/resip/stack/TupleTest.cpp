/*
 * Pins down Tuple's construction, printing, comparison, hashing, address tests, socket address
 * copies and binary flow tokens. Most tests walk a table of cases, with SCOPED_TRACE naming the
 * row that failed. Equality looks at family, address, port and transport, so other fields that
 * have to survive a copy or a token are checked one by one. Some expected values rest on ports and
 * addresses being compared as stored, which assumes a little-endian processor. The FlowToken
 * fixture captures log lines so that each rejected token can be matched to the reason it was
 * turned down.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <unordered_set>

#include "resip/stack/Tuple.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"

namespace
{

using resip::Data;
using resip::Tuple;

// No IP version is passed, so the text decides the family; a name that is not an address literal
// ends up as 0.0.0.0.
Tuple v4(const char* addr, int port, resip::TransportType type = resip::UDP)
{
   return Tuple(Data(addr), port, type);
}

// The version is passed explicitly, so even empty text gives an IPv6 tuple, with the address ::.
Tuple v6(const char* addr, int port, resip::TransportType type = resip::UDP)
{
   return Tuple(Data(addr), port, resip::V6, type);
}

Data printed(const Tuple& t)
{
   return Data::from(t);
}

TEST(Tuple, ConstructionAndPrintForms)
{
   struct Case
   {
      const char* what;
      Tuple tuple;
      int family;
      bool anyInterface;
      const char* text;
   };
   // mNetId and mTcpMss are set as well, but the expected text shows neither: printing leaves them
   // out.
   Tuple withFields = v4("192.0.2.1", 5062, resip::TCP);
   withFields.mFlowKey = 17;
   withFields.cport = 5070;
   withFields.mInterface = "rmnet_data0";
   withFields.transportKey = 4;
   withFields.mNetId = 101;
   withFields.mTcpMss = 1300;

   // The text is compared whole, spacing and brackets included. IPv4 prints its port as
   // address:port, while IPv6 uses a separate port= because the address itself contains colons.
   const Case cases[] = {
      {"empty", Tuple(), AF_INET, true,
       "[ V4 0.0.0.0:0 UNKNOWN_TRANSPORT target domain=unspecified mFlowKey=0 ] cport =0 ] "
       "mInterface= ] transportKey=0 ]"},
      {"ipv4 literal", v4("1.2.3.4", 5060), AF_INET, false,
       "[ V4 1.2.3.4:5060 UDP target domain=unspecified mFlowKey=0 ] cport =0 ] "
       "mInterface= ] transportKey=0 ]"},
      {"ipv6 literal", Tuple(Data("2001:db8::5"), 5061, resip::TLS, Data("ims.example.net")),
       AF_INET6, false,
       "[ V6 2001:db8::5 port=5061 TLS target domain=ims.example.net mFlowKey=0 ] cport =0 ] "
       "mInterface= ] transportKey=0 ]"},
      {"host name gives the IPv4 any address", v4("pcscf.example.net", 5060), AF_INET, true,
       "[ V4 0.0.0.0:5060 UDP target domain=unspecified mFlowKey=0 ] cport =0 ] "
       "mInterface= ] transportKey=0 ]"},
      {"empty text as V6", v6("", 5060), AF_INET6, true,
       "[ V6 :: port=5060 UDP target domain=unspecified mFlowKey=0 ] cport =0 ] "
       "mInterface= ] transportKey=0 ]"},
      {"empty text as V4", Tuple(Data(), 80, resip::V4, resip::WS), AF_INET, true,
       "[ V4 0.0.0.0:80 WS target domain=unspecified mFlowKey=0 ] cport =0 ] "
       "mInterface= ] transportKey=0 ]"},
      {"all printed fields", withFields, AF_INET, false,
       "[ V4 192.0.2.1:5062 TCP target domain=unspecified mFlowKey=17 ] cport =5070 ] "
       "mInterface=rmnet_data0 ] transportKey=4 ]"},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.tuple.getSockaddr().sa_family, c.family);
      EXPECT_EQ(c.tuple.isAnyInterface(), c.anyInterface);
      EXPECT_EQ(printed(c.tuple), c.text);
   }
}

TEST(Tuple, FamilyPortAndLength)
{
   const Tuple empty;
   EXPECT_EQ(empty.ipVersion(), resip::V4);
   EXPECT_TRUE(empty.isV4());
   // 16 is the size of sockaddr_in; the IPv6 tuple below gives 28, the size of sockaddr_in6.
   EXPECT_EQ(empty.length(), 16u);
   EXPECT_EQ(empty.getPort(), 0);
   EXPECT_EQ(empty.getType(), resip::UNKNOWN_TRANSPORT);
   EXPECT_EQ(empty.mFlowKey, 0u);
   EXPECT_EQ(empty.transportKey, 0u);
   EXPECT_EQ(empty.mTransport, nullptr);
   EXPECT_FALSE(empty.mExistingConnectionOnly);
   EXPECT_EQ(empty.cport, 0);
   EXPECT_EQ(empty.mNetId, 0);
   EXPECT_EQ(empty.mTcpMss, 0);
   EXPECT_TRUE(empty.mInterface.empty());
   EXPECT_TRUE(empty.getTargetDomain().empty());

   const Tuple six = v6("::1", 5060);
   EXPECT_EQ(six.ipVersion(), resip::V6);
   EXPECT_FALSE(six.isV4());
   EXPECT_EQ(six.length(), 28u);

   // A family never set to AF_INET counts as V6 but has no socket address length.
   Tuple unset;
   unset.getMutableSockaddr().sa_family = AF_UNSPEC;
   EXPECT_EQ(unset.ipVersion(), resip::V6);
   EXPECT_EQ(unset.length(), 0u);
   EXPECT_EQ(printed(unset),
             "[  UNKNOWN_TRANSPORT target domain=unspecified mFlowKey=0 ] cport =0 ] mInterface= ] "
             "transportKey=0 ]");
   // Such tuples compare all 16 address bytes, not only the first four.
   Tuple unsetOther = unset;
   reinterpret_cast<sockaddr_in6&>(unsetOther.getMutableSockaddr()).sin6_addr.s6_addr[15] = 1;
   EXPECT_FALSE(unsetOther == unset);
   // A copy has to carry the whole address even when the family names no known layout.
   EXPECT_TRUE(Tuple(unset) == unset);

   Tuple t = v4("10.0.0.1", 5060);
   t.setPort(65535);
   EXPECT_EQ(t.getPort(), 65535);
   // getPort returns host order while the socket address keeps network order, so the raw field is
   // compared with htons.
   EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(t.getSockaddr()).sin_port, htons(65535));
   t.setType(resip::WSS);
   EXPECT_EQ(t.getType(), resip::WSS);
   t.setTargetDomain("example.org");
   EXPECT_EQ(t.getTargetDomain(), "example.org");
}

TEST(Tuple, SocketAddressConstructorsAndCopies)
{
   sockaddr_in6 sa6{};
   sa6.sin6_family = AF_INET6;
   sa6.sin6_port = htons(5080);
   // The scope id is not part of tuple equality, as the in6_addr case further down shows, so its
   // survival is checked separately after each conversion.
   sa6.sin6_scope_id = 3;
   // An assertion, because the checks that follow rest on this address having been parsed.
   ASSERT_EQ(inet_pton(AF_INET6, "fe80::1", &sa6.sin6_addr), 1);
   const Tuple fromSockaddr(reinterpret_cast<const sockaddr&>(sa6), resip::TCP);
   EXPECT_EQ(printed(fromSockaddr).prefix("[ V6 fe80::1 port=5080 TCP "), true);
   EXPECT_EQ(reinterpret_cast<const sockaddr_in6&>(fromSockaddr.getSockaddr()).sin6_scope_id, 3u);

   const resip::GenericIPAddress generic = fromSockaddr.toGenericIPAddress();
   EXPECT_TRUE(generic.isVersion6());
   EXPECT_EQ(generic.v6Address.sin6_scope_id, 3u);
   const Tuple fromGeneric(generic, resip::TCP);
   EXPECT_EQ(fromGeneric, fromSockaddr);

   sockaddr_in sa4{};
   sa4.sin_family = AF_INET;
   sa4.sin_port = htons(5060);
   sa4.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1
   const Tuple four(reinterpret_cast<const sockaddr&>(sa4), resip::UDP, "d.example");
   EXPECT_EQ(four, v4("192.0.2.1", 5060));
   EXPECT_EQ(four.getTargetDomain(), "d.example");
   // The constructors taking a bare address get no domain here, yet the result equals four, whose
   // domain is d.example.
   EXPECT_EQ(Tuple(sa4.sin_addr, 5060, resip::UDP), four);
   // An in6_addr has no scope id, so this tuple lacks the 3 that fromSockaddr holds and still
   // compares equal to it.
   EXPECT_EQ(Tuple(sa6.sin6_addr, 5080, resip::TCP), fromSockaddr);

   // setSockaddr replaces a longer IPv6 address with an IPv4 one cleanly.
   Tuple t = fromSockaddr;
   t.setSockaddr(resip::GenericIPAddress(sa4));
   EXPECT_TRUE(t.isV4());
   EXPECT_EQ(t.getPort(), 5060);
   EXPECT_EQ(Tuple::inet_ntop(t), "192.0.2.1");
   EXPECT_EQ(t.toGenericIPAddress(), resip::GenericIPAddress(sa4));
}

TEST(Tuple, EqualityIgnoresFlowAndBindingFields)
{
   const Tuple base = v4("192.0.2.10", 5060, resip::TCP);
   // Each entry changes one field outside the compared set. The mTransport entry needs just a
   // pointer that is not null; the test does not dereference it.
   const std::function<void(Tuple&)> extras[] = {
      [](Tuple& t) { t.mFlowKey = 12; },
      [](Tuple& t) { t.transportKey = 3; },
      [](Tuple& t) { t.mInterface = "rmnet1"; },
      [](Tuple& t) { t.cport = 40000; },
      [](Tuple& t) { t.mNetId = 100; },
      [](Tuple& t) { t.mTcpMss = 1200; },
      [](Tuple& t) { t.setTargetDomain("example.com"); },
      [](Tuple& t) { t.mExistingConnectionOnly = true; },
      [](Tuple& t) { t.mTransport = reinterpret_cast<resip::Transport*>(&t); },
   };
   for (size_t i = 0; i < sizeof(extras) / sizeof(extras[0]); ++i)
   {
      SCOPED_TRACE(i);
      Tuple other = base;
      extras[i](other);
      // Equal tuples must also be unordered in both directions and share a hash. Otherwise
      // std::set and std::unordered_set would disagree with operator== about duplicates.
      EXPECT_TRUE(other == base);
      EXPECT_FALSE(other < base);
      EXPECT_FALSE(base < other);
      EXPECT_EQ(other.hash(), base.hash());
   }

   // One difference per row: port, transport, address, family. The last row is the IPv4-mapped
   // form of the base address, which still counts as another tuple.
   const Tuple different[] = {
      v4("192.0.2.10", 5061, resip::TCP),
      v4("192.0.2.10", 5060, resip::UDP),
      v4("192.0.2.11", 5060, resip::TCP),
      v6("::ffff:192.0.2.10", 5060, resip::TCP),
   };
   for (const Tuple& d : different)
   {
      SCOPED_TRACE(printed(d));
      EXPECT_FALSE(d == base);
      // Exactly one direction may hold; both or neither would break ordered containers.
      EXPECT_TRUE((d < base) != (base < d));
   }
}

TEST(Tuple, FlowKeyCompareOrdersEqualTuplesByFlowKey)
{
   Tuple a = v4("192.0.2.10", 5060, resip::TCP);
   Tuple b = a;
   a.mFlowKey = 9;
   b.mFlowKey = 4;
   const Tuple::FlowKeyCompare less;
   // The tuples are equal, so the flow keys decide: 4 comes before 9.
   EXPECT_TRUE(less(b, a));
   EXPECT_FALSE(less(a, b));

   std::set<Tuple, Tuple::FlowKeyCompare> flows{a, b};
   EXPECT_EQ(flows.size(), 2u);
   EXPECT_EQ(flows.begin()->mFlowKey, 4u);
   // With the plain order the two are equivalent, so the second insert is dropped.
   std::set<Tuple> plain{a, b};
   EXPECT_EQ(plain.size(), 1u);

   // Different tuples keep the ordinary order whatever their flow keys.
   Tuple c = v4("192.0.2.9", 5060, resip::TCP);
   c.mFlowKey = 100;
   EXPECT_TRUE(less(c, b));
   EXPECT_FALSE(less(b, c));
}

TEST(Tuple, OrderingTable)
{
   struct Case
   {
      const char* what;
      Tuple lhs;
      Tuple rhs;
      // Results of lhs < rhs and rhs < lhs; both false means the two are equivalent.
      bool less;
      bool greater;
   };
   // Rows set later keys against the deciding one. In the first, the left side is IPv4 and would
   // sort last by family, so its TCP type has to win. In the address rows the right side has port
   // 1, which would sort first if ports were compared before addresses.
   const Case cases[] = {
      {"type first", v4("9.9.9.9", 9, resip::TCP), v6("::1", 1, resip::UDP), true, false},
      {"IPv6 before IPv4 of the same type", v6("ff00::1", 5060), v4("1.1.1.1", 5060), true, false},
      {"IPv4 addresses by bytes", v4("10.0.0.1", 5060), v4("10.0.0.2", 1), true, false},
      {"IPv6 addresses by bytes", v6("2001:db8::1", 5060), v6("2001:db8::1:0", 1), true, false},
      {"ports after address", v4("10.0.0.1", 5060), v4("10.0.0.1", 5061), true, false},
      // Ports compare as stored (network byte order read on a little-endian processor):
      // 256 is stored as 0x0001 and 1 as 0x0100.
      {"ports as stored", v4("10.0.0.1", 256), v4("10.0.0.1", 1), true, false},
      {"equal", v4("10.0.0.1", 5060), v4("10.0.0.1", 5060), false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.lhs < c.rhs, c.less);
      EXPECT_EQ(c.rhs < c.lhs, c.greater);
   }

   // A map keyed by tuples keeps one entry per distinct address.
   std::set<Tuple> keys;
   for (const Case& c : cases)
   {
      keys.insert(c.lhs);
      keys.insert(c.rhs);
   }
   EXPECT_EQ(keys.size(), 11u);
}

TEST(Tuple, ComparisonFunctors)
{
   struct Case
   {
      const char* what;
      Tuple lhs;
      Tuple rhs;
      bool anyInterface;     // AnyInterfaceCompare(lhs, rhs)
      bool anyPort;          // AnyPortCompare(lhs, rhs)
      bool anyPortInterface; // AnyPortAnyInterfaceCompare(lhs, rhs)
   };
   // A functor returns false for a pair that differs just in a field it ignores, which makes the
   // two equivalent. AnyInterfaceCompare skips the address, AnyPortCompare the port, and the third
   // both, leaving type and then family.
   const Case cases[] = {
      {"address differs", v4("10.0.0.1", 5060), v4("10.0.0.2", 5060), false, true, false},
      {"address differs, reversed", v4("10.0.0.2", 5060), v4("10.0.0.1", 5060), false, false,
       false},
      {"port differs", v4("10.0.0.1", 5060), v4("10.0.0.1", 5061), true, false, false},
      {"IPv6 before IPv4", v6("::1", 9), v4("10.0.0.1", 1), true, true, true},
      {"IPv4 not before IPv6", v4("10.0.0.1", 1), v6("::1", 9), false, false, false},
      {"type first", v4("10.0.0.9", 9, resip::TLS), v6("::1", 1, resip::TCP), true, true, true},
      {"type first, reversed", v6("::1", 1, resip::TCP), v4("10.0.0.9", 9, resip::TLS), false,
       false, false},
      {"IPv6 address differs", v6("::1", 5060), v6("::2", 5060), false, true, false},
   };
   const Tuple::AnyInterfaceCompare anyInterface;
   const Tuple::AnyPortCompare anyPort;
   const Tuple::AnyPortAnyInterfaceCompare anyPortInterface;
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(anyInterface(c.lhs, c.rhs), c.anyInterface);
      EXPECT_EQ(anyPort(c.lhs, c.rhs), c.anyPort);
      EXPECT_EQ(anyPortInterface(c.lhs, c.rhs), c.anyPortInterface);
   }

   std::set<Tuple, Tuple::AnyPortCompare> byAddress{v4("10.0.0.1", 1), v4("10.0.0.1", 2),
                                                    v4("10.0.0.2", 1)};
   EXPECT_EQ(byAddress.size(), 2u);
   // Here the addresses are ignored: the two tuples with port 1 merge and port 2 stays apart.
   std::set<Tuple, Tuple::AnyInterfaceCompare> byPort{v4("10.0.0.1", 1), v4("10.0.0.2", 1),
                                                      v4("10.0.0.1", 2)};
   EXPECT_EQ(byPort.size(), 2u);
   // Three groups are left: IPv4 over UDP, IPv6 over UDP and IPv4 over TCP.
   std::set<Tuple, Tuple::AnyPortAnyInterfaceCompare> byFamily{
      v4("10.0.0.1", 1), v4("10.0.0.2", 2), v6("::1", 1), v6("::2", 2), v4("10.0.0.1", 1, resip::TCP)};
   EXPECT_EQ(byFamily.size(), 3u);
}

TEST(Tuple, EqualWithMask)
{
   struct Case
   {
      const char* what;
      Tuple lhs;
      Tuple rhs;
      // Number of leading address bits to compare.
      short mask;
      bool ignorePort;
      bool ignoreTransport;
      bool expected;
   };
   // For /12, the second bytes 31 (00011111) and 16 (00010000) share their top four bits and
   // match, while 32 (00100000) does not. For IPv6 /7, fd and fc differ in the eighth bit, which
   // is not compared, but fe differs in the seventh. An IPv4 mask of 33 compares no address bits,
   // just like 0, so it matches unrelated addresses. Differing families fail even with mask 0 and
   // both ignore flags set.
   const Case cases[] = {
      {"/8 match", v4("10.1.2.3", 1), v4("10.200.0.0", 1), 8, false, false, true},
      {"/8 mismatch", v4("11.1.2.3", 1), v4("10.1.2.3", 1), 8, false, false, false},
      {"/12 upper edge", v4("172.31.255.255", 0), v4("172.16.0.0", 0), 12, false, false, true},
      {"/12 just outside", v4("172.32.0.1", 0), v4("172.16.0.0", 0), 12, false, false, false},
      {"/32 exact", v4("10.0.0.1", 1), v4("10.0.0.1", 1), 32, false, false, true},
      {"/32 last bit", v4("10.0.0.1", 1), v4("10.0.0.0", 1), 32, false, false, false},
      {"/31 ignores last bit", v4("10.0.0.1", 1), v4("10.0.0.0", 1), 31, false, false, true},
      {"mask 0 compares nothing", v4("1.1.1.1", 1), v4("2.2.2.2", 1), 0, false, false, true},
      {"IPv4 mask above 32 compares nothing", v4("1.1.1.1", 1), v4("2.2.2.2", 1), 33, false,
       false, true},
      {"port counts", v4("10.0.0.1", 1), v4("10.0.0.1", 2), 32, false, false, false},
      {"port ignored", v4("10.0.0.1", 1), v4("10.0.0.1", 2), 32, true, false, true},
      {"transport counts", v4("10.0.0.1", 1, resip::TCP), v4("10.0.0.1", 1), 32, false, false,
       false},
      {"transport ignored", v4("10.0.0.1", 1, resip::TCP), v4("10.0.0.1", 1), 32, false, true,
       true},
      {"families differ", v6("::ffff:10.0.0.1", 1), v4("10.0.0.1", 1), 0, true, true, false},
      {"IPv6 /7", v6("fdff::1", 1), v6("fc00::", 1), 7, false, false, true},
      {"IPv6 /7 outside", v6("fe00::1", 1), v6("fc00::", 1), 7, false, false, false},
      {"IPv6 /64", v6("2001:db8:1:2:aaaa::1", 1), v6("2001:db8:1:2::", 1), 64, false, false, true},
      {"IPv6 /64 outside", v6("2001:db8:1:3::1", 1), v6("2001:db8:1:2::", 1), 64, false, false,
       false},
      {"IPv6 /96 third word", v6("2001:db8::1:0:5", 1), v6("2001:db8::1:0:0", 1), 96, false,
       false, true},
      {"IPv6 /127", v6("2001:db8::3", 1), v6("2001:db8::2", 1), 127, false, false, true},
      {"IPv6 /128", v6("2001:db8::3", 1), v6("2001:db8::2", 1), 128, false, false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.lhs.isEqualWithMask(c.rhs, c.mask, c.ignorePort, c.ignoreTransport), c.expected);
   }

   Tuple unset;
   unset.getMutableSockaddr().sa_family = AF_UNSPEC;
   // Without a known family the answer is false even for a tuple matched with itself, although
   // operator== accepts such a pair.
   EXPECT_FALSE(unset.isEqualWithMask(unset, 0, true, true));
}

TEST(Tuple, PrivateAndLoopbackAddresses)
{
   struct Case
   {
      Tuple tuple;
      bool isPrivate;
      bool loopback;
   };
   const Case cases[] = {
      {v4("10.0.0.1", 5060), true, false},
      {v4("10.255.255.255", 1), true, false},
      {v4("11.0.0.1", 1), false, false},
      {v4("172.16.0.1", 1), true, false},
      {v4("172.31.255.255", 1), true, false},
      {v4("172.32.0.1", 1), false, false},
      {v4("172.15.255.255", 1), false, false},
      {v4("192.168.1.1", 1, resip::TLS), true, false},
      {v4("192.169.0.1", 1), false, false},
      {v4("127.0.0.5", 1), true, true},
      {v4("127.255.0.1", 1, resip::TCP), true, true},
      {v4("128.0.0.1", 1), false, false},
      {v4("8.8.8.8", 1), false, false},
      {v6("fd00::1", 1), true, false},
      {v6("fc00::", 1), true, false},
      {v6("fe80::1", 1), false, false},
      {v6("::1", 1, resip::TCP), true, true},
      {v6("::2", 1), false, false},
      {v6("::ffff:127.0.0.1", 1), false, false},
      {v6("2001:db8::1", 1), false, false},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(printed(c.tuple));
      EXPECT_EQ(c.tuple.isPrivateAddress(), c.isPrivate);
      EXPECT_EQ(c.tuple.isLoopback(), c.loopback);
   }
}

TEST(Tuple, AnyInterface)
{
   EXPECT_TRUE(v4("0.0.0.0", 5060).isAnyInterface());
   // A single set bit in the last byte is enough to make the address specific.
   EXPECT_FALSE(v4("0.0.0.1", 5060).isAnyInterface());
   EXPECT_TRUE(v6("::", 5060).isAnyInterface());
   EXPECT_FALSE(v6("::1", 5060).isAnyInterface());
}

TEST(Tuple, CopySockaddrWithPorts)
{
   for (const Tuple& local : {v4("192.0.2.7", 5060, resip::TCP), v6("2001:db8::7", 5060, resip::TCP)})
   {
      SCOPED_TRACE(printed(local));
      sockaddr_in6 out;
      // The filler makes a field that was not written stand out: the port has to come back as 0,
      // not as leftover bytes. The buffer is a sockaddr_in6 so that either family fits.
      std::memset(&out, 0xAB, sizeof(out));
      local.copySockaddrAnyPort(reinterpret_cast<sockaddr*>(&out));
      Tuple copied(reinterpret_cast<const sockaddr&>(out), resip::TCP);
      EXPECT_EQ(copied.getPort(), 0);
      // With the port put back, equality confirms that family and address were copied.
      copied.setPort(5060);
      EXPECT_EQ(copied, local);

      struct PortCase
      {
         int cport;
         int result;
         int port;
      };
      // A cport of 5060, the port both tuples already use, gives -1, but the buffer still receives
      // the address and that port. A cport of 0 succeeds and leaves port 0, and other values are
      // written as given.
      const PortCase ports[] = {{5060, -1, 5060}, {0, 0, 0}, {40000, 0, 40000}, {5061, 0, 5061}};
      for (const PortCase& p : ports)
      {
         SCOPED_TRACE(p.cport);
         Tuple target = v4("198.51.100.1", 5060, resip::TCP);
         target.cport = p.cport;
         std::memset(&out, 0, sizeof(out));
         EXPECT_EQ(local.copySockaddrSpecificPort(reinterpret_cast<sockaddr*>(&out), target), p.result);
         const Tuple bound(reinterpret_cast<const sockaddr&>(out), resip::TCP);
         EXPECT_EQ(bound.getPort(), p.port);
         // A full-length mask with the port ignored checks the whole address, since the port was
         // judged just above.
         EXPECT_TRUE(bound.isEqualWithMask(local, local.isV4() ? 32 : 128, true, false));
      }
   }

   Tuple unset;
   unset.getMutableSockaddr().sa_family = AF_UNSPEC;
   Tuple target;
   target.cport = 4000;
   sockaddr_in6 out{};
   // The usable cport of 4000 does not help: with no known family there is no layout to fill, so
   // the call fails.
   EXPECT_EQ(unset.copySockaddrSpecificPort(reinterpret_cast<sockaddr*>(&out), target), -1);
}

TEST(Tuple, PresentationFormatShowsMappedAddressesDotted)
{
   struct Case
   {
      Tuple tuple;
      const char* ntop;
      const char* presentation;
   };
   const Case cases[] = {
      {v6("::ffff:10.1.2.3", 1), "::ffff:10.1.2.3", "10.1.2.3"},
      {v6("::1", 1), "::1", "::1"},
      {v6("::10.1.2.3", 1), "::10.1.2.3", "::10.1.2.3"},
      {v6("2001:db8::ffff:a01:203", 1), "2001:db8::ffff:a01:203", "2001:db8::ffff:a01:203"},
      {v4("10.1.2.3", 1), "10.1.2.3", "10.1.2.3"},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(Tuple::inet_ntop(c.tuple), c.ntop);
      EXPECT_EQ(c.tuple.presentationFormat(), c.presentation);
   }
}

TEST(Tuple, HashFollowsTheStoredFields)
{
   // IPv4: port field x 5 + address word + type x 25, all as stored.
   const Tuple t = v4("1.2.3.4", 5060, resip::UDP);
   const sockaddr_in& sa = reinterpret_cast<const sockaddr_in&>(t.getSockaddr());
   // Worked through on a little-endian processor: port 5060 is 0x13C4, read back as 0xC413 =
   // 50195, times 5 is 250975. The address reads as 0x04030201 = 67305985, and UDP adds 3 x 25 =
   // 75, for a hash of 67557035.
   const uint32_t expected4 = uint32_t(sa.sin_port) * 5u + sa.sin_addr.s_addr + 3u * 25u;
   EXPECT_EQ(t.hash(), expected4);

   // IPv6: the text hash of the 16 address bytes instead of the address word.
   const Tuple s = v6("2001:db8::1", 5061, resip::TLS);
   const sockaddr_in6& sa6 = reinterpret_cast<const sockaddr_in6&>(s.getSockaddr());
   // Built from the raw 16 bytes, not the printed address; port and scope id are not among them.
   const Data bytes(reinterpret_cast<const char*>(&sa6.sin6_addr), 16);
   const uint32_t expected6 = uint32_t(bytes.hash()) + uint32_t(sa6.sin6_port) * 5u + 1u * 25u;
   EXPECT_EQ(s.hash(), expected6);

   // Wraps at 32 bits.
   EXPECT_EQ(v4("255.255.255.255", 65535, resip::WSS).hash() >> 32, 0u);

   std::unordered_set<Tuple> seen{t, s, v4("1.2.3.4", 5061), v4("1.2.3.4", 5060, resip::TCP)};
   Tuple same = t;
   same.mFlowKey = 44;
   same.mInterface = "lo";
   EXPECT_EQ(seen.size(), 4u);
   // Found despite its different flow key and interface, because hash and equality both ignore
   // them.
   EXPECT_EQ(seen.count(same), 1u);
}

TEST(Tuple, TransportNames)
{
   EXPECT_EQ(Tuple::toData(resip::UDP), "UDP");
   EXPECT_EQ(Tuple::toData(resip::WSS), "WSS");
   EXPECT_EQ(Tuple::toDataLower(resip::TLS), "tls");
   // The unknown type keeps its capitals even in the lower-case variant.
   EXPECT_EQ(Tuple::toDataLower(resip::UNKNOWN_TRANSPORT), "UNKNOWN_TRANSPORT");
   EXPECT_EQ(Tuple::toTransport("tcp"), resip::TCP);
   // Names are matched without regard to case, and text that matches none gives UNKNOWN_TRANSPORT.
   EXPECT_EQ(Tuple::toTransport("Dtls"), resip::DTLS);
   EXPECT_EQ(Tuple::toTransport("carrier-pigeon"), resip::UNKNOWN_TRANSPORT);
}

// Points the process-wide log at a capture buffer for each test, so a rejected token can be
// checked by the reason it logs and not just by the empty tuple it returns.
class FlowToken : public ::testing::Test
{
protected:
   void SetUp() override
   {
      resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Info, "ZelIms", nullptr, &mLog);
   }
   // The log is set up again without the capture pointer because mLog dies with the fixture, and
   // later logging must not reach it.
   void TearDown() override { resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Info, "ZelIms"); }

   bool logged(const Data& line) const
   {
      for (const auto& e : mLog.entries())
      {
         // Message, level and subsystem all have to match, so a line with the right text at
         // another level does not count.
         if (e.message == line && e.level == resip::Log::Info && e.subsystem == "RESIP:DNS")
         {
            return true;
         }
      }
      return false;
   }

   static bool isEmptyTuple(const Tuple& t)
   {
      // Equality with Tuple() says nothing about the flow fields, so they are tested separately.
      return t == Tuple() && t.mFlowKey == 0 && t.transportKey == 0 && !t.mExistingConnectionOnly;
   }

   resip::CaptureLogger mLog;
};

TEST_F(FlowToken, RoundTripsAndLayout)
{
   struct Case
   {
      Tuple tuple;
      uint32_t flowKey;
      uint32_t transportKey;
      bool existingOnly;
      const char* salt;
      // Three 32-bit words take 12 bytes, and the address adds 4 or 16, giving 16 or 28. A salt
      // appends a 32-character digest, giving 48 or 60.
      size_t length;
   };
   const Case cases[] = {
      {v4("192.0.2.33", 5060, resip::UDP), 7, 2, false, "", 16},
      {v4("192.0.2.33", 65535, resip::TCP), 0xfffffffe, 1, true, "", 16},
      {v6("2001:db8::33", 5061, resip::TLS), 99, 3, true, "", 28},
      {v4("10.0.0.1", 443, resip::WSS), 5, 9, false, "secret-salt", 48},
      {v6("fd00::1", 80, resip::WS), 12, 0, true, "s", 60},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(printed(c.tuple));
      Tuple in = c.tuple;
      in.mFlowKey = c.flowKey;
      in.transportKey = c.transportKey;
      in.mExistingConnectionOnly = c.existingOnly;
      // The domain and interface are set to show that a token does not carry them; both come back
      // empty.
      in.setTargetDomain("dropped.example");
      in.mInterface = "dropped0";
      // Writing has to replace the old contents, not append to them, or the length check fails.
      Data token("stale contents");
      Tuple::writeBinaryToken(in, token, c.salt);
      ASSERT_EQ(token.size(), c.length);

      uint32_t words[3];
      // Copying the bytes out avoids reading 32-bit words from a buffer that may not be aligned
      // for them.
      std::memcpy(words, token.data(), sizeof(words));
      EXPECT_EQ(words[0], c.flowKey);
      EXPECT_EQ(words[1], c.transportKey);
      // Port in the top 16 bits, transport from bit 8, 0x10 for an existing connection only and
      // bit 0 for IPv6. The TLS row gives 0x13C50111: port 5061 is 0x13C5, TLS is 1, and both
      // flags are set.
      const uint32_t flags = (uint32_t(in.getPort()) << 16) | (uint32_t(in.getType()) << 8) |
                             (c.existingOnly ? 0x10u : 0u) | (in.isV4() ? 0u : 1u);
      EXPECT_EQ(words[2], flags);
      const size_t addressEnd = in.isV4() ? 16 : 28;
      if (*c.salt)
      {
         // The digest covers the words and address followed by the salt, so a change to any of
         // them makes it mismatch.
         const Data digest = (token.substr(0, addressEnd) + c.salt).md5();
         EXPECT_EQ(token.substr(addressEnd), digest);
      }

      const Tuple out = Tuple::makeTupleFromBinaryToken(token, c.salt);
      EXPECT_EQ(out, in);
      EXPECT_EQ(out.mFlowKey, c.flowKey);
      EXPECT_EQ(out.transportKey, c.transportKey);
      EXPECT_EQ(out.mExistingConnectionOnly, c.existingOnly);
      EXPECT_TRUE(out.getTargetDomain().empty());
      EXPECT_TRUE(out.mInterface.empty());
   }
   // Accepted tokens log nothing, so an entry here would mean that some row took a rejection path.
   EXPECT_TRUE(mLog.entries().empty());
}

TEST_F(FlowToken, RejectsMalformedTokens)
{
   Tuple source = v4("192.0.2.1", 5060, resip::TCP);
   source.mFlowKey = 31;
   Data plain;
   Tuple::writeBinaryToken(source, plain);
   Data salted;
   Tuple::writeBinaryToken(source, salted, "pepper");

   Data wrongDigest = salted;
   // The digest starts at byte 16, so byte 20 lies inside it. Choosing between a and b guarantees
   // that the character really changes.
   wrongDigest[20] = wrongDigest[20] == 'a' ? 'b' : 'a';
   Data wrongAddress = salted;
   wrongAddress[15] ^= 1;
   Data garbageType = plain;
   // The flags word starts at byte 8. Stored little-endian, its second byte holds the transport
   // and its first holds the IPv6 and existing-connection bits.
   garbageType[9] = 9;
   Data v6FlagOnV4 = plain;
   v6FlagOnV4[8] |= 1;

   struct Case
   {
      const char* what;
      Data token;
      const char* salt;
      Data logLine;
   };
   // Checks run in order: under 16 bytes, exact size for the family and salt, digest, then
   // transport. A 16-byte token checked with a salt therefore fails on size, since 48 is expected,
   // before a digest is compared. The last row expects a tab because the type value 9 reaches the
   // log as a character.
   const Case cases[] = {
      {"15 bytes", plain.substr(0, 15), "", "binary flow token was too small: 15"},
      {"empty", Data(), "", "binary flow token was too small: 0"},
      {"17 bytes", plain + "x", "", "Binary flow token is the wrong size for its IP version."},
      {"IPv6 flag on an IPv4 length", v6FlagOnV4, "",
       "Binary flow token is the wrong size for its IP version."},
      {"salted check of an unsalted token", plain, "pepper",
       "Binary flow token is the wrong size for its IP version."},
      {"unsalted check of a salted token", salted, "",
       "Binary flow token is the wrong size for its IP version."},
      {"wrong salt", salted, "salt", "Binary flow token has invalid HMAC, not our token"},
      {"changed digest", wrongDigest, "pepper", "Binary flow token has invalid HMAC, not our token"},
      {"changed address", wrongAddress, "pepper",
       "Binary flow token has invalid HMAC, not our token"},
      {"transport type 9", garbageType, "", Data("Garbage transport type in flow token: ") + '\t'},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.what);
      // Cleared per row, so a line logged by an earlier row cannot satisfy this one.
      mLog.clear();
      EXPECT_TRUE(isEmptyTuple(Tuple::makeTupleFromBinaryToken(c.token, c.salt)));
      EXPECT_TRUE(logged(c.logLine)) << c.logLine;
   }

   // Only the low four bits of the type byte are read.
   Data highBits = plain;
   // The byte becomes 0xf3, whose low half is 3 for UDP; the token is accepted and its flow key 31
   // survives.
   highBits[9] = static_cast<char>(0xf0 | resip::UDP);
   const Tuple udp = Tuple::makeTupleFromBinaryToken(highBits);
   EXPECT_EQ(udp.getType(), resip::UDP);
   EXPECT_EQ(udp.mFlowKey, 31u);
}

}  // namespace

#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

#include "rutil/Data.h"
#include "rutil/TransportType.h"

namespace resip
{

class Transport;

// One end of a SIP hop: socket address and transport type, plus the flow it came in on
// or must leave by and the fields that bind the hop to a network. Plain value type.
class Tuple
{
public:
   Tuple();
   explicit Tuple(const GenericIPAddress& genericAddress, TransportType type = UNKNOWN_TRANSPORT,
                  const Data& targetDomain = Data::Empty());
   Tuple(const Data& printableAddress, int port, IpVersion ipVer,
         TransportType type = UNKNOWN_TRANSPORT, const Data& targetDomain = Data::Empty());
   // IPv4 or IPv6 by the literal; any other text (a host name) gives 0.0.0.0.
   Tuple(const Data& printableAddress, int port, TransportType type,
         const Data& targetDomain = Data::Empty());
   Tuple(const in_addr& pipv4, int port, TransportType type,
         const Data& targetDomain = Data::Empty());
   Tuple(const in6_addr& pipv6, int port, TransportType type,
         const Data& targetDomain = Data::Empty());
   Tuple(const sockaddr& addr, TransportType type, const Data& targetDomain = Data::Empty());

   const sockaddr& getSockaddr() const { return mSockaddr.address; }
   sockaddr& getMutableSockaddr() { return mSockaddr.address; }
   void setSockaddr(const GenericIPAddress& addr);
   GenericIPAddress toGenericIPAddress() const;

   TransportType getType() const { return mTransportType; }
   void setType(TransportType type) { mTransportType = type; }
   void setPort(int port);
   int getPort() const;
   IpVersion ipVersion() const;
   bool isV4() const;
   // Socket address length: 16 for IPv4, 28 for IPv6, 0 otherwise.
   socklen_t length() const;

   bool isAnyInterface() const;
   bool isLoopback() const;
   bool isPrivateAddress() const;
   bool isEqualWithMask(const Tuple& compare, short mask, bool ignorePort = false,
                        bool ignoreTransport = false) const;

   void copySockaddrAnyPort(sockaddr* sa) const;
   // -1 (port left alone) when the target's client port is 5060 or the family is neither
   // IPv4 nor IPv6; else the copy gets the target's client port and the result is 0.
   int copySockaddrSpecificPort(sockaddr* sa, const Tuple& target) const;

   const Data& getTargetDomain() const { return mTargetDomain; }
   void setTargetDomain(const Data& target) { mTargetDomain = target; }

   bool operator<(const Tuple& rhs) const;
   bool operator==(const Tuple& rhs) const;
   size_t hash() const;

   // Printable address part (dotted IPv4 or IPv6 text).
   static Data inet_ntop(const Tuple& tuple);
   // As inet_ntop, but an IPv4-mapped IPv6 address prints in dotted form.
   Data presentationFormat() const;

   static const Data& toData(TransportType type);
   static const Data& toDataLower(TransportType type);
   static TransportType toTransport(const Data& type);

   // Flow token: flow key, transport key, port/type/flags word and the address, followed by
   // the MD5 hex digest of those bytes and the salt when a salt is given.
   static void writeBinaryToken(const Tuple& tuple, Data& container, const Data& salt = Data::Empty());
   // An empty tuple when the token is malformed or its digest does not match the salt.
   static Tuple makeTupleFromBinaryToken(const Data& binaryToken, const Data& salt = Data::Empty());

   // Strict less-than predicates for maps that ignore part of the address.
   class AnyInterfaceCompare
   {
   public:
      bool operator()(const Tuple& lhs, const Tuple& rhs) const;
   };
   class AnyPortCompare
   {
   public:
      bool operator()(const Tuple& lhs, const Tuple& rhs) const;
   };
   class AnyPortAnyInterfaceCompare
   {
   public:
      bool operator()(const Tuple& lhs, const Tuple& rhs) const;
   };
   // Equal tuples are ordered by flow key, so one address may key several flows.
   class FlowKeyCompare
   {
   public:
      bool operator()(const Tuple& lhs, const Tuple& rhs) const;
   };

   // Socket descriptor of the flow; 0 = none.
   uint32_t mFlowKey = 0;
   // Key of the transport; 0 = any.
   uint32_t transportKey = 0;
   Transport* mTransport = nullptr;  // not owned
   // With a flow key: only that existing connection may carry the message.
   bool mExistingConnectionOnly = false;

private:
   union Sockaddr
   {
      Sockaddr() : v6{} {}
      sockaddr address;
      sockaddr_in v4;
      sockaddr_in6 v6;
   } mSockaddr;

public:
   // Local port of outgoing stream connections towards this tuple; 5060 or 0 = any.
   int cport = 0;
   Data mInterface;
   int mNetId = 0;
   int mTcpMss = 0;  // 0 or negative: system default

private:
   TransportType mTransportType = UNKNOWN_TRANSPORT;
   Data mTargetDomain;

   friend std::ostream& operator<<(std::ostream& strm, const Tuple& tuple);
};

std::ostream& operator<<(std::ostream& ostrm, const Tuple& tuple);

}  // namespace resip

namespace std
{
template <>
struct hash<resip::Tuple>
{
   size_t operator()(const resip::Tuple& tuple) const { return tuple.hash(); }
};
}  // namespace std

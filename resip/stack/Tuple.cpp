/*
 * Holds a transport address as a socket address plus transport type, with flow and transport keys
 * beside it, and offers comparing, hashing, printing and serialising on top. The IPv4, IPv6 and
 * generic views of mSockaddr share storage, so the address family must be set correctly before any
 * view is chosen. Ordering is built from small steps for type and family, followed by address and
 * port, and each comparator leaves out the parts it should ignore. writeBinaryToken and
 * makeTupleFromBinaryToken are a pair: both depend on the same byte layout, flag bits and digest,
 * so a change to one needs the same change in the other.
 */
#include "resip/stack/Tuple.h"

#include <arpa/inet.h>

#include <cstring>
#include <ostream>

#include "rutil/DnsUtil.h"
#include "rutil/Logger.h"
#include "rutil/MD5Stream.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::DNS

namespace resip
{

namespace
{

const size_t kV4Len = sizeof(sockaddr_in);
const size_t kV6Len = sizeof(sockaddr_in6);
// Token lengths without digest: three 4-byte words make 12 bytes, then 4 address bytes give 16 or
// 16 address bytes give 28.
const size_t kTokenV4Len = 16;
const size_t kTokenV6Len = 28;
// An MD5 digest is 16 bytes, written as 32 hex characters.
const size_t kDigestLen = 32;

// Built once, never destroyed: other statics may test addresses while the process exits.
struct PrivateRanges
{
   // Port 0 and the unknown transport are only fillers, so comparisons against these tuples must
   // ignore both. The prefix lengths are not stored here; the callers pass them.
   const Tuple loopback{Data("127.0.0.1"), 0, UNKNOWN_TRANSPORT};
   const Tuple v4Private10{Data("10.0.0.0"), 0, UNKNOWN_TRANSPORT};
   const Tuple v4Private172{Data("172.16.0.0"), 0, UNKNOWN_TRANSPORT};
   const Tuple v4Private192{Data("192.168.0.0"), 0, UNKNOWN_TRANSPORT};
   const Tuple v6PrivateUnique{Data("fc00::"), 0, UNKNOWN_TRANSPORT};
};

const PrivateRanges& ranges()
{
   // Built on the first call, so code running during static initialisation can use it whatever the
   // order of the source files.
   static const PrivateRanges* const r = new PrivateRanges;
   return *r;
}

bool isFamilyV6(const sockaddr& sa) { return sa.sa_family == AF_INET6; }
bool isFamilyV4(const sockaddr& sa) { return sa.sa_family == AF_INET; }

// These casts only change the view and check nothing; the address fields mean something only when
// the family matches.
const sockaddr_in& v4(const sockaddr& sa) { return reinterpret_cast<const sockaddr_in&>(sa); }
const sockaddr_in6& v6(const sockaddr& sa) { return reinterpret_cast<const sockaddr_in6&>(sa); }

// Port as stored, network order; the same offset in both families.
uint16_t rawPort(const sockaddr& sa) { return v4(sa).sin_port; }

// Result of comparing one sort key: Less and NotLess settle the whole comparison, while Continue
// means the keys are equal and the next one decides.
enum class Step
{
   Less,
   NotLess,
   Continue
};

// IPv6 sorts before IPv4; other families are never less.
Step familyStep(const sockaddr& lhs, const sockaddr& rhs)
{
   if (isFamilyV6(lhs))
   {
      if (isFamilyV6(rhs)) return Step::Continue;
      return isFamilyV4(rhs) ? Step::Less : Step::NotLess;
   }
   if (isFamilyV4(lhs))
   {
      return isFamilyV4(rhs) ? Step::Continue : Step::NotLess;
   }
   return Step::NotLess;
}

Step typeStep(TransportType lhs, TransportType rhs)
{
   if (lhs < rhs) return Step::Less;
   if (lhs > rhs) return Step::NotLess;
   return Step::Continue;
}

// 4 bytes for IPv4, the 16 IPv6 address bytes for every other family.
int compareAddress(const sockaddr& lhs, const sockaddr& rhs)
{
   if (isFamilyV4(lhs))
   {
      return std::memcmp(&v4(lhs).sin_addr, &v4(rhs).sin_addr, sizeof(in_addr));
   }
   return std::memcmp(&v6(lhs).sin6_addr, &v6(rhs).sin6_addr, sizeof(in6_addr));
}

uint32_t readWord(const char* p)
{
   uint32_t w;
   // Copying avoids a misaligned read, as p can point anywhere inside a byte buffer.
   std::memcpy(&w, p, sizeof(w));
   return w;
}

void appendWord(Data& out, uint32_t w)
{
   // Written in host byte order, matching readWord, so a token can be read back only on a machine
   // of the same endianness.
   out.append(reinterpret_cast<const char*>(&w), sizeof(w));
}

// Hashes the bytes first and the salt after them. Writer and reader share this function, so the
// order cannot drift apart between them.
Data tokenDigest(const char* bytes, size_t len, const Data& salt)
{
   MD5Stream md5;
   md5.write(bytes, static_cast<std::streamsize>(len));
   md5 << salt;
   return md5.getHex();
}

// Time independent of where the texts first differ.
bool sameDigest(const char* a, const char* b, size_t len)
{
   unsigned char diff = 0;
   for (size_t i = 0; i < len; ++i)
   {
      diff |= static_cast<unsigned char>(a[i] ^ b[i]);
   }
   return diff == 0;
}

}  // namespace

Tuple::Tuple()
{
   // A default tuple counts as IPv4. The token reader returns one for every token it rejects.
   mSockaddr.v4.sin_family = AF_INET;
}

Tuple::Tuple(const GenericIPAddress& genericAddress, TransportType type, const Data& targetDomain)
   : mTransportType(type),
     mTargetDomain(targetDomain)
{
   setSockaddr(genericAddress);
}

Tuple::Tuple(const Data& printableAddress, int port, IpVersion ipVer, TransportType type,
             const Data& targetDomain)
   : mTransportType(type),
     mTargetDomain(targetDomain)
{
   if (ipVer == V6)
   {
      mSockaddr.v6.sin6_family = AF_INET6;
      mSockaddr.v6.sin6_port = htons(static_cast<uint16_t>(port));
      // Empty text means the wildcard address of the requested version, as used for binding to all
      // interfaces.
      if (printableAddress.empty())
      {
         mSockaddr.v6.sin6_addr = in6addr_any;
      }
      else
      {
         DnsUtil::inet_pton(printableAddress, mSockaddr.v6.sin6_addr);
      }
   }
   else
   {
      mSockaddr.v4.sin_family = AF_INET;
      mSockaddr.v4.sin_port = htons(static_cast<uint16_t>(port));
      if (printableAddress.empty())
      {
         mSockaddr.v4.sin_addr.s_addr = htonl(INADDR_ANY);
      }
      else
      {
         DnsUtil::inet_pton(printableAddress, mSockaddr.v4.sin_addr);
      }
   }
}

Tuple::Tuple(const Data& printableAddress, int port, TransportType type, const Data& targetDomain)
   : mTransportType(type),
     mTargetDomain(targetDomain)
{
   // Parsing goes into locals, so a failed IPv4 attempt leaves nothing behind in mSockaddr. IPv4
   // is tried first, then IPv6; text that is neither, including empty text, ends as the IPv4
   // wildcard address.
   in_addr a4{};
   in6_addr a6{};
   if (DnsUtil::inet_pton(printableAddress, a4) == 1)
   {
      mSockaddr.v4.sin_family = AF_INET;
      mSockaddr.v4.sin_addr = a4;
   }
   else if (DnsUtil::inet_pton(printableAddress, a6) == 1)
   {
      mSockaddr.v6.sin6_family = AF_INET6;
      mSockaddr.v6.sin6_addr = a6;
   }
   else
   {
      mSockaddr.v4.sin_family = AF_INET;
      mSockaddr.v4.sin_addr.s_addr = htonl(INADDR_ANY);
   }
   // One call serves all three branches, because the port sits at the same offset in both
   // families.
   setPort(port);
}

Tuple::Tuple(const in_addr& ipv4, int port, TransportType type, const Data& targetDomain)
   : mTransportType(type),
     mTargetDomain(targetDomain)
{
   mSockaddr.v4.sin_family = AF_INET;
   mSockaddr.v4.sin_addr = ipv4;
   mSockaddr.v4.sin_port = htons(static_cast<uint16_t>(port));
}

Tuple::Tuple(const in6_addr& ipv6, int port, TransportType type, const Data& targetDomain)
   : mTransportType(type),
     mTargetDomain(targetDomain)
{
   mSockaddr.v6.sin6_family = AF_INET6;
   mSockaddr.v6.sin6_addr = ipv6;
   mSockaddr.v6.sin6_port = htons(static_cast<uint16_t>(port));
}

Tuple::Tuple(const sockaddr& addr, TransportType type, const Data& targetDomain)
   : mTransportType(type),
     mTargetDomain(targetDomain)
{
   // Copies only as much as the family holds: addr may refer to a plain sockaddr_in, and reading
   // the IPv6 size from it would run past its end.
   std::memcpy(&mSockaddr.v6, &addr, isFamilyV6(addr) ? kV6Len : kV4Len);
}

void
Tuple::setSockaddr(const GenericIPAddress& addr)
{
   // Cleared first because an IPv4 address overwrites only the front of the storage; otherwise
   // bytes of an earlier IPv6 address would remain behind it.
   mSockaddr.v6 = sockaddr_in6{};
   std::memcpy(&mSockaddr.v6, &addr.address, addr.isVersion4() ? kV4Len : kV6Len);
}

GenericIPAddress
Tuple::toGenericIPAddress() const
{
   GenericIPAddress out;
   std::memcpy(&out.v6Address, &mSockaddr.v6, isV4() ? kV4Len : kV6Len);
   return out;
}

void
Tuple::setPort(int port)
{
   // Writes through the IPv4 view for IPv6 too. The value is kept in network order, and getPort
   // converts it back.
   mSockaddr.v4.sin_port = htons(static_cast<uint16_t>(port));
}

int
Tuple::getPort() const
{
   return ntohs(mSockaddr.v4.sin_port);
}

IpVersion
Tuple::ipVersion() const
{
   // Every family other than AF_INET is reported as V6 here, whereas length() tells them apart and
   // returns 0 for an unknown one.
   return isV4() ? V4 : V6;
}

bool
Tuple::isV4() const
{
   return isFamilyV4(mSockaddr.address);
}

socklen_t
Tuple::length() const
{
   if (isFamilyV4(mSockaddr.address)) return kV4Len;
   if (isFamilyV6(mSockaddr.address)) return kV6Len;
   return 0;
}

bool
Tuple::isAnyInterface() const
{
   if (isV4())
   {
      return mSockaddr.v4.sin_addr.s_addr == htonl(INADDR_ANY);
   }
   return std::memcmp(&mSockaddr.v6.sin6_addr, &in6addr_any, sizeof(in6_addr)) == 0;
}

bool
Tuple::isLoopback() const
{
   if (isV4())
   {
      return isEqualWithMask(ranges().loopback, 8, true, true);
   }
   return std::memcmp(&mSockaddr.v6.sin6_addr, &in6addr_loopback, sizeof(in6_addr)) == 0;
}

bool
Tuple::isPrivateAddress() const
{
   const PrivateRanges& r = ranges();
   if (isV4())
   {
      return isEqualWithMask(r.v4Private10, 8, true, true) ||
             isEqualWithMask(r.v4Private172, 12, true, true) ||
             isEqualWithMask(r.v4Private192, 16, true, true) || isLoopback();
   }
   // Seven bits leave the eighth free, so addresses beginning with fc and with fd both match.
   return isEqualWithMask(r.v6PrivateUnique, 7, true, true) || isLoopback();
}

// Compares the first mask bits of two addresses of the same family. Different or unknown families
// never match, and a mask of 0 matches any address of the family.
bool
Tuple::isEqualWithMask(const Tuple& compare, short mask, bool ignorePort,
                       bool ignoreTransport) const
{
   if (!ignoreTransport && mTransportType != compare.mTransportType) return false;

   const sockaddr& lhs = mSockaddr.address;
   const sockaddr& rhs = compare.mSockaddr.address;
   if (lhs.sa_family != rhs.sa_family) return false;
   if (!isFamilyV4(lhs) && !isFamilyV6(lhs)) return false;
   if (!ignorePort && rawPort(lhs) != rawPort(rhs)) return false;

   if (isFamilyV4(lhs))
   {
      if (mask > 0 && mask <= 32)
      {
         // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full mask.
         // For mask 12, 0xffffffff >> 12 is 0x000fffff and its inverse is 0xfff00000; htonl then
         // brings it into the byte order of the stored address.
         const uint32_t m = htonl(mask == 32 ? 0xffffffffu : ~(0xffffffffu >> mask));
         return (v4(lhs).sin_addr.s_addr & m) == (v4(rhs).sin_addr.s_addr & m);
      }
      return true;
   }

   const char* a = reinterpret_cast<const char*>(&v6(lhs).sin6_addr);
   const char* b = reinterpret_cast<const char*>(&v6(rhs).sin6_addr);
   for (int word = 3; word >= 0; --word)
   {
      // Bits of the prefix that fall into this word. With mask 64, words 3 and 2 get -32 and 0 and
      // are skipped, word 1 gets 32, and word 0 gets 64, which is capped to 32. With mask 7 only
      // word 0 is compared, under 0xfe000000.
      int bits = mask - 32 * word;
      if (bits <= 0) continue;
      if (bits > 32) bits = 32;
      const uint32_t m = htonl(bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits));
      if ((readWord(a + 4 * word) & m) != (readWord(b + 4 * word) & m)) return false;
   }
   return true;
}

void
Tuple::copySockaddrAnyPort(sockaddr* sa) const
{
   // The buffer behind sa must have room for length() bytes, which for IPv6 is more than a plain
   // sockaddr. For an unknown family nothing is copied.
   std::memcpy(sa, &mSockaddr.v6, length());
   if (isFamilyV4(mSockaddr.address))
   {
      reinterpret_cast<sockaddr_in*>(sa)->sin_port = 0;
   }
   else if (isFamilyV6(mSockaddr.address))
   {
      reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = 0;
   }
}

int
Tuple::copySockaddrSpecificPort(sockaddr* sa, const Tuple& target) const
{
   std::memcpy(sa, &mSockaddr.v6, length());
   // The port comes from the target's cport, not from its address. On this return the address has
   // already been copied, so sa still carries this tuple's own port; 0 is returned only when the
   // port was replaced.
   if (target.cport == 5060) return -1;
   if (isFamilyV4(mSockaddr.address))
   {
      reinterpret_cast<sockaddr_in*>(sa)->sin_port = htons(static_cast<uint16_t>(target.cport));
      return 0;
   }
   if (isFamilyV6(mSockaddr.address))
   {
      reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = htons(static_cast<uint16_t>(target.cport));
      return 0;
   }
   return -1;
}

bool
Tuple::operator==(const Tuple& rhs) const
{
   const sockaddr& a = mSockaddr.address;
   const sockaddr& b = rhs.mSockaddr.address;
   // Flow key, transport key and target domain take no part in equality. Code that must tell flows
   // apart uses FlowKeyCompare.
   if (a.sa_family != b.sa_family || rawPort(a) != rawPort(b) ||
       mTransportType != rhs.mTransportType)
   {
      return false;
   }
   return compareAddress(a, b) == 0;
}

bool
Tuple::operator<(const Tuple& rhs) const
{
   // Sorts by transport type, then family, address and port. The address comparison is reached
   // only when both families are the same, as compareAddress requires.
   Step s = typeStep(mTransportType, rhs.mTransportType);
   if (s == Step::Continue) s = familyStep(mSockaddr.address, rhs.mSockaddr.address);
   if (s != Step::Continue) return s == Step::Less;

   const int c = compareAddress(mSockaddr.address, rhs.mSockaddr.address);
   if (c != 0) return c < 0;
   // Ports are compared as stored, which gives a consistent order but not always a numeric one: on
   // a little-endian host port 256 reads as 1 and sorts before port 1, which reads as 256.
   return rawPort(mSockaddr.address) < rawPort(rhs.mSockaddr.address);
}

// Uses just the fields that operator== compares, so equal tuples get equal hashes. A field added
// here but not there would break hashed lookups. The unsigned sums may wrap, which is harmless for
// a hash.
size_t
Tuple::hash() const
{
   const uint32_t port = rawPort(mSockaddr.address);
   const uint32_t type = static_cast<uint32_t>(mTransportType);
   if (isFamilyV6(mSockaddr.address))
   {
      const Data bytes(reinterpret_cast<const char*>(&mSockaddr.v6.sin6_addr), sizeof(in6_addr));
      return static_cast<uint32_t>(static_cast<uint32_t>(bytes.hash()) + port * 5u + type * 25u);
   }
   return static_cast<uint32_t>(port * 5u + mSockaddr.v4.sin_addr.s_addr + type * 25u);
}

Data
Tuple::inet_ntop(const Tuple& tuple)
{
   return DnsUtil::inet_ntop(tuple.getSockaddr());
}

Data
Tuple::presentationFormat() const
{
   if (isFamilyV6(mSockaddr.address) && IN6_IS_ADDR_V4MAPPED(&mSockaddr.v6.sin6_addr))
   {
      in_addr mapped;
      std::memcpy(&mapped, reinterpret_cast<const char*>(&mSockaddr.v6.sin6_addr) + 12,
                  sizeof(mapped));
      return DnsUtil::inet_ntop(mapped);
   }
   return inet_ntop(*this);
}

const Data&
Tuple::toData(TransportType type)
{
   // The qualification is needed: the plain name would find this member again and recurse.
   return resip::toData(type);
}

const Data&
Tuple::toDataLower(TransportType type)
{
   return resip::toDataLower(type);
}

TransportType
Tuple::toTransport(const Data& type)
{
   return toTransportType(type);
}

// Layout: flow key at byte 0, transport key at 4, flags at 8, address from 12, then the digest if
// there is a salt. That gives 16 or 28 bytes unsalted and 48 or 60 salted.
void
Tuple::writeBinaryToken(const Tuple& tuple, Data& container, const Data& salt)
{
   const bool isV6 = isFamilyV6(tuple.mSockaddr.address);
   Data out;
   out.reserve(kTokenV6Len + kDigestLen);
   appendWord(out, tuple.mFlowKey);
   appendWord(out, tuple.transportKey);
   // Port in the upper 16 bits, transport type in bits 8 to 15, existing-connection mark in 0x10,
   // IPv6 mark in 0x1. Port 5060 (0x13c4) with type 1 and both marks set gives 0x13c40111.
   uint32_t flags = (static_cast<uint32_t>(tuple.getPort()) << 16) |
                    ((static_cast<uint32_t>(tuple.mTransportType) & 0xffu) << 8);
   if (tuple.mExistingConnectionOnly) flags |= 0x10u;
   if (isV6) flags |= 0x1u;
   appendWord(out, flags);
   if (isV6)
   {
      out.append(reinterpret_cast<const char*>(&tuple.mSockaddr.v6.sin6_addr), sizeof(in6_addr));
   }
   else
   {
      out.append(reinterpret_cast<const char*>(&tuple.mSockaddr.v4.sin_addr), sizeof(in_addr));
   }
   if (!salt.empty())
   {
      // The digest covers everything appended so far, so it has to come last.
      out += tokenDigest(out.data(), out.size(), salt);
   }
   // Replaces whatever the container held before.
   container = out;
}

Tuple
Tuple::makeTupleFromBinaryToken(const Data& binaryToken, const Data& salt)
{
   // The shortest valid token has 16 bytes; this check makes the three word reads below stay
   // inside the buffer.
   if (binaryToken.size() < kTokenV4Len)
   {
      InfoLog(<< "binary flow token was too small: " << binaryToken.size());
      return Tuple();
   }

   const char* raw = binaryToken.data();
   const uint32_t flowKey = readWord(raw);
   const uint32_t transportKey = readWord(raw + 4);
   const uint32_t flags = readWord(raw + 8);

   const uint32_t type = (flags >> 8) & 0x0fu;
   // Checked before the number is cast to the enum further down.
   if (type >= static_cast<uint32_t>(MAX_TRANSPORT))
   {
      InfoLog(<< "Garbage transport type in flow token: " << static_cast<char>(type));
      return Tuple();
   }

   const bool isV6 = (flags & 0x1u) != 0;
   const size_t addressEnd = isV6 ? kTokenV6Len : kTokenV4Len;
   const size_t expected = salt.empty() ? addressEnd : addressEnd + kDigestLen;
   // The size must fit exactly, which also keeps the address and digest reads in bounds. A salted
   // token read without a salt fails here, and so does an unsalted one read with a salt.
   if (binaryToken.size() != expected)
   {
      InfoLog(<< "Binary flow token is the wrong size for its IP version.");
      return Tuple();
   }

   if (!salt.empty())
   {
      // Recomputed over the same bytes the writer covered, keys, flags and address, so a change in
      // any of them or a different salt leads to rejection.
      const Data digest = tokenDigest(raw, addressEnd, salt);
      if (!sameDigest(digest.data(), raw + addressEnd, kDigestLen))
      {
         InfoLog(<< "Binary flow token has invalid HMAC, not our token");
         return Tuple();
      }
   }

   const int port = static_cast<int>(flags >> 16);
   const TransportType transport = static_cast<TransportType>(type);
   Tuple result;
   if (isV6)
   {
      in6_addr address;
      std::memcpy(&address, raw + 12, sizeof(address));
      result = Tuple(address, port, transport);
   }
   else
   {
      in_addr address;
      std::memcpy(&address, raw + 12, sizeof(address));
      result = Tuple(address, port, transport);
   }
   // The constructors do not take these values, so they are set after the assignment, which would
   // overwrite them. The target domain is not part of the token and stays at its default.
   result.mFlowKey = flowKey;
   result.transportKey = transportKey;
   result.mExistingConnectionOnly = (flags & 0x10u) != 0;
   return result;
}

bool
Tuple::AnyInterfaceCompare::operator()(const Tuple& lhs, const Tuple& rhs) const
{
   Step s = typeStep(lhs.mTransportType, rhs.mTransportType);
   if (s == Step::Continue) s = familyStep(lhs.getSockaddr(), rhs.getSockaddr());
   if (s != Step::Continue) return s == Step::Less;
   // The address is left out on purpose: tuples that differ only in address are equivalent, so an
   // ordered container using this comparator keeps one entry for them.
   return rawPort(lhs.getSockaddr()) < rawPort(rhs.getSockaddr());
}

bool
Tuple::AnyPortCompare::operator()(const Tuple& lhs, const Tuple& rhs) const
{
   Step s = typeStep(lhs.mTransportType, rhs.mTransportType);
   if (s == Step::Continue) s = familyStep(lhs.getSockaddr(), rhs.getSockaddr());
   if (s != Step::Continue) return s == Step::Less;
   return compareAddress(lhs.getSockaddr(), rhs.getSockaddr()) < 0;
}

bool
Tuple::AnyPortAnyInterfaceCompare::operator()(const Tuple& lhs, const Tuple& rhs) const
{
   const Step s = typeStep(lhs.mTransportType, rhs.mTransportType);
   if (s != Step::Continue) return s == Step::Less;
   // Only type and family count. Two tuples of the same type and family are equivalent, whatever
   // their address and port.
   return isFamilyV6(lhs.getSockaddr()) && isFamilyV4(rhs.getSockaddr());
}

bool
Tuple::FlowKeyCompare::operator()(const Tuple& lhs, const Tuple& rhs) const
{
   // The flow key only breaks ties between equal tuples, so flows to the same address stay next to
   // each other in the order.
   if (lhs == rhs) return lhs.mFlowKey < rhs.mFlowKey;
   return lhs < rhs;
}

std::ostream&
operator<<(std::ostream& ostrm, const Tuple& tuple)
{
   ostrm << "[ ";
   const sockaddr& sa = tuple.mSockaddr.address;
   if (isFamilyV4(sa))
   {
      ostrm << "V4 " << Tuple::inet_ntop(tuple) << ":" << tuple.getPort();
   }
   else if (isFamilyV6(sa))
   {
      ostrm << "V6 " << Tuple::inet_ntop(tuple) << " port=" << tuple.getPort();
   }
   // An unknown family prints no address or port, but the remaining fields still appear.
   ostrm << " " << Tuple::toData(tuple.mTransportType) << " target domain="
         << (tuple.mTargetDomain.empty() ? Data("unspecified") : tuple.mTargetDomain)
         << " mFlowKey=" << tuple.mFlowKey << " ]"
         << " cport =" << tuple.cport << " ]"
         << " mInterface=" << tuple.mInterface << " ]"
         << " transportKey=" << tuple.transportKey << " ]";
   return ostrm;
}

}  // namespace resip

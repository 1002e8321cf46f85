#pragma once
// DNS answers as the DNS stub hands them to its sinks: record types, the result of one
// query, and the NAPTR regular expression (RFC 3402).
#include <netinet/in.h>

#include <iosfwd>
#include <vector>

#include "rutil/Data.h"

namespace resip {

constexpr unsigned short RR_A = 1;
constexpr unsigned short RR_CNAME = 5;
constexpr unsigned short RR_AAAA = 28;
constexpr unsigned short RR_SRV = 33;
constexpr unsigned short RR_NAPTR = 35;

// Status of an answer: 0 for success, otherwise the resolver library's error number
// (c-ares numbering, e.g. 4 "Domain name not found", 12 "Timeout while contacting DNS
// servers"); both back ends use it.
namespace DnsStatus {
constexpr int Success = 0;
constexpr int NoData = 1;
constexpr int FormErr = 2;
constexpr int ServFail = 3;
constexpr int NotFound = 4;
constexpr int Refused = 6;
constexpr int BadResp = 10;
constexpr int ConnRefused = 11;
constexpr int Timeout = 12;
}  // namespace DnsStatus

struct DnsHostRecord {
  Data name;  // owner name
  in_addr addr;
  Data host() const;  // dotted text
};

struct DnsAAAARecord {
  Data name;
  in6_addr addr;
  Data host() const;  // canonical text
};

struct DnsSrvRecord {
  Data name;  // the SRV name queried
  int priority = 0;
  int weight = 0;
  int port = 0;
  Data target;
};

struct DnsCnameRecord {
  Data name;
  Data cname;
};

// The substitution expression of a NAPTR record: delimiter, extended regular expression,
// delimiter, replacement with \1..\9, delimiter, flags ("i": ignore case).
class NaptrRegExp {
 public:
  NaptrRegExp() = default;
  explicit NaptrRegExp(const Data& text);

  bool empty() const { return mText.empty(); }
  bool valid() const { return mValid; }
  const Data& text() const { return mText; }
  const Data& regexp() const { return mMatch; }  // the match part
  const Data& replacement() const { return mReplacement; }
  const Data& flags() const { return mFlags; }

  // The replacement with its back-references filled from input; empty when the
  // expression is invalid or does not match.
  Data apply(const Data& input) const;

 private:
  Data mText;
  Data mMatch;
  Data mReplacement;
  Data mFlags;
  bool mValid = false;
};

struct DnsNaptrRecord {
  Data name;  // owner name
  int order = 0;
  int preference = 0;
  Data flags;
  Data service;
  NaptrRegExp regexp;
  Data replacement;
};

template <class T>
struct DNSResult {
  Data domain;  // the name queried
  int status = DnsStatus::Success;
  Data msg;     // error text when status is not 0
  std::vector<T> records;
};

std::ostream& operator<<(std::ostream& os, const DnsNaptrRecord& r);
std::ostream& operator<<(std::ostream& os, const DnsSrvRecord& r);

}  // namespace resip

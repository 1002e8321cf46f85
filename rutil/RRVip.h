#pragma once
// Remembers, per domain and record type, the record value that worked last, and moves
// that record ahead in later answers for the same domain and type. Values: the address
// text for A and AAAA, "target:port" for SRV, the replacement for NAPTR.
// A preferred SRV record (or NAPTR record) gets the lowest priority (order) of its answer
// on its own, every other record one more than it had, so a sorted, weighted choice
// still takes it first while the others keep their relative order. Thread-safe.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "rutil/DnsRecords.h"

namespace resip {

class RRVip {
 public:
  void vip(const Data& domain, int rrType, const Data& value);
  void removeVip(const Data& domain, int rrType);
  bool getVip(const Data& domain, int rrType, Data* value) const;
  size_t size() const;

  void transform(const Data& domain, int rrType, std::vector<DnsHostRecord>& records) const;
  void transform(const Data& domain, int rrType, std::vector<DnsAAAARecord>& records) const;
  void transform(const Data& domain, int rrType, std::vector<DnsSrvRecord>& records) const;
  void transform(const Data& domain, int rrType, std::vector<DnsNaptrRecord>& records) const;

  static Data valueOf(const DnsHostRecord& r) { return r.host(); }
  static Data valueOf(const DnsAAAARecord& r) { return r.host(); }
  static Data valueOf(const DnsSrvRecord& r) { return r.target + ":" + Data(r.port); }
  static Data valueOf(const DnsNaptrRecord& r) { return r.replacement; }

 private:
  typedef std::pair<Data, int> Key;
  static Key key(const Data& domain, int rrType);

  mutable std::mutex mMutex;
  std::map<Key, Data> mVips;
};

}  // namespace resip

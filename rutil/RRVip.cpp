/*
 * Keeps one preferred record value per domain and record type and reorders later answers around
 * it. The map is touched only under mMutex; each transform copies the value out through getVip and
 * then edits the caller's vector without the lock. Address records are just moved to the front,
 * while SRV and NAPTR records also get new ranks from promote. An answer that lacks the remembered
 * value is left as it is, and the entry stays.
 */
#include "rutil/RRVip.h"

#include <algorithm>

namespace resip {

namespace {

template <class R>
int findVip(const std::vector<R>& records, const Data& value) {
  for (size_t i = 0; i < records.size(); ++i) {
    // The first match wins when a value occurs twice.
    if (RRVip::valueOf(records[i]) == value) return static_cast<int>(i);
  }
  return -1;
}

template <class R>
void moveToFront(std::vector<R>& records, int at) {
  // Rotating rather than swapping keeps the records that were ahead of it in their order; at must
  // be a valid index.
  std::rotate(records.begin(), records.begin() + at, records.begin() + at + 1);
}

// Gives records[at] the smallest rank alone; field is priority (SRV) or order (NAPTR).
template <class R, class F>
void promote(std::vector<R>& records, int at, F field) {
  int lowest = field(records[at]);
  bool shared = false;
  for (size_t i = 0; i < records.size(); ++i) {
    if (static_cast<int>(i) == at) continue;
    lowest = std::min(lowest, field(records[i]));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    // lowest is already the minimum, so this is true only for a record that ties with it.
    if (static_cast<int>(i) != at && field(records[i]) <= lowest) shared = true;
  }
  // Ranks 10, 10, 20 with at = 1 become 11, 10, 21, and the move then gives 10, 11, 21. A record
  // that already holds the smallest rank alone changes no ranks, so repeated calls do not push the
  // others up.
  if (field(records[at]) != lowest || shared) {
    for (size_t i = 0; i < records.size(); ++i) {
      if (static_cast<int>(i) != at) field(records[i]) += 1;
    }
    field(records[at]) = lowest;
  }
  moveToFront(records, at);
}

}  // namespace

RRVip::Key RRVip::key(const Data& domain, int rrType) {
  Data d(domain);
  // DNS names ignore case, so Example.COM and example.com must share one entry.
  d.lowercase();
  return Key(d, rrType);
}

void RRVip::vip(const Data& domain, int rrType, const Data& value) {
  std::lock_guard<std::mutex> g(mMutex);
  mVips[key(domain, rrType)] = value;
}

void RRVip::removeVip(const Data& domain, int rrType) {
  std::lock_guard<std::mutex> g(mMutex);
  mVips.erase(key(domain, rrType));
}

bool RRVip::getVip(const Data& domain, int rrType, Data* value) const {
  std::lock_guard<std::mutex> g(mMutex);
  auto it = mVips.find(key(domain, rrType));
  if (it == mVips.end()) return false;
  // A null value just asks whether an entry exists.
  if (value) *value = it->second;
  return true;
}

size_t RRVip::size() const {
  std::lock_guard<std::mutex> g(mMutex);
  return mVips.size();
}

void RRVip::transform(const Data& domain, int rrType, std::vector<DnsHostRecord>& records) const {
  Data v;
  if (!getVip(domain, rrType, &v)) return;
  const int at = findVip(records, v);
  if (at > 0) moveToFront(records, at);
}

void RRVip::transform(const Data& domain, int rrType, std::vector<DnsAAAARecord>& records) const {
  Data v;
  if (!getVip(domain, rrType, &v)) return;
  const int at = findVip(records, v);
  if (at > 0) moveToFront(records, at);
}

void RRVip::transform(const Data& domain, int rrType, std::vector<DnsSrvRecord>& records) const {
  Data v;
  if (!getVip(domain, rrType, &v)) return;
  const int at = findVip(records, v);
  // Index 0 is promoted too, unlike for addresses: the first record may still share its priority
  // with another.
  if (at >= 0) promote(records, at, [](DnsSrvRecord& r) -> int& { return r.priority; });
}

void RRVip::transform(const Data& domain, int rrType, std::vector<DnsNaptrRecord>& records) const {
  Data v;
  if (!getVip(domain, rrType, &v)) return;
  const int at = findVip(records, v);
  if (at >= 0) promote(records, at, [](DnsNaptrRecord& r) -> int& { return r.order; });
}

}  // namespace resip

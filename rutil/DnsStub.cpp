/*
 * Turns DNS lookups into answers queued per requester and handed out on a later timer pass, and
 * provides a table-driven back end that does the same without a network. A lookup starts a
 * back-end query whose callback puts the answer in mReady; processTimers first lets the back end
 * finish queries, then empties that queue, passing each answer through the VIP table to its sink.
 * mOutstanding counts a query from lookup until just before its delivery, so it includes the
 * answers still in mReady. The ENUM settings stay apart from this path, under their own mutex.
 */
#include "rutil/DnsStub.h"

#include <ares.h>
#include <arpa/inet.h>

#include <exception>

#include "rutil/AresDnsBackend.h"
#include "rutil/DnsUtil.h"
#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::DNS

namespace resip {

const DnsStub::NameserverList DnsStub::EmptyNameserverList;

DnsStub::DnsStub(const NameserverList& nameservers, AfterSocketCreationFuncPtr socketFunc,
                 AsyncProcessHandler* asyncProcessHandler, FdPollGrp* pollGrp)
    : mBackend(new AresDnsBackend(nameservers, socketFunc, pollGrp)),
      mHandler(asyncProcessHandler) {}

DnsStub::DnsStub(std::unique_ptr<DnsBackend> backend, AsyncProcessHandler* asyncProcessHandler)
    : mBackend(std::move(backend)), mHandler(asyncProcessHandler) {}

DnsStub::~DnsStub() {
  mBackend.reset();  // its outstanding queries end here, unanswered
  if (!mReady.empty() || mOutstanding) {
    InfoLog(<< "DnsStub destroyed with " << mReady.size() << " answers undelivered and "
            << mOutstanding << " queries outstanding");
  }
}

bool DnsStub::supportsType(unsigned short rrType) const {
  return rrType == RR_A || rrType == RR_AAAA || rrType == RR_SRV || rrType == RR_NAPTR;
}

// A null sink is ignored before anything is counted. The count goes up before the query starts
// because the back end may answer from within query(). An unsupported type takes the same queue as
// real answers, so its sink is not called from here either.
void DnsStub::lookup(const Data& target, unsigned short rrType, DnsResultSink* sink) {
  if (!sink) return;
  ++mOutstanding;
  if (!supportsType(rrType)) {
    DnsAnswer a;
    a.status = DnsStatus::NotFound;
    a.msg = "Unsupported query type";
    complete(target, rrType, sink, std::move(a));
    return;
  }
  DebugLog(<< "DNS query " << target << " type " << rrType);
  // The callback holds its own copy of target but only the bare sink pointer, which is why the
  // sink has to outlive the query.
  mBackend->query(target, rrType, [this, target, rrType, sink](DnsAnswer&& a) {
    complete(target, rrType, sink, std::move(a));
  });
}

void DnsStub::complete(const Data& target, unsigned short rrType, DnsResultSink* sink,
                       DnsAnswer&& a) {
  const bool wasEmpty = mReady.empty();
  mReady.push_back(Ready{target, rrType, sink, std::move(a)});
  // Only the step from empty to non-empty wakes the handler: three answers arriving between two
  // passes give one notification. processTimers takes the whole queue, so the next answer after it
  // notifies again.
  if (wasEmpty && mHandler) mHandler->handleProcessNotification();
}

void DnsStub::processTimers() {
  // With every query answered the backend has no timeout to run: most passes of a busy
  // stack are of this kind.
  if (mOutstanding > mReady.size()) mBackend->processTimers();
  // Every pass of the stack comes here: without answers, not even an empty queue is made.
  if (mReady.empty()) return;
  // Only what is ready now: answers to lookups made by the sinks below wait for the
  // next pass, so a sink that re-queries on failure cannot keep this loop going.
  std::deque<Ready> batch;
  batch.swap(mReady);
  for (Ready& r : batch) {
    // Lowered before the sink runs, so a sink that reads pendingQueries() no longer finds its own
    // query in it.
    if (mOutstanding) --mOutstanding;
    // One requester that fails on its answer must not lose the others theirs.
    try {
      deliver(r);
    } catch (const std::exception& e) {
      ErrLog(<< "DNS answer for " << r.target << " failed in its requester: " << e.what());
    }
  }
}

unsigned int DnsStub::getTimeTillNextProcessMS() {
  // Queued answers need a pass at once, whatever the back end's own timers say.
  if (!mReady.empty()) return 0;
  return mBackend->getTimeTillNextProcessMS();
}

namespace {
template <class T>
DNSResult<T> makeResult(const Data& target, DnsAnswer& a, std::vector<T>& records) {
  DNSResult<T> r;
  r.domain = target;
  r.status = a.status;
  r.msg = a.msg;
  // Records are moved out, not copied, as each answer is delivered once. On any other status the
  // sink gets an empty list, even if the back end had filled in some records.
  if (a.status == DnsStatus::Success) r.records.swap(records);
  return r;
}
}  // namespace

void DnsStub::deliver(Ready& r) {
  DnsAnswer& a = r.answer;
  switch (r.rrType) {
    case RR_A: {
      auto res = makeResult(r.target, a, a.a);
      mVip.transform(r.target, RR_A, res.records);
      r.sink->onDnsResult(res);
      break;
    }
    case RR_AAAA: {
      auto res = makeResult(r.target, a, a.aaaa);
      mVip.transform(r.target, RR_AAAA, res.records);
      r.sink->onDnsResult(res);
      break;
    }
    case RR_SRV: {
      auto res = makeResult(r.target, a, a.srv);
      mVip.transform(r.target, RR_SRV, res.records);
      r.sink->onDnsResult(res);
      break;
    }
    case RR_NAPTR: {
      auto res = makeResult(r.target, a, a.naptr);
      mVip.transform(r.target, RR_NAPTR, res.records);
      r.sink->onDnsResult(res);
      break;
    }
    // Types that lookup refused end here, RR_CNAME among them: the sink hears of the failure
    // through its DnsCnameRecord overload, with no records and no VIP step.
    default: {
      DNSResult<DnsCnameRecord> res;
      res.domain = r.target;
      res.status = a.status;
      res.msg = a.msg;
      r.sink->onDnsResult(res);
      break;
    }
  }
}

void DnsStub::setEnumSuffixes(const std::vector<Data>& suffixes) {
  std::lock_guard<std::mutex> g(mEnumMutex);
  mEnumSuffixes = suffixes;
}

// Returns a copy made under the lock, so the caller can go on reading it while another thread
// replaces the list.
std::vector<Data> DnsStub::getEnumSuffixes() const {
  std::lock_guard<std::mutex> g(mEnumMutex);
  return mEnumSuffixes;
}

void DnsStub::setEnumDomains(const std::map<Data, Data>& domains) {
  std::lock_guard<std::mutex> g(mEnumMutex);
  mEnumDomains = domains;
}

std::map<Data, Data> DnsStub::getEnumDomains() const {
  std::lock_guard<std::mutex> g(mEnumMutex);
  return mEnumDomains;
}

// ---- FakeDnsBackend

std::pair<Data, unsigned short> FakeDnsBackend::key(const Data& name, unsigned short rrType) {
  Data n(name);
  n.lowercase();
  return {n, rrType};
}

void FakeDnsBackend::setAnswer(const Data& name, unsigned short rrType, const DnsAnswer& answer) {
  mTable[key(name, rrType)] = answer;
  // A new answer ends an earlier setUnresponsive for the same key.
  mSilent.erase(key(name, rrType));
}

void FakeDnsBackend::setA(const Data& name, const std::vector<Data>& addresses) {
  DnsAnswer a;
  for (const Data& text : addresses) {
    DnsHostRecord r;
    r.name = name;
    if (DnsUtil::inet_pton(text, r.addr) == 1) a.a.push_back(r);
  }
  setAnswer(name, RR_A, a);
}

void FakeDnsBackend::setAAAA(const Data& name, const std::vector<Data>& addresses) {
  DnsAnswer a;
  for (const Data& text : addresses) {
    DnsAAAARecord r;
    r.name = name;
    if (DnsUtil::inet_pton(text, r.addr) == 1) a.aaaa.push_back(r);
  }
  setAnswer(name, RR_AAAA, a);
}

void FakeDnsBackend::setSrv(const Data& name, const std::vector<DnsSrvRecord>& records) {
  DnsAnswer a;
  a.srv = records;
  for (auto& r : a.srv) {
    // Only an empty owner name is filled in, so a test can give a record a different one.
    if (r.name.empty()) r.name = name;
  }
  setAnswer(name, RR_SRV, a);
}

void FakeDnsBackend::setNaptr(const Data& name, const std::vector<DnsNaptrRecord>& records) {
  DnsAnswer a;
  a.naptr = records;
  for (auto& r : a.naptr) {
    if (r.name.empty()) r.name = name;
  }
  setAnswer(name, RR_NAPTR, a);
}

void FakeDnsBackend::setFailure(const Data& name, unsigned short rrType, int status) {
  DnsAnswer a;
  a.status = status;
  a.msg = ares_strerror(status);
  setAnswer(name, rrType, a);
}

void FakeDnsBackend::setUnresponsive(const Data& name, unsigned short rrType) {
  mSilent[key(name, rrType)] = true;
}

void FakeDnsBackend::query(const Data& name, unsigned short rrType, Done done) {
  // Logged with the caller's spelling and before the silent check, so unanswered queries show up
  // in queries() too.
  mQueries.emplace_back(name, rrType);
  const auto k = key(name, rrType);
  // The callback is dropped here, so a stub on top keeps counting this query as outstanding.
  if (mSilent.count(k)) return;
  auto it = mTable.find(k);
  DnsAnswer a;
  if (it != mTable.end()) {
    // The answer is copied now; changing the table later does not alter one already waiting.
    a = it->second;
  } else {
    a.status = DnsStatus::NotFound;
    a.msg = ares_strerror(DnsStatus::NotFound);
  }
  mWaiting.emplace_back(std::move(a), std::move(done));
}

void FakeDnsBackend::processTimers() {
  if (mHold) return;
  std::deque<std::pair<DnsAnswer, Done>> batch;
  // Callbacks run on a separate batch, so a query made from one of them waits for the next call.
  batch.swap(mWaiting);
  for (auto& w : batch) w.second(std::move(w.first));
}

unsigned int FakeDnsBackend::getTimeTillNextProcessMS() {
  // While held, waiting answers report nothing pending; returning 0 would make the loop spin
  // without progress.
  return (!mHold && !mWaiting.empty()) ? 0u : 4294967295u;
}

}  // namespace resip

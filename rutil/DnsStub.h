#pragma once
// Asynchronous DNS resolver of the SIP stack. Queries (A, AAAA, SRV, NAPTR) go to a back
// end: c-ares, whose sockets are served through the stack's poll group, or a table-driven
// fake for tests. Answers are handed to the query's sink from processTimers(), never from
// inside lookup(), in the order they completed; the stub's VIP table reorders them first.
// Everything except the ENUM settings runs on the loop thread that drives the stub.
// Outstanding queries are dropped, their sinks not called, when the stub is destroyed.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rutil/AsyncProcessHandler.h"
#include "rutil/BaseException.h"
#include "rutil/DnsRecords.h"
#include "rutil/FdPoll.h"
#include "rutil/RRVip.h"
#include "rutil/TransportType.h"

namespace resip {

class DnsResultSink {
 public:
  virtual ~DnsResultSink() = default;
  virtual void onDnsResult(const DNSResult<DnsHostRecord>&) {}
  virtual void onDnsResult(const DNSResult<DnsAAAARecord>&) {}
  virtual void onDnsResult(const DNSResult<DnsSrvRecord>&) {}
  virtual void onDnsResult(const DNSResult<DnsNaptrRecord>&) {}
  virtual void onDnsResult(const DNSResult<DnsCnameRecord>&) {}
};

// Receives the NAPTR answer of the ENUM query name with the given suffix index.
class EnumResultSink {
 public:
  virtual ~EnumResultSink() = default;
  virtual void onEnumResult(const DNSResult<DnsNaptrRecord>& result, int index) = 0;
};

// One query's outcome as a back end reports it; only the vector of the queried type is
// filled.
struct DnsAnswer {
  int status = DnsStatus::Success;
  Data msg;
  std::vector<DnsHostRecord> a;
  std::vector<DnsAAAARecord> aaaa;
  std::vector<DnsSrvRecord> srv;
  std::vector<DnsNaptrRecord> naptr;
};

class DnsBackend {
 public:
  typedef std::function<void(DnsAnswer&&)> Done;
  virtual ~DnsBackend() = default;
  // Starts a query. done is called once, from a later processTimers() or poll event of
  // this back end (possibly from within query() for an immediate failure); never after
  // the back end is destroyed.
  virtual void query(const Data& name, unsigned short rrType, Done done) = 0;
  virtual void processTimers() = 0;
  // Milliseconds until processTimers() must run; 4294967295 for "nothing pending".
  virtual unsigned int getTimeTillNextProcessMS() = 0;
};

class DnsStub {
 public:
  typedef std::vector<GenericIPAddress> NameserverList;
  static const NameserverList EmptyNameserverList;  // the system's resolver configuration

  class Exception : public BaseException {
   public:
    Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
    const char* name() const noexcept override { return "DnsStubException"; }
  };

  // Over c-ares: the given name servers (with their ports), or the system's when empty;
  // socketFunc is told about each socket the resolver opens; its sockets are registered in
  // pollGrp (when null, processTimers polls them itself). Throws Exception when the
  // resolver cannot be set up.
  DnsStub(const NameserverList& nameservers, AfterSocketCreationFuncPtr socketFunc,
          AsyncProcessHandler* asyncProcessHandler, FdPollGrp* pollGrp);
  // Over any back end (tests).
  explicit DnsStub(std::unique_ptr<DnsBackend> backend,
                   AsyncProcessHandler* asyncProcessHandler = nullptr);
  ~DnsStub();
  DnsStub(const DnsStub&) = delete;
  DnsStub& operator=(const DnsStub&) = delete;

  // rrType is RR_A, RR_AAAA, RR_SRV or RR_NAPTR; any other type is answered with a
  // failure. The sink must stay alive until it is answered (or the stub is gone).
  void lookup(const Data& target, unsigned short rrType, DnsResultSink* sink);
  bool supportsType(unsigned short rrType) const;

  // Drives the back end, then delivers the answers that were ready when it was called.
  void processTimers();
  unsigned int getTimeTillNextProcessMS();
  size_t pendingQueries() const { return mOutstanding; }

  // The preferences used to reorder answers; the resolver front reads and updates it.
  RRVip& getVip() { return mVip; }

  // ENUM (any thread).
  void setEnumSuffixes(const std::vector<Data>& suffixes);
  std::vector<Data> getEnumSuffixes() const;
  void setEnumDomains(const std::map<Data, Data>& domains);
  std::map<Data, Data> getEnumDomains() const;

 private:
  struct Ready {
    Data target;
    unsigned short rrType;
    DnsResultSink* sink;
    DnsAnswer answer;
  };
  void complete(const Data& target, unsigned short rrType, DnsResultSink* sink, DnsAnswer&& a);
  void deliver(Ready& r);

  std::unique_ptr<DnsBackend> mBackend;
  AsyncProcessHandler* mHandler;
  RRVip mVip;
  std::deque<Ready> mReady;
  size_t mOutstanding = 0;

  mutable std::mutex mEnumMutex;
  std::vector<Data> mEnumSuffixes;
  std::map<Data, Data> mEnumDomains;
};

// Answers from a table given by the test, at the next processTimers() after the query.
// Names are matched without regard to case. Unknown (name, type): status NotFound.
class FakeDnsBackend : public DnsBackend {
 public:
  void setAnswer(const Data& name, unsigned short rrType, const DnsAnswer& answer);
  void setA(const Data& name, const std::vector<Data>& addresses);
  void setAAAA(const Data& name, const std::vector<Data>& addresses);
  void setSrv(const Data& name, const std::vector<DnsSrvRecord>& records);
  void setNaptr(const Data& name, const std::vector<DnsNaptrRecord>& records);
  void setFailure(const Data& name, unsigned short rrType, int status);
  // Queries of this (name, type) are never answered, as with a server that is down.
  void setUnresponsive(const Data& name, unsigned short rrType);
  // While held, answers wait (processTimers answers nothing).
  void hold(bool on) { mHold = on; }

  // Every query as (name, type), in order.
  std::vector<std::pair<Data, unsigned short>> queries() const { return mQueries; }
  size_t waiting() const { return mWaiting.size(); }

  void query(const Data& name, unsigned short rrType, Done done) override;
  void processTimers() override;
  unsigned int getTimeTillNextProcessMS() override;

 private:
  static std::pair<Data, unsigned short> key(const Data& name, unsigned short rrType);
  std::map<std::pair<Data, unsigned short>, DnsAnswer> mTable;
  std::map<std::pair<Data, unsigned short>, bool> mSilent;
  std::vector<std::pair<Data, unsigned short>> mQueries;
  std::deque<std::pair<DnsAnswer, Done>> mWaiting;
  bool mHold = false;
};

}  // namespace resip

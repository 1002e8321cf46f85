/*
 * Runs DNS queries over one c-ares channel and hands each answer to its requester's callback, as
 * records or as a failure status. query() starts a request, c-ares reports back through
 * onAnswer(), and parse() turns the raw reply into records. With a poll group, onSocketState()
 * keeps one poll item per socket and the group's events drive c-ares; without one, processTimers()
 * polls the sockets itself. Timeouts and retries run from processTimers() in both cases, so it has
 * to be called at the pace getTimeTillNextProcessMS() gives.
 */
#include "rutil/AresDnsBackend.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/select.h>

#include <cstring>
#include <exception>
#include <mutex>

#include "rutil/FdSet.h"
#include "rutil/Log.h"
#include "rutil/Logger.h"

#define RESIPROCATE_SUBSYSTEM resip::Subsystem::DNS

namespace resip {

// Ties one c-ares socket to its registration in the poll group; mSockets owns it, keyed by
// descriptor.
class AresDnsBackend::SocketItem : public FdPollItemIf {
 public:
  SocketItem(AresDnsBackend& owner, int fd) : mOwner(owner), mFd(fd) {}
  void processPollEvent(FdPollEventMask mask) override {
    // An error is passed on as readability, so c-ares meets it when it reads the socket.
    // ARES_SOCKET_BAD means nothing to do in that direction.
    const ares_socket_t r = (mask & (FPEM_Read | FPEM_Error)) ? mFd : ARES_SOCKET_BAD;
    const ares_socket_t w = (mask & FPEM_Write) ? mFd : ARES_SOCKET_BAD;
    // May close this socket, and so delete this item, from within.
    ares_process_fd(mOwner.mChannel, r, w);
  }
  AresDnsBackend& mOwner;
  int mFd;
  FdPollItemHandle mHandle = nullptr;
};

// Travels through c-ares as the opaque callback argument: query() allocates it and onAnswer()
// frees it.
struct AresDnsBackend::Query {
  AresDnsBackend* owner;
  Data name;
  unsigned short rrType;
  Done done;
};

namespace {

// The c-ares library set-up is process-wide, so it runs once however many backends are created.
std::once_flag gInitOnce;

DnsAnswer failure(int status) {
  DnsAnswer a;
  a.status = status;
  a.msg = ares_strerror(status);
  return a;
}

// Appends the records of a raw reply to out. If the reply does not parse, or the type is none of
// the four handled, out is replaced as a whole by a failure.
void parse(const Data& name, unsigned short type, unsigned char* abuf, int alen, DnsAnswer& out) {
  int st = ARES_SUCCESS;
  switch (type) {
    case RR_A: {
      hostent* host = nullptr;
      ares_addrttl ttls[64];
      // Goes in as the capacity of ttls and comes back as the number of entries filled, so at most
      // 64 addresses are taken.
      int n = 64;
      st = ares_parse_a_reply(abuf, alen, &host, ttls, &n);
      if (st == ARES_SUCCESS) {
        // The name in the reply can differ from the one asked for, as when an alias was followed;
        // the asked name is only the fallback.
        const Data owner = host && host->h_name ? Data(host->h_name) : name;
        for (int i = 0; i < n; ++i) out.a.push_back(DnsHostRecord{owner, ttls[i].ipaddr});
      }
      if (host) ares_free_hostent(host);
      break;
    }
    case RR_AAAA: {
      hostent* host = nullptr;
      ares_addr6ttl ttls[64];
      int n = 64;
      st = ares_parse_aaaa_reply(abuf, alen, &host, ttls, &n);
      if (st == ARES_SUCCESS) {
        const Data owner = host && host->h_name ? Data(host->h_name) : name;
        for (int i = 0; i < n; ++i) {
          DnsAAAARecord r;
          r.name = owner;
          std::memcpy(&r.addr, &ttls[i].ip6addr, sizeof(r.addr));
          out.aaaa.push_back(r);
        }
      }
      if (host) ares_free_hostent(host);
      break;
    }
    case RR_SRV: {
      ares_srv_reply* srv = nullptr;
      st = ares_parse_srv_reply(abuf, alen, &srv);
      if (st == ARES_SUCCESS) {
        for (ares_srv_reply* s = srv; s; s = s->next) {
          DnsSrvRecord r;
          r.name = name;
          r.priority = s->priority;
          r.weight = s->weight;
          r.port = s->port;
          r.target = s->host ? s->host : "";
          out.srv.push_back(r);
        }
      }
      // Frees the whole linked list, so the loop above must have copied what it needs by now.
      if (srv) ares_free_data(srv);
      break;
    }
    case RR_NAPTR: {
      ares_naptr_reply* naptr = nullptr;
      st = ares_parse_naptr_reply(abuf, alen, &naptr);
      if (st == ARES_SUCCESS) {
        for (ares_naptr_reply* p = naptr; p; p = p->next) {
          DnsNaptrRecord r;
          r.name = name;
          r.order = p->order;
          r.preference = p->preference;
          r.flags = reinterpret_cast<const char*>(p->flags);
          r.service = reinterpret_cast<const char*>(p->service);
          r.regexp = NaptrRegExp(Data(reinterpret_cast<const char*>(p->regexp)));
          r.replacement = p->replacement ? p->replacement : "";
          out.naptr.push_back(r);
        }
      }
      if (naptr) ares_free_data(naptr);
      break;
    }
    default:
      st = ARES_ENOTIMP;
  }
  if (st != ARES_SUCCESS) {
    out = failure(st);
  }
}

}  // namespace

AresDnsBackend::AresDnsBackend(const DnsStub::NameserverList& nameservers,
                               AfterSocketCreationFuncPtr socketFunc, FdPollGrp* pollGrp,
                               int timeoutMs, int tries)
    : mSocketFunc(socketFunc), mPollGrp(pollGrp) {
  std::call_once(gInitOnce, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  ares_options opts;
  std::memset(&opts, 0, sizeof(opts));
  // Tells c-ares which fields of opts to read; a field whose bit is not set keeps the library's
  // default.
  int mask = 0;
  if (mPollGrp) {
    opts.sock_state_cb = &AresDnsBackend::onSocketState;
    opts.sock_state_cb_data = this;
    mask |= ARES_OPT_SOCK_STATE_CB;
  }
  if (timeoutMs > 0) {
    opts.timeout = timeoutMs;
    mask |= ARES_OPT_TIMEOUTMS;
  }
  if (tries > 0) {
    opts.tries = tries;
    mask |= ARES_OPT_TRIES;
  }
  ares_channel channel = nullptr;
  const int st = ares_init_options(&channel, &opts, mask);
  if (st != ARES_SUCCESS) {
    ErrLog(<< "Failed to initialize async dns library: " << ares_strerror(st));
    throw DnsStub::Exception("Failed to initialize async dns library", __FILE__, __LINE__);
  }
  mChannel = channel;
  ares_set_socket_callback(mChannel, &AresDnsBackend::onSocketCreate, this);

  if (!nameservers.empty()) {
    std::vector<ares_addr_port_node> nodes(nameservers.size());
    for (size_t i = 0; i < nameservers.size(); ++i) {
      const GenericIPAddress& ns = nameservers[i];
      ares_addr_port_node& n = nodes[i];
      std::memset(&n, 0, sizeof(n));
      // The nodes point at each other inside the vector, which is why it gets its full size before
      // the loop; the last one ends the list.
      n.next = i + 1 < nodes.size() ? &nodes[i + 1] : nullptr;
      if (ns.isVersion6()) {
        n.family = AF_INET6;
        std::memcpy(&n.addr.addr6, &ns.v6Address.sin6_addr, sizeof(n.addr.addr6));
        // Socket addresses hold the port in network byte order, while c-ares takes it in host
        // order here.
        n.udp_port = n.tcp_port = ntohs(ns.v6Address.sin6_port);
      } else {
        n.family = AF_INET;
        n.addr.addr4 = ns.v4Address.sin_addr;
        n.udp_port = n.tcp_port = ntohs(ns.v4Address.sin_port);
      }
    }
    // c-ares copies the list, so the vector may go out of scope afterwards.
    const int sst = ares_set_servers_ports(mChannel, nodes.data());
    if (sst != ARES_SUCCESS) {
      // The destructor does not run for a constructor that throws, so the channel has to be
      // released here.
      ares_destroy(mChannel);
      mChannel = nullptr;
      ErrLog(<< "Failed to set DNS name servers: " << ares_strerror(sst));
      throw DnsStub::Exception("Failed to set DNS name servers", __FILE__, __LINE__);
    }
  }
}

AresDnsBackend::~AresDnsBackend() {
  mDestroying = true;  // answers c-ares gives while shutting down are not delivered
  // Ends pending queries through onAnswer(), which still frees each Query, and closes the sockets,
  // which can remove items through onSocketState(). The loop below unregisters whatever is left,
  // so mSockets must still be intact here.
  if (mChannel) ares_destroy(mChannel);
  for (auto& s : mSockets) {
    if (mPollGrp && s.second->mHandle) mPollGrp->delPollItem(s.second->mHandle);
  }
}

// c-ares may answer at once, for instance when the name is malformed, so done can run before this
// returns.
void AresDnsBackend::query(const Data& name, unsigned short rrType, Done done) {
  auto* q = new Query{this, name, rrType, std::move(done)};
  ares_query(mChannel, name.c_str(), 1 /* IN */, rrType, &AresDnsBackend::onAnswer, q);
}

void AresDnsBackend::onAnswer(void* arg, int status, int /*timeouts*/, unsigned char* abuf,
                              int alen) {
  // Takes ownership back first, so the Query is freed on every path, including the early return.
  std::unique_ptr<Query> q(static_cast<Query*>(arg));
  if (q->owner->mDestroying || status == ARES_EDESTRUCTION) return;
  // Called from inside c-ares: nothing may unwind through it. An answer that cannot be read
  // reaches its requester as a failure.
  try {
    DnsAnswer a;
    if (status != ARES_SUCCESS) {
      a = failure(status);
    } else {
      parse(q->name, q->rrType, abuf, alen, a);
    }
    q->done(std::move(a));
    return;
  } catch (const std::exception& e) {
    ErrLog(<< "DNS answer for " << q->name << " not read: " << e.what());
  }
  try {
    // Reached only after an exception above; ARES_ENOMEM is the status reported whatever that
    // exception was.
    q->done(failure(ARES_ENOMEM));
  } catch (const std::exception& e) {
    ErrLog(<< "DNS failure for " << q->name << " not delivered: " << e.what());
  }
}

int AresDnsBackend::onSocketCreate(int fd, int type, void* data) {
  auto* self = static_cast<AresDnsBackend*>(data);
  // Both loops serving these sockets wait with select (the poll group's, or pollOwnSockets
  // through ares_fds): a socket select cannot hold would never be read, or be written past
  // the end of an fd_set. Refused, c-ares closes it and the query fails now.
  if (!FdSet::valid(fd)) {
    ErrLog(<< "DNS socket " << fd << " refused: beyond what select can wait on (limit "
           << FD_SETSIZE << ")");
    return -1;
  }
  if (self->mSocketFunc) {
    self->mSocketFunc(fd, type == SOCK_STREAM ? TCP : UDP, __FILE__, __LINE__);
  }
  return ARES_SUCCESS;
}

// Called by c-ares when the directions it wants to wait for on a socket change. Neither direction
// means it is done with the socket.
void AresDnsBackend::onSocketState(void* data, int fd, int readable, int writable) {
  auto* self = static_cast<AresDnsBackend*>(data);
  if (!self->mPollGrp) return;
  auto it = self->mSockets.find(fd);
  if (!readable && !writable) {
    if (it != self->mSockets.end()) {
      // The group was given a raw pointer to the item, so the registration has to go before
      // erase() destroys it.
      self->mPollGrp->delPollItem(it->second->mHandle);
      self->mSockets.erase(it);
    }
    return;
  }
  const FdPollEventMask mask =
      FdPollEventMask((readable ? FPEM_Read : 0) | (writable ? FPEM_Write : 0));
  if (it == self->mSockets.end()) {
    std::unique_ptr<SocketItem> item(new SocketItem(*self, fd));
    item->mHandle = self->mPollGrp->addPollItem(fd, mask, item.get());
    if (!item->mHandle) {
      ErrLog(<< "DNS socket " << fd << " could not join the poll group");
    }
    self->mSockets[fd] = std::move(item);
  } else {
    self->mPollGrp->modPollItem(it->second->mHandle, mask);
  }
}

// Serves the sockets when there is no poll group. The zero timeout makes select return at once, so
// the calling loop is not held up; nfds is 0 when c-ares has no socket open.
void AresDnsBackend::pollOwnSockets() {
  fd_set r, w;
  FD_ZERO(&r);
  FD_ZERO(&w);
  const int nfds = ares_fds(mChannel, &r, &w);
  if (nfds <= 0) return;
  timeval tv{0, 0};
  if (::select(nfds, &r, &w, nullptr, &tv) > 0) ares_process(mChannel, &r, &w);
}

void AresDnsBackend::processTimers() {
  if (!mPollGrp) {
    pollOwnSockets();
  }
  ares_process_fd(mChannel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts and retries
}

unsigned int AresDnsBackend::getTimeTillNextProcessMS() {
  timeval tv;
  timeval* t = ares_timeout(mChannel, nullptr, &tv);
  // No query is waiting for a timeout; the largest unsigned value stands for "no deadline".
  if (!t) return 4294967295u;
  // Microseconds are rounded up, so the caller does not wake just before the timeout is due: 1 s
  // and 200 us give 1000 + 1199 / 1000 = 1001 ms.
  const unsigned long ms =
      static_cast<unsigned long>(t->tv_sec) * 1000 + static_cast<unsigned long>(t->tv_usec + 999) / 1000;
  if (!mPollGrp && ms > 10) return 10;  // own sockets are only polled from processTimers
  return static_cast<unsigned int>(ms);
}

}  // namespace resip

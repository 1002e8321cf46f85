#include "ua/DnsHelper.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "runtime/Log.h"

namespace {

std::once_flag gAresInit;
std::atomic<unsigned short> gServerPort{0};
std::atomic<int> gTimeoutMs{0};
std::atomic<int> gTries{0};
std::atomic<void (*)()> gAnswerHook{nullptr};

// NAPTR order (RFC 3403): the lower order, then the lower preference, comes first.
bool NaptrBefore(const ares_naptr_reply* first, const ares_naptr_reply* second) {
  if (first->order != second->order) return first->order < second->order;
  return first->preference < second->preference;
}

bool IsIpv6Literal(const std::string& text) {
  in6_addr a;
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

}  // namespace

const char* const DnsHelper::STYPE_STR_UDP = "SIP+D2U";
const char* const DnsHelper::STYPE_STR_TCP = "SIP+D2T";
const char* const DnsHelper::STYPE_STR_TLS = "SIPS+D2T";
const char* const DnsHelper::SHTYPE_STR_UDP = "HTTP+D2U";
const char* const DnsHelper::SHTYPE_STR_TCP = "HTTP+D2T";
const char* const DnsHelper::SHTYPE_STR_TLS = "HTTPS+D2T";

bool Compare(ares_srv_reply const& first, ares_srv_reply const& second) {
  return first.priority < second.priority;
}


void DnsHelper::SetServerPortForTest(unsigned short port) { gServerPort = port; }

void DnsHelper::SetTimeoutForTest(int timeoutMs, int tries) {
  gTimeoutMs = timeoutMs;
  gTries = tries;
}

void DnsHelper::SetAnswerHookForTest(void (*hook)()) { gAnswerHook = hook; }

DnsHelper::DnsHelper(int handle, std::list<std::string> servers, std::string interface,
                     std::string type, std::string transport, std::string family,
                     std::string host, Handler* replyTo)
    : mChannel(nullptr),
      mHandle(handle),
      mInterface(std::move(interface)),
      mHost(std::move(host)),
      mAddressFamily(AF_INET),
      mPort(0),
      mType(std::move(type)),
      mTransport(std::move(transport)),
      mFamily(std::move(family)),
      mServiceType(STYPE_TLS),
      mQueryStep(QUERY_IDLE),
      mDnsServers(std::move(servers)),
      mReplyTo(replyTo),
      mChannelHandedOut(false),
      mHasServers(false) {
  CreateChannel(METHOD_NAME);
}

DnsHelper::DnsHelper(DnsHelper* from, std::string family)
    : mChannel(nullptr),
      mHandle(from->mHandle),
      mInterface(from->mInterface),
      mHost(from->mHost),
      mAddressFamily(AF_INET),
      mPort(0),
      mType(from->mType),
      mTransport(from->mTransport),
      mFamily(std::move(family)),
      mServiceType(STYPE_TLS),
      mQueryStep(QUERY_IDLE),
      mDnsServers(from->mDnsServers),
      mReplyTo(from->mReplyTo),
      mChannelHandedOut(false),
      mHasServers(false) {
  CreateChannel(METHOD_NAME);
}

DnsHelper::~DnsHelper() {
  // A channel never started is still ours; a started one belongs to the thread that runs it.
  if (mChannel && !mChannelHandedOut) ares_destroy(mChannel);
}

void DnsHelper::CreateChannel(const char* method) {
  std::call_once(gAresInit, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  ares_channel channel = nullptr;
  ares_options options{};
  int mask = 0;
  if (gTimeoutMs > 0 && gTries > 0) {
    options.timeout = gTimeoutMs;
    options.tries = gTries;
    mask = ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  }
  if (ares_init_options(&channel, &options, mask) != ARES_SUCCESS) {
    IMS_LOG(2, "%s: ares_init failed.", method);
    mChannel = nullptr;
    return;
  }
  mChannel = channel;
  IMS_LOG(2, "%s: channel:%p", method, static_cast<void*>(mChannel));
  IMS_LOG(2, "%s: mType:%s, mTransport:%s, mFamily=%s\n", method, mType.c_str(),
          mTransport.c_str(), mFamily.c_str());
  if (!mInterface.empty()) ares_set_local_dev(mChannel, mInterface.c_str());
  SetDnsServers(mChannel);
}

void DnsHelper::SetDnsServers(ares_channel channel) {
  mAddressFamily = AF_INET;
  if (!mDnsServers.empty()) {
    if (mFamily.empty() || mFamily == "IPV4V6") {
      mAddressFamily = IsIpv6Literal(mDnsServers.front()) ? AF_INET6 : AF_INET;
    } else if (mFamily == "IPV6") {
      mAddressFamily = AF_INET6;
    }
  }
  mHasServers = false;
  if (mDnsServers.empty()) {
    ares_set_servers_ports(channel, nullptr);
    return;
  }
  const unsigned short port = gServerPort;
  std::vector<ares_addr_port_node> nodes;
  nodes.reserve(mDnsServers.size());
  for (const std::string& server : mDnsServers) {
    ares_addr_port_node node;
    std::memset(&node, 0, sizeof(node));
    // The wanted family decides the records, not how a server is reached: a server is read
    // in its own family, and a text that is no address is left out.
    const int other = mAddressFamily == AF_INET6 ? AF_INET : AF_INET6;
    if (inet_pton(mAddressFamily, server.c_str(), &node.addr) == 1) {
      node.family = mAddressFamily;
    } else if (inet_pton(other, server.c_str(), &node.addr) == 1) {
      node.family = other;
    } else {
      IMS_LOG(2, "%s: Dns Server ignored:%s", METHOD_NAME, server.c_str());
      continue;
    }
    node.udp_port = port;
    node.tcp_port = port;
    nodes.push_back(node);
  }
  for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
  mHasServers = ares_set_servers_ports(channel, nodes.empty() ? nullptr : nodes.data()) ==
                    ARES_SUCCESS &&
                !nodes.empty();
}

void DnsHelper::SetServiceType(std::string transport) {
  if (transport == "UDP") {
    mServiceType = STYPE_UDP;
  } else if (transport == "TCP") {
    mServiceType = STYPE_TCP;
  } else {
    mServiceType = STYPE_TLS;
  }
  IMS_LOG(2, "%s: servieType = %d", METHOD_NAME, int(mServiceType));
}

DnsHelper::QuerySteps DnsHelper::getType() {
  QuerySteps step = QUERY_IDLE;
  if (mType == "NAPTR") {
    step = QUERY_NAPTR;
  } else if (mType == "SRV") {
    step = QUERY_SRV;
  } else if (mType == "HOST") {
    step = QUERY_HOST;
  }
  IMS_LOG(2, "%s: getType = %d, mType=%s", METHOD_NAME, int(step), mType.c_str());
  return step;
}

ares_channel DnsHelper::QueryDns() {
  // A chain of an unknown type stays at the idle step, yet its channel is gone: one start only.
  if (mQueryStep != QUERY_IDLE || mChannelHandedOut) {
    IMS_LOG(2, "%s: Helper is not in IDLE!!", METHOD_NAME);
    return nullptr;
  }
  if (!mChannel || mHost.empty() || mTransport.empty()) return nullptr;
  SetServiceType(mTransport);
  IMS_LOG(2, "%s: sendAresQuery : %s\n", METHOD_NAME, mHost.c_str());
  QuerySteps step = getType();
  mChannelHandedOut = true;
  SendAresQuery(step, mHost);
  return mChannel;
}

void DnsHelper::SendAresQuery(QuerySteps step, std::string name) {
  mQueryStep = step;
  // Without a server the query could only fail (and c-ares would keep its buffer).
  if (!mHasServers) {
    if (step != QUERY_IDLE) IMS_LOG(2, "%s: No Dns Server", METHOD_NAME);
    return;
  }
  switch (step) {
    case QUERY_NAPTR:
      ares_query(mChannel, name.c_str(), ns_c_in, ns_t_naptr, &DnsHelper::Arescallback, this);
      break;
    case QUERY_SRV:
      ares_query(mChannel, name.c_str(), ns_c_in, ns_t_srv, &DnsHelper::Arescallback, this);
      break;
    case QUERY_HOST:
      SendHostQuery(name, 0, 0);
      break;
    default:
      break;
  }
}

void DnsHelper::SendHostQuery(const std::string& name, int rank, int port) {
  mQueryStep = QUERY_HOST;
  if (!mHasServers) return;
  mHostQueries.push_back(HostQuery{this, rank, port});
  ares_gethostbyname(mChannel, name.c_str(), mAddressFamily, &DnsHelper::AresHostcallback,
                     &mHostQueries.back());
}

bool DnsHelper::checkServiceType(ServiceTypes type, char const* service) {
  if (!service) return false;
  const char* sip = STYPE_STR_TLS;
  const char* http = SHTYPE_STR_TLS;
  if (type == STYPE_UDP) {
    sip = STYPE_STR_UDP;
    http = SHTYPE_STR_UDP;
  } else if (type == STYPE_TCP) {
    sip = STYPE_STR_TCP;
    http = SHTYPE_STR_TCP;
  }
  return strcasecmp(service, sip) == 0 || strcasecmp(service, http) == 0;
}

void DnsHelper::Arescallback(void* arg, int status, int, unsigned char* answer, int length) {
  DnsHelper* self = static_cast<DnsHelper*>(arg);
  IMS_LOG(2, "%s: status : %d", METHOD_NAME, status);
  if (!self || status != ARES_SUCCESS || self->mFailed) return;
  // Called from inside c-ares: nothing may unwind through it.
  try {
    if (auto hook = gAnswerHook.load()) hook();
    if (self->mQueryStep == QUERY_SRV) {
      self->HandleSRVAnswer(status, answer, length);
    } else if (self->mQueryStep == QUERY_NAPTR) {
      self->HandleNAPTRAnswer(status, answer, length);
    }
  } catch (const std::exception& e) {
    self->Fail(e);
  }
}

void DnsHelper::AresHostcallback(void* arg, int status, int, hostent* host) {
  auto* query = static_cast<HostQuery*>(arg);
  IMS_LOG(2, "%s: status : %d", METHOD_NAME, status);
  if (!query || !query->helper || status != ARES_SUCCESS || query->helper->mFailed) return;
  try {
    if (auto hook = gAnswerHook.load()) hook();
    query->helper->HandleHOSTAnswer(status, host, *query);
  } catch (const std::exception& e) {
    query->helper->Fail(e);
  }
}

void DnsHelper::Fail(const std::exception& e) {
  // The chain stops here and its requester hears of no address: an answer half read is
  // no answer.
  IMS_LOG(1, "%s: answer for %s not read: %s", METHOD_NAME, mHost.c_str(), e.what());
  mFailed = true;
  mIpAddrList.clear();
  mPortList.clear();
  mFound.clear();
  mPort = 0;
}

void DnsHelper::HandleNAPTRAnswer(int, unsigned char* answer, int length) {
  ares_naptr_reply* records = nullptr;
  if (ares_parse_naptr_reply(answer, length, &records) != ARES_SUCCESS) {
    IMS_LOG(2, "%s: ares_parse_naptr_reply error", METHOD_NAME);
    return;
  }
  std::vector<const ares_naptr_reply*> sorted;
  for (ares_naptr_reply* r = records; r; r = r->next) sorted.push_back(r);
  // Records of equal order and preference keep the answer's order.
  std::stable_sort(sorted.begin(), sorted.end(), NaptrBefore);
  bool found = false;
  for (const ares_naptr_reply* r : sorted) {
    const char* service = reinterpret_cast<const char*>(r->service);
    IMS_LOG(2, "%s: find service:%s", METHOD_NAME, service ? service : "");
    IMS_LOG(2, "%s: service type:%d", METHOD_NAME, int(mServiceType));
    if (checkServiceType(mServiceType, service)) {
      found = true;
      SendAresQuery(QUERY_SRV, r->replacement ? r->replacement : "");
      break;
    }
  }
  if (!found) IMS_LOG(2, "%s: No NAPTR query results.", METHOD_NAME);
  ares_free_data(records);
}

void DnsHelper::HandleSRVAnswer(int, unsigned char* answer, int length) {
  ares_srv_reply* records = nullptr;
  if (ares_parse_srv_reply(answer, length, &records) != ARES_SUCCESS) {
    IMS_LOG(2, "%s: ares_parse_srv_reply error", METHOD_NAME);
    return;
  }
  std::list<ares_srv_reply> sorted;
  for (ares_srv_reply* r = records; r; r = r->next) sorted.push_back(*r);
  sorted.sort(Compare);  // stable: equal priorities keep the answer's order
  if (!sorted.empty()) mPort = sorted.front().port;
  int rank = 0;
  for (const ares_srv_reply& r : sorted) {
    const char* target = r.host ? r.host : "";
    IMS_LOG(2, "%s: SRV:port num for hostname %s is %d", METHOD_NAME, target, int(r.port));
    SendHostQuery(target, rank++, r.port);
    usleep(100000);
  }
  ares_free_data(records);
}

void DnsHelper::HandleHOSTAnswer(int, hostent* host, const HostQuery& query) {
  if (!host) return;
  mResolvedName = host->h_name ? host->h_name : "";
  if (!host->h_addr_list) return;
  for (char** a = host->h_addr_list; *a; ++a) {
    if (host->h_addrtype == AF_INET6) {
      IMS_LOG(2, "%s: IPv6", METHOD_NAME);
    } else {
      IMS_LOG(2, "%s: IPv4", METHOD_NAME);
    }
    char text[128];
    if (!inet_ntop(host->h_addrtype, *a, text, sizeof(text))) continue;
    // A faster answer of a worse target goes behind the better targets' addresses.
    auto at = std::upper_bound(mFound.begin(), mFound.end(), query.rank,
                               [](int rank, const Found& f) { return rank < f.rank; });
    mFound.insert(at, Found{query.rank, text, query.port});
  }
  mIpAddrList.clear();
  mPortList.clear();
  for (const Found& f : mFound) {
    mIpAddrList.push_back(f.address);
    mPortList.push_back(f.port);
  }
  if (!mFound.empty()) mPort = mFound.front().port;
}

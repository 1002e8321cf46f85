#include "ua/IPSecInterface.h"

#include <linux/ipsec.h>
#include <linux/pfkeyv2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/net/pfkey.h"
#include "runtime/Log.h"

namespace {

// Shared by every object; used from the event-loop thread only.
int gSockFd = -1;
int gRefCount = 0;
uint32_t gSequence = 0;
uint32_t gPolicyReqNo = 1;
uint32_t gAssocReqNo = 1;
int gReplyTimeoutMs = 2000;

constexpr int kUnit = 8;

enum ExchangeResult { kSendFailed = -1, kRecvFailed = -2 };

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

int Pad(int bytes) { return (bytes + kUnit - 1) / kUnit * kUnit; }

uint32_t TakeReqNo(uint32_t& counter, const char* what) {
  if (counter >= IPSecInterface::kMaxReqId) {
    IMS_LOG(2, "IPSec %s Max ReqNo (%d) reached. Reset reqNo to 1", what,
            static_cast<int>(counter));
    counter = 1;
  }
  uint32_t id = counter;
  counter = id + 1;
  return id;
}

void Wipe(void* data, size_t length) { explicit_bzero(data, length); }

void WipeString(std::string& s) {
  if (!s.empty()) Wipe(&s[0], s.size());
  s.clear();
}

}  // namespace

IPSecInterface::IPSecInterface() {
  std::memset(mRequest, 0, sizeof(mRequest));
  std::memset(mReply, 0, sizeof(mReply));
}

IPSecInterface::~IPSecInterface() {
  WipeString(mEncKey);
  WipeString(mAuthKey);
  Wipe(mRequest, sizeof(mRequest));
  if (!mHasReference) return;
  mHasReference = false;
  if (gRefCount > 0) --gRefCount;
  if (gRefCount == 0 && gSockFd >= 0) {
    IMS_LOG(2, "%s: Close sock fd:%d", METHOD_NAME, gSockFd);
    platform::net::pfKeySocket().close(gSockFd);
    gSockFd = -1;
  }
}

void IPSecInterface::SetIPSecInformation(unsigned spiUcPs, unsigned spiUsPc, unsigned spiPcUS,
                                         unsigned spiPsUC, unsigned PortUc, unsigned PortUs,
                                         unsigned PortPc, unsigned PortPs, std::string encAlgo,
                                         std::string encKey, std::string authAlgo,
                                         std::string authKey, std::string ipVersion,
                                         std::string localIp, std::string proxyIp) {
  mSpiUcPs = spiUcPs;
  mSpiUsPc = spiUsPc;
  mSpiPcUS = spiPcUS;
  mSpiPsUC = spiPsUC;
  mPortUc = PortUc;
  mPortUs = PortUs;
  mPortPc = PortPc;
  mPortPs = PortPs;

  WipeString(mEncKey);
  WipeString(mAuthKey);
  mEncAlgo = Lower(encAlgo);
  mEncKey = encKey;
  WipeString(encKey);
  if (mEncAlgo == "des-ede3-cbc") {
    mEncAlgoNum = SADB_EALG_3DESCBC;
    // A 16-byte key becomes the 24-byte K1 K2 K1 form.
    mEncKey += mEncKey.substr(0, 8);
  } else if (mEncAlgo == "aes-cbc") {
    mEncAlgoNum = SADB_X_EALG_AESCBC;
  } else if (mEncAlgo == "null") {
    mEncAlgoNum = SADB_EALG_NULL;
    WipeString(mEncKey);
  } else {
    mEncAlgoNum = 0;
  }

  mAuthAlgo = Lower(authAlgo);
  mAuthKey = authKey;
  WipeString(authKey);
  if (mAuthAlgo == "hmac-md5-96") {
    mAuthAlgoNum = SADB_AALG_MD5HMAC;
  } else if (mAuthAlgo == "hmac-sha-1-96") {
    mAuthAlgoNum = SADB_AALG_SHA1HMAC;
    if (mAuthKey.size() < 20) mAuthKey.resize(20, '\0');
  } else {
    mAuthAlgoNum = 0;
  }

  mIpVersion = Lower(ipVersion);
  if (mIpVersion == "ipv4")
    mIpVersionNum = IPSEC_IPV4;
  else if (mIpVersion == "ipv6")
    mIpVersionNum = IPSEC_IPV6;
  else
    mIpVersionNum = IPSEC_IP_INVALID;

  mLocalIp = localIp;
  mProxyIp = proxyIp;

  if (!mHasReference) {
    Initialize();
    mHasReference = true;
  }
}

int IPSecInterface::Initialize() {
  IMS_LOG(2, "%s: RefCount:%d", METHOD_NAME, gRefCount);
  ++gRefCount;
  // Also retried while a reference exists, so one failed open does not disable IPsec until
  // every object is gone.
  if (gSockFd < 0) {
    gSockFd = platform::net::pfKeySocket().open();
    if (gSockFd < 0) {
      gSockFd = -1;
      IMS_LOG(1, "%s: IPSec Init : PF_KEY socket creation failed", METHOD_NAME);
    } else {
      IMS_LOG(2, "%s: Create Socket:%d", METHOD_NAME, gSockFd);
    }
  }
  return 0;
}

int IPSecInterface::WriteHeader(uint8_t type) {
  std::memset(mRequest, 0, sizeof(mRequest));
  mOverflow = false;
  sadb_msg h{};
  h.sadb_msg_version = PF_KEY_V2;
  h.sadb_msg_type = type;
  h.sadb_msg_errno = 0;
  h.sadb_msg_satype = SADB_SATYPE_ESP;
  h.sadb_msg_len = sizeof(h) / kUnit;
  h.sadb_msg_reserved = 0;
  h.sadb_msg_seq = gSequence++;
  h.sadb_msg_pid = static_cast<uint32_t>(getpid());
  std::memcpy(mRequest, &h, sizeof(h));
  return sizeof(h);
}

void IPSecInterface::FinishHeader(int length) {
  uint16_t units = static_cast<uint16_t>(length / kUnit);
  std::memcpy(mRequest + offsetof(sadb_msg, sadb_msg_len), &units, sizeof(units));
}

bool IPSecInterface::Room(int offset, size_t bytes) {
  if (offset < 0 || static_cast<size_t>(offset) + bytes > sizeof(mRequest)) {
    mOverflow = true;
    return false;
  }
  return true;
}

void IPSecInterface::IPSecSetIpAddress(int extType, IPSecIPVersion version,
                                       const std::string& address, int port, int* offset) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_family = version == IPSEC_IPV6 ? AF_INET6 : AF_INET;
  addrinfo* result = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &result) != 0 || !result) {
    IMS_LOG(1, "Not setting IpAddress in SA");
    return;
  }
  if (result->ai_next == nullptr) {
    int length = Pad(static_cast<int>(sizeof(sadb_address) + result->ai_addrlen));
    if (Room(*offset, length)) {
      sadb_address a{};
      a.sadb_address_len = static_cast<uint16_t>(length / kUnit);
      a.sadb_address_exttype = static_cast<uint16_t>(extType);
      a.sadb_address_proto = 0;
      a.sadb_address_prefixlen = version == IPSEC_IPV4 ? 32 : version == IPSEC_IPV6 ? 128 : 0;
      a.sadb_address_reserved = 0;
      unsigned char* p = mRequest + *offset;
      std::memset(p, 0, length);
      std::memcpy(p, &a, sizeof(a));
      std::memcpy(p + sizeof(a), result->ai_addr, result->ai_addrlen);
      *offset += length;
    }
  }
  freeaddrinfo(result);
}

void IPSecInterface::IPSecSetSAKey(unsigned extType, std::string key, int* offset) {
  IPSecSetSAKeyAuth(extType, key.empty() ? nullptr : &key[0], static_cast<int>(key.size()),
                    offset);
  WipeString(key);
}

int IPSecInterface::IPSecSetSAKeyAuth(unsigned extType, void* key, int keyLength, int* offset) {
  if (keyLength < 0) keyLength = 0;
  int length = Pad(static_cast<int>(sizeof(sadb_key)) + keyLength);
  if (!Room(*offset, length)) {
    IMS_LOG(1, "%s: key does not fit the message", METHOD_NAME);
    return *offset;
  }
  sadb_key k{};
  k.sadb_key_len = static_cast<uint16_t>(length / kUnit);
  k.sadb_key_exttype = static_cast<uint16_t>(extType);
  k.sadb_key_bits = static_cast<uint16_t>(keyLength * 8);
  k.sadb_key_reserved = 0;
  unsigned char* p = mRequest + *offset;
  std::memset(p, 0, length);
  std::memcpy(p, &k, sizeof(k));
  if (keyLength > 0 && key) std::memcpy(p + sizeof(k), key, keyLength);
  *offset += length;
  return *offset;
}

// Sends one message and waits for the kernel's answer to it: the answer's errno, or a
// negative ExchangeResult. Messages of another sequence, process or type (broadcasts to
// every PF_KEY socket, late answers to earlier messages) are skipped until the deadline.
int IPSecInterface::Exchange(const void* data, size_t length, const char* who) {
  auto& sock = platform::net::pfKeySocket();
  sadb_msg sent;
  std::memcpy(&sent, data, sizeof(sent));
  if (sock.send(gSockFd, data, length) != static_cast<ssize_t>(length)) return kSendFailed;

  unsigned char reply[kReplySize];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(gReplyTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left < 0) left = 0;
    ssize_t n = sock.recv(gSockFd, reply, sizeof(reply), static_cast<int>(left));
    if (n < 0) {
      if (errno == ETIMEDOUT)
        IMS_LOG(1, "%s: no PF KEY reply within %d ms", who, gReplyTimeoutMs);
      return kRecvFailed;
    }
    sadb_msg got{};
    if (static_cast<size_t>(n) >= sizeof(got)) std::memcpy(&got, reply, sizeof(got));
    if (static_cast<size_t>(n) < sizeof(got) || got.sadb_msg_version != PF_KEY_V2 ||
        got.sadb_msg_type != sent.sadb_msg_type || got.sadb_msg_seq != sent.sadb_msg_seq ||
        got.sadb_msg_pid != sent.sadb_msg_pid) {
      IMS_LOG(2, "%s: ignored PF KEY message type:%d seq:%u pid:%u (expected seq:%u)", who,
              got.sadb_msg_type, got.sadb_msg_seq, got.sadb_msg_pid, sent.sadb_msg_seq);
      continue;
    }
    return got.sadb_msg_errno;
  }
}

int IPSecInterface::IPSecApplySAPolicy(int op, int direction, const std::string& src,
                                       const std::string& dst, uint32_t srcPort,
                                       uint32_t dstPort) {
  if (gSockFd < 0) {
    IMS_LOG(1, "invaild sockfd");
    return -1;
  }
  uint8_t type = op == OP_ADD ? SADB_X_SPDADD : op == OP_DELETE ? SADB_X_SPDDELETE : 0;
  int offset = WriteHeader(type);
  IPSecSetIpAddress(SADB_EXT_ADDRESS_SRC, mIpVersionNum, src, static_cast<int>(srcPort),
                    &offset);
  IPSecSetIpAddress(SADB_EXT_ADDRESS_DST, mIpVersionNum, dst, static_cast<int>(dstPort),
                    &offset);

  uint32_t reqId = 0;
  if (op == OP_ADD) {
    reqId = TakeReqNo(gPolicyReqNo, "Policy");
    IMS_LOG(2, "%s: Add reqID:%d", METHOD_NAME, static_cast<int>(reqId));
  } else if (op == OP_DELETE) {
    IMS_LOG(2, "%s: Delete reqID:%d", METHOD_NAME, static_cast<int>(gPolicyReqNo - 1));
  }

  int length = sizeof(sadb_x_policy) + sizeof(sadb_x_ipsecrequest);
  if (Room(offset, length)) {
    sadb_x_policy p{};
    p.sadb_x_policy_len = static_cast<uint16_t>(length / kUnit);
    p.sadb_x_policy_exttype = SADB_X_EXT_POLICY;
    p.sadb_x_policy_type = IPSEC_POLICY_IPSEC;
    p.sadb_x_policy_dir = static_cast<uint8_t>(direction);
    p.sadb_x_policy_reserved = 0;
    p.sadb_x_policy_id = 0;
    p.sadb_x_policy_priority = 0;
    sadb_x_ipsecrequest r{};
    r.sadb_x_ipsecrequest_len = sizeof(sadb_x_ipsecrequest);
    r.sadb_x_ipsecrequest_proto = IPPROTO_ESP;
    r.sadb_x_ipsecrequest_mode = IPSEC_MODE_TRANSPORT;
    r.sadb_x_ipsecrequest_level = IPSEC_LEVEL_UNIQUE;
    r.sadb_x_ipsecrequest_reserved1 = 0;
    r.sadb_x_ipsecrequest_reqid = reqId;
    r.sadb_x_ipsecrequest_reserved2 = 0;
    std::memcpy(mRequest + offset, &p, sizeof(p));
    std::memcpy(mRequest + offset + sizeof(p), &r, sizeof(r));
    offset += length;
  }
  FinishHeader(offset);
  if (mOverflow) {
    IMS_LOG(1, "%s: message too long, not sent", METHOD_NAME);
    return -1;
  }

  int result = Exchange(mRequest, offset, METHOD_NAME);
  if (result == kSendFailed) {
    IMS_LOG(1, " %s: send PF KEY error!!", METHOD_NAME);
    return -1;
  }
  if (result == kRecvFailed) {
    IMS_LOG(1, "%s: recv PF KEY error !!", METHOD_NAME);
    return -1;
  }
  IMS_LOG(2, "recv PFKEY sadb_msg_errno: %d", result);
  if (result != 0) {
    IMS_LOG(1, "%s: kernel refused the policy: %s", METHOD_NAME, strerror(result));
    return -1;
  }
  return 0;
}

int IPSecInterface::IPSecApplySAAssoc(int op, const std::string& src, const std::string& dst,
                                      uint32_t srcPort, uint32_t dstPort, uint32_t spi) {
  uint8_t type = op == OP_ADD ? SADB_ADD : op == OP_DELETE ? SADB_DELETE : 0;
  int offset = WriteHeader(type);

  sadb_sa sa{};
  sa.sadb_sa_len = sizeof(sa) / kUnit;
  sa.sadb_sa_exttype = SADB_EXT_SA;
  sa.sadb_sa_spi = htonl(spi);
  sa.sadb_sa_replay = 4;
  sa.sadb_sa_state = 0;
  sa.sadb_sa_auth = static_cast<uint8_t>(mAuthAlgoNum);
  sa.sadb_sa_encrypt = static_cast<uint8_t>(mEncAlgoNum);
  sa.sadb_sa_flags = 0;
  std::memcpy(mRequest + offset, &sa, sizeof(sa));
  offset += sizeof(sa);

  if (op == OP_ADD) {
    uint32_t reqId = TakeReqNo(gAssocReqNo, "Assoc");
    IMS_LOG(2, "%s: Add encrAlgo:%s, reqID:%d", METHOD_NAME, mEncAlgo.c_str(),
            static_cast<int>(reqId));
    sadb_x_sa2 sa2{};
    sa2.sadb_x_sa2_len = sizeof(sa2) / kUnit;
    sa2.sadb_x_sa2_exttype = SADB_X_EXT_SA2;
    sa2.sadb_x_sa2_mode = IPSEC_MODE_TRANSPORT;
    sa2.sadb_x_sa2_reserved1 = 0;
    sa2.sadb_x_sa2_reserved2 = 0;
    sa2.sadb_x_sa2_sequence = 0;
    sa2.sadb_x_sa2_reqid = reqId;
    std::memcpy(mRequest + offset, &sa2, sizeof(sa2));
    offset += sizeof(sa2);
  } else if (op == OP_DELETE) {
    IMS_LOG(2, "%s: Delete encrAlgo:%s, reqID:%d", METHOD_NAME, mEncAlgo.c_str(),
            static_cast<int>(gAssocReqNo - 1));
  }

  IPSecSetIpAddress(SADB_EXT_ADDRESS_SRC, mIpVersionNum, src, static_cast<int>(srcPort),
                    &offset);
  IPSecSetIpAddress(SADB_EXT_ADDRESS_DST, mIpVersionNum, dst, static_cast<int>(dstPort),
                    &offset);
  IPSecSetSAKey(SADB_EXT_KEY_ENCRYPT, mEncKey, &offset);
  IPSecSetSAKey(SADB_EXT_KEY_AUTH, mAuthKey, &offset);
  FinishHeader(offset);
  if (mOverflow) {
    Wipe(mRequest, sizeof(mRequest));
    IMS_LOG(1, "%s: message too long, not sent", METHOD_NAME);
    return -1;
  }

  int result = Exchange(mRequest, offset, METHOD_NAME);
  // The message held the keys.
  Wipe(mRequest, sizeof(mRequest));
  if (result == kSendFailed) {
    IMS_LOG(1, " %s: send PF KEY error!!", METHOD_NAME);
    return -1;
  }
  if (result == kRecvFailed) {
    IMS_LOG(1, " %s: recv PF KEY error!!", METHOD_NAME);
    return -1;
  }
  IMS_LOG(2, "recv PKEY sadb_msg_errno: %d", result);
  if (result != 0) {
    IMS_LOG(1, "%s: kernel refused the association: %s", METHOD_NAME, strerror(result));
    return -1;
  }
  return 0;
}

int IPSecInterface::IPSecOperateOnSPD(int op) {
  struct Row {
    int direction;
    const std::string& src;
    unsigned srcPort;
    const std::string& dst;
    unsigned dstPort;
  };
  const Row rows[] = {
      {DIR_OUTBOUND, mLocalIp, mPortUc, mProxyIp, mPortPs},
      {DIR_INBOUND, mProxyIp, mPortPs, mLocalIp, mPortUc},
      {DIR_OUTBOUND, mLocalIp, mPortUs, mProxyIp, mPortPc},
      {DIR_INBOUND, mProxyIp, mPortPc, mLocalIp, mPortUs},
  };
  int result = 0;
  for (const Row& r : rows)
    if (IPSecApplySAPolicy(op, r.direction, r.src, r.dst, r.srcPort, r.dstPort) != 0)
      result = -1;
  return result;
}

int IPSecInterface::IPSecOperateOnSAD(int op) {
  struct Row {
    const std::string& src;
    const std::string& dst;
    unsigned spi;
  };
  const Row rows[] = {
      {mLocalIp, mProxyIp, mSpiPsUC},
      {mProxyIp, mLocalIp, mSpiUcPs},
      {mLocalIp, mProxyIp, mSpiPcUS},
      {mProxyIp, mLocalIp, mSpiUsPc},
  };
  int result = 0;
  // Every association carries the same port pair (kernels key associations by destination
  // address and SPI, not by port).
  for (const Row& r : rows)
    if (IPSecApplySAAssoc(op, r.src, r.dst, mPortUc, mPortPs, r.spi) != 0) result = -1;
  return result;
}

int IPSecInterface::IPSecDataReset(int type) {
  if (gSockFd < 0) {
    IMS_LOG(1, "ipsec invalid sockfd");
    return -1;
  }
  IMS_LOG(2, "%s() sockfd:%d secDataType:%d", __func__, gSockFd, type);
  sadb_msg h{};
  h.sadb_msg_version = PF_KEY_V2;
  h.sadb_msg_type = static_cast<uint8_t>(type);
  h.sadb_msg_errno = 0;
  h.sadb_msg_satype = SADB_SATYPE_ESP;
  h.sadb_msg_len = sizeof(h) / kUnit;
  h.sadb_msg_reserved = 0;
  h.sadb_msg_seq = gSequence++;
  h.sadb_msg_pid = static_cast<uint32_t>(getpid());
  int result = Exchange(&h, sizeof(h), METHOD_NAME);
  if (result == kSendFailed) {
    IMS_LOG(1, "ipsec spd flush: send error");
    return -1;
  }
  if (result == kRecvFailed) {
    IMS_LOG(1, "ipsec spd flush: receive error");
    return -1;
  }
  IMS_LOG(2, "recv PFKEY sadb_msg_errno: %d", result);
  return result == 0 ? 0 : -1;
}

void IPSecInterface::SetReplyTimeoutMs(int ms) { gReplyTimeoutMs = ms < 0 ? 0 : ms; }
int IPSecInterface::ReplyTimeoutMs() { return gReplyTimeoutMs; }
uint32_t IPSecInterface::NextSequence() { return gSequence; }
uint32_t IPSecInterface::NextPolicyReqId() { return gPolicyReqNo; }
uint32_t IPSecInterface::NextAssocReqId() { return gAssocReqNo; }

void IPSecInterface::SetCounters(uint32_t sequence, uint32_t policyReqId, uint32_t assocReqId) {
  gSequence = sequence;
  gPolicyReqNo = policyReqId;
  gAssocReqNo = assocReqId;
}

int IPSecInterface::SocketFd() { return gSockFd; }
int IPSecInterface::RefCount() { return gRefCount; }

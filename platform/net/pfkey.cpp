#include "platform/net/pfkey.h"

#include <arpa/inet.h>
#include <linux/ipsec.h>
#include <linux/pfkeyv2.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "platform/android/log.h"

namespace platform {
namespace net {

ssize_t PfKeySocket::send(int fd, const void* data, size_t length) {
  ssize_t n;
  do {
    n = ::send(fd, data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t PfKeySocket::recv(int fd, void* buffer, size_t capacity, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left < 0) left = 0;
    struct pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n == 0) {
      // Peer gone: nothing will ever answer.
      errno = ECONNRESET;
      return -1;
    }
    return n;
  }
}

void PfKeySocket::close(int fd) {
  if (fd >= 0) ::close(fd);
}

namespace {

class RealPfKeySocket : public PfKeySocket {
 public:
  int open() override { return ::socket(PF_KEY, SOCK_RAW, PF_KEY_V2); }
};

RealPfKeySocket gReal;
std::atomic<PfKeySocket*> gInstalled{nullptr};

}  // namespace

PfKeySocket& pfKeySocket() {
  PfKeySocket* s = gInstalled.load();
  return s ? *s : gReal;
}

void setPfKeySocket(PfKeySocket* socket) { gInstalled.store(socket); }

namespace pfkey {

namespace {

constexpr size_t kUnit = 8;

uint16_t rd16(const std::string& b, size_t off) {
  uint16_t v;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}

uint32_t rd32(const std::string& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

bool zeros(const std::string& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (b[i] != 0) return false;
  return true;
}

struct Ext {
  size_t off;
  size_t len;  // bytes
};

// Checks the base header and every extension; fills `exts` by extension type.
std::string Decode(const std::string& b, std::map<uint16_t, Ext>& exts) {
  if (b.size() < sizeof(sadb_msg)) return "short message";
  if (b.size() % kUnit) return "message length not a multiple of 8";
  if (static_cast<uint8_t>(b[0]) != PF_KEY_V2) return "bad version";
  if (b[2] != 0) return "errno set in a request";
  if (rd16(b, 4) * kUnit != b.size()) return "base length does not match the message";
  if (rd16(b, 6) != 0) return "base reserved not zero";
  size_t off = sizeof(sadb_msg);
  while (off < b.size()) {
    if (off + sizeof(sadb_ext) > b.size()) return "truncated extension header";
    size_t len = rd16(b, off) * kUnit;
    uint16_t type = rd16(b, off + 2);
    if (len == 0) return "extension of length 0";
    if (off + len > b.size()) return "extension runs past the message";
    if (type == 0 || type > SADB_EXT_MAX) return "unknown extension type";
    if (exts.count(type)) return "duplicate extension";
    exts[type] = Ext{off, len};
    switch (type) {
      case SADB_EXT_SA:
        if (len != sizeof(sadb_sa)) return "SA extension of wrong length";
        break;
      case SADB_X_EXT_SA2:
        if (len != sizeof(sadb_x_sa2)) return "SA2 extension of wrong length";
        if (!zeros(b, off + 5, off + 8)) return "SA2 reserved not zero";
        break;
      case SADB_EXT_ADDRESS_SRC:
      case SADB_EXT_ADDRESS_DST: {
        if (len < sizeof(sadb_address) + 2) return "address extension too short";
        if (rd16(b, off + 6) != 0) return "address reserved not zero";
        uint16_t family = rd16(b, off + sizeof(sadb_address));
        size_t sa = family == AF_INET    ? sizeof(sockaddr_in)
                    : family == AF_INET6 ? sizeof(sockaddr_in6)
                                         : 0;
        if (!sa) return "address of unknown family";
        size_t need = (sizeof(sadb_address) + sa + kUnit - 1) / kUnit * kUnit;
        if (len != need) return "address extension of wrong length";
        if (!zeros(b, off + sizeof(sadb_address) + sa, off + len))
          return "address padding not zero";
        uint8_t prefix = static_cast<uint8_t>(b[off + 5]);
        if (prefix > (family == AF_INET ? 32 : 128)) return "prefix too long";
        break;
      }
      case SADB_EXT_KEY_AUTH:
      case SADB_EXT_KEY_ENCRYPT: {
        uint16_t bits = rd16(b, off + 4);
        if (rd16(b, off + 6) != 0) return "key reserved not zero";
        if (bits % 8) return "key bits not whole bytes";
        size_t bytes = bits / 8;
        size_t need = (sizeof(sadb_key) + bytes + kUnit - 1) / kUnit * kUnit;
        if (len != need) return "key extension of wrong length";
        if (!zeros(b, off + sizeof(sadb_key) + bytes, off + len)) return "key padding not zero";
        break;
      }
      case SADB_X_EXT_POLICY: {
        if (len < sizeof(sadb_x_policy)) return "policy extension too short";
        size_t r = off + sizeof(sadb_x_policy);
        while (r < off + len) {
          if (r + sizeof(sadb_x_ipsecrequest) > off + len) return "truncated IPsec request";
          size_t rl = rd16(b, r);
          if (rl < sizeof(sadb_x_ipsecrequest) || rl % kUnit || r + rl > off + len)
            return "IPsec request of wrong length";
          r += rl;
        }
        break;
      }
      default:
        break;
    }
    off += len;
  }
  return "";
}

Address ReadAddress(const std::string& b, const Ext& e) {
  Address a;
  a.protocol = static_cast<uint8_t>(b[e.off + 4]);
  a.prefixLength = static_cast<uint8_t>(b[e.off + 5]);
  size_t s = e.off + sizeof(sadb_address);
  a.family = rd16(b, s);
  char text[INET6_ADDRSTRLEN] = {};
  if (a.family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, b.data() + s, sizeof(in));
    a.port = ntohs(in.sin_port);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
  } else {
    sockaddr_in6 in6;
    std::memcpy(&in6, b.data() + s, sizeof(in6));
    a.port = ntohs(in6.sin6_port);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text));
  }
  a.ip = text;
  return a;
}

bool SameEnds(const Address& a, const Address& b) {
  return a.family == b.family && a.ip == b.ip && a.port == b.port &&
         a.prefixLength == b.prefixLength;
}

std::string Header(const std::string& request, int err, uint32_t seq, uint32_t pid) {
  sadb_msg h;
  std::memcpy(&h, request.data(), sizeof(h));
  h.sadb_msg_errno = static_cast<uint8_t>(err);
  h.sadb_msg_len = sizeof(h) / kUnit;
  h.sadb_msg_seq = seq;
  h.sadb_msg_pid = pid;
  return std::string(reinterpret_cast<const char*>(&h), sizeof(h));
}

}  // namespace

FakeKernel::FakeKernel() {
  if (::pipe(mWake) != 0) mWake[0] = mWake[1] = -1;
  mThread = std::thread([this] { Serve(); });
}

FakeKernel::~FakeKernel() {
  {
    std::lock_guard<std::mutex> g(mMutex);
    mStop = true;
  }
  Wake();
  mThread.join();
  for (int fd : mKernelEnds) ::close(fd);
  for (auto& c : mClientToKernel) ::close(c.first);
  if (mWake[0] >= 0) ::close(mWake[0]);
  if (mWake[1] >= 0) ::close(mWake[1]);
}

void FakeKernel::Wake() {
  char c = 1;
  if (mWake[1] >= 0) {
    ssize_t n = ::write(mWake[1], &c, 1);
    (void)n;
  }
}

int FakeKernel::open() {
  int pair[2];
  {
    std::lock_guard<std::mutex> g(mMutex);
    if (mFailOpen) {
      errno = mFailOpen;
      return -1;
    }
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return -1;
    mKernelEnds.push_back(pair[1]);
    mClientToKernel[pair[0]] = pair[1];
    ++mOpens;
  }
  Wake();
  return pair[0];
}

void FakeKernel::close(int fd) {
  std::lock_guard<std::mutex> g(mMutex);
  if (mClientToKernel.erase(fd)) ++mCloses;
  // The serving thread sees the hang-up and closes its end.
  if (fd >= 0) ::close(fd);
}

void FakeKernel::Serve() {
  std::string buffer(65536, '\0');
  for (;;) {
    std::vector<pollfd> fds;
    {
      std::lock_guard<std::mutex> g(mMutex);
      if (mStop) return;
      fds.push_back({mWake[0], POLLIN, 0});
      for (int fd : mKernelEnds) fds.push_back({fd, POLLIN, 0});
    }
    int r = ::poll(fds.data(), fds.size(), 1000);
    if (r <= 0) continue;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      ssize_t n = ::read(mWake[0], drain, sizeof(drain));
      (void)n;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      ssize_t n = ::recv(fds[i].fd, &buffer[0], buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        // One message is one unit of the kernel's work: what it throws drops that message.
        try {
          Handle(fds[i].fd, buffer.substr(0, static_cast<size_t>(n)));
        } catch (const std::exception& e) {
          __android_log_print(ANDROID_LOG_ERROR, "pfkey", "message dropped: %s", e.what());
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        std::lock_guard<std::mutex> g(mMutex);
        mKernelEnds.erase(std::remove(mKernelEnds.begin(), mKernelEnds.end(), fds[i].fd),
                          mKernelEnds.end());
        ::close(fds[i].fd);
      }
    }
  }
}

void FakeKernel::Handle(int fd, const std::string& bytes) {
  Received record;
  record.bytes = bytes;
  if (bytes.size() >= sizeof(sadb_msg)) {
    record.type = static_cast<uint8_t>(bytes[1]);
    record.satype = static_cast<uint8_t>(bytes[3]);
    record.seq = rd32(bytes, 8);
    record.pid = rd32(bytes, 12);
  }
  Reply mode = Reply::Normal;
  int err;
  {
    std::lock_guard<std::mutex> g(mMutex);
    if (!mReplies.empty()) {
      mode = mReplies.front();
      mReplies.pop_front();
    }
    // A message the tables cannot take is refused as a kernel refuses a malformed one.
    try {
      err = Apply(bytes, record);
    } catch (const std::exception& e) {
      record.fault = e.what();
      err = EINVAL;
    }
    mMessages.push_back(record);
  }
  mCond.notify_all();
  if (bytes.size() < sizeof(sadb_msg) || mode == Reply::Drop) return;
  std::vector<std::string> out;
  uint32_t seq = record.seq;
  uint32_t pid = record.pid;
  if (mode == Reply::WrongSeq) seq += 1000;
  if (mode == Reply::WrongPid) pid += 1;
  if (mode == Reply::StrayThenNormal) out.push_back(Header(bytes, 0, record.seq + 1, 0));
  out.push_back(Header(bytes, err, seq, pid));
  for (auto& m : out) ::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
}

// Called with the lock held: checks the message and updates the tables; the reply errno.
int FakeKernel::Apply(const std::string& b, Received& record) {
  std::map<uint16_t, Ext> exts;
  record.fault = Decode(b, exts);
  if (!record.fault.empty()) return EINVAL;
  auto forced = mErrnos.find(record.type);
  if (forced != mErrnos.end() && forced->second) return forced->second;

  auto has = [&](uint16_t t) { return exts.count(t) != 0; };
  switch (record.type) {
    case SADB_ADD:
    case SADB_DELETE: {
      if (record.satype != SADB_SATYPE_ESP) return EINVAL;
      if (!has(SADB_EXT_SA) || !has(SADB_EXT_ADDRESS_SRC) || !has(SADB_EXT_ADDRESS_DST))
        return EINVAL;
      SadEntry e;
      size_t s = exts[SADB_EXT_SA].off;
      e.spi = ntohl(rd32(b, s + 4));
      e.replay = static_cast<uint8_t>(b[s + 8]);
      e.state = static_cast<uint8_t>(b[s + 9]);
      e.authAlgorithm = static_cast<uint8_t>(b[s + 10]);
      e.encAlgorithm = static_cast<uint8_t>(b[s + 11]);
      e.src = ReadAddress(b, exts[SADB_EXT_ADDRESS_SRC]);
      e.dst = ReadAddress(b, exts[SADB_EXT_ADDRESS_DST]);
      if (e.src.family != e.dst.family) return EINVAL;
      auto it = std::find_if(mSad.begin(), mSad.end(), [&](const SadEntry& x) {
        return x.spi == e.spi && x.dst.ip == e.dst.ip && x.dst.family == e.dst.family;
      });
      if (record.type == SADB_DELETE) {
        if (it == mSad.end()) return ESRCH;
        mSad.erase(it);
        return 0;
      }
      if (it != mSad.end()) return EEXIST;
      if (has(SADB_X_EXT_SA2)) {
        size_t s2 = exts[SADB_X_EXT_SA2].off;
        e.hasSa2 = true;
        e.mode = static_cast<uint8_t>(b[s2 + 4]);
        e.reqid = rd32(b, s2 + 12);
      }
      if (has(SADB_EXT_KEY_ENCRYPT)) {
        size_t k = exts[SADB_EXT_KEY_ENCRYPT].off;
        e.encBits = rd16(b, k + 4);
        e.encKey = b.substr(k + sizeof(sadb_key), e.encBits / 8);
      }
      if (has(SADB_EXT_KEY_AUTH)) {
        size_t k = exts[SADB_EXT_KEY_AUTH].off;
        e.authBits = rd16(b, k + 4);
        e.authKey = b.substr(k + sizeof(sadb_key), e.authBits / 8);
      }
      mSad.push_back(e);
      return 0;
    }
    case SADB_X_SPDADD:
    case SADB_X_SPDDELETE: {
      if (!has(SADB_X_EXT_POLICY) || !has(SADB_EXT_ADDRESS_SRC) || !has(SADB_EXT_ADDRESS_DST))
        return EINVAL;
      SpdEntry e;
      const Ext& p = exts[SADB_X_EXT_POLICY];
      e.policyType = rd16(b, p.off + 4);
      e.direction = static_cast<uint8_t>(b[p.off + 6]);
      if (e.direction < IPSEC_DIR_INBOUND || e.direction > IPSEC_DIR_FWD) return EINVAL;
      if (p.len >= sizeof(sadb_x_policy) + sizeof(sadb_x_ipsecrequest)) {
        size_t r = p.off + sizeof(sadb_x_policy);
        e.protocol = rd16(b, r + 2);
        e.mode = static_cast<uint8_t>(b[r + 4]);
        e.level = static_cast<uint8_t>(b[r + 5]);
        e.reqid = rd32(b, r + 8);
      }
      e.src = ReadAddress(b, exts[SADB_EXT_ADDRESS_SRC]);
      e.dst = ReadAddress(b, exts[SADB_EXT_ADDRESS_DST]);
      if (e.src.family != e.dst.family) return EINVAL;
      auto it = std::find_if(mSpd.begin(), mSpd.end(), [&](const SpdEntry& x) {
        return x.direction == e.direction && SameEnds(x.src, e.src) && SameEnds(x.dst, e.dst);
      });
      if (record.type == SADB_X_SPDDELETE) {
        if (it == mSpd.end()) return ENOENT;
        mSpd.erase(it);
        return 0;
      }
      if (it != mSpd.end()) return EEXIST;
      if (e.policyType == IPSEC_POLICY_IPSEC && e.protocol == 0) return EINVAL;
      mSpd.push_back(e);
      return 0;
    }
    case SADB_FLUSH:
      if (exts.size()) return EINVAL;
      mSad.clear();
      return 0;
    case SADB_X_SPDFLUSH:
      if (exts.size()) return EINVAL;
      mSpd.clear();
      return 0;
    default:
      return EINVAL;
  }
}

std::vector<SadEntry> FakeKernel::Sad() {
  std::lock_guard<std::mutex> g(mMutex);
  return mSad;
}

std::vector<SpdEntry> FakeKernel::Spd() {
  std::lock_guard<std::mutex> g(mMutex);
  return mSpd;
}

std::vector<Received> FakeKernel::Messages() {
  std::lock_guard<std::mutex> g(mMutex);
  return mMessages;
}

size_t FakeKernel::MessageCount() {
  std::lock_guard<std::mutex> g(mMutex);
  return mMessages.size();
}

bool FakeKernel::WaitForMessages(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> g(mMutex);
  return mCond.wait_for(g, std::chrono::milliseconds(timeoutMs),
                        [&] { return mMessages.size() >= count; });
}

void FakeKernel::SetErrno(uint8_t type, int err) {
  std::lock_guard<std::mutex> g(mMutex);
  if (err)
    mErrnos[type] = err;
  else
    mErrnos.erase(type);
}

void FakeKernel::QueueReplies(const std::vector<Reply>& replies) {
  std::lock_guard<std::mutex> g(mMutex);
  mReplies.insert(mReplies.end(), replies.begin(), replies.end());
}

void FakeKernel::FailOpen(int err) {
  std::lock_guard<std::mutex> g(mMutex);
  mFailOpen = err;
}

int FakeKernel::Opens() {
  std::lock_guard<std::mutex> g(mMutex);
  return mOpens;
}

int FakeKernel::Closes() {
  std::lock_guard<std::mutex> g(mMutex);
  return mCloses;
}

int FakeKernel::OpenDescriptors() {
  std::lock_guard<std::mutex> g(mMutex);
  return static_cast<int>(mClientToKernel.size());
}

void FakeKernel::Reset() {
  std::lock_guard<std::mutex> g(mMutex);
  mSad.clear();
  mSpd.clear();
  mMessages.clear();
  mErrnos.clear();
  mReplies.clear();
  mFailOpen = 0;
  mOpens = mCloses = 0;
}

}  // namespace pfkey
}  // namespace net
}  // namespace platform

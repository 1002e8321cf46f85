#pragma once
// One DNS responder on loopback for every test of a DNS client (the stack's resolver, the
// DNS stub, the DNS service): it answers from a table, on 127.0.0.1 and, where the host has
// it, on ::1 at the same kernel-chosen port; a name it does not know gets NXDOMAIN, a known
// name without records of the asked type an empty answer. Silent, it reads the questions and
// answers none (a server that is down).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakedns {

constexpr unsigned kA = 1, kSrv = 33, kAaaa = 28, kNaptr = 35;

inline void Put16(std::string& s, unsigned v) {
  s += char((v >> 8) & 0xff);
  s += char(v & 0xff);
}

inline std::string EncodeName(const std::string& name) {
  std::string out;
  size_t start = 0;
  while (start < name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string::npos) dot = name.size();
    out += char(dot - start);
    out += name.substr(start, dot - start);
    start = dot + 1;
  }
  return out + '\0';
}

inline std::string CharString(const std::string& s) { return char(s.size()) + s; }

// Record data of each type.
inline std::string A(const char* text) {
  unsigned char b[4] = {};
  inet_pton(AF_INET, text, b);
  return std::string(reinterpret_cast<char*>(b), 4);
}

inline std::string Aaaa(const char* text) {
  unsigned char b[16] = {};
  inet_pton(AF_INET6, text, b);
  return std::string(reinterpret_cast<char*>(b), 16);
}

inline std::string Srv(unsigned priority, unsigned weight, unsigned port, const std::string& target) {
  std::string r;
  Put16(r, priority);
  Put16(r, weight);
  Put16(r, port);
  return r + EncodeName(target);
}

inline std::string Naptr(unsigned order, unsigned pref, const std::string& service,
                         const std::string& replacement, const std::string& flags = "s",
                         const std::string& regexp = "") {
  std::string r;
  Put16(r, order);
  Put16(r, pref);
  return r + CharString(flags) + CharString(service) + CharString(regexp) + EncodeName(replacement);
}

inline std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class FakeDnsServer {
 public:
  explicit FakeDnsServer(bool silent = false) : mSilent(silent) {
    for (int attempt = 0; attempt < 20 && mPort == 0; ++attempt) {
      int v4 = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(v4, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(v4);
        continue;
      }
      socklen_t len = sizeof(a);
      ::getsockname(v4, reinterpret_cast<sockaddr*>(&a), &len);
      int v6 = ::socket(AF_INET6, SOCK_DGRAM, 0);
      sockaddr_in6 b{};
      b.sin6_family = AF_INET6;
      b.sin6_addr = in6addr_loopback;
      b.sin6_port = a.sin_port;
      int on = 1;
      if (v6 >= 0) ::setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
      if (v6 < 0 || ::bind(v6, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0) {
        if (v6 >= 0) ::close(v6);
        v6 = -1;
        if (attempt < 19) {  // try another port that is free in both families
          ::close(v4);
          continue;
        }
      }
      mV4 = v4;
      mV6 = v6;
      mPort = ntohs(a.sin_port);
    }
    mThread = std::thread([this] { Loop(); });
  }
  ~FakeDnsServer() {
    mStop = true;
    mThread.join();
    if (mV4 >= 0) ::close(mV4);
    if (mV6 >= 0) ::close(mV6);
  }
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  unsigned short port() const { return mPort; }
  bool hasV6() const { return mV6 >= 0; }
  // 127.0.0.1 at the server's port, for the clients that take a socket address.
  sockaddr_in v4Address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(mPort);
    return a;
  }

  void Add(const std::string& name, unsigned type, std::string rdata) {
    std::lock_guard<std::mutex> g(mMutex);
    mTable[{Lower(name), type}].push_back(std::move(rdata));
  }
  // Questions received, as "TYPE name", in arrival order.
  std::vector<std::string> Queries() const {
    std::lock_guard<std::mutex> g(mMutex);
    return mQueries;
  }

 private:
  static std::string TypeName(unsigned t) {
    switch (t) {
      case kA: return "A";
      case kAaaa: return "AAAA";
      case kSrv: return "SRV";
      case kNaptr: return "NAPTR";
      default: return std::to_string(t);
    }
  }

  void Loop() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!mStop && std::chrono::steady_clock::now() < end) {
      pollfd p[2] = {{mV4, POLLIN, 0}, {mV6, POLLIN, 0}};
      if (::poll(p, mV6 >= 0 ? 2 : 1, 20) <= 0) continue;
      for (auto& one : p) {
        if (one.fd >= 0 && (one.revents & POLLIN)) Answer(one.fd);
      }
    }
  }

  void Answer(int fd) {
    unsigned char q[512];
    sockaddr_storage from{};
    socklen_t fl = sizeof(from);
    ssize_t n = ::recvfrom(fd, q, sizeof(q), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 12) return;
    size_t pos = 12;
    std::string name;
    while (pos < size_t(n) && q[pos]) {
      const size_t l = q[pos++];
      if (pos + l > size_t(n)) return;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<char*>(q + pos), l);
      pos += l;
    }
    ++pos;
    if (pos + 4 > size_t(n)) return;
    const unsigned type = (q[pos] << 8) | q[pos + 1];
    const size_t qend = pos + 4;
    std::vector<std::string> answers;
    bool known = false;
    {
      std::lock_guard<std::mutex> g(mMutex);
      mQueries.push_back(TypeName(type) + " " + name);
      if (mSilent) return;
      for (const auto& e : mTable) known = known || e.first.first == Lower(name);
      auto it = mTable.find({Lower(name), type});
      if (it != mTable.end()) answers = it->second;
    }
    std::string r(reinterpret_cast<char*>(q), 2);  // id
    Put16(r, known ? 0x8180 : 0x8183);             // NOERROR, or NXDOMAIN for a stranger
    Put16(r, 1);
    Put16(r, unsigned(answers.size()));
    Put16(r, 0);
    Put16(r, 0);
    r.append(reinterpret_cast<char*>(q + 12), qend - 12);
    for (const std::string& rdata : answers) {
      Put16(r, 0xc00c);  // the question's name
      Put16(r, type);
      Put16(r, 1);
      Put16(r, 0);
      Put16(r, 60);
      Put16(r, unsigned(rdata.size()));
      r += rdata;
    }
    ::sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
  }

  const bool mSilent;
  int mV4 = -1;
  int mV6 = -1;
  unsigned short mPort = 0;
  std::atomic<bool> mStop{false};
  mutable std::mutex mMutex;
  std::map<std::pair<std::string, unsigned>, std::vector<std::string>> mTable;
  std::vector<std::string> mQueries;
  std::thread mThread;
};

}  // namespace fakedns

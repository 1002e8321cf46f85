#include "tests/xcap/LoopbackHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace xcaptest {

namespace {

int Listen(unsigned short* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// Bounded by the test's own lifetime: every wait is a short poll that checks the stop flag.
constexpr int kPollMs = 20;
constexpr auto kMaxLife = std::chrono::seconds(60);

}  // namespace

LoopbackHttp::LoopbackHttp(Mode mode, std::string answer) : mMode(mode), mAnswer(std::move(answer)) {
  mListen = Listen(&mPort);
  if (mListen >= 0) mThread = std::thread(&LoopbackHttp::Loop, this);
}

LoopbackHttp::LoopbackHttp(std::string answer, std::string filler, size_t streamBytes,
                           std::string tail)
    : mMode(STREAM),
      mAnswer(std::move(answer)),
      mFiller(std::move(filler)),
      mStreamBytes(streamBytes),
      mTail(std::move(tail)) {
  mListen = Listen(&mPort);
  if (mListen >= 0) mThread = std::thread(&LoopbackHttp::Loop, this);
}

bool LoopbackHttp::Stream(int fd, size_t& sent, bool& headSent, bool& ended) {
  if (!headSent) {
    // The head is small: the empty socket buffer takes it whole.
    ssize_t n = ::send(fd, mAnswer.data(), mAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n != static_cast<ssize_t>(mAnswer.size())) return false;
    headSent = true;
  }
  // Whole copies of the filler: a send cut short by a full buffer goes on from there.
  const size_t size = mFiller.size();
  while (size > 0 && (sent < mStreamBytes || sent % size != 0)) {
    const size_t at = sent % size;
    ssize_t n = ::send(fd, mFiller.data() + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    sent += static_cast<size_t>(n);
    mStreamed.store(sent);
  }
  if (!ended) {
    ended = true;
    if (::send(fd, mTail.data(), mTail.size(), MSG_NOSIGNAL) < 0) return false;
    mStreamEnded.store(true);
  }
  return true;
}

LoopbackHttp::~LoopbackHttp() {
  mStop.store(true);
  if (mThread.joinable()) mThread.join();
  if (mListen >= 0) ::close(mListen);
}

std::string LoopbackHttp::Received() {
  std::lock_guard<std::mutex> g(mLock);
  return mReceived;
}

void LoopbackHttp::Loop() {
  auto end = std::chrono::steady_clock::now() + kMaxLife;
  std::vector<int> open;
  std::vector<bool> answered;
  std::vector<std::string> requests;
  // STREAM, per connection: filler bytes sent, head sent, tail sent.
  std::vector<size_t> streamed;
  std::vector<char> headSent;
  std::vector<char> ended;
  while (!mStop.load() && std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> fds;
    fds.push_back({mListen, POLLIN, 0});
    for (size_t i = 0; i < open.size(); ++i) {
      const bool streaming = mMode == STREAM && answered[i] && !ended[i];
      fds.push_back({open[i], static_cast<short>(POLLIN | (streaming ? POLLOUT : 0)), 0});
    }
    ::poll(fds.data(), fds.size(), kPollMs);
    const size_t polled = open.size();
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ++mAccepted;
        open.push_back(fd);
        answered.push_back(false);
        requests.emplace_back();
        streamed.push_back(0);
        headSent.push_back(false);
        ended.push_back(false);
      }
    }
    for (size_t i = 0; i < open.size(); ++i) {
      if (open[i] < 0) continue;
      // A connection accepted just now is read from the next poll on.
      if (i < polled && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[4096];
        ssize_t n = ::recv(open[i], buffer, sizeof buffer, 0);
        if (n <= 0) {
          mClientClosed.store(true);
          ::close(open[i]);
          open[i] = -1;
          continue;
        }
        {
          std::lock_guard<std::mutex> g(mLock);
          mReceived.append(buffer, static_cast<size_t>(n));
        }
        requests[i].append(buffer, static_cast<size_t>(n));
        // The whole request read, so closing sends no reset: the client sees an empty reply.
        if (mMode == CLOSE_AT_ONCE && requests[i].find("\r\n\r\n") != std::string::npos) {
          ::close(open[i]);
          open[i] = -1;
          continue;
        }
      }
      if (mMode == ANSWER_ON_RELEASE && mReleased.load() && !answered[i] &&
          requests[i].find("\r\n\r\n") != std::string::npos) {
        answered[i] = true;
        ::send(open[i], mAnswer.data(), mAnswer.size(), MSG_NOSIGNAL);
      }
      if (mMode == STREAM && !answered[i] && requests[i].find("\r\n\r\n") != std::string::npos) {
        answered[i] = true;
      }
      if (mMode == STREAM && answered[i] && !ended[i]) {
        bool head = headSent[i] != 0;
        bool done = ended[i] != 0;
        if (!Stream(open[i], streamed[i], head, done)) {
          mClientClosed.store(true);
          ::close(open[i]);
          open[i] = -1;
          continue;
        }
        headSent[i] = head;
        ended[i] = done;
      }
    }
  }
  for (int fd : open) {
    if (fd >= 0) ::close(fd);
  }
}

RecordingRelay::RecordingRelay(unsigned short target) : mTarget(target) {
  mListen = Listen(&mPort);
  if (mListen >= 0) mThread = std::thread(&RecordingRelay::Loop, this);
}

RecordingRelay::~RecordingRelay() {
  mStop.store(true);
  if (mThread.joinable()) mThread.join();
  if (mListen >= 0) ::close(mListen);
}

bool RecordingRelay::WaitDone(std::chrono::milliseconds deadline) {
  return zeltest::WaitUntil([this] { return mDone.load(); }, deadline);
}

std::string RecordingRelay::ClientBytes() {
  std::lock_guard<std::mutex> g(mLock);
  return mClient;
}

std::string RecordingRelay::ServerBytes() {
  std::lock_guard<std::mutex> g(mLock);
  return mServer;
}

void RecordingRelay::Loop() {
  auto end = std::chrono::steady_clock::now() + kMaxLife;
  int client = -1;
  while (!mStop.load() && std::chrono::steady_clock::now() < end && client < 0) {
    pollfd p{mListen, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) == 1) client = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (client < 0) return;
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(mTarget);
  if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(server);
    ::close(client);
    mDone.store(true);
    return;
  }
  bool clientOpen = true;
  bool serverOpen = true;
  while (!mStop.load() && std::chrono::steady_clock::now() < end && (clientOpen || serverOpen)) {
    pollfd fds[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                     {server, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
    ::poll(fds, 2, kPollMs);
    char buffer[4096];
    if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) {
        clientOpen = false;
        ::shutdown(server, SHUT_WR);
      } else {
        {
          std::lock_guard<std::mutex> g(mLock);
          mClient.append(buffer, static_cast<size_t>(n));
        }
        ::send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
    if (serverOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) {
        serverOpen = false;
        ::shutdown(client, SHUT_WR);
      } else {
        {
          std::lock_guard<std::mutex> g(mLock);
          mServer.append(buffer, static_cast<size_t>(n));
        }
        ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
  }
  ::close(server);
  ::close(client);
  mDone.store(true);
}

namespace {

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>((v >> 8) & 0xff);
  s += static_cast<char>(v & 0xff);
}

void Put32(std::string& s, unsigned v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xffff);
}

void PutLe32(std::string& s, unsigned v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

unsigned Checksum(const std::string& bytes, unsigned sum = 0) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    sum += (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
  }
  if (bytes.size() % 2) sum += static_cast<unsigned char>(bytes.back()) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return ~sum & 0xffff;
}

std::string Segment(unsigned short from, unsigned short to, unsigned seq, unsigned ack,
                    unsigned flags, const std::string& payload) {
  std::string tcp;
  Put16(tcp, from);
  Put16(tcp, to);
  Put32(tcp, seq);
  Put32(tcp, ack);
  Put16(tcp, (5u << 12) | flags);
  Put16(tcp, 65535);
  Put16(tcp, 0);  // checksum
  Put16(tcp, 0);
  tcp += payload;
  std::string pseudo;
  Put32(pseudo, 0x7f000001);
  Put32(pseudo, 0x7f000001);
  Put16(pseudo, 6);
  Put16(pseudo, static_cast<unsigned>(tcp.size()));
  unsigned sum = Checksum(pseudo + tcp);
  tcp[16] = static_cast<char>(sum >> 8);
  tcp[17] = static_cast<char>(sum & 0xff);
  std::string ip;
  Put16(ip, 0x4500);
  Put16(ip, static_cast<unsigned>(20 + tcp.size()));
  Put16(ip, 0);
  Put16(ip, 0x4000);
  Put16(ip, 0x4006);
  Put16(ip, 0);
  Put32(ip, 0x7f000001);
  Put32(ip, 0x7f000001);
  unsigned ipSum = Checksum(ip);
  ip[10] = static_cast<char>(ipSum >> 8);
  ip[11] = static_cast<char>(ipSum & 0xff);
  return ip + tcp;
}

}  // namespace

std::string TcpPcap(const std::string& client, const std::string& server, unsigned short clientPort,
                    unsigned short serverPort) {
  enum { FIN = 1, SYN = 2, PSH = 8, ACK = 16 };
  std::string out;
  PutLe32(out, 0xa1b2c3d4);
  out += std::string("\x02\x00\x04\x00", 4);
  PutLe32(out, 0);
  PutLe32(out, 0);
  PutLe32(out, 65535);
  PutLe32(out, 101);  // raw IP
  unsigned usec = 0;
  auto packet = [&](const std::string& p) {
    PutLe32(out, 1700000000);
    PutLe32(out, usec += 1000);
    PutLe32(out, static_cast<unsigned>(p.size()));
    PutLe32(out, static_cast<unsigned>(p.size()));
    out += p;
  };
  unsigned c = 1000;
  unsigned s = 5000;
  packet(Segment(clientPort, serverPort, c, 0, SYN, ""));
  packet(Segment(serverPort, clientPort, s, c + 1, SYN | ACK, ""));
  ++c;
  ++s;
  packet(Segment(clientPort, serverPort, c, s, ACK, ""));
  auto send = [&](unsigned short from, unsigned short to, unsigned& seq, unsigned ack,
                  const std::string& bytes) {
    for (size_t pos = 0; pos < bytes.size(); pos += 1400) {
      std::string chunk = bytes.substr(pos, 1400);
      packet(Segment(from, to, seq, ack, PSH | ACK, chunk));
      seq += static_cast<unsigned>(chunk.size());
      packet(Segment(to, from, ack, seq, ACK, ""));
    }
  };
  send(clientPort, serverPort, c, s, client);
  send(serverPort, clientPort, s, c, server);
  packet(Segment(serverPort, clientPort, s, c, FIN | ACK, ""));
  ++s;
  packet(Segment(clientPort, serverPort, c, s, FIN | ACK, ""));
  ++c;
  packet(Segment(serverPort, clientPort, s, c, ACK, ""));
  return out;
}

}  // namespace xcaptest

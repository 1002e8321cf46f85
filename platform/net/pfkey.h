#pragma once
// PF_KEY v2 socket seam. Production opens socket(PF_KEY, SOCK_RAW, PF_KEY_V2); tests install
// a FakeKernel, which answers over a SOCK_SEQPACKET socket pair (message boundaries kept) and
// keeps its own association (SAD) and policy (SPD) tables.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace net {

class PfKeySocket {
 public:
  virtual ~PfKeySocket() = default;
  // A new descriptor, or -1 with errno set.
  virtual int open() = 0;
  // One whole message: the byte count, or -1 with errno set.
  virtual ssize_t send(int fd, const void* data, size_t length);
  // One message of at most `capacity` bytes: the byte count; -1 with errno ETIMEDOUT when
  // nothing arrived within timeoutMs, -1 with another errno on failure.
  virtual ssize_t recv(int fd, void* buffer, size_t capacity, int timeoutMs);
  virtual void close(int fd);
};

// The socket calls go through this; the real PF_KEY socket unless a test installed another.
PfKeySocket& pfKeySocket();
// Null restores the real socket. The installed object must outlive its use.
void setPfKeySocket(PfKeySocket* socket);

namespace pfkey {

// One address extension as the fake kernel read it.
struct Address {
  int family = 0;          // AF_INET / AF_INET6
  std::string ip;          // numeric text
  uint16_t port = 0;       // host order
  uint8_t prefixLength = 0;
  uint8_t protocol = 0;
};

struct SadEntry {
  uint32_t spi = 0;        // host order
  uint8_t replay = 0;
  uint8_t state = 0;
  uint8_t authAlgorithm = 0;
  uint8_t encAlgorithm = 0;
  bool hasSa2 = false;
  uint8_t mode = 0;
  uint32_t reqid = 0;
  Address src;
  Address dst;
  uint16_t encBits = 0;
  uint16_t authBits = 0;
  std::string encKey;      // raw bytes (bits / 8)
  std::string authKey;
};

struct SpdEntry {
  uint8_t direction = 0;   // 1 inbound, 2 outbound
  uint16_t policyType = 0;
  uint16_t protocol = 0;   // of the IPsec request
  uint8_t mode = 0;
  uint8_t level = 0;
  uint32_t reqid = 0;
  Address src;
  Address dst;
};

// Every message the fake kernel received, in order.
struct Received {
  std::string bytes;
  uint8_t type = 0;
  uint8_t satype = 0;
  uint32_t seq = 0;
  uint32_t pid = 0;
  std::string fault;       // empty when the message was well formed
};

// How the fake kernel answers one message.
enum class Reply {
  Normal,          // base header echoed, errno from the table or the tables' outcome
  Drop,            // no answer at all
  WrongSeq,        // the echo carries another sequence number
  WrongPid,        // the echo carries another process id
  StrayThenNormal  // an unrelated message first, then the normal answer
};

class FakeKernel : public PfKeySocket {
 public:
  FakeKernel();
  ~FakeKernel() override;
  FakeKernel(const FakeKernel&) = delete;
  FakeKernel& operator=(const FakeKernel&) = delete;

  int open() override;
  void close(int fd) override;

  // Test API.
  std::vector<SadEntry> Sad();
  std::vector<SpdEntry> Spd();
  std::vector<Received> Messages();
  size_t MessageCount();
  // Waits (bounded) until `count` messages were received.
  bool WaitForMessages(size_t count, int timeoutMs = 5000);
  // Every later message of `type` is answered with err (0 clears).
  void SetErrno(uint8_t type, int err);
  // The next messages are answered as queued; afterwards Reply::Normal.
  void QueueReplies(const std::vector<Reply>& replies);
  void DropNextReply() { QueueReplies({Reply::Drop}); }
  // open() fails with err while set (0 clears).
  void FailOpen(int err);
  int Opens();
  int Closes();
  int OpenDescriptors();
  void Reset();  // tables, messages, errnos, queued replies and counters

 private:
  void Serve();
  void Handle(int fd, const std::string& bytes);
  int Apply(const std::string& bytes, Received& record);
  void Wake();

  std::mutex mMutex;
  std::condition_variable mCond;
  std::thread mThread;
  int mWake[2] = {-1, -1};
  bool mStop = false;
  std::vector<int> mKernelEnds;         // served by the thread
  std::map<int, int> mClientToKernel;   // client descriptor -> kernel end
  std::vector<SadEntry> mSad;
  std::vector<SpdEntry> mSpd;
  std::vector<Received> mMessages;
  std::map<uint8_t, int> mErrnos;
  std::deque<Reply> mReplies;
  int mFailOpen = 0;
  int mOpens = 0;
  int mCloses = 0;
};

}  // namespace pfkey
}  // namespace net
}  // namespace platform

#pragma once
// A TCP peer on 127.0.0.1 for what no real HTTP server shows: one that closes at once, one
// that never answers, one that answers when the test says so. It records what it received.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/Wait.h"

namespace xcaptest {

class LoopbackHttp {
 public:
  // CLOSE_AT_ONCE closes as soon as the request head has arrived. STREAM sends the answer once
  // the request head has arrived, then the filler over and over as fast as the client reads
  // until streamBytes of it went out, then the tail; it stops early when the client closes.
  enum Mode { CLOSE_AT_ONCE, SILENT, ANSWER_ON_RELEASE, STREAM };

  explicit LoopbackHttp(Mode mode, std::string answer = std::string());
  LoopbackHttp(std::string answer, std::string filler, size_t streamBytes, std::string tail);
  // Stops the peer and joins its thread.
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  unsigned short port() const { return mPort; }
  // ANSWER_ON_RELEASE: the answer goes out once a request has arrived.
  void Release() { mReleased.store(true); }
  // Bytes received on all connections so far.
  std::string Received();
  int Accepted() const { return mAccepted.load(); }
  // True once a connection was closed by the client.
  bool ClientClosed() const { return mClientClosed.load(); }
  // STREAM: filler bytes sent so far; whether the tail went out.
  size_t Streamed() const { return mStreamed.load(); }
  bool StreamEnded() const { return mStreamEnded.load(); }

 private:
  void Loop();
  // Sends what the stream has next without blocking; false once the client is gone.
  bool Stream(int fd, size_t& sent, bool& headSent, bool& ended);

  Mode mMode;
  std::string mAnswer;
  std::string mFiller;
  size_t mStreamBytes = 0;
  std::string mTail;
  std::atomic<size_t> mStreamed{0};
  std::atomic<bool> mStreamEnded{false};
  int mListen = -1;
  unsigned short mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mReleased{false};
  std::atomic<int> mAccepted{0};
  std::atomic<bool> mClientClosed{false};
  std::mutex mLock;
  std::string mReceived;
  std::thread mThread;
};

// A TCP relay from 127.0.0.1 to a target port that keeps the bytes of its first connection in
// both directions, so an exchange can be written to a capture file.
class RecordingRelay {
 public:
  explicit RecordingRelay(unsigned short target);
  ~RecordingRelay();
  unsigned short port() const { return mPort; }
  // Waits until the first connection has ended on both sides.
  bool WaitDone(std::chrono::milliseconds deadline = zeltest::kDefaultDeadline);
  std::string ClientBytes();
  std::string ServerBytes();

 private:
  void Loop();

  unsigned short mTarget;
  int mListen = -1;
  unsigned short mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mDone{false};
  std::mutex mLock;
  std::string mClient;
  std::string mServer;
  std::thread mThread;
};

// A capture file of one TCP connection over IPv4 loopback: handshake, the client's bytes, the
// server's bytes, and the closing segments.
std::string TcpPcap(const std::string& client, const std::string& server, unsigned short clientPort,
                    unsigned short serverPort);

}  // namespace xcaptest

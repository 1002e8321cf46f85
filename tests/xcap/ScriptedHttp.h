#pragma once
// A scripted HTTP peer on loopback for the exchanges of the XCAP session: one request per
// connection, answered by the script and closed. It records every request it read.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xcaptest {

class ScriptedHttp {
 public:
  // The answer to the n-th request (0-based); an empty answer closes without replying.
  using Responder = std::function<std::string(size_t index, const std::string& request)>;

  // Answers in order, then refuses further connections.
  explicit ScriptedHttp(std::vector<std::string> answers, const std::string& address = "127.0.0.1",
                        unsigned short port = 0);
  ScriptedHttp(Responder responder, size_t maxRequests, const std::string& address = "127.0.0.1",
               unsigned short port = 0);
  ~ScriptedHttp();
  ScriptedHttp(const ScriptedHttp&) = delete;
  ScriptedHttp& operator=(const ScriptedHttp&) = delete;

  bool listening() const { return mListen >= 0; }
  unsigned short port() const { return mPort; }
  std::vector<std::string> Requests();

 private:
  void Start(const std::string& address, unsigned short port);
  void Loop();

  Responder mResponder;
  size_t mMax;
  int mListen = -1;
  unsigned short mPort = 0;
  std::atomic<bool> mStop{false};
  std::mutex mLock;
  std::vector<std::string> mRequests;
  std::thread mThread;
};

// "HTTP/1.1 <status>" with the header lines given (each ending in CRLF), Content-Length and
// Connection: close.
std::string Answer(const std::string& status, const std::string& headers, const std::string& body);
std::string Md5Hex(const std::string& text);
// The value of the first header of that name (exact case), empty without one.
std::string Header(const std::string& request, const std::string& name);
std::string Base64(const std::string& bytes);
// The request line of a recorded request.
std::string RequestLine(const std::string& request);
// The body of a recorded request.
std::string RequestBody(const std::string& request);

}  // namespace xcaptest

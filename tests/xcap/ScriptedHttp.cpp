#include "tests/xcap/ScriptedHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace xcaptest {

ScriptedHttp::ScriptedHttp(std::vector<std::string> answers, const std::string& address,
                           unsigned short port)
    : mMax(answers.size()) {
  mResponder = [answers](size_t index, const std::string&) {
    return index < answers.size() ? answers[index] : std::string();
  };
  Start(address, port);
}

ScriptedHttp::ScriptedHttp(Responder responder, size_t maxRequests, const std::string& address,
                           unsigned short port)
    : mResponder(std::move(responder)), mMax(maxRequests) {
  Start(address, port);
}

void ScriptedHttp::Start(const std::string& address, unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return;
  }
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  mPort = ntohs(addr.sin_port);
  mListen = fd;
  mThread = std::thread([this] { Loop(); });
}

ScriptedHttp::~ScriptedHttp() {
  mStop = true;
  if (mListen >= 0) {
    shutdown(mListen, SHUT_RDWR);
    close(mListen);
  }
  if (mThread.joinable()) mThread.join();
}

std::vector<std::string> ScriptedHttp::Requests() {
  std::lock_guard<std::mutex> lock(mLock);
  return mRequests;
}

void ScriptedHttp::Loop() {
  for (size_t i = 0; i < mMax && !mStop; ++i) {
    int fd = accept(mListen, nullptr, nullptr);
    if (fd < 0) return;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::string in;
    char buf[4096];
    size_t need = std::string::npos;
    while (true) {
      ssize_t n = recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
      size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos && need == std::string::npos) {
        size_t cl = 0;
        std::string head = in.substr(0, end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t at = head.find("\r\ncontent-length:");
        if (at != std::string::npos) cl = std::stoul(head.substr(at + 17));
        need = end + 4 + cl;
      }
      if (need != std::string::npos && in.size() >= need) break;
    }
    {
      std::lock_guard<std::mutex> lock(mLock);
      mRequests.push_back(in);
    }
    std::string answer = mResponder(i, in);
    if (!answer.empty()) send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    close(fd);
  }
}

std::string Answer(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

std::string Header(const std::string& request, const std::string& name) {
  size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return std::string();
  at += name.size() + 4;
  return request.substr(at, request.find("\r\n", at) - at);
}

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string RequestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

std::string RequestBody(const std::string& request) {
  size_t end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

}  // namespace xcaptest

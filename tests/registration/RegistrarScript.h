/*
 * Plays the server side of a REGISTER exchange on raw message text. A datagram taken by Receive
 * carries its sender's address; the readers pull headers and digest parameters out of the text,
 * ExpectedResponse recomputes the digest to compare with the one sent, and Response, which can
 * take a Challenge as its extra lines, builds the text that SendTo returns to that address. The
 * state kept between calls is each socket's list of branches already delivered, so one socket
 * hands out a given request once.
 */
#pragma once
// A scripted registrar for the responses to REGISTER: loopback UDP sockets that receive what
// the device sends (with its source) and answer it with a response built from the request,
// plus readers for headers and digest parameters of wire texts, and the host record copiers of
// the registration's notifications.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/records/RegiRecords.h"
#include "runtime/records/SystemRecords.h"
#include "tests/registration/RegistrationFixture.h"
#include "tests/support/Milenage.h"

namespace regitest {

struct Datagram {
  std::string wire;
  // The source address seen by the socket; pass it to SendTo to answer, whatever the Via says.
  sockaddr_in from{};
};

class LoopbackSocket {
 public:
  // The port is left at 0, so the kernel picks a free one, and getsockname reads back which.
  LoopbackSocket() {
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t length = sizeof(local);
    getsockname(mFd, reinterpret_cast<sockaddr*>(&local), &length);
    mPort = ntohs(local.sin_port);
  }
  ~LoopbackSocket() { close(mFd); }
  // A copy would close the same descriptor a second time.
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  int Port() const { return mPort; }

  // The next request (retransmissions of one already taken are skipped).
  std::optional<Datagram> Receive(std::chrono::milliseconds deadline = zeltest::kDefaultDeadline) {
    // Fixed once, so skipped duplicates use up the wait instead of restarting it.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      // Also keeps the poll timeout positive, since a negative one waits without limit. The cast
      // truncates, so less than 1 ms left counts as over.
      if (left.count() <= 0) return std::nullopt;
      pollfd p{mFd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      // Larger than any UDP payload over IPv4, so no message is cut short.
      char buffer[65536];
      Datagram d;
      socklen_t length = sizeof(d.from);
      const ssize_t n =
          recvfrom(mFd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&d.from), &length);
      if (n <= 0) continue;
      d.wire.assign(buffer, static_cast<size_t>(n));
      const std::string branch = Branch(d.wire);
      if (std::find(mSeen.begin(), mSeen.end(), branch) != mSeen.end()) continue;
      mSeen.push_back(branch);
      return d;
    }
  }

  void SendTo(const std::string& text, const sockaddr_in& to) {
    sendto(mFd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }

  // The key that tells a retransmission from a new request: the first branch parameter with its
  // name, e.g. "branch=z9hG4bK1" out of "Via: SIP/2.0/UDP h;branch=z9hG4bK1;rport". A resend keeps
  // its branch, a new transaction has another. Text without a branch is its own key, so only an
  // identical datagram is skipped.
  static std::string Branch(const std::string& wire) {
    const size_t at = wire.find("branch=");
    if (at == std::string::npos) return wire;
    return wire.substr(at, wire.find_first_of(";\r ,", at) - at);
  }

 private:
  int mFd = -1;
  int mPort = 0;
  std::vector<std::string> mSeen;
};

// Every value of a header in a wire text, in order (repeated lines, not comma lists).
inline std::vector<std::string> HeaderValues(const std::string& wire, const std::string& name) {
  std::vector<std::string> out;
  const size_t end = wire.find("\r\n\r\n");
  // Starting at the end of the first line keeps the start line out, and stopping at the blank line
  // keeps a body out.
  size_t at = wire.find("\r\n");
  while (at != std::string::npos && at < end) {
    const size_t start = at + 2;
    const size_t next = wire.find("\r\n", start);
    const std::string line = wire.substr(start, next - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      // Case is ignored, but a compact name such as "v" does not match "Via".
      if (strcasecmp(key.c_str(), name.c_str()) == 0) {
        const size_t value = line.find_first_not_of(' ', colon + 1);
        out.push_back(value == std::string::npos ? "" : line.substr(value));
      }
    }
    at = next;
  }
  return out;
}

// An absent header and an empty one both give ""; HeaderValues tells them apart.
inline std::string HeaderValue(const std::string& wire, const std::string& name) {
  const auto values = HeaderValues(wire, name);
  return values.empty() ? "" : values.front();
}

// The parameters of a digest header value (quotes removed), names lower-cased.
inline std::map<std::string, std::string> DigestParams(const std::string& value) {
  std::map<std::string, std::string> out;
  // Skips the scheme word; a value without a space gives an empty map.
  size_t at = value.find(' ');
  while (at != std::string::npos && at < value.size()) {
    at = value.find_first_not_of(" ,", at);
    if (at == std::string::npos) break;
    const size_t eq = value.find('=', at);
    if (eq == std::string::npos) break;
    std::string name = value.substr(at, eq - at);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    size_t end;
    std::string v;
    if (eq + 1 < value.size() && value[eq + 1] == '"') {
      // A quoted value runs to its closing quote, so commas inside it stay: realm="a,b", nc=1
      // gives realm a,b and then nc 1. Without a closing quote the rest is taken and the loop
      // ends.
      end = value.find('"', eq + 2);
      v = value.substr(eq + 2, end - eq - 2);
      end = end == std::string::npos ? end : end + 1;
    } else {
      end = value.find(',', eq + 1);
      v = value.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
    }
    out[name] = v;
    at = end;
  }
  return out;
}

inline std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  return zeltest::ToHex(std::string(reinterpret_cast<char*>(digest), length));
}

// What a registrar computes for the credentials of a REGISTER (RFC 2617).
inline std::string ExpectedResponse(const std::map<std::string, std::string>& a,
                                    const std::string& password) {
  // at() throws std::out_of_range when the credentials lack a needed parameter.
  const std::string ha1 = Md5Hex(a.at("username") + ":" + a.at("realm") + ":" + password);
  const bool integrity = a.count("qop") && a.at("qop") == "auth-int";
  // With auth-int the body's hash joins in; the body is taken as empty, so this fits only a
  // REGISTER without one.
  const std::string ha2 =
      Md5Hex("REGISTER:" + a.at("uri") + (integrity ? ":" + Md5Hex("") : std::string()));
  if (a.count("qop")) {
    return Md5Hex(ha1 + ":" + a.at("nonce") + ":" + a.at("nc") + ":" + a.at("cnonce") + ":" +
                  a.at("qop") + ":" + ha2);
  }
  return Md5Hex(ha1 + ":" + a.at("nonce") + ":" + ha2);
}

// A response to request with extra header lines (each ending in CRLF).
inline std::string Response(const std::string& request, int code, const std::string& reason,
                            const std::string& extra = "") {
  std::string out = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
  // All Vias go back in their order, because the sender matches the response to its transaction by
  // the top one's branch.
  for (const std::string& via : HeaderValues(request, "Via")) out += "Via: " + via + "\r\n";
  out += "From: " + HeaderValue(request, "From") + "\r\n";
  std::string to = HeaderValue(request, "To");
  // A tag already in the request is kept; otherwise one is made from the code, e.g. 401 gives
  // ";tag=reg401".
  if (to.find(";tag=") == std::string::npos) to += ";tag=reg" + std::to_string(code);
  out += "To: " + to + "\r\n";
  out += "Call-ID: " + HeaderValue(request, "Call-ID") + "\r\n";
  out += "CSeq: " + HeaderValue(request, "CSeq") + "\r\n";
  out += extra;
  out += "Content-Length: 0\r\n\r\n";
  return out;
}

// A digest challenge header of realm ims.example.net.
inline std::string Challenge(const std::string& algorithm, const std::string& nonce,
                             const std::string& extra = ", qop=\"auth\"") {
  // An empty algorithm leaves that parameter out. The extra text brings its own leading comma, and
  // the closing CRLF lets the result serve as Response's extra lines.
  return "WWW-Authenticate: Digest realm=\"ims.example.net\", nonce=\"" + nonce + "\"" +
         (algorithm.empty() ? "" : ", algorithm=" + algorithm) + extra + "\r\n";
}

// atoi stops at the space, so "2 REGISTER" gives 2; a missing header gives 0.
inline int CSeqNumber(const std::string& wire) { return std::atoi(HeaderValue(wire, "CSeq").c_str()); }

// The host's copy of the dump notifications (the other records have their own copiers).
inline void AddRegistrationCopiers(zelhost::HarnessHost& host) {
  host.AddCopier([](ImsData& record, zelhost::HostRecord& out) {
    auto* d = dynamic_cast<DumpData*>(&record);
    if (!d) return false;
    out.fields["text1"] = d->mText1;
    out.fields["text2"] = d->mText2;
    return true;
  });
}

}  // namespace regitest

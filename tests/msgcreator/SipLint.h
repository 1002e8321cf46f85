#pragma once
// Lint for composed SIP messages: each must frame and parse back with our own parser, and
// decode in tshark's SIP dissector without a malformed packet or an expert warning.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Data.h"
#include "tests/support/TempDir.h"

namespace siplint {

inline bool HaveTshark() {
  return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

inline std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (fgets(buf, sizeof(buf), p)) out += buf;
  pclose(p);
  return out;
}

inline void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

inline void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One UDP datagram 127.0.0.1:5060 -> 127.0.0.1:5060 as a raw IPv4 packet.
inline std::string Packet(const std::string& payload) {
  std::string ip;
  Put16(ip, 0x4500);
  Put16(ip, static_cast<uint16_t>(20 + 8 + payload.size()));
  Put16(ip, 1);
  Put16(ip, 0x4000);
  Put16(ip, 0x4011);
  Put16(ip, 0);
  ip += std::string("\x7f\x00\x00\x01\x7f\x00\x00\x01", 8);
  uint32_t sum = 0;
  for (size_t i = 0; i < ip.size(); i += 2) {
    sum += (static_cast<uint8_t>(ip[i]) << 8) | static_cast<uint8_t>(ip[i + 1]);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  const uint16_t check = static_cast<uint16_t>(~sum);
  ip[10] = static_cast<char>(check >> 8);
  ip[11] = static_cast<char>(check & 0xff);
  Put16(ip, 5060);
  Put16(ip, 5060);
  Put16(ip, static_cast<uint16_t>(8 + payload.size()));
  Put16(ip, 0);
  return ip + payload;
}

inline std::string Pcap(const std::vector<std::string>& payloads) {
  std::string file;
  PutLe32(file, 0xa1b2c3d4);
  file += std::string("\x02\x00\x04\x00", 4);
  PutLe32(file, 0);
  PutLe32(file, 0);
  PutLe32(file, 65535);
  PutLe32(file, 101);  // LINKTYPE_RAW
  uint32_t second = 1767582245;
  for (const std::string& payload : payloads) {
    const std::string packet = Packet(payload);
    PutLe32(file, second++);
    PutLe32(file, 0);
    PutLe32(file, static_cast<uint32_t>(packet.size()));
    PutLe32(file, static_cast<uint32_t>(packet.size()));
    file += packet;
  }
  return file;
}

// Our own framing and parser: every header parses, nothing is marked invalid.
inline void ExpectParsesBack(const std::string& wire) {
  std::unique_ptr<resip::SipMessage> msg(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
  ASSERT_NE(msg, nullptr) << "not framed:\n" << wire;
  EXPECT_FALSE(msg->isInvalid()) << wire;
  try {
    msg->parseAllHeaders();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "parse failure " << e.what() << " in:\n" << wire;
  }
}

inline std::vector<std::string> SplitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.push_back(std::string());
  return parts;
}

// What tshark reads of one message, against what our parser reads of it.
inline void ExpectSameView(const std::vector<std::string>& fields, const std::string& wire) {
  std::unique_ptr<resip::SipMessage> msg(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), true));
  if (!msg || fields.size() < 10) {
    ADD_FAILURE() << "tshark fields missing for:\n" << wire;
    return;
  }
  try {
    if (msg->isRequest()) {
      EXPECT_EQ(fields[1], resip::getMethodName(msg->header(resip::h_RequestLine).method()).c_str())
          << wire;
    } else {
      EXPECT_EQ(fields[2], std::to_string(msg->header(resip::h_StatusLine).statusCode())) << wire;
    }
    EXPECT_EQ(fields[3], msg->header(resip::h_CallID).value().c_str()) << wire;
    EXPECT_EQ(fields[4], resip::getMethodName(msg->header(resip::h_CSeq).method()).c_str())
        << wire;
    EXPECT_EQ(fields[5], msg->header(resip::h_From).uri().toString().c_str()) << wire;
    EXPECT_EQ(fields[6], msg->header(resip::h_To).uri().toString().c_str()) << wire;
    const resip::Via& via = msg->header(resip::h_Vias).front();
    EXPECT_EQ(SplitOn(fields[7], '|').front(), via.transport().c_str()) << wire;
    // The branch as we wrote it in the top Via line (a proxy may join Vias on one line).
    const bool compact = msg->getCompactHeaders() || wire.find("\r\nv: ") != std::string::npos;
    const size_t viaAt = wire.find(compact ? "\r\nv: " : "\r\nVia: ");
    const size_t branchAt = wire.find("branch=", viaAt);
    const std::string branch =
        branchAt == std::string::npos
            ? std::string()
            : wire.substr(branchAt + 7, wire.find_first_of(";,\r", branchAt) - branchAt - 7);
    EXPECT_EQ(SplitOn(fields[8], '|').front(), branch) << wire;
    // The Contact parameters as tshark splits them, against ours as written.
    if (msg->exists(resip::h_Contacts) && msg->header(resip::h_Contacts).size() == 1 &&
        !msg->header(resip::h_Contacts).front().isAllContacts()) {
      std::string theirs;
      if (!fields[9].empty()) {
        for (std::string param : SplitOn(fields[9], '|')) {
          const size_t crlf = param.find("\\r\\n");
          if (crlf != std::string::npos) param.erase(crlf);
          theirs += ";" + param;
        }
      }
      // Ours as written on the wire: what follows the URI's closing bracket.
      const size_t at = wire.find(compact ? "\r\nm: " : "\r\nContact: ");
      const size_t end = wire.find("\r\n", at + 2);
      const size_t open = wire.find('<', at);
      const size_t close = wire.find('>', open);
      const std::string ours =
          open < end && close < end ? wire.substr(close + 1, end - close - 1) : std::string();
      EXPECT_EQ(theirs, ours) << wire;
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << "cannot read back " << e.what() << " in:\n" << wire;
  }
  EXPECT_TRUE(fields.size() < 11 || fields[10].empty()) << "malformed Security-Client:\n" << wire;
}

// tshark's SIP dissector: one SIP frame per message, no malformed packet, no expert warning
// or error, and the start line, Call-ID, CSeq, From, To, top Via and Contact parameters read
// as our parser reads them. Nothing is checked when tshark is not installed.
inline void ExpectTsharkClean(const std::vector<std::string>& wires) {
  if (wires.empty() || !HaveTshark()) return;
  zeltest::TempDir dir;
  const std::string file = dir.Write("messages.pcap", Pcap(wires));
  const std::string read = "timeout 60 tshark -n -r '" + file + "' ";
  const std::string view = Shell(
      read + "-Y sip -T fields -E occurrence=a -E aggregator='|' -e frame.number -e sip.Method "
             "-e sip.Status-Code -e sip.Call-ID -e sip.CSeq.method -e sip.from.addr "
             "-e sip.to.addr -e sip.Via.transport -e sip.Via.branch -e sip.contact.parameter "
             "-e sip.sec_mechanism.malformed 2>/dev/null");
  std::vector<std::string> frames;
  std::istringstream lines(view);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) frames.push_back(line);
  }
  ASSERT_EQ(frames.size(), wires.size()) << view;
  for (size_t i = 0; i < frames.size(); ++i) ExpectSameView(SplitOn(frames[i], '\t'), wires[i]);
  const std::string bad =
      Shell(read + "-Y '_ws.malformed || _ws.expert.severity >= 0x00600000' -T fields "
                   "-e frame.number -e _ws.expert.message 2>/dev/null");
  if (!bad.empty()) {
    std::string shown;
    std::istringstream which(bad);
    while (std::getline(which, line)) {
      const size_t n = std::strtoul(line.c_str(), nullptr, 10);
      if (n >= 1 && n <= wires.size()) shown += "--- frame " + line + "\n" + wires[n - 1];
    }
    ADD_FAILURE() << "tshark flags:\n" << bad << shown;
  }
}

}  // namespace siplint

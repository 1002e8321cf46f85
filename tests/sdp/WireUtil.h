/*
 * Builds a capture file in memory as a string: PcapHeader's result goes first, then one PcapRecord
 * for each payload, such as a text from Invite. The file's own fields are little-endian, while the
 * packet inside a record is in network byte order. RunCommand runs a shell command and hands back
 * its output, in which Count can look for text, and HaveTool tells beforehand whether a program is
 * there.
 */
#pragma once
// SDP on the wire for the dissector lint: SIP INVITEs carrying a body, written as raw
// IPv4/UDP records of a capture file that tshark reads.
#include <cstdint>
#include <cstdio>
#include <string>

namespace sdptest {

// On return *status holds what pclose gave, a wait status and not a plain exit code: on Linux an
// exit code of 1 arrives as 256. It is -1 if the pipe could not be opened.
inline std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  *status = ::pclose(pipe);
  return output;
}

inline bool HaveTool(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null", &status);
  return status == 0;
}

inline void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v & 0xff);
}

inline void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One raw IPv4/UDP record of a capture file, 127.0.0.1 port 5062 to 5060.
inline std::string PcapRecord(const std::string& payload, uint32_t second) {
  std::string ip;
  ip += '\x45';
  ip += '\0';
  // 28 is 20 bytes of IPv4 header plus 8 of UDP header. The field has 16 bits, so a payload may
  // have at most 65507 bytes.
  Put16(ip, static_cast<uint16_t>(28 + payload.size()));
  Put16(ip, 1);
  Put16(ip, 0x4000);
  ip += '\x40';
  ip += '\x11';
  // The header checksum counts as zero while the sum is taken; bytes 10 and 11 are filled in
  // afterwards.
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
  Put16(ip, 5062);
  Put16(ip, 5060);
  Put16(ip, static_cast<uint16_t>(8 + payload.size()));
  // Zero means "no checksum" for UDP over IPv4.
  Put16(ip, 0);
  ip += payload;

  std::string record;
  PutLe32(record, second);
  PutLe32(record, 0);
  PutLe32(record, static_cast<uint32_t>(ip.size()));
  PutLe32(record, static_cast<uint32_t>(ip.size()));
  return record + ip;
}

inline std::string PcapHeader() {
  std::string file;
  PutLe32(file, 0xa1b2c3d4);
  file += std::string("\x02\x00\x04\x00", 4);
  PutLe32(file, 0);
  PutLe32(file, 0);
  PutLe32(file, 65535);
  PutLe32(file, 101);  // LINKTYPE_RAW
  return file;
}

inline std::string Invite(const std::string& sdp, int n) {
  const std::string id = std::to_string(n);
  return "INVITE sip:+15557654321@ims.example.net SIP/2.0\r\n"
         "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-sdp-" + id + "\r\n"
         "Max-Forwards: 70\r\n"
         "From: <sip:+15551234567@ims.example.net>;tag=f" + id + "\r\n"
         "To: <sip:+15557654321@ims.example.net>\r\n"
         "Call-ID: sdp-" + id + "@127.0.0.1\r\n"
         "CSeq: 1 INVITE\r\n"
         "Contact: <sip:+15551234567@127.0.0.1:5062>\r\n"
         "Content-Type: application/sdp\r\n"
         "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

inline size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // The search resumes one character on, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace sdptest

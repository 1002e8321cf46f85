/*
 * Builds SDP bodies with the chat and file-transfer creators for a plain IPv4 profile and a TLS
 * IPv6 profile, then has Wireshark's tools judge them. Each body becomes the payload of a SIP
 * INVITE, the INVITEs go as one hex dump to text2pcap, and tshark decodes the capture into verbose
 * text. The checks count field lines in that text against the number of bodies made, or of TLS
 * bodies. Without both tools the test skips itself.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "runtime/records/MessagingRecords.h"
#include "sdp/FTSdpCreator.h"
#include "sdp/IMSdpCreator.h"
#include "tests/sdp/MsrpSdpHarness.h"
#include "tests/support/TempDir.h"

namespace {

using sdptest::MsrpHarness;
using sdptest::MsrpSetup;

// Stderr is folded into the returned text, so a failed assertion can print the tool's own message.
// The status is the raw value from pclose, where 0 means a clean exit, or -1 if no pipe could be
// opened.
std::string RunCommand(const std::string& command, int* status) {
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

bool HaveTool(const std::string& name) {
  int status = 0;
  RunCommand("command -v " + name + " >/dev/null", &status);
  return status == 0;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// One INVITE as text2pcap's hex dump: offsets restart at 0 for each packet.
std::string HexDump(const std::string& sdp, int n) {
  // The number goes into the branch, tag and Call-ID, so that the packets decode as separate calls
  // and not as repeats of one INVITE.
  const std::string id = std::to_string(n);
  const std::string msg =
      "INVITE sip:peer@127.0.0.1 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-msrp-" + id + "\r\n"
      "Max-Forwards: 70\r\n"
      "From: <sip:ue@ims.example.net>;tag=f" + id + "\r\n"
      "To: <sip:peer@ims.example.net>\r\n"
      "Call-ID: msrp-" + id + "@127.0.0.1\r\n"
      "CSeq: 1 INVITE\r\n"
      "Contact: <sip:ue@127.0.0.1:5062>\r\n"
      "Content-Type: application/sdp\r\n"
      "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
  std::string dump;
  char line[32];
  // Each dump line is a six-digit hex offset and up to 16 bytes, so the second line of a packet
  // starts with 000010.
  for (size_t i = 0; i < msg.size(); i += 16) {
    std::snprintf(line, sizeof(line), "%06zx", i);
    dump += line;
    for (size_t j = i; j < i + 16 && j < msg.size(); ++j) {
      // The cast stops sign extension: where char is signed, a byte 0xe9 would otherwise print as
      // ffffffe9 and spoil the dump.
      std::snprintf(line, sizeof(line), " %02x", static_cast<unsigned char>(msg[j]));
      dump += line;
    }
    dump += "\n";
  }
  return dump;
}

TEST(MsrpSdpWireTest, OffersAndAnswersDecodeInTshark) {
  if (!HaveTool("tshark") || !HaveTool("text2pcap")) GTEST_SKIP() << "tshark is not installed";
  std::vector<std::string> bodies;
  size_t tls = 0;
  for (const MsrpSetup& setup : {MsrpSetup{0, false, false, true, {24, 30, 36}},
                                 MsrpSetup{9, true, true, false, {}}}) {
    MsrpHarness harness(setup);
    IMSdpCreator chat(harness.profile());
    FTSdpCreator ft(harness.profile());
    FtFileSelector selector;
    selector.mTransferId = "tid-1";
    selector.mFileName = "holiday photo.jpg";
    selector.mFileType = "image/jpeg";
    selector.mSize = 4000;
    const std::vector<SdpContentsPtr> made = [&] {
      std::vector<SdpContentsPtr> out;
      out.push_back(chat.CreateSdp(true, true, true, false, {}, {}, nullptr,
                                   SDP_DIRECTION_SENDRECV));
      out.push_back(chat.CreateSlmSdpOffer(2048));
      out.push_back(ft.CreateSdp("a \"b\".txt", "text/plain", "tid-2", 12, true, 1, 12,
                                 "attachment", "", true, "thumb@example.com", "AB:CD"));
      out.push_back(ft.CreateSdpResponse(selector, false));
      return out;
    }();
    for (const SdpContentsPtr& sdp : made) {
      ASSERT_NE(sdp, nullptr);
      bodies.push_back(sdp->getBodyData().str());
      // Four bodies are made per setup, so the loop ends with 8 bodies, 4 of them counted here.
      if (setup.tls) ++tls;
    }
  }

  zeltest::TempDir dir;
  std::string dump;
  for (size_t i = 0; i < bodies.size(); ++i) dump += HexDump(bodies[i], static_cast<int>(i));
  const std::string text = dir.Write("msrp.txt", dump);
  const std::string pcap = dir.path() + "/msrp.pcap";
  int status = 0;
  const std::string made =
      RunCommand("text2pcap -q -4 127.0.0.1,127.0.0.1 -u 5062,5060 '" + text + "' '" + pcap + "'",
                 &status);
  ASSERT_EQ(status, 0) << made;
  // Port 5060 is the destination port given to text2pcap above, and -d ties it to SIP. A hang ends
  // after 60 seconds with a nonzero status, which the next assertion catches.
  const std::string decoded =
      RunCommand("timeout 60 tshark -n -r '" + pcap + "' -d udp.port==5060,sip -V", &status);
  ASSERT_EQ(status, 0) << decoded;
  EXPECT_EQ(Count(decoded, "Session Description Protocol\n"), bodies.size()) << decoded;
  EXPECT_EQ(Count(decoded, "Media Type: message\n"), bodies.size()) << decoded;
  EXPECT_EQ(Count(decoded, "Media Format: *\n"), bodies.size()) << decoded;
  EXPECT_EQ(Count(decoded, "Media Protocol: TCP/TLS/MSRP\n"), tls) << decoded;
  EXPECT_EQ(Count(decoded, "Media Attribute Fieldname: path\n"), bodies.size()) << decoded;
  EXPECT_EQ(Count(decoded, "Media Attribute Fieldname: fingerprint\n"), tls) << decoded;
  EXPECT_EQ(Count(decoded, "Media Attribute Fieldname: file-selector\n"), 6u) << decoded;
  // The TLS setup is also the one IPv6 setup, so its count serves for the address type too.
  EXPECT_EQ(Count(decoded, "Connection Address Type: IP6\n"), tls) << decoded;
  EXPECT_EQ(decoded.find("Expert Info (Warning"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
  EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
}

}  // namespace

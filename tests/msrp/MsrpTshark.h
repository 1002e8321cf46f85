#pragma once
// tshark as MSRP dissector lint: a capture of one loopback port, and the malformed packets and
// expert warnings of its decode.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MsrpTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace msrptest {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> SplitAt(const std::string& text, char c) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string piece;
  while (std::getline(in, piece, c)) out.push_back(piece);
  return out;
}

// Malformed packets and expert warnings or worse, one per line. The TCP sequence analysis
// is left out: a loaded loopback may show a duplicate ACK, which says nothing of our frames.
inline std::string Warnings(const std::string& decode) {
  std::string bad = Shell(decode + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null");
  const std::string items =
      Shell(decode + "-Y '_ws.expert.severity >= 0x00600000' -T fields -E occurrence=a "
                     "-E aggregator='|' -e frame.number -e _ws.expert.group "
                     "-e _ws.expert.severity -e _ws.expert.message 2>/dev/null");
  for (const std::string& line : Lines(items)) {
    std::vector<std::string> columns = SplitAt(line, '\t');
    if (columns.size() < 4) continue;
    std::vector<std::string> groups = SplitAt(columns[1], '|');
    std::vector<std::string> severities = SplitAt(columns[2], '|');
    std::vector<std::string> messages = SplitAt(columns[3], '|');
    for (size_t i = 0; i < groups.size() && i < severities.size(); ++i) {
      const unsigned long group = std::stoul(groups[i], nullptr, 0);
      const unsigned long severity = std::stoul(severities[i], nullptr, 0);
      if (severity >= 0x00600000 && group != 0x02000000)
        bad += columns[0] + ": " + (i < messages.size() ? messages[i] : "") + "\n";
    }
  }
  return bad;
}

// tshark capturing one loopback port into a file, then the command that decodes the file
// with the port's traffic read as MSRP.
class PortCapture {
 public:
  // With otherPort, only the connections between the two ports (another process may use
  // the port towards a peer of its own).
  PortCapture(const zeltest::TempDir& dir, const std::string& pcap, int port, int otherPort = 0)
      : mPcap(pcap),
        mPort(port),
        mChild({"tshark", "-i", "lo", "-f",
                "tcp port " + std::to_string(port) +
                    (otherPort > 0 ? " and tcp port " + std::to_string(otherPort) : ""),
                "-w", pcap},
               dir.path() + "/capture.out") {}
  bool Started() { return mChild.WaitOutput("Capture started", std::chrono::milliseconds(15000)); }
  std::string Output() const { return mChild.Output(); }
  // The capture writes in batches: waits until more than the bytes on the wire are in the
  // file before stopping it.
  std::string Finish(size_t wireBytes) {
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] {
          struct stat st {};
          return stat(mPcap.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > wireBytes;
        },
        std::chrono::milliseconds(10000)));
    mChild.Stop(SIGINT, std::chrono::milliseconds(10000));
    return "tshark -r " + mPcap + " -d tcp.port==" + std::to_string(mPort) +
           ",msrp -o tcp.desegment_tcp_streams:TRUE ";
  }

 private:
  std::string mPcap;
  int mPort;
  Child mChild;
};

}  // namespace msrptest

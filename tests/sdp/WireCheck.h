#pragma once
// The SDP a table built, checked as it would leave the device: every body parses back with
// our reader unchanged, and all of them together decode in tshark's SDP dissector (one SIP
// INVITE each) without a malformed packet or an expert warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sdp/OfferHarness.h"
#include "tests/sdp/WireUtil.h"
#include "tests/support/TempDir.h"

namespace sdptest {

class WireSet {
 public:
  void Add(const std::string& name, const resip::SdpContents& sdp) {
    const ::testing::AssertionResult parsed = ParsesBack(sdp);
    if (!parsed) mFailures += name + ": " + parsed.message() + "\n";
    mBodies.push_back(Body(sdp));
    mNames.push_back(name);
  }

  size_t size() const { return mBodies.size(); }

  // Skipped for tshark (parse-back still checked) when it is not installed.
  ::testing::AssertionResult Clean() const {
    if (!mFailures.empty()) return ::testing::AssertionFailure() << mFailures;
    if (mBodies.empty() || !HaveTool("tshark")) return ::testing::AssertionSuccess();
    std::string capture = PcapHeader();
    size_t media = 0;
    for (size_t i = 0; i < mBodies.size(); ++i) {
      media += Count(mBodies[i], "\r\nm=");
      capture += PcapRecord(Invite(mBodies[i], static_cast<int>(i)),
                            1767582245 + static_cast<uint32_t>(i));
    }
    zeltest::TempDir dir;
    const std::string path = dir.Write("sdp.pcap", capture);
    int status = 0;
    const std::string decoded = RunCommand(
        "timeout 120 tshark -n -r '" + path + "' -d udp.port==5060,sip -V", &status);
    if (status != 0) {
      return ::testing::AssertionFailure() << "tshark failed:\n" << decoded.substr(0, 4000);
    }
    const size_t sdps = Count(decoded, "Session Description Protocol\n");
    const size_t lines = Count(decoded, "Media Description, name and address (m): ");
    if (sdps != mBodies.size() || lines != media) {
      return ::testing::AssertionFailure() << sdps << " of " << mBodies.size() << " SDP bodies, "
                                           << lines << " of " << media << " m= lines decoded";
    }
    for (const char* bad : {"Expert Info (Warning", "Expert Info (Error", "Malformed"}) {
      const size_t at = decoded.find(bad);
      if (at == std::string::npos) continue;
      // The frame the complaint is in names the body.
      size_t frame = decoded.rfind("\nFrame ", at);
      frame = frame == std::string::npos ? 6 : frame + 7;
      const size_t index = static_cast<size_t>(std::atoi(decoded.c_str() + frame));
      const std::string name = index >= 1 && index <= mNames.size() ? mNames[index - 1] : "?";
      return ::testing::AssertionFailure()
             << bad << " in frame " << index << " (" << name << ")\n"
             << decoded.substr(at > 3000 ? at - 3000 : 0, 4000);
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::vector<std::string> mBodies;
  std::vector<std::string> mNames;
  std::string mFailures;
};

}  // namespace sdptest

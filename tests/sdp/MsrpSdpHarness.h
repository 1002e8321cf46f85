#pragma once
// A profile as the MSRP SDP creators read it (address, transport, certificate, MSRP-CEMA
// option, features, operator) and text views of the SDP they make.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "resip/stack/SdpContents.h"
#include "tests/sdp/CreatorHarness.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/SslContext.h"

namespace sdptest {

struct MsrpSetup {
  int mno = 0;
  bool ipv6 = false;
  bool tls = false;
  bool cema = false;
  std::vector<unsigned> features;
};

class MsrpHarness {
 public:
  static constexpr const char* IPV4 = "192.0.2.10";
  static constexpr const char* IPV6 = "2001:db8::5";

  explicit MsrpHarness(const MsrpSetup& setup = MsrpSetup()) : mBase(Setup(setup.mno)) {
    ImsUserProfile* p = mBase.profile();
    p->mLocalIpAddr = setup.ipv6 ? IPV6 : IPV4;
    p->mIpType = setup.ipv6 ? "ipv6" : "ipv4";
    p->mFeatureList = setup.features;
    p->mGlobalConfig->mRcsConfig.mRcsFlag1 = setup.cema;
    if (setup.tls) {
      p->mMsrpTransType = "MSRPoTLS";
      p->mSslContext = new SslContext();
      EXPECT_EQ(p->mSslContext->CreateCertificate("Quelmar RCS Client", p->mLocalIpAddr), 0);
    }
  }

  ImsUserProfile* profile() { return mBase.profile(); }
  std::string Fingerprint() {
    return profile()->mSslContext ? profile()->mSslContext->GetFingerPrint() : std::string();
  }

 private:
  static ProfileSetup Setup(int mno) {
    ProfileSetup s;
    s.mno = mno;
    return s;
  }
  CreatorHarness mBase;
};

inline std::vector<std::string> Lines(const resip::SdpContents& sdp) {
  std::vector<std::string> lines;
  const std::string text = sdp.getBodyData().str();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The medium's lines from m= on, with the port written PORT and the path value PATH once
// both are checked: the m= port is the path's port and the path has the form of ours.
inline std::vector<std::string> MediumLines(const resip::SdpContents& sdp, bool tls,
                                            const std::string& host) {
  std::vector<std::string> lines = Lines(sdp);
  size_t m = 0;
  while (m < lines.size() && lines[m].compare(0, 2, "m=") != 0) ++m;
  std::vector<std::string> out(lines.begin() + static_cast<long>(m), lines.end());
  std::string port;
  static const std::regex mLine("m=message (\\d+) (.*)");
  std::smatch match;
  if (!out.empty() && std::regex_match(out[0], match, mLine)) {
    port = match[1];
    out[0] = "m=message PORT " + match[2].str();
  }
  const std::regex path("a=path:" + std::string(tls ? "msrps" : "msrp") + "://" +
                        std::regex_replace(host, std::regex("[\\[\\].]"), "\\$&") + ":" + port +
                        "/[A-Za-z0-9]{14,20};tcp");
  for (std::string& line : out) {
    if (line.compare(0, 7, "a=path:") == 0) {
      EXPECT_TRUE(std::regex_match(line, path)) << line;
      line = "a=path:PATH";
    }
  }
  return out;
}

}  // namespace sdptest

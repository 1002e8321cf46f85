#pragma once
// One end of an MSRP path as the dialog layer reads it from SDP.
#include <string>

namespace msrp {

struct MsrpAddress {
  std::string mHost;  // IP address or host name to connect to
  int mPort = 0;
  std::string mPath;  // the MSRP URI written in To-Path / From-Path
};

}  // namespace msrp

#include "sdp/IMSdpCreator.h"

#include <cstdlib>
#include <list>
#include <string>

#include "resip/stack/SdpContents.h"
#include "runtime/Log.h"
#include "rutil/BaseException.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;

// The first medium named "message", or null.
const Medium* MessageMedium(resip::SdpContents* sdp) {
  if (!sdp) return nullptr;
  for (const Medium& medium : sdp->session().media()) {
    if (medium.name() == "message") return &medium;
  }
  return nullptr;
}

// Host and port of the first URI of a path value ("msrp://host:port/id;tcp ...").
// Anything that is not of that shape leaves the record's host empty and port 0.
void ParsePathUri(const std::string& path, msrp::MsrpAddress& address) {
  std::string uri = path.substr(0, path.find(' '));
  size_t start = uri.find("://");
  if (start == std::string::npos) return;
  start += 3;
  size_t hostEnd;
  std::string host;
  if (start < uri.size() && uri[start] == '[') {
    hostEnd = uri.find(']', start);
    if (hostEnd == std::string::npos) return;
    host = uri.substr(start + 1, hostEnd - start - 1);
    ++hostEnd;
  } else {
    hostEnd = uri.find_first_of(":/;", start);
    if (hostEnd == std::string::npos) hostEnd = uri.size();
    host = uri.substr(start, hostEnd - start);
  }
  int port = 0;
  if (hostEnd < uri.size() && uri[hostEnd] == ':') {
    size_t digits = hostEnd + 1;
    size_t end = uri.find_first_not_of("0123456789", digits);
    if (end == std::string::npos) end = uri.size();
    if (end > digits && end - digits <= 5) {
      port = std::atoi(uri.substr(digits, end - digits).c_str());
      if (port > 65535) port = 0;
    }
  }
  address.mHost = host;
  address.mPort = port;
}

}  // namespace

msrp::MsrpAddress IMSdpCreator::GetMsrpAddress(resip::SdpContents* sdp) {
  msrp::MsrpAddress address;
  try {
    const Medium* medium = MessageMedium(sdp);
    if (!medium) return address;
    const std::list<resip::Data>& paths = medium->getValues("path");
    const bool cema = medium->exists("msrp-cema");
    if (!paths.empty()) address.mPath = paths.front().str();
    if (cema) {
      // MSRP-CEMA connects to the SDP's own address and port, whatever the path says.
      std::list<resip::SdpContents::Session::Connection> connections = medium->getConnections();
      if (!connections.empty()) address.mHost = connections.front().address().str();
      address.mPort = static_cast<int>(medium->port());
    } else if (!paths.empty()) {
      ParsePathUri(address.mPath, address);
    }
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "GetMsrpAddress");
    return msrp::MsrpAddress();
  }
  return address;
}

bool IMSdpCreator::IsMsrpSetupActive(resip::SdpContents* sdp) {
  try {
    const Medium* medium = MessageMedium(sdp);
    if (!medium || !medium->exists("setup")) {
      IMS_LOG(2, "%s(): no setup attribute", "IsMsrpSetupActive");
      return false;
    }
    const std::list<resip::Data>& values = medium->getValues("setup");
    return !values.empty() && values.front() == "active";
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "IsMsrpSetupActive");
    return false;
  }
}

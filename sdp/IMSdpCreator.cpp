#include "sdp/IMSdpCreator.h"

#include <climits>
#include <cstdlib>
#include <list>
#include <string>

#include "messaging/ImHelper.h"
#include "resip/stack/SdpContents.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "rutil/BaseException.h"
#include "rutil/ResipClock.h"
#include "sdp/MsrpSdpCommon.h"
#include "sdp/SdpCreator.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;

const char* const ATTR_ACCEPT_TYPES = "accept-types";
const char* const ATTR_ACCEPT_WRAPPED_TYPES = "accept-wrapped-types";
const char* const ATTR_SETUP = "setup";
const char* const ATTR_PATH = "path";
const char* const ATTR_FINGERPRINT = "fingerprint";
const char* const ATTR_CHATROOM = "chatroom";
const char* const ATTR_FILE_SELECTOR = "file-selector";
const char* const ATTR_MSRP_CEMA = "msrp-cema";

const char* const TYPE_CPIM = "message/cpim";
const char* const TYPE_TEXT = "text/plain";
const char* const TYPE_IMDN = "message/imdn+xml";
const char* const TYPE_ISCOMPOSING = "application/im-iscomposing+xml";
const char* const TYPE_FT_HTTP = "application/vnd.gsma.rcs-ft-http+xml";
const char* const TYPE_PUSH_LOCATION = "application/vnd.gsma.rcspushlocation+xml";
const char* const TYPE_STICKER = "application/vnd.gsma.rcs-sticker+xml";

const char* const CLOSED_GROUPCHAT_OMA = "org.openmobilealliance.groupchat.closed";
const char* const CLOSED_GROUPCHAT_3GPP =
    "org.3gpp.urn%3Aurn-7%3A3gpp-application.ims.iari.rcs.closedgroupchat";

// Features that add a wrapped type to a chat offer.
constexpr int FEATURE_FT_HTTP = 24;
constexpr int FEATURE_PUSH_LOCATION = 30;
constexpr int FEATURE_STICKER = 36;

// Carriers whose MSRP peers are reached at the SDP's own address, as with MSRP-CEMA.
constexpr int MNO_CONNECT_TO_SDP_ADDRESS_1 = 81;
constexpr int MNO_CONNECT_TO_SDP_ADDRESS_2 = 9;

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

void Append(std::string& list, const char* type) {
  if (!list.empty()) list += ' ';
  list += type;
}

// The direction line of a direction value; 0 is inactive.
const char* DirectionAttribute(SdpDirectionType direction) {
  switch (direction) {
    case SDP_DIRECTION_INACTIVE:
      return "inactive";
    case SDP_DIRECTION_SENDONLY:
      return "sendonly";
    case SDP_DIRECTION_RECVONLY:
      return "recvonly";
    default:
      return "sendrecv";
  }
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

// The leading decimal digits of text as an int, saturating at INT_MAX; 0 without digits.
int LeadingInt(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

// The first "message" medium of a received SDP, or the shared empty one.
const Medium& MessageMedium(resip::SdpContents* sdp) {
  static const Medium& empty = *new Medium();
  if (sdp == nullptr) return empty;
  return ImHelper::GetMedia(*sdp, msrpsdp::MEDIA_NAME);
}

}  // namespace

SdpContentsPtr IMSdpCreator::GetBaseSdpContents() {
  if (mProfile == nullptr) return nullptr;
  const resip::SdpContents::AddrType type =
      mProfile->mIpType == "ipv6" ? resip::SdpContents::IP6 : resip::SdpContents::IP4;
  const resip::Data address(mProfile->mLocalIpAddr);
  resip::SdpContents::Session session(
      0,
      resip::SdpContents::Session::Origin(gSdpUserName, resip::ResipClock::getSystemTime(), 0,
                                          type, address),
      gSdpSessionName);
  session.connection() = resip::SdpContents::Session::Connection(type, address);
  session.addTime(resip::SdpContents::Session::Time(0, 0));
  SdpContentsPtr sdp = std::make_unique<resip::SdpContents>();
  sdp->session() = session;
  return sdp;
}

std::string IMSdpCreator::GetPathAttribute(int port, bool tls) {
  std::string path = tls ? "msrps://" : "msrp://";
  const std::string address = mProfile ? mProfile->mLocalIpAddr : std::string();
  if (mProfile && mProfile->mIpType == "ipv6") {
    path += "[" + address + "]";
  } else {
    path += address;
  }
  path += ":" + std::to_string(port) + "/";
  path += GenerateRandomString(PATH_SESSION_ID_MIN_LENGTH, PATH_SESSION_ID_MAX_LENGTH);
  path += ";tcp";
  return path;
}

int IMSdpCreator::GetFreeLocalPort() { return mProfile ? mProfile->GetMsrpLocalPort() : 0; }

SdpContentsPtr IMSdpCreator::CreateSdp(bool groupChat, bool closedGroupChat, bool setupActive,
                                       bool useGivenTypes,
                                       const std::vector<std::string>& acceptTypes,
                                       const std::vector<std::string>& acceptWrappedTypes,
                                       resip::SdpContents* remote, SdpDirectionType direction) {
  if (mProfile == nullptr) {
    IMS_LOG(1, "%s: no profile", "CreateSdp");
    return nullptr;
  }
  std::string accept;
  std::string wrapped;
  if (!useGivenTypes) {
    accept = TYPE_CPIM;
    wrapped = std::string(TYPE_TEXT) + " " + TYPE_IMDN;
    Append(groupChat ? wrapped : accept, TYPE_ISCOMPOSING);
    if (mProfile->IsSupportFeature(FEATURE_FT_HTTP)) Append(wrapped, TYPE_FT_HTTP);
    if (mProfile->IsSupportFeature(FEATURE_PUSH_LOCATION)) Append(wrapped, TYPE_PUSH_LOCATION);
    if (mProfile->IsSupportFeature(FEATURE_STICKER)) Append(wrapped, TYPE_STICKER);
  } else if (remote != nullptr) {
    accept = Join(GetAcceptTypes(remote));
    wrapped = Join(GetAcceptWrappedTypes(remote));
  } else {
    accept = Join(acceptTypes);
    wrapped = Join(acceptWrappedTypes);
    if (!msrpsdp::FitsOnLine(accept) || !msrpsdp::FitsOnLine(wrapped)) {
      IMS_LOG(1, "%s: accept type with a line break refused", "CreateSdp");
      return nullptr;
    }
  }

  const bool tls = msrpsdp::UseTls(*mProfile);
  std::string fingerprint;
  if (tls) {
    fingerprint = msrpsdp::FingerprintValue(*mProfile);
    if (fingerprint.empty()) {
      IMS_LOG(1, "%s: no certificate fingerprint for MSRP over TLS", "CreateSdp");
      return nullptr;
    }
  }

  const int port = GetFreeLocalPort();
  if (port < 0) {
    IMS_LOG(1, "%s: no MSRP port free", "CreateSdp");
    return nullptr;
  }
  Medium medium = msrpsdp::NewMedium(port);
  if (!accept.empty()) medium.addAttribute(ATTR_ACCEPT_TYPES, accept);
  if (!wrapped.empty()) medium.addAttribute(ATTR_ACCEPT_WRAPPED_TYPES, wrapped);
  medium.addAttribute(ATTR_SETUP, setupActive ? "active" : "passive");
  if (msrpsdp::CemaEnabled(*mProfile)) medium.addAttribute(ATTR_MSRP_CEMA);
  if (tls) medium.protocol() = msrpsdp::PROTOCOL_TLS;
  medium.addAttribute(ATTR_PATH, GetPathAttribute(port, tls));
  medium.addAttribute(DirectionAttribute(direction));
  if (groupChat && closedGroupChat) medium.addAttribute(ATTR_CHATROOM, CLOSED_GROUPCHAT_OMA);
  if (tls) medium.addAttribute(ATTR_FINGERPRINT, fingerprint);

  SdpContentsPtr sdp = GetBaseSdpContents();
  sdp->session().addMedium(medium);
  return sdp;
}

namespace {

// The lines of a standalone large message's SDP, offer and answer alike.
SdpContentsPtr SlmSdp(IMSdpCreator& creator, ImsUserProfile& profile, const char* caller,
                      long long size, bool setupActive, const char* direction) {
  const bool tls = msrpsdp::UseTls(profile);
  std::string fingerprint;
  if (tls) {
    fingerprint = msrpsdp::FingerprintValue(profile);
    if (fingerprint.empty()) {
      IMS_LOG(1, "%s: no certificate fingerprint for MSRP over TLS", caller);
      return nullptr;
    }
  }
  const int port = creator.GetFreeLocalPort();
  if (port < 0) {
    IMS_LOG(1, "%s: no MSRP port free", caller);
    return nullptr;
  }
  Medium medium = msrpsdp::NewMedium(port);
  medium.addAttribute(ATTR_ACCEPT_TYPES, TYPE_CPIM);
  medium.addAttribute(ATTR_ACCEPT_WRAPPED_TYPES, "*");
  medium.addAttribute(ATTR_SETUP, setupActive ? "active" : "passive");
  medium.addAttribute(ATTR_FILE_SELECTOR, "size:" + std::to_string(size));
  if (msrpsdp::CemaEnabled(profile)) medium.addAttribute(ATTR_MSRP_CEMA);
  if (tls) {
    medium.protocol() = msrpsdp::PROTOCOL_TLS;
    medium.addAttribute(ATTR_FINGERPRINT, fingerprint);
  }
  medium.addAttribute(ATTR_PATH, creator.GetPathAttribute(port, tls));
  medium.addAttribute(direction);
  SdpContentsPtr sdp = creator.GetBaseSdpContents();
  sdp->session().addMedium(medium);
  return sdp;
}

}  // namespace

SdpContentsPtr IMSdpCreator::CreateSlmSdpOffer(long long size) {
  if (mProfile == nullptr) return nullptr;
  return SlmSdp(*this, *mProfile, "CreateSlmSdpOffer", size, true, "sendonly");
}

SdpContentsPtr IMSdpCreator::CreateSlmSdpResponse(resip::SdpContents* offer) {
  if (mProfile == nullptr) return nullptr;
  const int size = GetSlmFileSize(offer);
  if (size < 0) {
    IMS_LOG(1, "%s: offer without a file size, not answered", "CreateSlmSdpResponse");
    return nullptr;
  }
  // One end connects, the other listens (RFC 4145): an offer that connects is answered by
  // one that listens; an offer that listens or says nothing, by one that connects.
  const bool active = !IsMsrpSetupActive(offer);
  return SlmSdp(*this, *mProfile, "CreateSlmSdpResponse", size, active, "recvonly");
}

std::vector<std::string> IMSdpCreator::GetAcceptTypes(resip::SdpContents* sdp) {
  try {
    return ImHelper::GetAttributes(MessageMedium(sdp), ATTR_ACCEPT_TYPES);
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "GetAcceptTypes");
    return {};
  }
}

std::vector<std::string> IMSdpCreator::GetAcceptWrappedTypes(resip::SdpContents* sdp) {
  try {
    return ImHelper::GetAttributes(MessageMedium(sdp), ATTR_ACCEPT_WRAPPED_TYPES);
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "GetAcceptWrappedTypes");
    return {};
  }
}

int IMSdpCreator::getMediaPort(resip::SdpContents* sdp) {
  try {
    const unsigned long port = MessageMedium(sdp).port();
    return port > INT_MAX ? 0 : static_cast<int>(port);
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "getMediaPort");
    return 0;
  }
}

msrp::MsrpAddress IMSdpCreator::GetMsrpAddress(resip::SdpContents* sdp) {
  msrp::MsrpAddress address;
  try {
    const Medium& medium = MessageMedium(sdp);
    if (medium.name().empty()) return address;
    const std::vector<std::string> paths = ImHelper::GetAttributes(medium, ATTR_PATH);
    const bool cema = medium.exists(ATTR_MSRP_CEMA);
    const int mno = mProfile ? static_cast<int>(mProfile->mMno) : 0;
    if (!paths.empty()) address.mPath = paths.front();
    if (cema || mno == MNO_CONNECT_TO_SDP_ADDRESS_1 || mno == MNO_CONNECT_TO_SDP_ADDRESS_2) {
      // The SDP's own address and port, whatever the path says.
      std::list<resip::SdpContents::Session::Connection> connections = medium.getConnections();
      if (!connections.empty()) address.mHost = connections.front().address().str();
      address.mPort = medium.port() > 65535 ? 0 : static_cast<int>(medium.port());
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
    const std::vector<std::string> values =
        ImHelper::GetAttributes(MessageMedium(sdp), ATTR_SETUP);
    if (values.empty()) {
      IMS_LOG(2, "%s(): no setup attribute", "IsMsrpSetupActive");
      return false;
    }
    return values.front() == "active";
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "IsMsrpSetupActive");
    return false;
  }
}

bool IMSdpCreator::IsInactiveExist(resip::SdpContents* sdp) {
  try {
    return MessageMedium(sdp).exists("inactive");
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "IsInactiveExist");
    return false;
  }
}

bool IMSdpCreator::IsClosedChat(resip::SdpContents* sdp) {
  try {
    const std::vector<std::string> values =
        ImHelper::GetAttributes(MessageMedium(sdp), ATTR_CHATROOM);
    if (values.empty()) return false;
    return values.front() == CLOSED_GROUPCHAT_OMA || values.front() == CLOSED_GROUPCHAT_3GPP;
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "IsClosedChat");
    return false;
  }
}

int IMSdpCreator::GetSlmFileSize(resip::SdpContents* sdp) {
  try {
    if (sdp == nullptr ||
        static_cast<const resip::SdpContents*>(sdp)->session().media().empty()) {
      IMS_LOG(1, "%s: no media found in SDP contents!", "GetSlmFileSize");
      return -1;
    }
    const std::vector<std::string> selectors =
        ImHelper::GetAttributes(MessageMedium(sdp), ATTR_FILE_SELECTOR);
    if (selectors.empty()) {
      IMS_LOG(1, "%s: no file selector found!", "GetSlmFileSize");
      return -1;
    }
    const std::string& selector = selectors.front();
    const size_t at = selector.find("size:");
    if (at == std::string::npos) return 0;
    const size_t start = at + 5;
    const size_t end = selector.find(' ', start);
    return LeadingInt(selector.substr(start, end == std::string::npos ? end : end - start));
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s: unreadable SDP", "GetSlmFileSize");
    return -1;
  }
}

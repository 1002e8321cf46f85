#include "sdp/FTSdpCreator.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SipMessage.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/records/MessagingRecords.h"
#include "rutil/BaseException.h"
#include "sdp/MsrpSdpCommon.h"
#include "ua/ImsUserProfile.h"

namespace {

using Medium = resip::SdpContents::Session::Medium;

const char* const ATTR_ACCEPT_TYPES = "accept-types";
const char* const ATTR_ACCEPT_WRAPPED_TYPES = "accept-wrapped-types";
const char* const ATTR_SETUP = "setup";
const char* const ATTR_PATH = "path";
const char* const ATTR_FINGERPRINT = "fingerprint";
const char* const ATTR_MSRP_CEMA = "msrp-cema";
const char* const ATTR_FILE_SELECTOR = "file-selector";
const char* const ATTR_FILE_TRANSFER_ID = "file-transfer-id";
const char* const ATTR_FILE_DISPOSITION = "file-disposition";
const char* const ATTR_CONTENT = "content";
const char* const ATTR_FILE_ICON = "file-icon";
const char* const ATTR_FILE_RANGE = "file-range";
const char* const ATTR_MAX_SIZE = "max-size";

const char* const TYPE_PUSH_LOCATION = "application/vnd.gsma.rcspushlocation+xml";
const char* const OPTIONS_ACCEPT_TYPES =
    "text/plain text/html image/jpeg image/gif image/bmp image/png";
const char* const OPTIONS_MAX_SIZE = "4096";
// The information line of a carrier-9 offer that carries a hash, as that carrier reads it.
const char* const INFO_SUPPORTING_INACTIVE = "supportting inactive";
const char* const DISPOSITION_ATTACHMENT = "attachment";

constexpr int MNO_CMCC = 9;
constexpr int FEATURE_PUSH_LOCATION = 30;

// A file name inside the selector's double quotes: a quote in it is percent-encoded
// (RFC 5547), so that the quoted string ends where it should.
std::string QuotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A text of decimal digits only (at most nine of them, so it fits an int), read as an int;
// -1 for anything else.
int StrictInt(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The leading digits of text as an int, saturating at INT_MAX; 0 without digits.
int LeadingInt(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

// The text after key up to the next blank or the end; npos-safe. Found tells whether the
// key is there at all.
std::string ValueAfter(const std::string& text, const std::string& key, bool* found) {
  const size_t at = text.find(key);
  if (found) *found = at != std::string::npos;
  if (at == std::string::npos) return std::string();
  const size_t start = at + key.size();
  const size_t end = text.find(' ', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The SDP of a message: its body, or the SDP part of a multipart/mixed body.
const resip::SdpContents* SdpOf(resip::SipMessage& msg) {
  resip::Contents* body = msg.getContents();
  if (auto* sdp = dynamic_cast<resip::SdpContents*>(body)) return sdp;
  if (auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(body)) {
    const resip::MultipartMixedContents& parts = *mixed;
    for (resip::Contents* part : parts.parts()) {
      if (auto* sdp = dynamic_cast<resip::SdpContents*>(part)) return sdp;
    }
  }
  return nullptr;
}

std::string First(const Medium& medium, const char* name) {
  const std::list<resip::Data>& values = medium.getValues(name);
  return values.empty() ? std::string() : values.front().str();
}

}  // namespace

SdpContentsPtr FTSdpCreator::CreateSdp(const std::string& fileName, const std::string& fileType,
                                       const std::string& transferId, unsigned size,
                                       bool sendOnly, unsigned rangeStart, unsigned rangeEnd,
                                       const std::string& disposition,
                                       const std::string& content, bool setupActive,
                                       const std::string& icon, const std::string& hash) {
  IMS_LOG(2, "%s()", "CreateSdp");
  if (mProfile == nullptr) return nullptr;
  for (const std::string* text :
       {&fileName, &fileType, &transferId, &disposition, &content, &icon, &hash}) {
    if (!msrpsdp::FitsOnLine(*text)) {
      IMS_LOG(1, "%s: file description with a line break refused", "CreateSdp");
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
  const bool cmcc = static_cast<int>(mProfile->mMno) == MNO_CMCC;
  IMSdpCreator base(mProfile);

  const int port = base.GetFreeLocalPort();
  if (port < 0) {
    IMS_LOG(1, "%s: no MSRP port free", "CreateSdp");
    return nullptr;
  }
  Medium medium = msrpsdp::NewMedium(port);
  if (cmcc && !hash.empty()) medium.setInformation(INFO_SUPPORTING_INACTIVE);
  medium.addAttribute(ATTR_ACCEPT_TYPES, fileType);
  if (fileType == TYPE_PUSH_LOCATION && mProfile->IsSupportFeature(FEATURE_PUSH_LOCATION)) {
    IMS_LOG(2, "%s(), geolocation push is supported, add accept-wrapped-types", "CreateSdp");
    medium.addAttribute(ATTR_ACCEPT_WRAPPED_TYPES, TYPE_PUSH_LOCATION);
  }
  medium.addAttribute(sendOnly ? "sendonly" : "recvonly");
  medium.addAttribute(ATTR_SETUP, setupActive ? "active" : "passive");
  if (msrpsdp::CemaEnabled(*mProfile)) medium.addAttribute(ATTR_MSRP_CEMA);
  if (tls) medium.protocol() = msrpsdp::PROTOCOL_TLS;
  medium.addAttribute(ATTR_PATH, base.GetPathAttribute(port, tls));

  std::string selector = "name:" + QuotedName(fileName) + " type:" + fileType +
                         " size:" + std::to_string(size);
  if (cmcc && !hash.empty()) selector += " hash:sha-1:" + hash;
  medium.addAttribute(ATTR_FILE_SELECTOR, selector);
  medium.addAttribute(ATTR_FILE_TRANSFER_ID, transferId);
  if (!disposition.empty()) medium.addAttribute(ATTR_FILE_DISPOSITION, disposition);
  if (!content.empty()) medium.addAttribute(ATTR_CONTENT, content);
  if (!icon.empty()) medium.addAttribute(ATTR_FILE_ICON, "cid:" + icon);
  if (rangeStart != 0 && rangeEnd != 0) {
    medium.addAttribute(ATTR_FILE_RANGE,
                        std::to_string(rangeStart) + "-" + std::to_string(rangeEnd));
  }
  if (tls) medium.addAttribute(ATTR_FINGERPRINT, fingerprint);

  SdpContentsPtr sdp = base.GetBaseSdpContents();
  sdp->session().addMedium(medium);
  return sdp;
}

SdpContentsPtr FTSdpCreator::CreateSdpInitialOffer(FtStartSessionData* data, bool setupActive,
                                                   const std::string& icon) {
  if (mProfile == nullptr || data == nullptr || data->mPayload == nullptr ||
      data->mParam == nullptr) {
    IMS_LOG(1, "%s: no file to offer", "CreateSdpInitialOffer");
    return nullptr;
  }
  const FtPayload& file = *data->mPayload;
  std::string disposition = DISPOSITION_ATTACHMENT;
  std::string hash;
  if (static_cast<int>(mProfile->mMno) == MNO_CMCC) {
    if (file.mStr3 == "audio/amr" || file.mStr3 == "video/mp4") {
      disposition = "timelen=" + std::to_string(file.mTimeDuration);
    } else {
      disposition.clear();
    }
    hash = file.mFileHash;
  }
  return CreateSdp(file.mStr1, file.mStr3, data->mParam->mSessionKey,
                   static_cast<unsigned>(std::max(file.mInt1, 0)), file.mSendOnly,
                   static_cast<unsigned>(std::max(file.mInt2, 0)),
                   static_cast<unsigned>(std::max(file.mInt3, 0)), disposition, std::string(),
                   setupActive, icon, hash);
}

SdpContentsPtr FTSdpCreator::CreateSdpResponse(const FtFileSelector& selector,
                                               bool setupActive) {
  const unsigned size = static_cast<unsigned>(std::max(selector.mSize, 0));
  const unsigned start = static_cast<unsigned>(std::max(selector.mRangeStart, 1));
  const unsigned end = selector.mRangeEnd > 0 && static_cast<unsigned>(selector.mRangeEnd) > start
                           ? static_cast<unsigned>(selector.mRangeEnd)
                           : size;
  // The sender answers an offer that only receives.
  return CreateSdp(selector.mFileName, selector.mFileType, selector.mTransferId, size,
                   selector.mRecvOnly, start, end, std::string(), std::string(), setupActive,
                   std::string(), std::string());
}

int FTSdpCreator::GetFileSelector(FtFileSelector& selector, resip::SipMessage* invite) {
  try {
    const resip::SdpContents* sdp = invite ? SdpOf(*invite) : nullptr;
    if (sdp == nullptr) {
      IMS_LOG(1, "%s(): no SDP found in incoming INVITE!", "GetFileSelector");
      return -1;
    }
    if (sdp->session().media().empty()) {
      IMS_LOG(1, "%s(): no media found in SDP contents!", "GetFileSelector");
      return -1;
    }
    const Medium& medium = sdp->session().media().front();

    if (!medium.exists(ATTR_FILE_TRANSFER_ID)) {
      IMS_LOG(1, "%s(): no file transfer id found!", "GetFileSelector");
      return -1;
    }
    selector.mTransferId = First(medium, ATTR_FILE_TRANSFER_ID);

    if (!medium.exists(ATTR_FILE_SELECTOR)) {
      IMS_LOG(1, "%s: no file selector found!", "GetFileSelector");
      return -1;
    }
    const std::string value = First(medium, ATTR_FILE_SELECTOR);

    if (medium.exists(ATTR_FILE_ICON)) {
      bool found = false;
      const std::string id = ValueAfter(First(medium, ATTR_FILE_ICON), "cid:", &found);
      if (found) {
        selector.mIcon = "<" + id + ">";
        selector.mIconName = id.substr(0, id.find('@'));
      }
    } else {
      IMS_LOG(2, "%s(): no file icon found!", "GetFileSelector");
    }

    if (medium.exists(ATTR_FILE_DISPOSITION)) {
      const std::string disposition = First(medium, ATTR_FILE_DISPOSITION);
      IMS_LOG(2, "timeDurationSelector: %s", disposition.c_str());
      bool found = false;
      const std::string length = ValueAfter(disposition, "timelen=", &found);
      if (found) {
        selector.mTimeDuration = LeadingInt(length);
        IMS_LOG(2, "timeDuration: %d", selector.mTimeDuration);
      }
    } else {
      IMS_LOG(2, "%s(): no time duration found!", "GetFileSelector");
    }

    // The quoted name first; the other selector words are looked for outside it, so a name
    // that reads "size:..." is only a name.
    std::string rest = value;
    const size_t name = value.find("name:");
    if (name != std::string::npos) {
      const size_t open = name + 5;
      const size_t close = open < value.size() && value[open] == '"'
                               ? value.find('"', open + 1)
                               : std::string::npos;
      if (close == std::string::npos) {
        IMS_LOG(1, "%s: invalid filename!", "GetFileSelector");
        return -1;
      }
      selector.mFileName = value.substr(open + 1, close - open - 1);
      rest.replace(name, close + 1 - name, close + 1 - name, ' ');
    }
    bool found = false;
    const std::string type = ValueAfter(rest, "type:", &found);
    if (found) selector.mFileType = type;
    const std::string size = ValueAfter(rest, "size:", &found);
    if (found) selector.mSize = LeadingInt(size);

    selector.mRangeStart = 0;
    selector.mRangeEnd = 0;
    if (medium.exists(ATTR_FILE_RANGE)) {
      const std::string range = First(medium, ATTR_FILE_RANGE);
      const std::vector<std::string> parts = Split(range, '-');
      int start = -1;
      int end = -1;
      if (parts.size() == 2) {
        start = StrictInt(parts[0]);
        end = parts[1] == "*" ? selector.mSize : StrictInt(parts[1]);
      }
      if (start < 0 || end < 0) {
        IMS_LOG(1, "%s: Invalid file-range %s", "GetFileSelector", range.c_str());
      } else {
        selector.mRangeStart = start;
        selector.mRangeEnd = end;
      }
    } else {
      IMS_LOG(2, "%s: no file range found!", "GetFileSelector");
    }

    selector.mRecvOnly = medium.exists("recvonly");
    return 0;
  } catch (const resip::BaseException&) {
    IMS_LOG(1, "%s(): unreadable SDP", "GetFileSelector");
    return -1;
  }
}

resip::SdpContents::Session::Medium FTSdpCreator::CreateMediumForOptions200OK() {
  Medium medium = msrpsdp::NewMedium(0);
  medium.addAttribute(ATTR_ACCEPT_TYPES, OPTIONS_ACCEPT_TYPES);
  medium.addAttribute(ATTR_FILE_SELECTOR);
  medium.addAttribute(ATTR_MAX_SIZE, OPTIONS_MAX_SIZE);
  return medium;
}

#include "messaging/CpimWrapper.h"

#include <algorithm>
#include <fstream>
#include <regex>

#include "resip/stack/CpimContents.h"
#include "resip/stack/SafeHeaderText.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
#include "runtime/SystemProperty.h"
#include "ua/ImsUserProfile.h"
#include "runtime/records/MessagingRecords.h"

namespace {

// Splits "prefix.Local" at its first '.'; no '.' means the default name space.
void SplitName(const std::string& name, std::string& prefix, std::string& local) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) {
    prefix.clear();
    local = toLower(name);
  } else {
    prefix = name.substr(0, dot);
    local = toLower(name.substr(dot + 1));
  }
}

// Requested notifications of an outgoing record, from its "imdn.disposition-notification"
// entry ("positive-delivery, display", ...).
std::set<cpmim::ImNotificationStatus> RequestedNotifications(
    const std::map<std::string, std::string>& headers) {
  std::set<cpmim::ImNotificationStatus> out;
  auto it = headers.find("imdn.disposition-notification");
  if (it == headers.end()) return out;
  for (const std::string& item : Split(it->second, ',')) {
    const std::string name = Trim(item, " ");
    if (name == "positive-delivery") out.insert(cpmim::POSITIVE_DELIVERY);
    else if (name == "display") out.insert(cpmim::DISPLAY);
    else if (name == "interworking") out.insert(cpmim::INTERWORKING_SMS);
  }
  return out;
}

bool IsExtraTransfer(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("rcs.fthttptype");
  return it != headers.end() && it->second == "extra";
}

const char* const kMyFeaturesNs = "mailto:features@zel-ims.invalid";
const char* const kDeviceInfoNs = "mailto:deviceinfo@zel-ims.invalid";
const char* const kRcsNs = "http://www.gsma.com";
const char* const kKoreaRcsNs = "http://www.tta.or.kr";

// Carrier name spaces written into the envelope; settings so a carrier can change them.
std::string NamespaceSetting(const char* key, const char* fallback) {
  return SystemProperty::GetInstance()->ReadProperty(key, fallback);
}

}  // namespace

CpimWrapper::CpimWrapper() { Init(); }

CpimWrapper::~CpimWrapper() = default;

CpimWrapper::CpimWrapper(ImMessage* message, const std::string& from, const std::string& to)
    : mFrom(from), mTo(to) {
  if (message) {
    mDateTime = message->mDateTime;
    mMessageId = message->mMessageId;
    mNotifications = RequestedNotifications(message->mHeaders);
    mContentType = message->mContentType;
    mDisplayName = message->mFromDisplayName;
    mDeviceName = message->mDeviceName;
    mReliableMessage = message->mStr3;
    mTextType = message->mStr4;
    mFtExtra = message->mFlag1;
    mCcReceivers = message->mList;
    mContent = resip::Data(message->mBody);
  }
  Init();
}

CpimWrapper::CpimWrapper(FtPayload* payload, const std::string& from, const std::string& to)
    : mFrom(from), mTo(to) {
  if (payload) {
    mDateTime = payload->mStr8;
    mMessageId = payload->mStr7;
    mNotifications = RequestedNotifications(payload->mHeaders);
    mContentType = payload->mStr3;
    mDeviceName = payload->mStr11;
    mReliableMessage = payload->mStr12;
    mFtExtra = IsExtraTransfer(payload->mHeaders);
  }
  Init();
}

CpimWrapper::CpimWrapper(RequestSendImSlmMessage* request, const std::string& from,
                         const std::string& to)
    : mFrom(from), mTo(to), mContentDisposition("inline") {
  if (request) {
    const ImMessage& message = request->mMessage;
    mDateTime = message.mDateTime;
    mMessageId = message.mMessageId;
    mNotifications = RequestedNotifications(message.mHeaders);
    mContentType = message.mContentType;
    mDeviceName = message.mDeviceName;
    mReliableMessage = message.mStr3;
    mTextType = message.mStr4;
    mFtExtra = message.mFlag1;
    mContent = resip::Data(message.mBody);
  }
  Init();
}

CpimWrapper::CpimWrapper(RequestSlmSendFile* request, const std::string& from,
                         const std::string& to)
    : mFrom(from), mTo(to), mContentDisposition("attachment") {
  if (request) {
    const FtPayload& payload = request->mPayload;
    mMessageId = request->mMessageId;
    mNotifications = RequestedNotifications(payload.mHeaders);
    mContentType = payload.mStr3;
    mDeviceName = payload.mStr11;
    mReliableMessage = payload.mStr12;
    mFtExtra = IsExtraTransfer(payload.mHeaders);
    mFileInfo.mName = payload.mStr1;
    mFileInfo.mPath = payload.mStr2;
    mFileInfo.mType = payload.mStr3;
    mFileInfo.mSize = request->mFileSize;
    mFileInfo.mUnsentSize = request->mFileUnsentSize;
    mFileInfo.mValue3 = request->mFileValue3;
    mFileInfo.mValue4 = request->mFileValue4;
  }
  Init();
}

CpimWrapper::CpimWrapper(const resip::Data& data) {
  Init();
  const std::string& text = data.str();
  // Message texts reach the log only in builds that are not shipped.
  const bool logTexts = !IsShipBuild();
  if (logTexts) IMS_LOG(2, "%s: CPIM-MESSAGE: [%s]", METHOD_NAME, ImsLogChecker(text).c_str());

  // The CPIM header block, then the MIME header block of the content.
  size_t pos = 0;
  std::string fault;
  if (!ParseHeaders(text, pos, fault) || !ParseHeaders(text, pos, fault)) {
    mWellFormed = false;
    IMS_LOG(1, "%s: CPIM-MESSAGE header : Exception thrown %s", METHOD_NAME, fault.c_str());
  }

  ParseImdnTypes();
  ParseDeviceName();
  ParseReliableMessage();
  ParseExtraFT();

  if (pos < text.size()) {
    mContent = resip::Data(text.substr(pos));
    if (logTexts) {
      IMS_LOG(2, "%s: CPIM-MESSAGE content : [%s]", METHOD_NAME,
              ImsLogChecker(mContent.str()).c_str());
    }
  } else {
    IMS_LOG(1, "%s: CPIM-MESSAGE content is empty!", METHOD_NAME);
  }
}

int CpimWrapper::BuildHeadersFromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  int result = -1;
  if (file.is_open()) {
    ParseHeaders(file);
    ParseHeaders(file);
    if (!file.fail() && !file.bad()) result = static_cast<int>(file.tellg());
  }
  ParseImdnTypes();
  ParseDeviceName();
  ParseReliableMessage();
  ParseExtraFT();
  IMS_LOG(2, "%s: CPIM parsing done: # of headers = %d, current position = %d", METHOD_NAME,
          static_cast<int>(mNamespaces[std::string()].mHeaders.size()), result);
  return result;
}

void CpimWrapper::ParseHeaders(std::istream& file) {
  IMS_LOG(2, "%s: ", METHOD_NAME);
  std::string line;
  bool started = false;
  while (std::getline(file, line)) {
    if (line == "\r" || line.empty()) {
      if (started) break;  // the blank line that ends the block
      continue;            // blank lines before it
    }
    started = true;
    size_t begin = line.find_first_not_of(':');
    size_t colon = begin == std::string::npos ? std::string::npos : line.find(':', begin);
    std::string name = colon == std::string::npos ? std::string() : line.substr(begin, colon - begin);
    std::string value;
    if (colon != std::string::npos) {
      value = Trim(line.substr(colon + 1, line.find('\r', colon + 1) - colon - 1), " ");
    }
    if (name.empty()) {
      if (!IsShipBuild()) IMS_LOG(2, "%s: key not found line=[%s]", METHOD_NAME, ImsLogChecker(line).c_str());
      continue;
    }
    if (value.empty()) {
      if (!IsShipBuild()) IMS_LOG(2, "%s: value not found line=[%s]", METHOD_NAME, ImsLogChecker(line).c_str());
      continue;
    }
    if (!IsShipBuild()) {
      IMS_LOG(2, "%s: key [%s] value[%s]", METHOD_NAME, name.c_str(), ImsLogChecker(value).c_str());
    }
    AddHeader(name, value);
  }
  if (!file.good()) {
    IMS_LOG(1, "%s: filestream problem: eof = %d, bad = %d, fail = %d", METHOD_NAME,
            file.eof() ? 1 : 0, file.bad() ? 1 : 0, file.fail() ? 1 : 0);
  }
}

void CpimWrapper::ParseImdnTypes() {
  for (const std::string& item : Split(Header("imdn.Disposition-Notification"), ',')) {
    const std::string name = Trim(item, " ");
    if (name == "positive-delivery") mNotifications.insert(cpmim::POSITIVE_DELIVERY);
    else if (name == "display") mNotifications.insert(cpmim::DISPLAY);
  }
}

std::vector<std::string> CpimWrapper::GetCcReceivers() const {
  static const std::regex& bracketed = *new std::regex("(<)([^>]+)(>)");
  std::vector<std::string> out;
  auto values = Headers("cc");
  for (const std::string& value : *values) {
    if (!IsShipBuild()) IMS_LOG(2, "%s: receiver: %s", METHOD_NAME, ImsLogChecker(value).c_str());
    std::smatch sm;
    auto from = value.cbegin();
    while (std::regex_search(from, value.cend(), sm, bracketed)) {
      if (!IsShipBuild()) IMS_LOG(2, "%s: sm[2]: %s", METHOD_NAME, ImsLogChecker(sm[2].str()).c_str());
      out.push_back(sm[2].str());
      from = sm[0].second;
    }
  }
  return out;
}

bool CpimWrapper::IsAttachment() const {
  const std::string first = Header("Content-Disposition").substr(
      0, Header("Content-Disposition").find(';'));
  return CompareNoCase(Trim(first, " "), "attachment") == 0;
}

bool CpimWrapper::CheckContentType(const std::string& type) const {
  const std::string value = Header("Content-Type");
  return CompareNoCase(value.substr(0, value.find(';')), type) == 0;
}

void CpimWrapper::Init() { mNamespaces[std::string()] = CpimNamespace{}; }

bool CpimWrapper::ParseHeaders(const std::string& text, size_t& pos, std::string& fault) {
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) {
      fault = "header line without CRLF";
      pos = text.size();
      return false;
    }
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 2;
    IMS_LOG(2, "%s: CPIM-MESSAGE data size: [%d]", METHOD_NAME, static_cast<int>(line.size()));
    if (line.empty()) return true;  // end of the block

    if (!IsShipBuild()) {
      IMS_LOG(2, "%s: CPIM-MESSAGE header : line [%s]", METHOD_NAME, ImsLogChecker(line).c_str());
    }
    std::string name = line.substr(0, line.find(':'));
    IMS_LOG(2, "%s: CPIM-MESSAGE header : key [%s]", METHOD_NAME, name.c_str());
    if (line.compare(name.size(), 2, ": ") != 0) {
      fault = "no \": \" after header name " + name;
      return false;
    }
    std::string value = line.substr(name.size() + 2);
    value = value.substr(0, value.find_first_of("\r\n"));
    if (!IsShipBuild()) {
      IMS_LOG(2, "%s: CPIM-MESSAGE header : value [%s]", METHOD_NAME, ImsLogChecker(value).c_str());
    }
    AddHeader(name, value);
  }
  return true;
}

void CpimWrapper::AddHeader(const std::string& name, const std::string& value) {
  if (name == "NS") {
    size_t lt = value.find('<');
    if (lt == std::string::npos) {
      IMS_LOG(1, "%s: NS header is malformed. Namespace uri is mendatory", METHOD_NAME);
      return;
    }
    std::string prefix = Trim(value.substr(0, lt), " ");
    // A prefix declared again keeps its first URI.
    if (mNamespaces.find(prefix) == mNamespaces.end()) {
      mNamespaces[prefix] = CpimNamespace{prefix, value.substr(lt), {}};
    }
    return;
  }
  std::string prefix;
  std::string local;
  SplitName(name, prefix, local);
  auto it = mNamespaces.find(prefix);
  if (it == mNamespaces.end()) {
    IMS_LOG(1, "%s: there is no namespace named %s", METHOD_NAME, prefix.c_str());
    return;
  }
  it->second.mHeaders.emplace(local, value);  // equal keys keep their arrival order
}

const CpimNamespace* CpimWrapper::Find(const std::string& name, std::string& local) const {
  std::string prefix;
  SplitName(name, prefix, local);
  auto it = mNamespaces.find(prefix);
  return it == mNamespaces.end() ? nullptr : &it->second;
}

std::unique_ptr<std::vector<std::string>> CpimWrapper::Headers(const std::string& name) const {
  auto out = std::make_unique<std::vector<std::string>>();
  std::string local;
  if (const CpimNamespace* ns = Find(name, local)) {
    auto range = ns->mHeaders.equal_range(local);
    for (auto it = range.first; it != range.second; ++it) out->push_back(it->second);
  }
  return out;
}

std::string CpimWrapper::Header(const std::string& name) const {
  std::string local;
  if (const CpimNamespace* ns = Find(name, local)) {
    auto it = ns->mHeaders.find(local);  // the first of equal keys
    if (it != ns->mHeaders.end()) return it->second;
  }
  return std::string();
}

std::vector<ImdnRecRoute> CpimWrapper::GetRecRoutes() const {
  std::vector<ImdnRecRoute> routes;
  auto values = Headers("imdn.IMDN-Record-Route");  // kept alive for the loop
  for (const std::string& value : *values) {
    size_t lt = value.find('<');
    if (lt == std::string::npos) continue;
    routes.push_back(ImdnRecRoute{value.substr(0, lt), value.substr(lt)});
  }
  return routes;
}

void CpimWrapper::ParseBody(std::string& body) const {
  if (CompareNoCase(Header("Content-Transfer-Encoding"), "base64") == 0) {
    body = resip::Data(body).base64decode().str();
  }
}

std::vector<CpimNamespace> CpimWrapper::GetNamespaces() const {
  std::vector<CpimNamespace> out;
  out.reserve(mNamespaces.size());
  for (const auto& entry : mNamespaces) out.push_back(entry.second);
  return out;
}

void CpimWrapper::ParseDeviceName() {
  std::string name = Header("DeviceInfo.deviceName");
  if (name.empty()) return;
  IMS_LOG(2, "%s: deviceName = %s", METHOD_NAME, name.c_str());
  mDeviceName = name;
}

void CpimWrapper::ParseReliableMessage() {
  std::string option = Header("Korea-RCS.ReliableMessageOption");
  if (option.empty()) return;
  IMS_LOG(2, "%s: mReliableMessage = %s", METHOD_NAME, option.c_str());
  mReliableMessage = option;
}

void CpimWrapper::ParseExtraFT() { mFtExtra = Header("rcs.FtHttpType") == "extra"; }

bool CpimWrapper::IsEncodable() const {
  for (const std::string* value : {&mFrom, &mTo, &mDateTime, &mMessageId, &mContentType,
                                   &mContentDisposition, &mDisplayName}) {
    if (resip::hasLineBreakOrNul(resip::Data(*value))) return false;
  }
  // The display name is written between double quotes.
  return mDisplayName.find('"') == std::string::npos;
}

resip::Data CpimWrapper::EncodeHeaders() const {
  std::string text;
  if (!mFrom.empty()) {
    text += "From: ";
    text += mDisplayName.empty() ? "<" : "\"" + mDisplayName + "\"<";
    text += mFrom + ">\r\n";
  }
  if (!mTo.empty()) text += "To: <" + mTo + ">\r\n";
  if (!mDateTime.empty()) text += "DateTime: " + mDateTime + "\r\n";
  for (size_t i = 0; i < mCcReceivers.size(); ++i) {
    text += "cc: <" + mCcReceivers[i] + ">";
    text += i + 1 < mCcReceivers.size() ? ";\r\n" : "\r\n";
  }
  if (!mMessageId.empty()) {
    text += "NS: imdn <urn:ietf:params:imdn>\r\n";
    text += "imdn.Message-ID: " + mMessageId + "\r\n";
  }
  IMS_LOG(2, "%s: imdn list size = %d", METHOD_NAME, static_cast<int>(mNotifications.size()));
  std::string names;
  for (cpmim::ImNotificationStatus status : mNotifications) {
    const char* name = status == cpmim::POSITIVE_DELIVERY ? "positive-delivery"
                       : status == cpmim::DISPLAY         ? "display"
                       : status == cpmim::INTERWORKING_SMS ? "interworking"
                                                           : nullptr;
    if (name == nullptr) {
      IMS_LOG(1, "%s: unsupported disposition notification!", METHOD_NAME);
      continue;
    }
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (!names.empty()) text += "imdn.Disposition-Notification: " + names + "\r\n";
  for (const ImdnRecRoute& route : mRecRoutes) {
    text += "imdn.IMDN-Route: " + route.mDisplay + route.mNameAddr + "\r\n";
  }
  if (mProfile) {
    const int mno = static_cast<int>(mProfile->mMno);
    if (mno == 1) {
      text += "NS: MyFeatures <" + NamespaceSetting("persist.zel.cpim.ns.myfeatures", kMyFeaturesNs) + ">\r\n";
      text += "MyFeatures.PANI: " + mProfile->mCurPani + "\r\n";
    } else if (mno == 2) {
      if (!mDeviceName.empty()) {
        text += "NS: DeviceInfo <" + NamespaceSetting("persist.zel.cpim.ns.deviceinfo", kDeviceInfoNs) + ">\r\n";
        text += "DeviceInfo.deviceName: " + mDeviceName + "\r\n";
      }
    } else if (mno == 4 || mno == 5) {
      if (mContentType.find("application/vnd.gsma.rcs-ft-http+xml") != std::string::npos && mFtExtra) {
        text += "NS: rcs <" + NamespaceSetting("persist.zel.cpim.ns.rcs", kRcsNs) + ">\r\n";
        text += "rcs.FtHttpType: extra\r\n";
      }
      if (!mTextType.empty()) {
        text += "NS: Korea-RCS <" + NamespaceSetting("persist.zel.cpim.ns.korearcs", kKoreaRcsNs) + ">\r\n";
        text += "Korea-RCS.TextType: " + mTextType + "\r\n";
      }
    }
  }
  text += "\r\n";
  text += "Content-type: " + mContentType + "\r\n";
  if (!mContentDisposition.empty()) text += "Content-Disposition: " + mContentDisposition + "\r\n";
  text += "Content-Length: " + std::to_string(ContentLength()) + "\r\n";
  text += "\r\n";
  return resip::Data(text);
}

int64_t CpimWrapper::ContentLength() const {
  if (!mContent.empty()) return static_cast<int64_t>(mContent.size());
  // A file's Content-Length is what is appended of it, not its whole size.
  if (mFileInfo.mSize > 0) return std::max<int64_t>(mFileInfo.mSize - mFileInfo.mUnsentSize, 0);
  return 0;
}

const resip::Data& CpimWrapper::EncodeContents() {
  if (mEncoded) return *mEncoded;
  mEncoded = std::make_unique<resip::Data>(EncodeHeaders());
  const int64_t length = ContentLength();
  if (!mContent.empty()) {
    *mEncoded += mContent;
  } else if (!mFileInfo.mName.empty() && length > 0) {
    // The file's own length is checked first: the size comes from the host.
    std::ifstream file(mFileInfo.mPath, std::ios::binary | std::ios::ate);
    const std::streamoff available = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    std::string bytes;
    if (available >= length) {
      bytes.resize(static_cast<size_t>(length));
      file.seekg(0);
      file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    }
    if (available < length || !file ||
        file.gcount() != static_cast<std::streamsize>(bytes.size())) {
      // A shorter body than its Content-Length would be read as a different message.
      IMS_LOG(1, "%s: file of the message cannot be read whole", METHOD_NAME);
      mContentMissing = true;
    } else {
      *mEncoded += resip::Data(bytes);
    }
  }
  if (!IsShipBuild()) {
    IMS_LOG(2, "%s: %s", METHOD_NAME, ImsLogChecker(mEncoded->str()).c_str());
  }
  return *mEncoded;
}

std::unique_ptr<resip::CpimContents> CpimWrapper::GetCpimContents() {
  return std::make_unique<resip::CpimContents>(EncodeContents());
}

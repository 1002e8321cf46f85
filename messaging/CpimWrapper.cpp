#include "messaging/CpimWrapper.h"

#include <fstream>

#include "resip/stack/CpimContents.h"
#include "resip/stack/SafeHeaderText.h"
#include "runtime/Log.h"
#include "runtime/StringUtil.h"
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

}  // namespace

CpimWrapper::CpimWrapper() { Init(); }

CpimWrapper::CpimWrapper(ImMessage* message, const std::string& from, const std::string& to)
    : mFrom(from), mTo(to) {
  if (message) {
    mDateTime = message->mDateTime;
    mMessageId = message->mMessageId;
    mContentType = message->mContentType;
    mDisplayName = message->mFromDisplayName;
    mDeviceName = message->mDeviceName;
    mContent = resip::Data(message->mBody);
  }
  Init();
}

CpimWrapper::CpimWrapper(RequestSendImSlmMessage* request, const std::string& from,
                         const std::string& to)
    : mFrom(from), mTo(to), mContentDisposition("inline") {
  if (request) {
    mDateTime = request->mMessage.mDateTime;
    mMessageId = request->mMessage.mMessageId;
    mContentType = request->mMessage.mContentType;
    mDeviceName = request->mMessage.mDeviceName;
    mContent = resip::Data(request->mMessage.mBody);
  }
  Init();
}

CpimWrapper::CpimWrapper(RequestSlmSendFile* request, const std::string& from,
                         const std::string& to)
    : mFrom(from), mTo(to), mContentDisposition("attachment") {
  if (request) {
    mMessageId = request->mMessageId;
    mContentType = request->mPayload.mStr3;
    mFilePath = request->mPayload.mStr2;
    mFileSize = request->mFileSize;
  }
  Init();
}

CpimWrapper::CpimWrapper(const resip::Data& data) {
  Init();
  const std::string& text = data.str();
  IMS_LOG(2, "%s: CPIM-MESSAGE: [%s]", METHOD_NAME, ImsLogChecker(text).c_str());

  // The CPIM header block, then the MIME header block of the content.
  size_t pos = 0;
  std::string fault;
  if (!ParseHeaders(text, pos, fault) || !ParseHeaders(text, pos, fault)) {
    mWellFormed = false;
    IMS_LOG(1, "%s: CPIM-MESSAGE header : Exception thrown %s", METHOD_NAME, fault.c_str());
  }

  ParseDeviceName();
  ParseReliableMessage();
  ParseExtraFT();

  if (pos < text.size()) {
    mContent = resip::Data(text.substr(pos));
    IMS_LOG(2, "%s: CPIM-MESSAGE content : [%s]", METHOD_NAME,
            ImsLogChecker(mContent.str()).c_str());
  } else {
    IMS_LOG(1, "%s: CPIM-MESSAGE content is empty!", METHOD_NAME);
  }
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

    IMS_LOG(2, "%s: CPIM-MESSAGE header : line [%s]", METHOD_NAME, ImsLogChecker(line).c_str());
    std::string name = line.substr(0, line.find(':'));
    IMS_LOG(2, "%s: CPIM-MESSAGE header : key [%s]", METHOD_NAME, name.c_str());
    if (line.compare(name.size(), 2, ": ") != 0) {
      fault = "no \": \" after header name " + name;
      return false;
    }
    std::string value = line.substr(name.size() + 2);
    value = value.substr(0, value.find_first_of("\r\n"));
    IMS_LOG(2, "%s: CPIM-MESSAGE header : value [%s]", METHOD_NAME, ImsLogChecker(value).c_str());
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
  if (!mMessageId.empty()) {
    text += "NS: imdn <urn:ietf:params:imdn>\r\n";
    text += "imdn.Message-ID: " + mMessageId + "\r\n";
  }
  text += "\r\n";
  text += "Content-type: " + mContentType + "\r\n";
  if (!mContentDisposition.empty()) text += "Content-Disposition: " + mContentDisposition + "\r\n";
  const long long length = !mContent.empty() ? static_cast<long long>(mContent.size())
                           : mFileSize > 0   ? static_cast<long long>(mFileSize)
                                             : 0;
  text += "Content-Length: " + std::to_string(length) + "\r\n";
  text += "\r\n";
  return resip::Data(text);
}

const resip::Data& CpimWrapper::EncodeContents() {
  if (mEncoded) return *mEncoded;
  mEncoded = std::make_unique<resip::Data>(EncodeHeaders());
  if (!mContent.empty()) {
    *mEncoded += mContent;
  } else if (!mFilePath.empty() && mFileSize > 0) {
    // The file's own length is checked first: the size comes from the host.
    std::ifstream file(mFilePath, std::ios::binary | std::ios::ate);
    const std::streamoff available = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    std::string bytes;
    if (available >= mFileSize) {
      bytes.resize(static_cast<size_t>(mFileSize));
      file.seekg(0);
      file.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    }
    if (available < mFileSize || !file ||
        file.gcount() != static_cast<std::streamsize>(bytes.size())) {
      // A shorter body than its Content-Length would be read as a different message.
      IMS_LOG(1, "%s: file of the message cannot be read whole", METHOD_NAME);
      mContentMissing = true;
    } else {
      *mEncoded += resip::Data(bytes);
    }
  }
  return *mEncoded;
}

std::unique_ptr<resip::CpimContents> CpimWrapper::GetCpimContents() {
  return std::make_unique<resip::CpimContents>(EncodeContents());
}

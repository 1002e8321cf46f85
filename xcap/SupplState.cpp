#include "xcap/SupplState.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <type_traits>

#include "platform/paths.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "ua/ConfigManager.h"
#include "xcap/CommBarrInfo.h"
#include "xcap/CommDivInfo.h"
#include "xcap/HttpClient.h"
#include "xcap/HttpExchange.h"
#include "xcap/RegEx.h"
#include "xcap/SSDataBase.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"
#include "xcap/XcapLogMask.h"

const char* SupplState::kSimservsAuid = "simservs.ngn.etsi.org";
const char* SupplState::kCpBinding = "xmlns(cp=urn:ietf:params:xml:ns:common-policy)";
const char* SupplState::kSsBinding = "xmlns(ss=http://uri.etsi.org/ngn/params/xml/simservs/xcap)";

namespace {

constexpr int kNotifyXcapMessage = 10018;
constexpr size_t kMaxTestFile = 1 << 20;

std::string Rule(const std::string& service, const char* id) {
  return "/~~/simservs/ss:" + service + "/cp:ruleset/cp:rule%5B@id=%22" + id + "%22%5D";
}

// The type the request names: the service type of a get, the forwarding or barring type of a
// set.
int RequestType(SSInfo* record) {
  if (auto* r = dynamic_cast<SSGetDivInfo*>(record)) return r->mCondition;
  if (auto* r = dynamic_cast<SSSetDivInfo*>(record)) return r->mCfType;
  if (auto* r = dynamic_cast<SSGetBarrInfo*>(record)) return r->mCondition;
  if (auto* r = dynamic_cast<SSSetBarrInfo*>(record)) return r->mCondition;
  return 0;
}

bool Activation(SSInfo* record) {
  if (auto* r = dynamic_cast<SSSetDivInfo*>(record)) return r->mActivation;
  if (auto* r = dynamic_cast<SSSetBarrInfo*>(record)) return r->mActivation;
  if (auto* r = dynamic_cast<SSSetOIRInfo*>(record)) return r->mActivation;
  if (auto* r = dynamic_cast<SSSetCommWaitInfo*>(record)) return r->mActivation;
  return false;
}

SSInfo* RecordOf(Request* request) {
  return dynamic_cast<SSInfo*>(request ? request->GetData() : nullptr);
}

// The whole file, opened without following a link; false when it cannot be read.
bool ReadTestFile(const std::string& path, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->append(buffer, static_cast<size_t>(n));
    if (out->size() > kMaxTestFile) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

template <typename Doc>
void RewriteActivation(std::string* document, SSInfo* record, bool notRestricted) {
  Doc doc(*document);
  doc.InitElement(ZelIms::GetInstance());
  doc.SetActive(Activation(record));
  if constexpr (std::is_same<Doc, IRInfo<IDENTITY_ORIGINATING>>::value ||
                std::is_same<Doc, IRInfo<IDENTITY_TERMINATING>>::value) {
    doc.SetPresentationNotRestricted(notRestricted);
  }
  doc.GetXmlString(*document);
}

}  // namespace

SupplState::SupplState() : mSession(nullptr), mConfigManager(nullptr), mLastCurlCode(0) {}

SupplState::~SupplState() = default;

void SupplState::SetSession(SupplementSession* session) {
  mSession = session;
  mConfigManager = ZelIms::GetInstance()->GetConfigManager();
}

std::string SupplState::TestFileName(const std::string& name) {
  if (name.empty() || name.size() > 64) return std::string();
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
    if (!plain) return std::string();
  }
  return name;
}

int SupplState::MakeQueryUrl(std::string* url) {
  if (!mSession || !url) return -1;
  if (!SupplementSession::IsXuiUsable(mSession->mXui)) {
    IMS_LOG(1, "%s: user identity refused", METHOD_NAME);
    return -1;
  }
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  SsConfig ss = mConfigManager ? mConfigManager->GetSsConfig() : SsConfig();
  const int op = xdm.mMno;
  const int port = xdm.mXdmInt1;  // the XCAP port; mXdmStr3 is the XCAP root path
  const int event = mSession->mEventType;
  const bool set = mSession->mRequestKind == SupplementSession::REQUEST_KIND_SET;
  SSInfo* record = RecordOf(mSession->mRequest);
  const int type = RequestType(record);
  const std::string& suffix = mSession->mNodeSuffix;
  const std::string cp = kCpBinding;
  const std::string ssb = kSsBinding;

  std::string path = xdm.mXdmStr3 + "/" + kSimservsAuid + "/users/" +
                     SupplementSession::EncodeSelectorValue(mSession->mXui) + "/simservs.xml";
  // The node selector, the node suffix and the query are kept apart so that a suffix always
  // stands before the query.
  std::string selector;
  std::string tail;
  std::string query;
  if (!mSession->mRetrySimserv) {
    switch (event) {
      case SSManager::EVENT_GET_CALL_DIVERT_INFO:
      case SSManager::EVENT_SET_CALL_DIVERT_INFO: {
        if (op == 32) {
          selector = "/~~/simservs/ss:communication-diversion";
        } else if (op == 35) {
          bool rule = true;
          switch (type) {
            case 1: selector = Rule("communication-diversion", "call-diversion-unconditional"); break;
            case 2: selector = Rule("communication-diversion", "call-diversion-busy"); break;
            case 3:
              if (set) {
                selector = Rule("communication-diversion", "call-diversion-no-reply");
              } else {
                selector = "/~~/simservs/communication-diversion";
                rule = false;
              }
              break;
            case 4: selector = Rule("communication-diversion", "call-diversion-not-reachable"); break;
            case 8:
              selector = "/~~/simservs/ss:communication-diversion/ss:NoReplyTimer";
              rule = false;
              break;
            default: rule = false; break;
          }
          if (rule && set && !Activation(record)) selector += "/cp:conditions";
        } else if (op == 34) {
          selector = "/~~/ss%3Asimservs/ss%3Acommunication-diversion";
        } else {
          selector = "/~~/simservs/communication-diversion";
        }
        if (!mSession->mFetchBeforeSet && op != 35 && set) {
          if (ss.mSsFlag3) tail = suffix;
          auto* div = dynamic_cast<SSSetDivInfo*>(record);
          IMS_LOG(2, "deleteRule %d", div && div->mDeleteRule ? 1 : 0);
          if (op != 12 && op != 32 && op != 34 && op != 2 && suffix != "/NoReplyTimer") query += cp;
        }
        if (op == 34 || op == 35) {
          query += ssb + cp;
        } else if (op == 32) {
          query += ssb;
          if (!mSession->mFetchBeforeSet && set && suffix != "/NoReplyTimer") query += cp;
        }
        break;
      }
      case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
      case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
      case SSManager::EVENT_GET_OUT_CALL_BAR_INFO:
      case SSManager::EVENT_SET_OUT_CALL_BAR_INFO: {
        const bool incoming = event == SSManager::EVENT_GET_IN_CALL_BAR_INFO ||
                              event == SSManager::EVENT_SET_IN_CALL_BAR_INFO;
        const std::string service =
            incoming ? "incoming-communication-barring" : "outgoing-communication-barring";
        if (op == 32) {
          selector = "/~~/simservs/ss:" + service;
        } else if (op == 35) {
          const char* id = nullptr;
          if (incoming) {
            if (type == 5) id = "call-barring-incoming-in-roaming";
            if (type == 4) id = "call-barring-all-incoming";
          } else {
            if (type == 3) id = "call-barring-outgoing-internationalExHC";
            if (type == 2) id = "call-barring-outgoing-international";
            if (type == 1) id = "call-barring-all-outgoing";
          }
          if (id) {
            selector = Rule(service, id);
            if (set) selector += "/cp:conditions";
          }
          query += ssb + cp;
        } else if (op == 34) {
          selector = "/~~/ss%3Asimservs/ss%3A" + service;
          query += ssb + cp;
        } else {
          selector = "/~~/simservs/" + service;
        }
        if (set && ss.mSsFlag4) {
          tail = suffix;
          bool withCp = incoming ? (op == 9 || op == 58 || op == 61) : (op == 58 || op == 61);
          if (withCp) query += cp;
        }
        if (op == 32) {
          query += ssb;
          if (set) query += cp;
        }
        break;
      }
      case SSManager::EVENT_GET_CALL_WAIT_INFO:
      case SSManager::EVENT_SET_CALL_WAIT_INFO:
        if (op == 35) {
          selector = "/~~/simservs/ss:communication-waiting";
          query += ssb;
        } else if (op == 34) {
          selector = "/~~/ss%3Asimservs/ss%3Acommunication-waiting";
          query += ssb;
        } else {
          selector = "/~~/simservs/communication-waiting";
        }
        break;
      case SSManager::EVENT_GET_SIMSERV_DOC_INFO:
        if (op == 14) selector = "/~~/simservs/communication-diversion";
        break;
      default:
        break;
    }
  }
  path += selector + tail;
  if (!query.empty()) path += "?" + query;

  std::string host = SupplementSession::GetIpforRetry(mSession->mNafAddrList, mSession->mRetryIndex);
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  // mSsFlag2 is the TLS flag: TLS on any port, and always on 443.
  std::string scheme = port == 443 || ss.mSsFlag2 ? "https://" : "";
  mSession->mNafInfo.uri = path;
  *url = scheme + host + ":" + std::to_string(port) + path;
  return 0;
}

int SupplState::FetchPage(const std::vector<std::string>& headers, const std::string& url,
                          const std::string& putBody, bool bsf) {
  if (!mSession) return -1;
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  SsConfig ss = mConfigManager ? mConfigManager->GetSsConfig() : SsConfig();
  std::string target = url;
  if (ss.mSsFlag2 && target.find("://") == std::string::npos) target = "https://" + target;
  IMS_LOG(2, "http url is : %s\n", target.c_str());

  auto client = std::make_unique<HttpClient>();
  client->addHeaders(headers);
  if (!putBody.empty()) client->addPut(putBody.c_str());
  if (xdm.mMno == 116) {
    std::string version = mSession->GetIpVersionFromLocalIpAddr();
    if (version == "IPV4") client->setIptype(1);
    if (version == "IPV6") client->setIptype(2);
  } else if (ss.mSsInt2 == 1) {
    client->setIptype(2);
  } else if (ss.mSsInt2 == 0) {
    client->setIptype(1);
  }
  SSManager* manager = mSession->GetSSMgr();
  client->setNetId(manager ? manager->mNetId : 0);
  client->setSocketOpt();
  if (ss.mSsFlag2 || target.compare(0, 8, "https://") == 0) {
    client->supportTLS();
    // mXdmStr4 names the XCAP server, mXdmStr5 the BSF.
    client->setServerName(bsf ? xdm.mXdmStr5 : xdm.mXdmStr4);
  }
  client->setConnectTimeout(10);
  client->setTimeout(9);
  LoggingXCapMessage(target, headers, putBody, XCapMessageData::XCAP_REQUEST_SENT,
                     mSession->mNafInfo.method);
  mSession->StartHttpExchange(std::move(client), target, mSession->mNafInfo.method == "DELETE");
  return 0;
}

int SupplState::TakeFetchResult(EventMessage& message, std::vector<std::string>* respHeaders,
                                std::string* respBody) {
  auto* result = dynamic_cast<HttpResult*>(message.GetOwnedPayload());
  if (!result) return -1;
  mLastCurlCode = result->mCurlCode;
  if (result->mCurlCode != 0) {
    IMS_LOG(1, "CURL Error :  curl code = %d errorBuffer = %s \n", result->mCurlCode,
            result->mError.c_str());
  }
  LoggingXCapMessage(std::string(), result->mHeaders, result->mBody,
                     XCapMessageData::XCAP_RESPONSE_RECEIVED, std::string());
  // A transfer that failed after its status line (cut short, timed out, past the body
  // budget) is no answer: its status, headers and partial body are not taken for one.
  if (result->mCurlCode != 0) {
    if (respHeaders) respHeaders->clear();
    if (respBody) respBody->clear();
    return 0;
  }
  // The result goes with the event: its headers and body are moved out, not copied.
  if (respHeaders) *respHeaders = std::move(result->mHeaders);
  if (respBody) {
    *respBody = std::move(result->mBody);
    IMS_LOG(2, "result of http get :\n");
    if (!IsShipBuild()) IMS_LOG(2, "%s", respBody->c_str());
  }
  return result->mStatus;
}

int SupplState::FakePushPage(const std::vector<std::string>& headers, const std::string& url,
                             std::string body, const std::string& name) {
  IMS_LOG(2, "********FakePushPage**********");
  IMS_LOG(2, "http url is : %s\n", url.c_str());
  IMS_LOG(2, "body of http put :\n");
  if (!IsShipBuild()) IMS_LOG(2, "%s", body.c_str());
  std::string plain = TestFileName(name);
  if (plain.empty()) {
    IMS_LOG(1, "fake xcap name refused");
    return 400;
  }
  std::string path = platform::paths::Map("/sdcard/" + plain + ".xcap");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  size_t written = 0;
  while (ok && written < body.size()) {
    ssize_t n = ::write(fd, body.data() + written, body.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) written += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) {
    IMS_LOG(1, "thumbnail fileout failed");
    return 400;
  }
  LoggingXCapMessage(url, headers, body, XCapMessageData::XCAP_REQUEST_SENT, std::string());
  return 200;
}

int SupplState::FakeFetchPage(const std::vector<std::string>&, const std::string& url,
                              std::vector<std::string>* respHeaders, std::string* respBody,
                              const std::string& name) {
  IMS_LOG(2, "********FakeFetchPage**********");
  IMS_LOG(2, "http url is : %s\n", url.c_str());
  std::string plain = TestFileName(name);
  std::string document;
  std::string header;
  if (plain.empty() ||
      !ReadTestFile(platform::paths::Map("/sdcard/" + plain + ".xcap"), &document) ||
      !ReadTestFile(platform::paths::Map("/sdcard/" + plain + ".hdr"), &header)) {
    IMS_LOG(1, "fake xcap read error");
    return 400;
  }
  for (const std::string& line : Lines(document)) {
    if (respBody) *respBody += line;
  }
  int status = 0;
  for (const std::string& line : Lines(header)) {
    if (respHeaders) respHeaders->push_back(line);
    size_t at = line.find("HTTP/1.");
    if (at == std::string::npos) continue;
    std::string code = line.size() > at + 9 ? line.substr(at + 9, 3) : std::string();
    IMS_LOG(2, "statusCode = %s\n", code.c_str());
    int value = 0;
    for (char c : code) {
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
    }
    status = value;
  }
  IMS_LOG(2, "result of http get :\n");
  if (respBody && !IsShipBuild()) IMS_LOG(2, "%s", respBody->c_str());
  return status;
}

void SupplState::LoggingXCapMessage(const std::string& url, std::vector<std::string> headers,
                                    const std::string& body,
                                    XCapMessageData::XCapDirection direction, std::string method) {
  if (!mSession) return;
  std::string text;
  if (direction == XCapMessageData::XCAP_REQUEST_SENT) {
    if (method.empty()) {
      method = mSession->mRequestKind == SupplementSession::REQUEST_KIND_SET ? "PUT" : "GET";
    }
    text = method + " " + url + "\r\n";
  }
  for (const std::string& line : headers) {
    text += line;
    if (line.empty() || (line.back() != '\n' && line.back() != '\r')) text += "\r\n";
  }
  if (!body.empty()) {
    text += "\r\n";
    text += body;
  }
  XCapMessageData record(kNotifyXcapMessage, direction);
  record.mMessage = xcapmask::MaskExchangeCopy(text, mSession->mBtid);
  mSession->OnNotify(&record);
}

int SupplState::UpdateSSInfo(std::string* document, SSInfo* record) {
  if (!mSession || !document) return -1;
  int result = 0;
  switch (mSession->mEventType) {
    case SSManager::EVENT_SET_CALL_DIVERT_INFO:
      result = mSession->UpdateSetCallDivertInfo(document, record);
      break;
    case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
      result = mSession->UpdateSetInCallBarInfo(document, record);
      break;
    case SSManager::EVENT_SET_OUT_CALL_BAR_INFO:
      result = mSession->UpdateSetOutCallBarInfo(document, record);
      break;
    case SSManager::EVENT_SET_ORIG_ID_PRE_INFO:
      RewriteActivation<IPInfo<IDENTITY_ORIGINATING>>(document, record, false);
      break;
    case SSManager::EVENT_SET_ORIG_ID_REST_INFO:
      RewriteActivation<IRInfo<IDENTITY_ORIGINATING>>(document, record, true);
      break;
    case SSManager::EVENT_SET_TERM_ID_PRE_INFO:
      RewriteActivation<IPInfo<IDENTITY_TERMINATING>>(document, record, false);
      break;
    case SSManager::EVENT_SET_TERM_ID_REST_INFO:
      RewriteActivation<IRInfo<IDENTITY_TERMINATING>>(document, record, true);
      break;
    case SSManager::EVENT_SET_CALL_WAIT_INFO:
      RewriteActivation<CommWaitInfo>(document, record, false);
      break;
    default:
      break;
  }
  if (result != 0) {
    IMS_LOG(1, "%s: the set cannot be made", METHOD_NAME);
    return -1;
  }
  if (!IsShipBuild()) IMS_LOG(2, "%s\n", document->c_str());
  return 0;
}

bool SupplState::FindItem(const std::string& text, const std::string& name, std::string& value) {
  return RegEx::FindICase(name + "=\"?([^\",]+)\"?(?:,|$)+", text, value);
}

bool SupplState::FindBTID(const std::string& body, std::string& btid) {
  return RegEx::FindICase("<btid>(.+)</btid>", body, btid);
}

bool SupplState::FindLifetime(const std::string& body, std::string& lifetime) {
  return RegEx::FindICase("<lifetime>(.+)</lifetime>", body, lifetime);
}

int SupplState::SendErrorResponse(int status, std::string& body) {
  if (!mSession) return -1;
  IMS_LOG(2, "%s: resultcode[%d] body[%s]", "SendErrorResponse", status, body.c_str());
  Request* request = mSession->mRequest;
  std::unique_ptr<ImsData> answer;
  if (mSession->mRequestKind != SupplementSession::REQUEST_KIND_SET) {
    answer = mSession->MakeGetError(status, RecordOf(request), mSession->mEventType);
  } else {
    answer = mSession->MakeSetError(body, status);
  }
  if (!answer) {
    // The host is answered with a record in every case.
    answer = std::make_unique<GeneralRespData>(request ? request->GetReqId() : -1, 0,
                                               GeneralRespData::FAILURE,
                                               GeneralRespData::REASON_REQUEST_FAILED);
  }
  EventMessage* message = CreateEventMessage(mSession->GetSSMgr(), SSManager::EVENT_SS_ERROR, request);
  auto* result = new AsyncResult(0, answer.release(), nullptr, 0);
  result->SetToEventMessage(message);
  mSession->ResetBsfAuthInfo();
  mSession->ResetNafInfo();
  return SendEventMessage(message);
}

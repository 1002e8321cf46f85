// The XCAP session's intake of events, its DNS queries, HTTP exchanges, digest records,
// answer headers and document cache.
#include <cctype>
#include <utility>

#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/SystemProperty.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ConfigManager.h"
#include "ua/DnsManager.h"
#include "xcap/HttpClient.h"
#include "xcap/HttpExchange.h"
#include "xcap/SSManager.h"
#include "xcap/SupplState.h"
#include "xcap/SuppleStates.h"
#include "xcap/SupplementSession.h"
#include "xcap/XcapLogMask.h"

const char* SupplementSession::HEADER_FIELD_NONE = "none";
const char* SupplementSession::HEADER_FIELD_WWW_AUTH = "www-authenticate";
const char* SupplementSession::HEADER_FIELD_AUTH_INFO = "authentication-info";
const char* SupplementSession::HEADER_FIELD_ETAG = "etag";
const char* SupplementSession::HEADER_REALM = "realm";
const char* SupplementSession::HEADER_NONCE = "nonce";
const char* SupplementSession::HEADER_NEXTNONCE = "nextnonce";
const char* SupplementSession::HEADER_ALGORITHM = "algorithm";
const char* SupplementSession::HEADER_QOP = "qop";
const char* SupplementSession::HEADER_OPAQUE = "opaque";
const char* SupplementSession::HEADER_STALE = "stale";

namespace {

std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool InUse(ZelIms* root, Request* request) {
  return request && root && root->GetRequestPool() && root->GetRequestPool()->IsInUse(request);
}

}  // namespace

int SupplementSession::Initialize() {
  if (BaseSession::Initialize() != 0) return -1;
  AddState(STATE_INITIAL, new SuppleInitial());
  AddState(STATE_WAIT_NAF, new SuppleWaitNaf());
  AddState(STATE_WAIT_BSF, new SuppleWaitBsf());
  SetInitialState(STATE_INITIAL);
  return 0;
}

int SupplementSession::Finalize() {
  DelState(STATE_INITIAL);
  DelState(STATE_WAIT_NAF);
  DelState(STATE_WAIT_BSF);
  // The states are gone: nothing may still point at them.
  mCurrent = mNext = mInitial = nullptr;
  return BaseSession::Finalize();
}

int SupplementSession::AddState(int key, State* state) {
  int result = StateMachine::AddState(key, state);
  if (result != 0) {
    IMS_LOG(1, "%s: fail to add state", "AddState");
    delete state;
    return result;
  }
  if (auto* suppl = dynamic_cast<SupplState*>(state)) suppl->SetSession(this);
  return result;
}

SSManager* SupplementSession::GetSSMgr() const { return static_cast<SSManager*>(mManager); }

bool SupplementSession::HandleEvent(EventMessage& message) {
  IMS_LOG(2, "Session ProcessEvent %d", message.GetWhat());
  if (message.GetWhat() == EVENT_HTTP_DONE) {
    HandleHttpDone(message);
    return true;
  }
  if (mHttpExchange) {
    Defer(message);
    return true;
  }
  Dispatch(message);
  return true;
}

void SupplementSession::Dispatch(EventMessage& message) {
  switch (message.GetWhat()) {
    case EVENT_BACK_TO_INITIAL:
      TransitionTo(STATE_INITIAL);
      return;
    case SSManager::EVENT_SS_RESET_CONFIGURE: {
      auto* request = dynamic_cast<Request*>(message.GetPayload());
      auto* record = dynamic_cast<SSResetData*>(request ? request->GetData() : nullptr);
      if (record && record->mReset) InitiateSessionInfo();
      TransitionTo(STATE_INITIAL);
      if (InUse(mRoot, request)) {
        mRoot->OnResponse(request, 0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
      }
      return;
    }
    case EVENT_DOCUMENT_CACHE_EXPIRED:
      mHasDivCache = false;
      mHasOcbCache = false;
      mHasIcbCache = false;
      return;
    case DnsManager::EVENT_DNS_INTERNAL_RESPONSE: {
      // The states take a DNS answer as the manager's DNS event.
      Object* payload = message.GetPayload();
      if (payload && payload->GetRefCount() >= 1) payload->AddRef();
      EventMessage answer(this, GetIdentity(), SSManager::EVENT_SS_UPDATE_DNS, payload,
                          message.GetArg());
      if (StateMachine::ProcessEvent(answer) != 0) {
        IMS_LOG(2, "Ignored failure when processing event: %d", answer.GetWhat());
      }
      return;
    }
    default:
      if (StateMachine::ProcessEvent(message) != 0) AnswerRefusal(message);
      return;
  }
}

void SupplementSession::AnswerRefusal(EventMessage& message) {
  int what = message.GetWhat();
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  bool set = IsEventTypeSet(what) || what == SSManager::EVENT_SET_ORIG_ID_REST_INFO;
  bool get = IsEventTypeGet(what) || what == SSManager::EVENT_GET_ORIG_ID_PRE_INFO ||
             what == SSManager::EVENT_GET_ORIG_ID_REST_INFO;
  if (!set && !get) {
    IMS_LOG(2, "Ignored failure when processing event: %d", what);
    return;
  }
  unsigned int transId = request ? request->GetTransId() : 0;
  int reqId = request ? request->GetReqId() : 0;
  if (!InUse(mRoot, request)) {
    IMS_LOG(1, "Request transId:%d reqId:%d refused without a pending request", transId, reqId);
    return;
  }
  if (set) {
    IMS_LOG(1, "Request EVENT_TYPE_SET transId:%d reqId:%d failed!", transId, reqId);
    mRoot->OnResponse(request, 0, GeneralRespData::FAILURE, GeneralRespData::REASON_SERVICE_FAILED);
    return;
  }
  IMS_LOG(1, "Request EVENT_TYPE_GET transId:%d reqId:%d failed!", transId, reqId);
  std::unique_ptr<SSInfo> error = MakeGetError(408, dynamic_cast<SSInfo*>(request->GetData()), what);
  if (error) {
    mRoot->OnResponse(request, error.get());
  } else {
    mRoot->OnResponse(request, 0, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
  }
}

void SupplementSession::Defer(EventMessage& message) {
  Object* payload = message.GetPayload();
  std::unique_ptr<EventMessage> copy;
  if (message.GetOwnedPayload()) {
    copy = std::make_unique<EventMessage>(this, GetIdentity(), message.GetWhat(),
                                          message.TakeOwnedPayload(), message.GetArg());
  } else {
    if (payload && payload->GetRefCount() >= 1) payload->AddRef();
    copy = std::make_unique<EventMessage>(this, GetIdentity(), message.GetWhat(), payload,
                                          message.GetArg());
  }
  if (message.GetResult()) {
    IMS_LOG(1, "%s: result of event %d dropped while an exchange runs", METHOD_NAME,
            message.GetWhat());
  }
  IMS_LOG(2, "%s: event %d waits for the HTTP exchange", METHOD_NAME, message.GetWhat());
  mDeferred.push_back(std::move(copy));
}

void SupplementSession::ReplayDeferred() {
  while (!mHttpExchange && !mDeferred.empty()) {
    std::unique_ptr<EventMessage> next = std::move(mDeferred.front());
    mDeferred.pop_front();
    Dispatch(*next);
  }
}

void SupplementSession::HandleHttpDone(EventMessage& message) {
  auto* result = dynamic_cast<HttpResult*>(message.GetOwnedPayload());
  if (!result || !mHttpExchange || result->mSerial != mHttpExchange->Serial()) {
    IMS_LOG(2, "%s: result of an earlier exchange dropped", METHOD_NAME);
    return;
  }
  // The worker has posted and is ending: joined at once.
  mHttpExchange.reset();
  if (StateMachine::ProcessEvent(message) != 0) {
    IMS_LOG(2, "Ignored failure when processing event: %d", message.GetWhat());
  }
  ReplayDeferred();
}

unsigned long long SupplementSession::StartHttpExchange(std::unique_ptr<HttpClient> client,
                                                        const std::string& url, bool isDelete) {
  mHttpExchange.reset();
  unsigned long long serial = ++mLastHttpSerial;
  mHttpExchange = std::make_unique<HttpExchange>(std::move(client), url, isDelete, this,
                                                 EVENT_HTTP_DONE, serial);
  return serial;
}

void SupplementSession::AbortHttpExchange() {
  mHttpExchange.reset();
  ReplayDeferred();
}

std::unique_ptr<DnsQueryData> SupplementSession::MakeDnsQuery(bool naf, int known) {
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  GlobalConfig::XDM_Config xdm = config ? config->GetXdmConfig() : GlobalConfig::XDM_Config();
  SsConfig ss = config ? config->GetSsConfig() : SsConfig();
  SSManager* manager = GetSSMgr();
  // mXdmStr4 is the XCAP server's host name, mXdmStr5 the BSF's; mSsInt2 the IP type.
  std::string name = naf ? xdm.mXdmStr4 : xdm.mXdmStr5;
  std::string ipVersion = GetIpVersion(ss.mSsInt2);
  std::string iface = manager ? manager->mIface : std::string();
  IMS_LOG(2, "RequestDns iface : %s", iface.c_str());
  if (xdm.mMno == 116) ipVersion = GetIpVersionFromLocalIpAddr();
  std::string type = "HOST";
  std::string transport = "UDP";
  if (xdm.mMno == 61 || xdm.mMno == 14) {
    if (known > 0) return nullptr;
    type = "NAPTR";
    transport = "TCP";
  }
  auto query = std::make_unique<DnsQueryData>(RequestId::REQUEST_DNS_QUERY, 1, iface, name, type,
                                              transport, ipVersion, this);
  if (manager) {
    for (const std::string& server : manager->mDnsServerList) {
      IMS_LOG(2, "Request DnsList %s", server.c_str());
      query->mDnsServers.push_back(server);
    }
  }
  return query;
}

int SupplementSession::RequestDns(bool naf, int known) {
  std::unique_ptr<DnsQueryData> query = MakeDnsQuery(naf, known);
  if (!query) return 1;
  DnsManager* dns = mRoot ? mRoot->GetDnsManager() : nullptr;
  if (!dns) {
    IMS_LOG(1, "%s: no DNS service", METHOD_NAME);
    return -1;
  }
  // Answered to this session as an event, never to the host: the host opened no transaction.
  if (SendEventMessage(CreateEventMessageUptr(dns, DnsManager::EVENT_DNS_INTERNAL_QUERY,
                                              std::move(query))) != 0) {
    return -1;
  }
  return 0;
}

std::string SupplementSession::GetIpVersion(int ipType) {
  if (ipType == 0) return "IPV4";
  if (ipType == 1) return "IPV6";
  return "IPV4V6";
}

std::string SupplementSession::GetIpVersionFromLocalIpAddr() {
  SSManager* manager = GetSSMgr();
  bool v4 = false;
  bool v6 = false;
  if (manager) {
    for (const std::string& address : manager->mLocalIpList) {
      IMS_LOG(2, "GetIpVersionFromLocalIpAddr %s", address.c_str());
      if (address.find(':') != std::string::npos) {
        v6 = true;
      } else {
        v4 = true;
      }
    }
  }
  if (v4 && !v6) return "IPV4";
  if (v6 && !v4) return "IPV6";
  return "IPV4V6";
}

void SupplementSession::Parseheaders(const std::vector<std::string>& lines) {
  mHeaders.clear();
  std::string lastName;
  for (std::string line : lines) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    if (!lastName.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // A folded line continues the header before it.
      std::string& value = mHeaders[lastName];
      std::string more = Trim(line);
      if (!more.empty()) value += (value.empty() ? "" : " ") + more;
      continue;
    }
    size_t colon = line.find(':');
    bool statusLine = line.compare(0, 5, "HTTP/") == 0;
    std::string name = colon == std::string::npos ? std::string() : Trim(line.substr(0, colon));
    bool token = !name.empty();
    for (char c : name) token = token && !std::isspace(static_cast<unsigned char>(c));
    if (statusLine || !token) {
      mHeaders[HEADER_FIELD_NONE] = line;
      lastName.clear();
      continue;
    }
    lastName = Lower(name);
    mHeaders[lastName] = Trim(line.substr(colon + 1));
  }
  if (!IsShipBuild()) {
    for (const auto& entry : mHeaders) {
      std::string shown = xcapmask::MaskHeaderValues(entry.first + ": " + entry.second);
      size_t colon = shown.find(": ");
      IMS_LOG(2, "http parsed header [%s],[%s]\n", entry.first.c_str(),
              colon == std::string::npos ? "" : shown.c_str() + colon + 2);
    }
  }
}

void SupplementSession::ResetInfo(SessionInfo& info, bool keepEtag) {
  std::string etag = info.etag;
  info = SessionInfo();
  info.nc = "0";
  if (keepEtag) info.etag = etag;
}

void SupplementSession::ResetNafInfo() { ResetInfo(mNafInfo, true); }

void SupplementSession::ResetBsfAuthInfo() {
  mIsGbaInUse = false;
  ResetInfo(mBsfInfo, false);
}

void SupplementSession::InitiateSessionInfo() {
  IMS_LOG(2, "InitiateSessionInfo");
  mHasDivCache = mHasOcbCache = mHasIcbCache = false;
  mDivCache.clear();
  mOcbCache.clear();
  mIcbCache.clear();
  ResetNafInfo();
  ResetBsfAuthInfo();
  mEventType = 0;
  mRequestKind = 0;
  mNafAddrList.clear();
  mBsfAddrList.clear();
}

bool SupplementSession::IsEventTypeSet(int event) {
  return event == SSManager::EVENT_SET_CALL_DIVERT_INFO ||
         event == SSManager::EVENT_SET_IN_CALL_BAR_INFO ||
         event == SSManager::EVENT_SET_OUT_CALL_BAR_INFO ||
         event == SSManager::EVENT_SET_CALL_WAIT_INFO;
}

bool SupplementSession::IsEventTypeGet(int event) {
  return event == SSManager::EVENT_GET_CALL_DIVERT_INFO ||
         event == SSManager::EVENT_GET_IN_CALL_BAR_INFO ||
         event == SSManager::EVENT_GET_OUT_CALL_BAR_INFO ||
         event == SSManager::EVENT_GET_CALL_WAIT_INFO ||
         event == SSManager::EVENT_GET_SIMSERV_DOC_INFO;
}

bool SupplementSession::isFakeXcap() {
  SystemProperty* props = SystemProperty::GetInstance();
  return !props->ReadProperty("sys.ims.fakexcap", "").empty() ||
         !props->ReadProperty("sys.ims.bsf.fakexcap", "").empty() ||
         !props->ReadProperty("sys.ims.bsf.fakexcap2", "").empty();
}

std::string SupplementSession::GetIpforRetry(const std::list<std::string>& addresses, int index) {
  if (addresses.empty()) return std::string();
  if (index <= 1) return addresses.front();
  if (static_cast<size_t>(index) > addresses.size()) return std::string();
  auto it = addresses.begin();
  std::advance(it, index - 1);
  return *it;
}

bool SupplementSession::IsXuiUsable(const std::string& xui) {
  for (char c : xui) {
    if (c == '\r' || c == '\n' || c == '"' || c == '\\' || c == '\0') return false;
  }
  return true;
}

bool* SupplementSession::CacheFlag() {
  switch (mEventType) {
    case SSManager::EVENT_GET_CALL_DIVERT_INFO:
    case SSManager::EVENT_SET_CALL_DIVERT_INFO:
      return &mHasDivCache;
    case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
      return &mHasIcbCache;
    case SSManager::EVENT_GET_OUT_CALL_BAR_INFO:
    case SSManager::EVENT_SET_OUT_CALL_BAR_INFO:
      return &mHasOcbCache;
    default:
      return nullptr;
  }
}

std::string* SupplementSession::CacheText() {
  switch (mEventType) {
    case SSManager::EVENT_GET_CALL_DIVERT_INFO:
    case SSManager::EVENT_SET_CALL_DIVERT_INFO:
      return &mDivCache;
    case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
      return &mIcbCache;
    case SSManager::EVENT_GET_OUT_CALL_BAR_INFO:
    case SSManager::EVENT_SET_OUT_CALL_BAR_INFO:
      return &mOcbCache;
    default:
      return nullptr;
  }
}

bool SupplementSession::HasCache() {
  bool* flag = CacheFlag();
  return flag && *flag;
}

std::string SupplementSession::GetXcapBodyCache() {
  std::string* text = CacheText();
  return text ? *text : std::string();
}

void SupplementSession::SetXcapBodyCache(const std::string& text) {
  bool* flag = CacheFlag();
  std::string* stored = CacheText();
  if (!flag || !stored) return;
  ConfigManager* config = mRoot ? mRoot->GetConfigManager() : nullptr;
  if (config && config->GetXdmConfig().mMno == 35) {
    stored->clear();
    *flag = false;
    return;
  }
  *stored = text;
  *flag = true;
}

void SupplementSession::ClearXcapBodyCache(bool all) {
  if (all) {
    mHasDivCache = mHasOcbCache = mHasIcbCache = false;
    return;
  }
  bool* flag = CacheFlag();
  if (!flag) return;
  *flag = false;
  if (flag == &mHasDivCache) mDivCache.clear();
}

void SupplementSession::StartDocumentCacheTimer() {
  SendDelayedEventMessage(CreateEventMessage(this, EVENT_DOCUMENT_CACHE_EXPIRED), kDocumentCacheMs);
}

void SupplementSession::ResetDocumentCacheTimer() {
  GetEventScheduler()->RemoveDelayedEventMessage(this, EVENT_DOCUMENT_CACHE_EXPIRED);
}

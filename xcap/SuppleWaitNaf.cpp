#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "registration/DigestAuth.h"
#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/PayloadData.h"
#include "runtime/Request.h"
#include "runtime/SystemProperty.h"
#include "runtime/records/SsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ConfigManager.h"
#include "xcap/AuthParams.h"
#include "xcap/SSManager.h"
#include "xcap/SuppleStates.h"
#include "xcap/SupplementSession.h"
#include "xcap/XcapLogMask.h"

namespace {

// The asserted identity that operator code 102 sends in place of the intended one.
const char* kAssertedIdentityProperty = "persist.ims.xcap.asserted_identity";

// Status given to a request that cannot be written into a valid HTTP request.
constexpr int kLocalFault = 400;

SSInfo* RecordOf(Request* request) {
  return dynamic_cast<SSInfo*>(request ? request->GetData() : nullptr);
}

std::string Masked(const std::string& value) {
  if (value.size() <= 4) return std::string(value.size(), '*');
  return std::string(value.size() - 4, '*') + value.substr(value.size() - 4);
}

bool IsRetryStatus(int status) {
  return status == 404 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool IsRetryOperator(int op) { return op == 14 || op == 144 || op == 61; }

std::string FirstQop(const std::string& qop) {
  std::string first = qop.substr(0, qop.find(','));
  size_t b = first.find_first_not_of(" \t");
  size_t e = first.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : first.substr(b, e - b + 1);
}

bool IEquals(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SuppleWaitNaf::PostSelf(int event) { SendEventMessage(CreateEventMessage(mSession, event)); }

int SuppleWaitNaf::ProcessEvent(EventMessage& message) {
  int what = message.GetWhat();
  IMS_LOG(2, "WaitNaf ProcessEvent %d", what);
  switch (what) {
    case SSManager::EVENT_GET_INFO_DONE:
    case SSManager::EVENT_SET_INFO_DONE: {
      auto* body = dynamic_cast<PrimitiveData<std::string>*>(message.GetOwnedPayload());
      return ResponseQuery(body ? body->GetValue() : std::string(), what);
    }
    case SSManager::EVENT_SS_UPDATE_DNS:
      return SetDnsInfo(message.GetPayload());
    case SSManager::EVENT_REACTION_XCAP:
      xcapstates::StopHostWait(mSession);
      SendQueryToNetwork();
      return 0;
    case SupplementSession::EVENT_HTTP_DONE: {
      std::vector<std::string> headers;
      std::string body;
      int status = TakeFetchResult(message, &headers, &body);
      if (status < 0) return 0;
      HandleAnswer(status, headers, body);
      return 0;
    }
    case xcapstates::EVENT_HOST_WAIT_EXPIRED:
      IMS_LOG(1, "%s: no NAF key from the host", METHOD_NAME);
      EndWithError(408, std::string());
      return 0;
    default:
      return -1;
  }
}

int SuppleWaitNaf::SetDnsInfo(Object* payload) {
  std::list<std::string> addresses;
  if (!xcapstates::TakeDnsAnswer(payload, "NAF", &addresses)) return 0;
  if (addresses.empty()) {
    IMS_LOG(2, "There is no DNS response ");
    EndWithError(408, std::string());
    return 0;
  }
  mSession->mNafAddrList = addresses;
  PostSelf(SSManager::EVENT_REACTION_XCAP);
  return 0;
}

void SuppleWaitNaf::SendQueryToNetwork() {
  SupplementSession* s = mSession;
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  SSManager* manager = s->GetSSMgr();
  if (s->mIsGbaInUse && !(manager && manager->CalculateKeyValidity())) {
    s->ResetBsfAuthInfo();
    s->ResetNafInfo();
  }
  std::string username;
  std::string password;
  if (!s->mIsGbaInUse) {
    username = xdm.mXdmStr1.empty() ? s->mXui : xdm.mXdmStr1;
    password = xdm.mXdmStr2;
  } else {
    username = s->mBtid;
    password = s->mGbaKey;
  }
  IMS_LOG(2, "RetrySimserv %d Precondtion %d", s->mRetrySimserv, s->mPrecondition);

  bool set = s->mRequestKind == SupplementSession::REQUEST_KIND_SET;
  std::string body;
  std::string method = "GET";
  if (set && !s->mRetrySimserv) {
    // A cached text counts only while its cache flag stands: barring keeps its text after
    // the flag falls, and a PUT of that old text would undo the server's later changes.
    if (s->mDocumentRead) {
      body = s->mReadDocument;
    } else if (s->HasCache()) {
      body = s->GetXcapBodyCache();
    }
    // The element that a PUT replaces is always the one just read, changed: never one built
    // from the request alone, which would drop the server's other rules.
    if (body.empty() && !s->mDocumentRead && s->mEventType != SSManager::EVENT_SET_CALL_WAIT_INFO) {
      s->mFetchBeforeSet = true;
    } else {
      if (UpdateSSInfo(&body, RecordOf(s->mRequest)) != 0) {
        IMS_LOG(1, "%s: the set cannot be applied to the document", METHOD_NAME);
        EndWithError(kLocalFault, std::string());
        return;
      }
      method = "PUT";
    }
  }
  s->mNafInfo.method = method;
  bool asPut = set && !s->mRetrySimserv && !s->mFetchBeforeSet;
  if (!asPut) body.clear();

  if (s->mEventType == SSManager::EVENT_SET_CALL_DIVERT_INFO) {
    auto* div = dynamic_cast<SSSetDivInfo*>(RecordOf(s->mRequest));
    IMS_LOG(2, "deleteRule %d", div ? div->mDeleteRule : 0);
  }
  std::string url;
  if (MakeQueryUrl(&url) != 0) {
    EndWithError(kLocalFault, std::string());
    return;
  }

  SessionInfo& naf = s->mNafInfo;
  naf.username = username;
  if (!naf.algorithm.empty()) {
    std::string entity = asPut ? body : std::string();
    if (method == "DELETE") entity.clear();
    DigestAuth digest;
    int nc = static_cast<int>(std::strtol(naf.nc.c_str(), nullptr, 16));
    digest.SetDigestAuth(username, naf.realm, password, naf.nonce, method, naf.uri, naf.algorithm,
                         naf.qop, nc, entity);
    naf.response = digest.MakeResp();
    naf.nc = digest.getNC();
    naf.cnonce = digest.GetCnonce();
  }
  std::fill(password.begin(), password.end(), '\0');

  if (!MakeHTTPHeader(asPut && !body.empty())) {
    IMS_LOG(1, "%s: a value cannot stand in the request headers", METHOD_NAME);
    EndWithError(kLocalFault, std::string());
    return;
  }
  mSentAsPut = asPut;

  std::string fake = SystemProperty::GetInstance()->ReadProperty("sys.ims.fakexcap", "");
  if (!fake.empty()) {
    std::vector<std::string> headers;
    std::string answer;
    int status;
    if (asPut) {
      status = FakePushPage(mHttpHeaders, url, body, fake);
    } else {
      status = FakeFetchPage(mHttpHeaders, url, &headers, &answer, fake);
    }
    HandleAnswer(status, headers, answer);
    return;
  }
  FetchPage(mHttpHeaders, url, asPut ? body : std::string());
}

void SuppleWaitNaf::HandleAnswer(int status, const std::vector<std::string>& headers,
                                 std::string body) {
  SupplementSession* s = mSession;
  s->Parseheaders(headers);
  auto etag = s->mHeaders.find(SupplementSession::HEADER_FIELD_ETAG);
  s->mNafInfo.etag = etag != s->mHeaders.end() ? etag->second : std::string();
  s->mETag = s->mNafInfo.etag;
  auto info = s->mHeaders.find(SupplementSession::HEADER_FIELD_AUTH_INFO);
  if (info != s->mHeaders.end()) {
    std::map<std::string, std::string> params;
    if (xcapauth::ParseAuthParams(info->second, &params)) {
      auto next = params.find("nextnonce");
      if (next != params.end()) {
        s->mNafInfo.nonce = next->second;
        s->mNafInfo.nc = "0";
      }
      auto qop = params.find("qop");
      if (qop != params.end()) s->mNafInfo.qop = qop->second;
    }
  }
  if (status != 401) s->mNafChallenges = 0;
  switch (status) {
    case 200:
    case 201: {
      s->mRetrySimserv = false;
      if (!s->mPrecondition && !s->mFetchBeforeSet) {
        if (s->mRequestKind != SupplementSession::REQUEST_KIND_SET) {
          s->SetXcapBodyCache(body);
          s->ResetDocumentCacheTimer();
          s->StartDocumentCacheTimer();
          SendEventMessage(CreateEventMessageUptr(s, SSManager::EVENT_GET_INFO_DONE,
                                                  std::make_unique<PrimitiveData<std::string>>(body)));
        } else {
          s->ClearXcapBodyCache(false);
          PostSelf(SSManager::EVENT_SET_INFO_DONE);
        }
      } else {
        s->SetXcapBodyCache(body);
        s->ResetDocumentCacheTimer();
        s->StartDocumentCacheTimer();
        s->mReadDocument = body;
        s->mDocumentRead = true;
        s->mPrecondition = false;
        s->mFetchBeforeSet = false;
        PostSelf(SSManager::EVENT_REACTION_XCAP);
      }
      return;
    }
    case 401:
      HandleChallenge(body);
      return;
    case 404: {
      SsConfig ss = mConfigManager ? mConfigManager->GetSsConfig() : SsConfig();
      int op = mConfigManager ? mConfigManager->GetXdmConfig().mMno : 0;
      if (s->mRequestKind != SupplementSession::REQUEST_KIND_SET && !s->mRetrySimserv &&
          ss.mSsFlag9 && op != 14) {
        s->mRetrySimserv = true;
        PostSelf(SSManager::EVENT_REACTION_XCAP);
        return;
      }
      RetryOrError(status, body);
      return;
    }
    case 412:
      s->mRetrySimserv = true;
      s->mPrecondition = true;
      PostSelf(SSManager::EVENT_REACTION_XCAP);
      return;
    default:
      RetryOrError(status, body);
      return;
  }
}

void SuppleWaitNaf::HandleChallenge(const std::string& body) {
  SupplementSession* s = mSession;
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  // Counted across bootstrapping: a NAF that refuses every GBA key ends the request too.
  if (++s->mNafChallenges >= kMaxChallenges) {
    IMS_LOG(1, "%s: %d challenges in a row", METHOD_NAME, s->mNafChallenges);
    EndWithError(401, body);
    return;
  }
  if (body.find("B-TID") != std::string::npos && body.find("Expired") != std::string::npos) {
    s->ResetBsfAuthInfo();
    s->ResetNafInfo();
  }
  auto header = s->mHeaders.find(SupplementSession::HEADER_FIELD_WWW_AUTH);
  std::map<std::string, std::string> params;
  if (header == s->mHeaders.end() || !xcapauth::ParseAuthParams(header->second, &params) ||
      params.find("nonce") == params.end()) {
    IMS_LOG(1, "%s: a challenge that cannot be read", METHOD_NAME);
    EndWithError(401, body);
    return;
  }
  SessionInfo& naf = s->mNafInfo;
  naf.realm = params["realm"];
  naf.nonce = params["nonce"];
  naf.algorithm = params.count("algorithm") ? params["algorithm"] : std::string("MD5");
  naf.qop = params["qop"];
  naf.opaqueFieldExists = params.count("opaque") != 0;
  naf.opaque = params["opaque"];
  naf.stale = params["stale"];
  size_t at = naf.realm.find('@');
  s->mNafFqdn = at == std::string::npos ? naf.realm : naf.realm.substr(at + 1);
  naf.qop = FirstQop(naf.qop);
  s->mIsGbaU = naf.realm.find("uicc") != std::string::npos && xdm.mMno != 116;
  naf.realm = naf.realm.substr(0, naf.realm.find(';'));
  naf.lastStatus = 401;
  naf.nc = "0";
  if (IEquals(naf.stale, "TRUE")) {
    PostSelf(SSManager::EVENT_REACTION_XCAP);
  } else if (!SystemProperty::GetInstance()->ReadProperty("sys.ims.fakexcap", "").empty()) {
    s->TransitionTo(SupplementSession::STATE_WAIT_BSF);
    PostSelf(SSManager::EVENT_REACTION_XCAP);
  } else if (!xdm.mXdmFlag) {
    PostSelf(SSManager::EVENT_REACTION_XCAP);
  } else {
    s->ResetBsfAuthInfo();
    s->TransitionTo(SupplementSession::STATE_WAIT_BSF);
    PostSelf(SupplementSession::EVENT_START_BSF);
  }
}

void SuppleWaitNaf::RetryOrError(int status, std::string body) {
  SupplementSession* s = mSession;
  int op = mConfigManager ? mConfigManager->GetXdmConfig().mMno : 0;
  int count = static_cast<int>(s->mNafAddrList.size());
  bool transport = mLastCurlCode == 52 || mLastCurlCode == 28;
  if (s->mRetryIndex < count && IsRetryOperator(op) && (transport || IsRetryStatus(status))) {
    IMS_LOG(2, "retry using another NAF's address, in case of timeout or 5xx error");
    s->mRetryIndex++;
    PostSelf(SSManager::EVENT_REACTION_XCAP);
    return;
  }
  if (mLastCurlCode == 52 && s->mRetryIndex < count) {
    // An empty reply: the next address is tried; after the last the request times out.
    IMS_LOG(2, "empty reply, next NAF address");
    s->mRetryIndex++;
    PostSelf(SSManager::EVENT_REACTION_XCAP);
    return;
  }
  if (mLastCurlCode != 0) status = 408;
  EndWithError(status, body);
}

void SuppleWaitNaf::EndWithError(int status, std::string body) {
  SupplementSession* s = mSession;
  xcapstates::StopHostWait(s);
  s->mRetryIndex = 1;
  s->mPrecondition = false;
  s->mRetrySimserv = false;
  s->mFetchBeforeSet = false;
  s->mDocumentRead = false;
  s->mReadDocument.clear();
  s->mNafChallenges = 0;
  SendErrorResponse(status, body);
  s->TransitionTo(SupplementSession::STATE_INITIAL);
}

int SuppleWaitNaf::ResponseQuery(const std::string& text, int event) {
  SupplementSession* s = mSession;
  std::unique_ptr<ImsData> record;
  if (event == SSManager::EVENT_GET_INFO_DONE) {
    std::string body = text;
    record = s->ExtractSSInfo(body, RecordOf(s->mRequest));
  } else {
    record = std::make_unique<GeneralRespData>(s->mRequest ? s->mRequest->GetReqId() : -1, 0,
                                               GeneralRespData::SUCCESS,
                                               GeneralRespData::REASON_NONE);
  }
  if (!record) {
    record = std::make_unique<GeneralRespData>(s->mRequest ? s->mRequest->GetReqId() : -1, 0,
                                               GeneralRespData::FAILURE,
                                               GeneralRespData::REASON_REQUEST_FAILED);
  }
  EventMessage* message = CreateEventMessage(s->GetSSMgr(), event, s->mRequest);
  auto* result = new AsyncResult(0, record.release(), nullptr, 0);
  result->SetToEventMessage(message);
  SendEventMessage(message);
  s->mNafChallenges = 0;
  s->TransitionTo(SupplementSession::STATE_INITIAL);
  return 0;
}

bool SuppleWaitNaf::MakeHTTPHeader(bool hasBody) {
  SupplementSession* s = mSession;
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  mHttpHeaders.clear();
  mHttpHeaders.push_back("Host: " + xdm.mXdmStr4);
  std::string quoted;
  if (xdm.mMno == 102) {
    std::string asserted =
        SystemProperty::GetInstance()->ReadProperty(kAssertedIdentityProperty, "");
    IMS_LOG(2, "asserted identity %s", Masked(asserted).c_str());
    if (!xcapauth::QuoteValue(asserted, &quoted)) return false;
    mHttpHeaders.push_back("X-3GPP-Asserted-Identity: " + quoted);
  } else {
    if (!xcapauth::QuoteValue(s->mXui, &quoted)) return false;
    mHttpHeaders.push_back("X-3GPP-Intended-Identity: " + quoted);
  }
  switch (xdm.mMno) {
    case 35: case 105: case 107: case 108: case 109: case 117: case 118:
      mHttpHeaders.push_back("User-Agent: " + xdm.mXdmStr6 + " 3gpp-gba");
      break;
    case 52: case 97:
      mHttpHeaders.push_back("User-Agent: " + xdm.mXdmStr6);
      break;
    default:
      mHttpHeaders.push_back("User-Agent: 3gpp-gba");
      break;
  }
  const SessionInfo& naf = s->mNafInfo;
  if (!naf.algorithm.empty()) {
    std::vector<xcapauth::DigestParam> params = {{"username", naf.username, true},
                                                 {"realm", naf.realm, true},
                                                 {"nonce", naf.nonce, true},
                                                 {"uri", naf.uri, true}};
    xcapstates::AppendDigestAnswer(naf, &params);
    params.push_back({"response", naf.response, true});
    std::string line;
    if (!xcapauth::MakeDigestAuthorization(params, &line)) return false;
    mHttpHeaders.push_back(line);
  }
  if (hasBody) {
    mHttpHeaders.push_back("Content-Type: application/xcap-el+xml");
    mHttpHeaders.push_back("If-Match: " + s->mETag);
    mHttpHeaders.push_back("Expect:");
  } else {
    mHttpHeaders.push_back("Content-Length: 0");
    mHttpHeaders.push_back("Connection: Keep-Alive");
  }
  for (const std::string& line : mHttpHeaders) {
    std::string shown = xcapmask::MaskHeaderValues(line);
    if (line.compare(0, 26, "X-3GPP-Asserted-Identity: ") == 0) shown = "X-3GPP-Asserted-Identity: xxxxx";
    IMS_LOG(2, "http send header is : %s\n", shown.c_str());
  }
  return true;
}

#include <cstdlib>
#include <map>
#include <memory>

#include "registration/Base64Adaptor.h"
#include "registration/DigestAuth.h"
#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/SystemProperty.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SystemRecords.h"
#include "ua/ConfigManager.h"
#include "xcap/AuthParams.h"
#include "xcap/SSManager.h"
#include "xcap/SuppleStates.h"
#include "xcap/SupplementSession.h"
#include "xcap/XcapLogMask.h"

namespace {

bool IsRetryStatus(int status) {
  return status == 404 || status == 500 || status == 502 || status == 503 || status == 504;
}

bool IsRetryOperator(int op) { return op == 14 || op == 144 || op == 61; }

// Consecutive 401 answers of the BSF after which bootstrapping fails with 401.
constexpr int kMaxBsfChallenges = 3;

}  // namespace

void SuppleWaitBsf::Enter() { mChallenges = 0; }

int SuppleWaitBsf::ProcessEvent(EventMessage& message) {
  int what = message.GetWhat();
  IMS_LOG(2, "ProcessEvent %d", what);
  switch (what) {
    case SSManager::EVENT_SS_UPDATE_DNS:
      return SetDnsInfo(message.GetPayload());
    case SupplementSession::EVENT_START_BSF:
      return DoGetBSFAuth();
    case SSManager::EVENT_UPDATE_AKA_RESP:
      xcapstates::StopHostWait(mSession);
      return SendQueryToNetwork(true);
    case SSManager::EVENT_REACTION_XCAP:
      return SendQueryToNetwork(false);
    case SupplementSession::EVENT_HTTP_DONE: {
      std::vector<std::string> headers;
      std::string body;
      int status = TakeFetchResult(message, &headers, &body);
      if (status >= 0) HandleAnswer(status, headers, body);
      return 0;
    }
    case xcapstates::EVENT_HOST_WAIT_EXPIRED:
      IMS_LOG(1, "%s: no AKA answer from the host", METHOD_NAME);
      EndWithError(408, std::string());
      return 0;
    default:
      return -1;
  }
}

int SuppleWaitBsf::SetDnsInfo(Object* payload) {
  std::list<std::string> addresses;
  if (!xcapstates::TakeDnsAnswer(payload, "BSF", &addresses)) return 0;
  if (addresses.empty()) {
    IMS_LOG(2, "There is no DNS response");
    EndWithError(408, std::string());
    return 0;
  }
  mSession->mBsfAddrList = addresses;
  SendEventMessage(CreateEventMessage(mSession, SSManager::EVENT_REACTION_XCAP));
  return 0;
}

int SuppleWaitBsf::DoGetBSFAuth() {
  if (mSession->RequestDns(false, static_cast<int>(mSession->mBsfAddrList.size())) == 1) {
    SendEventMessage(CreateEventMessage(mSession, SSManager::EVENT_REACTION_XCAP));
  }
  return 0;
}

int SuppleWaitBsf::SendQueryToNetwork(bool akaAnswered) {
  SupplementSession* s = mSession;
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  SessionInfo& bsf = s->mBsfInfo;
  bsf.username = xdm.mXdmStr8;
  bsf.method = "GET";
  bsf.uri = "/";
  if (akaAnswered) {
    DigestAuth digest;
    int nc = static_cast<int>(std::strtol(bsf.nc.c_str(), nullptr, 16));
    digest.SetDigestAuth(bsf.username, bsf.realm, s->mAkaResp, bsf.nonce, bsf.method, bsf.uri,
                         bsf.algorithm, bsf.qop, nc, std::string());
    IMS_LOG(2, "make MD5 response with params : \n");
    IMS_LOG(2, "realm %s algorithm %s qop %s opaque %d nc %s", bsf.realm.c_str(),
            bsf.algorithm.c_str(), bsf.qop.c_str(), bsf.opaqueFieldExists, bsf.nc.c_str());
    bsf.response = digest.MakeResp();
    bsf.nc = digest.getNC();
    bsf.cnonce = digest.GetCnonce();
  }
  std::string url = MakeReqURL();
  if (!MakeHTTPHeader()) {
    IMS_LOG(1, "%s: a value cannot stand in the request headers", METHOD_NAME);
    EndWithError(400, std::string());
    return 0;
  }
  SystemProperty* props = SystemProperty::GetInstance();
  std::string fake = props->ReadProperty("sys.ims.bsf.fakexcap", "");
  if (!fake.empty()) {
    std::string name = akaAnswered ? props->ReadProperty("sys.ims.bsf.fakexcap2", "") : fake;
    std::vector<std::string> headers;
    std::string body;
    int status = FakeFetchPage(mHttpHeaders, url, &headers, &body, name);
    HandleAnswer(status, headers, body);
    return 0;
  }
  FetchPage(mHttpHeaders, url, std::string(), true);
  return 0;
}

void SuppleWaitBsf::HandleAnswer(int status, const std::vector<std::string>& headers,
                                 std::string body) {
  SupplementSession* s = mSession;
  s->Parseheaders(headers);
  SessionInfo& bsf = s->mBsfInfo;
  if (status != 401) mChallenges = 0;
  if (status == 200 && bsf.nonce.size() >= 32) {
    std::string btid;
    std::string lifetime;
    FindBTID(body, btid);
    FindLifetime(body, lifetime);
    s->mBtid = btid;
    s->mKeyLifetime = lifetime;
    SendEventMessage(CreateEventMessage(s->GetSSMgr(), SSManager::EVENT_BFS_AUTH_DONE, s->mRequest));
    s->TransitionTo(SupplementSession::STATE_WAIT_NAF);
    // The host is asked for the NAF key; it is awaited no longer than the AKA answer.
    xcapstates::StartHostWait(s);
    return;
  }
  if (status != 401) {
    RetryOrError(status, body);
    return;
  }
  if (++mChallenges >= kMaxBsfChallenges) {
    IMS_LOG(1, "%s: %d challenges in a row", METHOD_NAME, mChallenges);
    EndWithError(401, body);
    return;
  }
  auto header = s->mHeaders.find(SupplementSession::HEADER_FIELD_WWW_AUTH);
  std::map<std::string, std::string> params;
  if (header == s->mHeaders.end() || !xcapauth::ParseAuthParams(header->second, &params) ||
      params.find("nonce") == params.end()) {
    IMS_LOG(1, "%s: a challenge that cannot be read", METHOD_NAME);
    EndWithError(401, body);
    return;
  }
  bsf.realm = params["realm"];
  bsf.nonce = params["nonce"];
  bsf.algorithm = params["algorithm"];
  bsf.qop = params["qop"];
  bsf.opaqueFieldExists = params.count("opaque") != 0;
  bsf.opaque = params["opaque"];
  bsf.lastStatus = 401;
  bsf.nc = "0";
  std::string qop = bsf.qop.substr(0, bsf.qop.find(','));
  size_t b = qop.find_first_not_of(" \t");
  size_t e = qop.find_last_not_of(" \t");
  bsf.qop = b == std::string::npos ? std::string() : qop.substr(b, e - b + 1);

  Base64Adaptor nonce(bsf.nonce, false, false);
  std::string challenge = (s->mIsGbaU ? "UU" : "ME") + nonce.GetAkaResultByDecoder();
  auto* record = new RegiAuth(10002, RegiAuth::RECV_SS, 1, challenge, std::string());
  EventMessage* message = CreateEventMessage(s->GetSSMgr(), SSManager::EVENT_UPDATE_AKA_REQ);
  auto* result = new AsyncResult(0, record, nullptr, 0);
  result->SetToEventMessage(message);
  SendEventMessage(message);
  xcapstates::StartHostWait(s);
}

void SuppleWaitBsf::RetryOrError(int status, std::string body) {
  SupplementSession* s = mSession;
  int op = mConfigManager ? mConfigManager->GetXdmConfig().mMno : 0;
  int count = static_cast<int>(s->mBsfAddrList.size());
  bool transport = mLastCurlCode == 52 || mLastCurlCode == 28;
  if (s->mRetryIndex < count &&
      ((IsRetryOperator(op) && (transport || IsRetryStatus(status))) || mLastCurlCode == 52)) {
    IMS_LOG(2, "retry using another BSF's address, in case of timeout or 5xx error");
    s->mRetryIndex++;
    s->TransitionTo(SupplementSession::STATE_WAIT_NAF);
    SendEventMessage(CreateEventMessage(s, SSManager::EVENT_REACTION_XCAP));
    return;
  }
  if (mLastCurlCode != 0) status = 408;
  EndWithError(status, body);
}

void SuppleWaitBsf::EndWithError(int status, std::string body) {
  xcapstates::StopHostWait(mSession);
  mSession->mRetryIndex = 1;
  mSession->mPrecondition = false;
  mSession->mRetrySimserv = false;
  mSession->mFetchBeforeSet = false;
  mChallenges = 0;
  SendErrorResponse(status, body);
  mSession->TransitionTo(SupplementSession::STATE_INITIAL);
}

std::string SuppleWaitBsf::MakeReqURL() {
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  std::string url = xdm.mXdmInt2 == 443 ? "https://" : "";
  std::string address = SupplementSession::GetIpforRetry(mSession->mBsfAddrList, mSession->mRetryIndex);
  if (address.find(':') != std::string::npos) address = "[" + address + "]";
  return url + address + ":" + std::to_string(xdm.mXdmInt2) + "/";
}

bool SuppleWaitBsf::MakeHTTPHeader() {
  SupplementSession* s = mSession;
  GlobalConfig::XDM_Config xdm = mConfigManager ? mConfigManager->GetXdmConfig()
                                                : GlobalConfig::XDM_Config();
  SessionInfo& bsf = s->mBsfInfo;
  mHttpHeaders.clear();
  mHttpHeaders.push_back((xdm.mMno == 47 ? "Host: " : "host: ") + xdm.mXdmStr5);
  mHttpHeaders.push_back("Accept:");
  if (xdm.mMno == 45) {
    mHttpHeaders.push_back("User-Agent: 3gpp-gba-tmpi");
  } else if (s->mIsGbaU) {
    mHttpHeaders.push_back("User-Agent: GBA-service; 0.1; 3gpp-gba-uicc");
  } else if (xdm.mMno == 52 || xdm.mMno == 97) {
    mHttpHeaders.push_back("User-Agent: " + xdm.mXdmStr6);
  } else if (xdm.mMno == 118) {
    mHttpHeaders.push_back("User-Agent: " + xdm.mXdmStr6 + " 3gpp-gba");
  } else {
    mHttpHeaders.push_back("User-Agent: Bootstrapping Client Agent 3gpp-gba-tmpi");
  }
  std::string realm = xdm.mXdmStr5;
  if (xdm.mMno == 2 || xdm.mMno == 12 || xdm.mMno == 106 || xdm.mMno == 119) {
    size_t at = bsf.username.find('@');
    realm = at == std::string::npos ? bsf.username : bsf.username.substr(at + 1);
  }
  std::vector<xcapauth::DigestParam> params = {{"username", bsf.username, true},
                                               {"realm", realm, true},
                                               {"uri", bsf.uri, true},
                                               {"nonce", bsf.nonce, true}};
  xcapstates::AppendDigestAnswer(bsf, &params);
  if (!bsf.auts.empty()) {
    params.push_back({"auts", bsf.auts, true});
    // AUTS goes once: the next request answers the new challenge.
    bsf.auts.clear();
  }
  params.push_back({"response", bsf.response, true});
  std::string line;
  if (!xcapauth::MakeDigestAuthorization(params, &line)) return false;
  mHttpHeaders.push_back(line);
  if (xdm.mMno == 2) {
    std::string imei = mConfigManager ? mConfigManager->GetGlobalConfig()->mImei : std::string();
    mHttpHeaders.push_back("X-TMUS-IMEI: " + imei);
  }
  mHttpHeaders.push_back("Content-Length: 0");
  mHttpHeaders.push_back("Connection: Keep-Alive");
  for (const std::string& out : mHttpHeaders) {
    IMS_LOG(2, "http send header is : %s\n", xcapmask::MaskHeaderValues(out).c_str());
  }
  return true;
}

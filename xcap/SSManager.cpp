/*
 * Routes supplementary-service events between the framework and the XCAP session, and answers the
 * requests that come with them. HandleEvent posts service requests on to mSession, and the
 * session's results return through the same switch to be answered on the root. AKA answers and GBA
 * keys take another way: they are written straight into the session's fields, and only then is the
 * event posted that refers to them. Initialize has to run first, since it creates the session that
 * nearly every path depends on.
 */
#include "xcap/SSManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "registration/Base64Adaptor.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/UnservedRequest.h"
#include "runtime/ZelIms.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/SsRecords.h"
#include "xcap/SupplementSession.h"

namespace {

// Tolerates a null root or request, so handlers can pass on whatever their cast gave them.
void AnswerSuccess(ZelIms* root, Request* request) {
  if (root && request) {
    root->OnResponse(request, 0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  }
}

// Often reached with a null request, when the message payload was not a Request; nothing is sent
// then.
void AnswerFailure(ZelIms* root, Request* request) {
  if (root && request) {
    root->OnResponse(request, 0, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
  }
}

// "%Y-%m-%d%t%H:%M:%S%t" read as UTC; false when the text does not parse.
bool ParseUtc(const std::string& text, long long* seconds) {
  struct tm parts;
  // strptime sets only the fields its format names, while timegm reads others too, so the rest
  // must start at zero.
  std::memset(&parts, 0, sizeof(parts));
  const char* end = strptime(text.c_str(), "%Y-%m-%d%t%H:%M:%S%t", &parts);
  // Only a mismatch gives null. Text left after the seconds is accepted, because the end pointer
  // is not compared with the end of the string.
  if (!end) return false;
  *seconds = static_cast<long long>(timegm(&parts));
  return true;
}

}  // namespace

// mSession stays null until Initialize, which is why the handlers that use it test it first.
SSManager::SSManager(ZelIms* root) : BaseManager(root), mNetId(0), mSession(nullptr) {}

// The manager owns the session; if Initialize never created one, this deletes null, which does
// nothing.
SSManager::~SSManager() { delete mSession; }

int SSManager::Initialize() {
  if (BaseManager::Initialize() != 0) return -1;
  // A repeated call stops here, so the scheduler is not given a second session.
  if (mSession) return 0;
  mSession = new SupplementSession(this, mRoot);
  GetEventScheduler()->AddHandler(mSession);
  // A scheduler that is not running yet initialises only the handlers it had at start.
  if (!mSession->IsInitialized()) mSession->Initialize();
  return 0;
}

// Leaves the session in place; it lives until the destructor.
int SSManager::Finalize() { return 0; }

// True means that the event was recognised, not that it succeeded: failures reach the requester
// through the answer on the root.
bool SSManager::HandleEvent(EventMessage& message) {
  int what = message.GetWhat();
  // Null when the payload is missing or of another type. The handlers called below cope with that,
  // so the switch does not test it.
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  switch (what) {
    case EVENT_GET_CALL_DIVERT_INFO:
      IMS_LOG(2, "Receive EVENT_GET_CALL_DIVERT_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_SET_CALL_DIVERT_INFO:
      IMS_LOG(2, "Receive EVENT_SET_CALL_DIVERT_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_GET_IN_CALL_BAR_INFO:
      IMS_LOG(2, "Receive EVENT_GET_IN_CALL_BAR_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_SET_IN_CALL_BAR_INFO:
      IMS_LOG(2, "Receive EVENT_SET_IN_CALL_BAR_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_GET_OUT_CALL_BAR_INFO:
      IMS_LOG(2, "Receive EVENT_GET_OUT_CALL_BAR_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_SET_OUT_CALL_BAR_INFO:
      IMS_LOG(2, "Receive EVENT_SET_OUT_CALL_BAR_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_GET_ORIG_ID_PRE_INFO:
      IMS_LOG(2, "Receive EVENT_GET_ORIG_ID_PRE_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_GET_ORIG_ID_REST_INFO:
      IMS_LOG(2, "Receive EVENT_GET_ORIG_ID_REST_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_SET_ORIG_ID_REST_INFO:
      IMS_LOG(2, "Receive EVENT_SET_ORIG_ID_REST_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_GET_CALL_WAIT_INFO:
      IMS_LOG(2, "Receive EVENT_GET_CALL_WAIT_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_SET_CALL_WAIT_INFO:
      IMS_LOG(2, "Receive EVENT_SET_CALL_WAIT_INFO Event form F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_GET_SIMSERV_DOC_INFO:
      IMS_LOG(2, "Receive EVENT_GET_SIMSERV_DOC_INFO Event from F/W");
      DoSSInfo(what, request);
      return true;
    case EVENT_UPDATE_AKA_REQ:
      IMS_LOG(2, "Receive EVENT_UPDATE_AKA_REQ Event form N/W");
      DoRequestAkaAuth(message);
      return true;
    case EVENT_GET_INFO_DONE:
      IMS_LOG(2, "Receive EVENT_GET_INFO_DONE Event form N/W");
      SSInfoDone(message);
      return true;
    case EVENT_SET_INFO_DONE:
      IMS_LOG(2, "Receive EVENT_SET_INFO_DONE Event form N/W");
      SSInfoDone(message);
      return true;
    // Errors take the same path as finished requests: a record in the result is delivered as it
    // is, otherwise a general failure is sent.
    case EVENT_SS_ERROR:
      IMS_LOG(2, "Receive EVENT_SS_ERROR Event");
      SSInfoDone(message);
      return true;
    case EVENT_SS_UPDATE_DNS:
      IMS_LOG(2, "Receive EVENT_SS_UPDATE_DNS Event from F/W");
      UpdateDnsInfo(request);
      return true;
    case EVENT_BFS_AUTH_DONE:
      IMS_LOG(2, "Receive EVENT_BFS_AUTH_DONE Event form F/W");
      GetBSFRequestDone(what, request);
      return true;
    case EVENT_UPDATE_AKA_RESP:
      IMS_LOG(2, "Receive EVENT_UPDATE_AKA_RESP Event form F/W");
      GetAKARequestDone(what, request);
      return true;
    case EVENT_SS_UPDATE_GBA_KEY:
      IMS_LOG(2, "Receive EVENT_SS_UPDATE_GBA_KEY Event from F/W");
      GetSSUpdateGbaKey(request);
      return true;
    case EVENT_SS_RESET_CONFIGURE:
      IMS_LOG(2, "Receive EVENT_SS_RESET_CONFIGURE Event");
      ResetSSConfiguration(what, request);
      return true;
    default:
      return IgnoreUnknownEvent(mRoot, GetName(), message);
  }
}

// Checks that the request carries the record its event needs, then posts it to the session. When
// posting works nothing is answered here; the answer to a service request follows in SSInfoDone.
void SSManager::DoSSInfo(int event, Request* request) {
  ImsData* data = request ? request->GetData() : nullptr;
  bool usable = event == EVENT_SS_RESET_CONFIGURE ? dynamic_cast<SSResetData*>(data) != nullptr
                                                  : dynamic_cast<SSInfo*>(data) != nullptr;
  if (!usable) {
    IMS_LOG(1, "%s: event %d without its record", METHOD_NAME, event);
    AnswerFailure(mRoot, request);
    return;
  }
  // The null test comes first, so no message is created without a session. A nonzero return means
  // the event was not posted, and the requester is told at once instead of being left waiting.
  if (!mSession || SendEventMessage(CreateEventMessage(mSession, event, request)) != 0) {
    IMS_LOG(1, "%s: event %d not posted to the session", METHOD_NAME, event);
    AnswerFailure(mRoot, request);
  }
}

void SSManager::ResetSSConfiguration(int event, Request* request) {
  auto* record = dynamic_cast<SSResetData*>(request ? request->GetData() : nullptr);
  // Logs 0 for a missing record as well as for a zero flag; DoSSInfo is what rejects the missing
  // one.
  IMS_LOG(2, "ResetSSConfiguration %d", record ? static_cast<int>(record->mReset) : 0);
  DoSSInfo(event, request);
}

void SSManager::SSInfoDone(const EventMessage& message) {
  auto* request = dynamic_cast<Request*>(message.GetPayload());
  AsyncResult* result = message.GetResult();
  auto* record = result ? dynamic_cast<ImsData*>(result->mPayload) : nullptr;
  // The root is tested here because the record branch calls it directly, without the helpers' own
  // check.
  if (!request || !mRoot) return;
  if (record) {
    mRoot->OnResponse(request, record);
  } else {
    AnswerFailure(mRoot, request);
  }
}

// The challenge goes up as a notification, so the request is not answered here. GetAKARequestDone
// later takes a record of the same type with the response in it.
void SSManager::DoRequestAkaAuth(const EventMessage& message) {
  AsyncResult* result = message.GetResult();
  auto* challenge = result ? dynamic_cast<RegiAuth*>(result->mPayload) : nullptr;
  if (challenge && mRoot) mRoot->OnNotify(challenge);
}

void SSManager::GetAKARequestDone(int event, Request* request) {
  auto* record = dynamic_cast<RegiAuth*>(request ? request->GetData() : nullptr);
  if (!record || !mSession) {
    AnswerFailure(mRoot, request);
    return;
  }
  // The answer has two formats, chosen by mIsGbaU: hex text with a length byte, or a Base64 form
  // that yields the response and both keys. The hex branch sets only mAkaResp.
  const std::string& answer = record->mResponse;
  if (mSession->mIsGbaU) {
    std::string res = GetDecodeHexStr(answer);
    if (res.empty()) {
      // Nothing to answer the BSF with: the bootstrapping ends when the wait for it does.
      IMS_LOG(1, "%s: the AKA answer cannot be read", METHOD_NAME);
      AnswerFailure(mRoot, request);
      return;
    }
    mSession->mAkaResp = res;
  } else {
    Base64Adaptor aka(answer, true, true);
    int code = aka.GetRespCodeValue();
    // Any other code leaves before a session field is touched, so an unreadable answer cannot
    // overwrite earlier values.
    if (code != Base64Adaptor::AKA_RESP_SUCCESS && code != Base64Adaptor::AKA_RESP_MAC_FAILURE &&
        code != Base64Adaptor::AKA_RESP_SYNC_FAILURE) {
      IMS_LOG(1, "%s: the AKA answer cannot be read", METHOD_NAME);
      AnswerFailure(mRoot, request);
      return;
    }
    if (code == Base64Adaptor::AKA_RESP_SUCCESS) {
      // Drops the token an earlier synchronisation failure may have left, since it does not belong
      // to a successful answer.
      mSession->mBsfInfo.auts.clear();
    } else if (code == Base64Adaptor::AKA_RESP_MAC_FAILURE) {
      IMS_LOG(2, "Aka auth failure: AUTH_MAC_ERROR");
    } else if (code == Base64Adaptor::AKA_RESP_SYNC_FAILURE) {
      IMS_LOG(2, "Aka auth failure: AUTH_SQN_ERROR");
      mSession->mBsfInfo.auts = aka.GetAkaResultByEncoder();
    }
    mSession->mAkaResp = aka.GetRespKey();
    mSession->mAkaCk = aka.GetEncrKeyHexStr();
    mSession->mAkaIk = aka.GetAuthKeyHexStr();
  }
  // Posted after the fields are set, so they are in place whenever the session handles the event.
  if (SendEventMessage(CreateEventMessage(mSession, event, request)) != 0) {
    AnswerFailure(mRoot, request);
    return;
  }
  // Says only that the answer was read and posted, not that the bootstrapping is finished.
  AnswerSuccess(mRoot, request);
}

// Uses neither argument: everything reported comes from the session, and no request is answered.
void SSManager::GetBSFRequestDone(int, Request*) {
  if (!mSession) return;
  mSession->mIsGbaInUse = true;
  std::string mode = mSession->mIsGbaU ? "gba-u" : "gba-me";
  Base64Adaptor nonce(mSession->mBsfInfo.nonce, false, false);
  std::string challenge = nonce.GetAkaResultByDecoder();
  // Copies, so that the wipe at the end leaves the session's own keys intact.
  std::string ck = mSession->mAkaCk;
  std::string ik = mSession->mAkaIk;
  std::string lifetime = mSession->mKeyLifetime;
  std::string btid = mSession->mBtid;
  std::string naf = mSession->mNafFqdn;
  SSGetGbaKey notify(10019, mode, ck, ik, challenge, lifetime, btid, naf);
  // The notification is a local object, so the pointer is valid only during this call.
  if (mRoot) mRoot->OnNotify(&notify);
  // Must stay after OnNotify, because the notification was built from these strings.
  std::fill(ck.begin(), ck.end(), '\0');
  std::fill(ik.begin(), ik.end(), '\0');
}

void SSManager::GetSSUpdateGbaKey(Request* request) {
  auto* record = dynamic_cast<SSGbaKeyData*>(request ? request->GetData() : nullptr);
  if (!record || !mSession) {
    AnswerFailure(mRoot, request);
    return;
  }
  // Stored before the event is posted, so the session finds the new key when it reacts.
  mSession->mGbaKey = record->mKey;
  if (SendEventMessage(CreateEventMessage(mSession, EVENT_REACTION_XCAP, request)) != 0) {
    AnswerFailure(mRoot, request);
    return;
  }
  AnswerSuccess(mRoot, request);
}

// Needs no session: the network data is kept in the manager itself. Each list is replaced, not
// merged, so an empty list in the record empties the stored one.
void SSManager::UpdateDnsInfo(Request* request) {
  auto* record = dynamic_cast<SSGetDns*>(request ? request->GetData() : nullptr);
  if (!record) {
    IMS_LOG(1, "%s: no DNS record", METHOD_NAME);
    AnswerFailure(mRoot, request);
    return;
  }
  IMS_LOG(2, "UpdateDns Iface= %s  Netid = %d", record->mIface.c_str(), record->mNetId);
  if (&record->mDnsServers != &mDnsServerList) mDnsServerList = record->mDnsServers;
  mIface = record->mIface;
  mNetId = record->mNetId;
  if (&record->mList2 != &mLocalIpList) mLocalIpList = record->mList2;
  for (const std::string& server : mDnsServerList) IMS_LOG(2, "DnsList %s", server.c_str());
  IMS_LOG(2, "Get UpdateDns Iface %s", mIface.c_str());
  for (const std::string& address : mLocalIpList) IMS_LOG(2, "LocalIp %s", address.c_str());
  AnswerSuccess(mRoot, request);
}

// Skips the first byte, takes the second as a length and returns that many of the bytes after it.
// For example "0003A1B2C3" has length 3 and gives A1 B2 C3. The parameter is taken by value, so
// wiping it does not touch the caller's text.
std::string SSManager::GetDecodeHexStr(std::string hex) {
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    std::string pair = hex.substr(i, 2);
    char* end = nullptr;
    unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    bytes.push_back(static_cast<char>(value & 0xff));
  }
  std::fill(hex.begin(), hex.end(), '\0');
  // Without a length byte the result is empty, which GetAKARequestDone treats as an unreadable
  // answer.
  if (bytes.size() < 2) return std::string();
  // Where char is signed, a length of 0x80 or more would turn negative and become a huge size
  // without this cast.
  size_t length = static_cast<unsigned char>(bytes[1]);
  std::string result = bytes.substr(2, length);
  std::fill(bytes.begin(), bytes.end(), '\0');
  return result;
}

// True while at least 30 seconds remain: with an expiry of 1000, a time of 970 is still valid and
// 971 is not. A lifetime that does not parse counts as expired.
bool SSManager::IsKeyValidAt(const std::string& lifetime, long long nowUtc) {
  std::string text = lifetime.substr(0, 29);
  for (char& c : text) {
    // Turns the date-time letters into the whitespace ParseUtc expects: "2024-05-01T10:20:30Z"
    // becomes "2024-05-01 10:20:30 ".
    if (c == 'T' || c == 't' || c == 'Z' || c == 'z') c = ' ';
  }
  long long expiry = 0;
  if (!ParseUtc(text, &expiry)) return false;
  return expiry - nowUtc >= 30;
}

// Also false without a session or while mKeyLifetime is empty, since an empty text does not parse.
bool SSManager::CalculateKeyValidity() {
  if (!mSession) return false;
  // The expiry is a calendar date, so it has to be compared with wall-clock time, not with a time
  // counted from start-up.
  time_t now = static_cast<time_t>(platform::clock::WallClockSeconds());
  struct tm parts;
  if (!gmtime_r(&now, &parts)) return false;
  // Both times are compared as UTC: a local-time conversion shifts across daylight saving.
  return IsKeyValidAt(mSession->mKeyLifetime, static_cast<long long>(now));
}

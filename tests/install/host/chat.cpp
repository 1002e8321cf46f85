// A host built against the installed library alone: two user agents of the library, alice and
// carol, register through a registrar and proxy on loopback (alice on its first port, carol on
// its second), alice starts a chat with carol and sends a message in it, then a pager-mode
// message; carol's side reads the session, the chat message and the pager message. Each step
// waits at most kStep for what it expects. Arguments: the two proxy ports and the password.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/ImSessionRecords.h"
#include "runtime/PrimitiveData.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/MessagingRecords.h"
#include "runtime/records/RegiRecords.h"
#include "runtime/records/UAProfileData.h"

namespace {

constexpr std::chrono::seconds kStep(30);

// What a callback copied out of a lent record.
struct Event {
  bool answer = false;  // an answer to transId, else a notification
  unsigned int transId = 0;
  int id = 0;
  int handle = -1;
  int sessionId = -1;
  int result = -1;
  int code = -1;
  std::string text;
  std::string extra;
};

std::mutex gMutex;
std::condition_variable gChanged;
std::deque<Event> gEvents;

void Keep(Event e) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gEvents.push_back(std::move(e));
  }
  gChanged.notify_all();
}

// Both callbacks only copy: they run on the library's threads, which wait for them.
void OnResponse(unsigned int transId, ImsData* record) {
  if (!record) return;
  Event e;
  e.answer = true;
  e.transId = transId;
  e.id = record->GetId();
  if (auto* r = dynamic_cast<GeneralRespData*>(record)) {
    e.result = r->mResult;
    e.handle = static_cast<int>(r->mValue);
    e.text = r->mText;
  } else if (auto* r = dynamic_cast<StartSessionResponse*>(record)) {
    e.sessionId = r->mSessionId;
    e.result = r->mError.mType;
  } else if (auto* r = dynamic_cast<ResponseSendImMessage*>(record)) {
    e.sessionId = r->mSessionId;
    e.result = r->mError.mType;
    e.text = r->mMessageId;
  } else if (auto* r = dynamic_cast<CloseSessionResponse*>(record)) {
    e.sessionId = r->mSessionId;
    e.result = r->mResult;
  } else if (auto* r = dynamic_cast<SendImSlmMessageResponse*>(record)) {
    e.result = r->mError.mType;
    e.code = r->mError.mCode;
    e.text = r->mMessageId;
  }
  Keep(std::move(e));
}

void OnNotify(ImsData* record) {
  if (!record) return;
  Event e;
  e.id = record->GetId();
  if (auto* r = dynamic_cast<RegiStatus*>(record)) {
    e.handle = r->mUaHandle;
    e.code = r->mStatusCode;
    e.result = static_cast<int>(r->mRegiType);
  } else if (auto* r = dynamic_cast<IncomingImChatNotification*>(record)) {
    e.sessionId = r->mSessionId;
    if (r->mParam) e.text = r->mParam->mStr4;  // the peer
  } else if (auto* r = dynamic_cast<SessionStartedNotify*>(record)) {
    e.sessionId = r->mSessionId;
    e.result = r->mError.mType;
  } else if (auto* r = dynamic_cast<SessionEstablishedNotify*>(record)) {
    e.sessionId = r->mSessionId;
    e.result = r->mError.mType;
  } else if (auto* r = dynamic_cast<NotifyImMessageReceived*>(record)) {
    e.sessionId = r->mSessionId;
    if (r->mMessage) {
      e.text = r->mMessage->mBody;
      e.extra = r->mMessage->mMessageId;
    }
  } else if (auto* r = dynamic_cast<SessionClosedNotify*>(record)) {
    e.sessionId = r->mSessionId;
    e.code = r->mReason.mCause;
  } else if (auto* r = dynamic_cast<NotifySlmMessageIncoming*>(record)) {
    if (r->mMessage) {
      e.text = r->mMessage->mBody;
      e.extra = r->mMessage->mFrom;
    }
  }
  Keep(std::move(e));
}

// Waits for the first event that matches, and takes it out.
bool Await(const char* what, const std::function<bool(const Event&)>& match, Event* out) {
  std::unique_lock<std::mutex> lock(gMutex);
  const auto deadline = std::chrono::steady_clock::now() + kStep;
  for (;;) {
    for (auto it = gEvents.begin(); it != gEvents.end(); ++it) {
      if (match(*it)) {
        if (out) *out = *it;
        gEvents.erase(it);
        return true;
      }
    }
    if (gChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
      std::fprintf(stderr, "no %s within %lld s\n", what, static_cast<long long>(kStep.count()));
      return false;
    }
  }
}

bool AwaitAnswer(unsigned int transId, Event* out) {
  const std::string what = "answer to transaction " + std::to_string(transId);
  return Await(what.c_str(), [transId](const Event& e) { return e.answer && e.transId == transId; },
               out);
}

bool AwaitNotify(int id, const std::function<bool(const Event&)>& match, Event* out) {
  const std::string what = "notification " + std::to_string(id);
  return Await(what.c_str(), [&](const Event& e) { return !e.answer && e.id == id && match(e); },
               out);
}

// A user agent's profile: every constructor argument zero, false or empty, then the members a
// working profile needs (those of the main job's alice).
UAProfileData* NewProfile(int profileId, const std::string& user, const std::string& password) {
  std::vector<std::string> services;   // the services come with the registration request
  std::vector<unsigned int> features;  // and so do the feature tags
  std::list<std::string> dnsServers;   // none: the P-CSCF is an address
  auto* p = new UAProfileData(
      RequestId::REQUEST_UA_CREATION, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
      {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
      {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
      {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, services, features, {}, dnsServers);
  p->mProfileId = profileId;  // with the identities, interface and PDN: what makes it unique
  p->mInterface = "lo";       // the network interface whose address the user agent takes
  p->mNetworkId = 7;          // the host's handle of that network
  p->mPdn = "ims";            // the PDN the interface belongs to
  p->mImpu = "sip:" + user + "@ims.example.net";
  p->mImpi = user + "@ims.example.net";  // the private identity, without a scheme
  p->mDomain = "ims.example.net";
  p->mProfileText1 = password;  // the digest password
  p->mProfileText2 = "MD5";     // the digest algorithm
  p->mPassword = "ims.example.net";  // the digest realm
  p->mTransType = "udp";
  p->mMno = 12;      // the carrier's number; 12 runs the plain IMS behaviour
  p->mSelfPort = 0;  // one SIP port the kernel picks, for UDP and TCP
  p->SetTimer(500, 4000, 5000, 500, 32000, 180000, 32000, 500, 32000, 500, 32000, 5000, 32000,
              5000, 180000);
  return p;
}

unsigned int gTrans = 0;

bool Request(ImsData* record, Event* answer) {
  const unsigned int trans = ++gTrans;
  ZelIms::GetInstance()->OnRequest(trans, record);
  return AwaitAnswer(trans, answer);
}

int CreateUserAgent(int profileId, const std::string& user, const std::string& password) {
  Event answer;
  if (!Request(NewProfile(profileId, user, password), &answer) || answer.result != 0) return -1;
  return answer.handle;
}

bool Register(int handle, int pcscfPort, int regiExp) {
  auto* r = new RegiSetupData(RequestId::REQUEST_REGISTRATION);
  r->mUaHandle = handle;
  r->mPcscfList = {"127.0.0.1"};
  r->mPcscfPort = pcscfPort;
  r->mRegiExp = regiExp;
  r->mFlag = regiExp == 0;            // a de-registration
  r->mServices = {"im", "slm"};       // chat and standalone messaging
  r->mFeatureIds = {19, 10};          // the chat IARI and the standalone-messaging ICSI
  Event answer;
  if (!Request(r, &answer) || answer.result != 0) return false;
  const int type = regiExp == 0 ? 1 : 0;
  return AwaitNotify(10001, [&](const Event& e) {
    return e.handle == handle && e.code == 200 && e.result == type;
  }, nullptr);
}

int Run(int alicePort, int carolPort, const std::string& password) {
  static IMS_Env env{&OnResponse, &OnNotify};
  SetLogLevel(1);
  ZelIms* ims = ZelIms::GetInstance();
  if (!ims || ims->Init(&env) != 0) {
    std::fprintf(stderr, "Init failed\n");
    return 1;
  }
  // The RCS block: MSRP chunks of 2048 bytes, texts up to 1000 bytes go in pager mode.
  ConfigData::RcsConfig rcs;
  rcs.mRcsInt1 = 2048;
  rcs.mRcsInt3 = 1000;
  auto* config = new ConfigData(RequestId::REQUEST_UPDATE_COMMON_CONFIG);
  config->SetRcsConfig(rcs);
  Event answer;
  if (!Request(config, &answer) || answer.result != 0) return 1;

  const int alice = CreateUserAgent(1, "alice", password);
  const int carol = CreateUserAgent(2, "carol", password);
  if (alice < 0 || carol < 0) {
    std::fprintf(stderr, "user agents not created\n");
    return 1;
  }
  if (!Register(alice, alicePort, 600) || !Register(carol, carolPort, 600)) return 1;
  std::printf("registered: alice handle %d, carol handle %d\n", alice, carol);

  // alice invites carol to a chat; carol's host accepts.
  auto* param = new ImSessionParam;
  param->mSessionKey = "install-chat";
  param->mRecipients = {"sip:carol@ims.example.net"};
  if (!Request(new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, alice, param,
                                      std::make_unique<ImMessage>()),
               &answer) ||
      answer.result != 0) {
    return 1;
  }
  const int aliceSession = answer.sessionId;
  std::printf("chat started: alice's session %d\n", aliceSession);
  Event offered;
  if (!AwaitNotify(11004, [](const Event&) { return true; }, &offered)) return 1;
  const int carolSession = offered.sessionId;
  std::printf("chat offered to carol: session %d from %s\n", carolSession, offered.text.c_str());
  if (!Request(new RequestAcceptImSession(RequestId::REQUEST_ACCEPT_IM_SESSION, carolSession,
                                          "Carol"),
               &answer)) {
    return 1;
  }
  for (int session : {aliceSession, carolSession}) {
    if (!AwaitNotify(11003, [session](const Event& e) { return e.sessionId == session; }, nullptr))
      return 1;
  }
  std::printf("chat established on both sides\n");

  auto message = std::make_unique<ImMessage>();
  message->mMessageId = "install-msg-1";
  message->mContentType = "text/plain";
  message->mBody = "Hello from alice";
  if (!Request(new RequestSendImMessage(RequestId::REQUEST_IM_SENDMSG, aliceSession,
                                        std::move(message)),
               &answer) ||
      answer.result != 0) {
    return 1;
  }
  Event received;
  if (!AwaitNotify(11005, [carolSession](const Event& e) { return e.sessionId == carolSession; },
                   &received)) {
    return 1;
  }
  std::printf("chat message received by carol: session %d, id %s, \"%s\"\n", received.sessionId,
              received.extra.c_str(), received.text.c_str());
  if (!Request(new RequestCloseImSession(RequestId::REQUEST_IM_CLOSE_SESSION, aliceSession, 200,
                                         "Call completed"),
               &answer)) {
    return 1;
  }
  Event closed;
  if (!AwaitNotify(11002, [carolSession](const Event& e) { return e.sessionId == carolSession; },
                   &closed)) {
    return 1;
  }
  std::printf("chat closed: carol told, cause %d\n", closed.code);

  // A standalone message in pager mode: one MESSAGE through the proxy.
  auto* pager = new RequestSendImSlmMessage(RequestId::REQUEST_SLM_SEND_MSG, alice);
  pager->mMessage.mBody = "Pager hello";
  pager->mMessage.mContentType = "text/plain";
  pager->mMessage.mMessageId = "install-pager-1";
  pager->mRecipients = {{"sip:carol@ims.example.net", 1}};
  if (!Request(pager, &answer) || answer.result != 0) {
    std::fprintf(stderr, "pager message refused: %d %d\n", answer.result, answer.code);
    return 1;
  }
  std::printf("pager message answered: id %s, result %d\n", answer.text.c_str(), answer.result);
  if (!AwaitNotify(18000, [](const Event&) { return true; }, &received)) return 1;
  std::printf("pager message received by carol: from %s, \"%s\"\n", received.extra.c_str(),
              received.text.c_str());

  if (!Register(alice, alicePort, 0) || !Register(carol, carolPort, 0)) return 1;
  for (int handle : {alice, carol}) {
    if (!Request(new PrimitiveData<int>(RequestId::REQUEST_UA_DELETION, handle), &answer)) return 1;
  }
  std::printf("de-registered and deleted both user agents\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ALICE_PROXY_PORT CAROL_PROXY_PORT PASSWORD\n", argv[0]);
    return 2;
  }
  const int code = Run(std::atoi(argv[1]), std::atoi(argv[2]), argv[3]);
  std::fflush(stdout);
  // The library's threads run until the process ends; its exit handlers stop them.
  return code;
}

// A host that calls OnRequest from several threads at once, for some tens of seconds, against
// a local network on loopback in a network namespace of the test's own: four user agents of the
// one library registered through Kamailio (one Kamailio port each), sipp as an SMS service
// centre that answers, as a peer that never answers a MESSAGE, and as the called party of
// calls. Half the threads run whole chats between two of the user agents, each chat one case
// of a table, with pager-mode messages beside them; the others send the rest of a phone's
// day: pager messages and SMS to a peer that answers and to one that never does, calls placed
// and ended, OPTIONS, presence, configuration writes, log-level changes, wake-up reports,
// records nobody takes, null records and bursts past the 256 pending requests.
//
// It fails on a request answered twice or never, an answer to a transaction never sent, a
// refusal not made on the calling thread inside OnRequest, and a chat that does not go as a
// user expects: both sides hear its end, an accepted chat is established on both sides, every
// message of an open chat arrives (and its delivery notification back). Under ThreadSanitizer
// any report fails the test process. ZEL_HOSTLOAD_THREADS (8) and ZEL_HOSTLOAD_SECONDS (40)
// set the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/tools/LoadedLibrary.h"
#include "tests/tools/LocalNetwork.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hosttest::Fields;
using Map = std::map<std::string, std::string>;

// A line on stderr, which is not buffered: it stands where it happened among ThreadSanitizer's
// reports and the library's log.
void Progress(const char* what) {
  std::fprintf(stderr, "[concurrent host] %s\n", what);
  std::fflush(stderr);
}

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string Field(const Map& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? std::string() : it->second;
}

std::string Show(const Map& m) {
  std::string out;
  for (const auto& [name, value] : m) out += " " + name + "=" + value;
  return out;
}

// Timer F of the user agents: shorter than Kamailio's own wait for a final answer (30 s), so a
// MESSAGE nobody answers ends with the library's timer, not with the proxy's 408. A fifth user
// agent, which only writes to the peer that never answers, has a short one: many of its
// MESSAGEs end at their timer F while the rest of the load goes on.
constexpr int kTimerF = 8000;
constexpr int kHurriedTimerF = 2000;
// What a step of a chat may take: a loaded machine under ThreadSanitizer stays far below it,
// and the faults it catches (a side left waiting for an end that does not come) far above.
constexpr auto kStep = 30s;
// How long an offered chat rings unanswered (the profile's timer C). Kamailio may answer a
// CANCEL that reaches a branch before the branch's first provisional and then, its workers
// racing over that provisional, never CANCEL the branch: the invited side's own timer then
// ends the offer, within a step of the close.
constexpr int kTimerC = 20000;
constexpr const char* kRefusal = "refused: 256 requests pending";
constexpr const char* kDomain = "@ims.example.net";

// One notification as the host copied it, numbered in the order they came.
struct Event {
  uint64_t seq = 0;
  int id = 0;
  Map fields;
  Clock::time_point at;
};

struct Trans {
  int reqId = 0;
  const char* kind = "";
  std::thread::id thread;
  Clock::time_point sent;
  bool expectsAnswer = true;
  bool keep = false;  // its answer's fields are kept for a waiter
  int answers = 0;
  std::string result;  // the answer's result (or status) for the tallies
  Map answer;
};

// The host: both callbacks copy what they need and return; the checks of every answer are
// made as it comes.
class LoadHost : public hosttest::LoadedLibrary {
 public:
  static LoadHost& Get() {
    // Never destroyed: the library's threads may still call back while exit handlers run.
    static LoadHost& host = *new LoadHost();
    return host;
  }

  // Sends the record as a new transaction; its number.
  unsigned Send(ImsData* record, int reqId, const char* kind, bool keep,
                bool expectsAnswer = true) {
    const unsigned trans = ++mNext;
    {
      std::lock_guard<std::mutex> g(mMutex);
      Trans& t = mTrans[trans];
      t.reqId = reqId;
      t.kind = kind;
      t.thread = std::this_thread::get_id();
      t.sent = Clock::now();
      t.keep = keep;
      t.expectsAnswer = expectsAnswer;
      mPending += expectsAnswer;
    }
    sCalling = trans;
    lib.OnRequest(root, trans, record);
    sCalling = 0;
    return trans;
  }

  // The request built from its fields and sent; 0 when it cannot be built.
  unsigned Send(const char* request, const Fields& fields, const char* kind, bool keep) {
    const int reqId = lib.RequestIdOf(request);
    std::string error;
    ImsData* record = lib.NewRequestRecord(reqId, fields, &error);
    if (!record) {
      Fail(std::string(request) + " not built: " + error);
      return 0;
    }
    return Send(record, reqId, kind, keep);
  }

  // Sent as Send does, and sent again (as a host does) while the pool refuses it: a refusal
  // comes inside OnRequest. The last transaction.
  unsigned SendUnrefused(const char* request, const Fields& fields, const char* kind,
                         Clock::time_point deadline) {
    for (;;) {
      const unsigned trans = Send(request, fields, kind, true);
      if (trans == 0 || !Refused(trans) || Clock::now() >= deadline) return trans;
      Pause(20ms);
    }
  }

  bool Refused(unsigned trans) {
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mTrans.find(trans);
    return it != mTrans.end() && it->second.answers > 0 && it->second.result == "refused";
  }

  // The answer of a transaction sent with keep, once it came; nullopt past the deadline.
  std::optional<Map> AnswerOf(unsigned trans, Clock::time_point deadline) {
    std::unique_lock<std::mutex> g(mMutex);
    std::optional<Map> out;
    mChanged.wait_until(g, deadline, [&] {
      auto it = mTrans.find(trans);
      if (it == mTrans.end() || it->second.answers == 0) return false;
      out = it->second.answer;
      return true;
    });
    return out;
  }

  bool Answered(unsigned trans) {
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mTrans.find(trans);
    return it != mTrans.end() && it->second.answers > 0;
  }

  // Sent and answered, sent again (as a host does) while the pool refuses it; the last answer.
  std::optional<Map> Ask(const char* request, const Fields& fields, const char* kind,
                         Clock::time_point deadline) {
    for (;;) {
      const unsigned trans = Send(request, fields, kind, true);
      if (trans == 0) return std::nullopt;
      std::optional<Map> answer = AnswerOf(trans, deadline);
      if (!answer || Field(*answer, "text") != kRefusal || Clock::now() >= deadline)
        return answer;
      Pause(20ms);
    }
  }

  // The first notification under the key (after `after`) that `match` takes.
  std::optional<Event> Wait(const std::string& key, const std::function<bool(const Event&)>& match,
                            Clock::time_point deadline, uint64_t after = 0) {
    std::unique_lock<std::mutex> g(mMutex);
    std::optional<Event> out;
    mChanged.wait_until(g, deadline, [&] {
      auto it = mEvents.find(key);
      if (it == mEvents.end()) return false;
      for (const Event& e : it->second) {
        if (e.seq > after && match(e)) {
          out = e;
          return true;
        }
      }
      return false;
    });
    return out;
  }

  std::vector<Event> EventsOf(const std::string& key) {
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mEvents.find(key);
    return it == mEvents.end() ? std::vector<Event>{} : it->second;
  }

  uint64_t LastSeq() {
    std::lock_guard<std::mutex> g(mMutex);
    return mSeq;
  }

  // A wake-up alarm whose delay is up, taken out of the set; -1 when none is due.
  int DueAlarm() {
    std::lock_guard<std::mutex> g(mMutex);
    const auto now = Clock::now();
    for (auto it = mAlarms.begin(); it != mAlarms.end(); ++it) {
      if (it->second <= now) {
        const int id = it->first;
        mAlarms.erase(it);
        return id;
      }
    }
    return -1;
  }

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> g(mMutex);
    ++mFailures;
    if (mFailureText.size() < 200) mFailureText.push_back(what);
  }

  std::vector<std::string> Failures(size_t* count) {
    std::lock_guard<std::mutex> g(mMutex);
    *count = mFailures;
    return mFailureText;
  }

  // Every transaction that should have been answered and was not, as lines (the first 50).
  std::vector<std::string> Unanswered() {
    std::lock_guard<std::mutex> g(mMutex);
    std::vector<std::string> out;
    const auto now = Clock::now();
    for (const auto& [trans, t] : mTrans) {
      if (!t.expectsAnswer || t.answers > 0 || out.size() >= 50) continue;
      out.push_back("transaction " + std::to_string(trans) + " (" + t.kind + ", request " +
                    std::to_string(t.reqId) + ") sent " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - t.sent)
                                       .count()) +
                    " s ago, never answered");
    }
    return out;
  }

  size_t Pending() {
    std::lock_guard<std::mutex> g(mMutex);
    return mPending;
  }

  // How each kind of request was answered: "kind result" and the count.
  std::map<std::string, int> Tallies() {
    std::lock_guard<std::mutex> g(mMutex);
    std::map<std::string, int> out;
    for (const auto& entry : mTrans) {
      const Trans& t = entry.second;
      ++out[std::string(t.kind) + " " + (t.answers ? t.result : std::string("-"))];
    }
    return out;
  }

  size_t Requests() {
    std::lock_guard<std::mutex> g(mMutex);
    return mTrans.size();
  }

  std::map<int, int> NotifyCounts() {
    std::lock_guard<std::mutex> g(mMutex);
    return mNotifyCounts;
  }

  // A short wait on the host's own condition (the host's retry after a refusal).
  void Pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> g(mMutex);
    mChanged.wait_for(g, d, [] { return false; });
  }

 private:
  LoadHost() { Load(&sEnv); }

  static void OnResponse(unsigned transId, ImsData* response) {
    Get().Answer(transId, response);
  }
  static void OnNotify(ImsData* notification) { Get().Notify(notification); }

  void Answer(unsigned transId, ImsData* response) {
    Map fields = imshost::ImsLibrary::FieldsOf(response);
    const int id = response ? response->GetId() : -1;
    const bool refusal = Field(fields, "text") == kRefusal;
    const unsigned calling = sCalling;
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mTrans.find(transId);
    auto fail = [&](const std::string& what) {
      ++mFailures;
      if (mFailureText.size() < 200) mFailureText.push_back(what);
    };
    if (it == mTrans.end()) {
      fail("answer to transaction " + std::to_string(transId) + ", never sent:" + Show(fields));
      return;
    }
    Trans& t = it->second;
    const std::string named = "transaction " + std::to_string(transId) + " (" + t.kind +
                              ", request " + std::to_string(t.reqId) + ")";
    if (!t.expectsAnswer) fail(named + " answered, a record that takes no answer:" + Show(fields));
    if (++t.answers > 1) {
      fail(named + " answered twice: first " + t.result + ", then" + Show(fields));
      return;
    }
    mPending -= t.expectsAnswer;
    if (id != t.reqId) fail(named + " answered with id " + std::to_string(id) + Show(fields));
    if (calling != 0 && calling != transId)
      fail(named + " answered on a host thread inside OnRequest of " + std::to_string(calling));
    if (refusal && (calling != transId || std::this_thread::get_id() != t.thread))
      fail(named + " refused, but not on the calling thread inside OnRequest");
    // A failure's tally names its cause too (a SIP status, or the proxy's 500).
    const std::string result = Field(fields, "result");
    t.result = refusal ? std::string("refused")
               : !Field(fields, "statusCode").empty()
                   ? "status=" + Field(fields, "statusCode")
                   : "result=" + result +
                         (result != "0" && !Field(fields, "reason").empty()
                              ? " reason=" + Field(fields, "reason")
                              : "");
    if (t.keep) t.answer = std::move(fields);
    mChanged.notify_all();
  }

  void Notify(ImsData* notification) {
    if (!notification) return;
    const int id = notification->GetId();
    // Every SIP message: counted only, it is most of the notifications.
    if (id == 10003) {
      std::lock_guard<std::mutex> g(mMutex);
      ++mNotifyCounts[id];
      return;
    }
    Map fields = imshost::ImsLibrary::FieldsOf(notification);
    std::string key;
    if (id == 20001 || id == 20002) {
      std::lock_guard<std::mutex> g(mMutex);
      ++mNotifyCounts[id];
      if (id == 20001) {
        mAlarms[std::atoi(Field(fields, "first").c_str())] =
            Clock::now() + std::chrono::milliseconds(std::atoi(Field(fields, "second").c_str()));
      } else {
        mAlarms.erase(std::atoi(Field(fields, "value").c_str()));
      }
      return;
    }
    if (id == 10001) key = "ua:" + Field(fields, "uaHandle");
    else if (id == 11004) key = "in:" + Field(fields, "subject");
    else if (id == 10004) key = "call:" + Field(fields, "sessionId");
    else if (id >= 11001 && id <= 11008) key = "chat:" + Field(fields, "sessionId");
    std::lock_guard<std::mutex> g(mMutex);
    ++mNotifyCounts[id];
    if (key.empty()) return;
    Event e;
    e.seq = ++mSeq;
    e.at = Clock::now();
    e.id = id;
    e.fields = std::move(fields);
    mEvents[key].push_back(std::move(e));
    mChanged.notify_all();
  }

  static inline IMS_Env sEnv{&LoadHost::OnResponse, &LoadHost::OnNotify};
  static inline thread_local unsigned sCalling = 0;  // the transaction inside OnRequest
  std::atomic<unsigned> mNext{0};
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::unordered_map<unsigned, Trans> mTrans;
  std::unordered_map<std::string, std::vector<Event>> mEvents;
  std::map<int, Clock::time_point> mAlarms;
  std::map<int, int> mNotifyCounts;
  uint64_t mSeq = 0;
  size_t mPending = 0;
  size_t mFailures = 0;
  std::vector<std::string> mFailureText;
};

// The chats of the table: how each goes, as its user sees it.
enum class Flow {
  kInviterCloses,     // established, messages both ways, the 30,000-byte one, inviter closes
  kInviteeCloses,     // the same, closed by the invited side
  kCloseInFlight,     // established, messages sent and the chat closed without waiting
  kCloseBeforeAccept, // the inviter closes once the invitation arrived, before the accept
  kCloseBehindAccept, // the inviter closes right behind the invited side's accept
  kCloseBeforeAnswer, // the inviter closes as soon as its start is answered
  kReject,            // the invited side rejects
};

struct ChatCase {
  const char* name;
  Flow flow;
};

const ChatCase kChats[] = {
    {"inviter closes", Flow::kInviterCloses},
    {"invitee closes", Flow::kInviteeCloses},
    {"closed with messages in flight", Flow::kCloseInFlight},
    {"inviter closes before the accept", Flow::kCloseBeforeAccept},
    {"inviter closes right behind the accept", Flow::kCloseBehindAccept},
    {"inviter closes before its INVITE is answered", Flow::kCloseBeforeAnswer},
    {"invitee rejects", Flow::kReject},
};

// What one chat left to check once the load is over: its two sessions.
struct ChatRecord {
  std::string name;  // the case and its number
  std::string key;   // its subject, which the invitation carries
  int inviter = -1;
  int invitee = -1;
  int closer = -1;  // the session that closed or rejected the chat itself
  Clock::time_point ended;  // when the close or reject was sent, or the chat failed
};

// The start of a chat failed: 11001 with an outcome other than success or a provisional answer.
bool StartFailed(const Event& e) {
  const std::string result = Field(e.fields, "result");
  return e.id == 11001 && result != "0" && result != "9";
}

// A line about a chat with what both of its sides heard.
std::string WithEvents(LoadHost& host, std::string line, int inviter, int invitee) {
  for (int s : {inviter, invitee}) {
    if (s < 0) continue;
    line += "\n    session " + std::to_string(s) + (s == inviter ? " (inviter):" : " (invitee):");
    for (const Event& e : host.EventsOf("chat:" + std::to_string(s)))
      line += "\n      " + std::to_string(e.id) + Show(e.fields);
  }
  return line;
}

// The RCS block of the configuration: MSRP chunks of 2,048 bytes; texts up to 1,000 bytes go
// in pager mode.
Fields ConfigFields() { return {{"rcsChunkSize", "2048"}, {"rcsInt3", "1000"}}; }

struct UserAgent {
  std::string user;
  std::string password;
  std::string handle;
  std::string uri() const { return "sip:" + user + kDomain; }
};

class ConcurrentHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"kamailio", "sipp"})
      if (!zeltest::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    if (std::system(("test -f /usr/lib/x86_64-linux-gnu/kamailio/modules/pua_reginfo.so -a -d " +
                     std::string(hosttest::Registrar::kTables)).c_str()) != 0) {
      GTEST_SKIP() << "kamailio's presence modules are not installed";
    }
    // Before the library starts its threads: a thread's network namespace is its own, and the
    // library's threads take the one of the thread that loads it.
    bool moved = false;
    ASSERT_TRUE(hosttest::OwnLoopback(&moved)) << "a network namespace without its loopback";
    if (!moved) GTEST_SKIP() << "no network namespace of the test's own: the MSRP ports of "
                                "the library's range would meet other processes";
    host = &LoadHost::Get();
    ASSERT_TRUE(host->loaded) << host->lib.Error();
    ASSERT_EQ(host->initResult, 0);

    for (const char* user : {"alice", "bob", "carol", "dave"})
      agents.push_back(UserAgent{user, hosttest::RunPassword(), ""});
    hurried = UserAgent{"eve", hosttest::RunPassword(), ""};
    std::vector<std::pair<std::string, std::string>> users;
    for (const UserAgent& a : agents) users.emplace_back(a.user, a.password);
    users.emplace_back(hurried.user, hurried.password);
    bool up = false;
    for (int attempt = 0; attempt < 3 && !up; ++attempt)
      up = registrar.Start(dir.path(), users, users.size(), {"-n", "2", "-m", "128", "-M", "8"});
    ASSERT_TRUE(up) << (registrar.process ? registrar.process->Output() : "");
    ASSERT_TRUE(StartSipp(&smsc, &smscPort, "sms-uas.xml", "smsc"));
    ASSERT_TRUE(StartSipp(&silent, &silentPort, "message-uas-silent.xml", "silent"));
    ASSERT_TRUE(StartSipp(&callee, &calleePort, "call-uas.xml", "callee"));

    const auto deadline = Clock::now() + kStep;
    auto config = host->Ask("REQUEST_UPDATE_COMMON_CONFIG", ConfigFields(), "config", deadline);
    ASSERT_TRUE(config && Field(*config, "result") == "0");
    const int rtpBlock = zeltest::DevicePorts::Instance().Take(9);
    ASSERT_GT(rtpBlock, 0);
    rtpBase = (rtpBlock + 1) & ~1;
    for (size_t i = 0; i < Everyone().size(); ++i) {
      UserAgent& a = *Everyone()[i];
      auto created = host->Ask("REQUEST_UA_CREATION",
                               Profile(a, i + 1, &a == &hurried ? kHurriedTimerF : kTimerF),
                               "ua creation", deadline);
      ASSERT_TRUE(created && Field(*created, "result") == "0") << (created ? Show(*created) : "");
      a.handle = Field(*created, "value");
      auto registered = host->Ask(
          "REQUEST_REGISTRATION",
          {{"uaHandle", a.handle}, {"pcscf", "127.0.0.1"},
           {"pcscfPort", std::to_string(registrar.ports[i])}, {"regiExp", "600"},
           {"services", "im,slm,mmtel"}, {"featureIds", "19,10,9"}},
          "registration", deadline);
      ASSERT_TRUE(registered && Field(*registered, "result") == "0");
    }
    for (const UserAgent* a : Everyone()) {
      ASSERT_TRUE(host->Wait("ua:" + a->handle,
                            [](const Event& e) {
                              return Field(e.fields, "statusCode") == "200" &&
                                     Field(e.fields, "regiType") == "0";
                            },
                            deadline))
          << a->user << " not registered";
    }
    registered = true;
    Progress("user agents registered, load starts");
  }

  void TearDown() override {
    if (registered) {
      Progress("de-registering and deleting the user agents");
      const auto deadline = Clock::now() + kStep;
      const uint64_t before = host->LastSeq();
      for (const UserAgent* a : Everyone()) {
        host->Ask("REQUEST_REGISTRATION",
                  {{"uaHandle", a->handle}, {"regiExp", "0"}, {"flag", "1"}}, "de-registration",
                  deadline);
      }
      for (const UserAgent* a : Everyone()) {
        EXPECT_TRUE(host->Wait(
            "ua:" + a->handle,
            [](const Event& e) { return Field(e.fields, "regiType") == "1"; }, deadline, before))
            << a->user << " not de-registered";
        host->Ask("REQUEST_UA_DELETION", {{"value", a->handle}}, "ua deletion", deadline);
      }
      Progress("user agents deleted");
    }
    if (HasFailure()) {
      if (registrar.process) {
        const std::string log = registrar.process->Output();
        std::printf("--- kamailio (last 4 kB)\n%s\n",
                    log.substr(log.size() > 4096 ? log.size() - 4096 : 0).c_str());
      }
    }
    for (auto* peer : {&smsc, &silent, &callee})
      if (*peer) (*peer)->Stop();
    registrar.Stop();
  }

  bool StartSipp(std::unique_ptr<zeltest::PeerProcess>* peer, int* port, const char* scenario,
                 const char* name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      *port = zeltest::FreeLoopbackPort(SOCK_DGRAM);
      *peer = std::make_unique<zeltest::PeerProcess>(
          std::vector<std::string>{"sipp", "-sf",
                                   std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario,
                                   "-i", "127.0.0.1", "-p", std::to_string(*port), "-nostdin",
                                   "-timeout", "600s", "-max_recv_loops", "10000"},
          dir.path() + "/" + name + ".out");
      if (zeltest::WaitUntil([&] { return zeltest::UdpPortBound(*port) || !(*peer)->Running(); },
                             10000ms) &&
          (*peer)->Running()) {
        return true;
      }
    }
    return false;
  }

  std::vector<UserAgent*> Everyone() {
    std::vector<UserAgent*> out;
    for (UserAgent& a : agents) out.push_back(&a);
    out.push_back(&hurried);
    return out;
  }

  Fields Profile(const UserAgent& a, size_t profileId, int timerF) const {
    Fields f = {{"profileId", std::to_string(profileId)}, {"interface", "lo"}, {"networkId", "7"},
                {"impu", a.uri()}, {"impi", a.user + kDomain}, {"password", a.password},
                {"digestAlgo", "MD5"}, {"realm", "ims.example.net"},
                {"domain", "ims.example.net"}, {"pdn", "ims"}, {"mno", "12"},
                {"transType", "udp"}, {"selfPort", "0"}, {"regEventSubscription", "false"},
                {"precondition", "false"}, {"precondition183", "false"}, {"t1", "500"},
                {"t2", "4000"}, {"t4", "5000"}, {"timerA", "500"}, {"timerB", "32000"},
                {"timerC", std::to_string(kTimerC)}, {"timerD", "32000"}, {"timerE", "500"},
                {"timerF", std::to_string(timerF)}, {"timerG", "500"}, {"timerH", "32000"},
                {"timerI", "5000"}, {"timerJ", "32000"}, {"timerK", "5000"},
                {"timerStale", "180000"}, {"media.audioPort", std::to_string(rtpBase)},
                {"media.videoPort", std::to_string(rtpBase + 4)}, {"media.pTime", "20"},
                {"media.maxTime", "240"}, {"media.amrPayload", "97"},
                {"media.amrbePayload", "98"}, {"media.amrWbPayload", "99"},
                {"media.amrbeWbPayload", "100"}, {"media.dtmfPayload", "101"},
                {"media.dtmfWbPayload", "102"}};
    return f;
  }

  LoadHost* host = nullptr;  // loaded once the test is in its own network namespace
  zeltest::TempDir dir;
  hosttest::Registrar registrar;
  std::unique_ptr<zeltest::PeerProcess> smsc;
  std::unique_ptr<zeltest::PeerProcess> silent;
  std::unique_ptr<zeltest::PeerProcess> callee;
  int smscPort = 0;
  int silentPort = 0;
  int calleePort = 0;
  int rtpBase = 0;
  std::vector<UserAgent> agents;  // the four that chat, call and write to each other
  UserAgent hurried;              // the one with the short timer F
  bool registered = false;
};

// The load: threads that run chats, threads that run the rest, until the end time; then every
// request answered, once.
class Load {
 public:
  Load(LoadHost& host, const std::vector<UserAgent>& agents, const UserAgent& hurried,
       int smscPort, int silentPort, int calleePort)
      : mHost(host), mAgents(agents), mHurried(hurried), mSmsc("sip:smsc@127.0.0.1:" + std::to_string(smscPort)),
        mSilent("sip:silent@127.0.0.1:" + std::to_string(silentPort)),
        mCallee("sip:callee@127.0.0.1:" + std::to_string(calleePort)) {}

  void Run(int threads, std::chrono::seconds length) {
    mEnd = Clock::now() + length;
    // Past this every wait gives up at once: the threads end whatever they were doing.
    mHardEnd = mEnd + 60s;
    zeltest::Latch done(threads);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
      workers.emplace_back([this, i, threads, &done] {
        std::mt19937 random(static_cast<unsigned>(i * 7919 + 17));
        if (i % 2 == 0 || threads == 1) {
          for (int n = 0; Clock::now() < mEnd; ++n) Chat(i, n, random);
        } else {
          Mix(i, random);
        }
        done.CountDown();
      });
    }
    const bool ended = done.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        length + 90s));
    if (!ended) {
      // One is stuck inside the library (OnRequest never returned): nothing more can be
      // checked, and its thread cannot be joined.
      std::fprintf(stderr, "load threads still running 90 s after the load ended\n");
      std::fflush(stderr);
      std::abort();
    }
    for (std::thread& t : workers) t.join();
  }

  std::vector<ChatRecord> Chats() {
    std::lock_guard<std::mutex> g(mMutex);
    return mChats;
  }
  struct ChatFailures {
    std::vector<std::string> first;
    size_t count = 0;
  };
  std::map<std::string, ChatFailures> Failures() {
    std::lock_guard<std::mutex> g(mMutex);
    return mChatFailures;
  }
  std::map<std::string, int> ChatCounts() {
    std::lock_guard<std::mutex> g(mMutex);
    return mChatCounts;
  }
  int Bursts() const { return mBursts; }
  int Calls() const { return mCalls; }

 private:
  Clock::time_point Deadline(std::chrono::seconds step = kStep) const {
    return std::min(Clock::now() + step, mHardEnd);
  }

  // A chat's failure, with what both sides heard.
  // A chat's failure of a kind, with what both sides heard; the first few of each kind are
  // kept whole.
  void ChatFailed(const char* kind, const std::string& chat, const std::string& what, int inviter,
                  int invitee) {
    const std::string line = WithEvents(mHost, chat + ": " + what, inviter, invitee);
    std::lock_guard<std::mutex> g(mMutex);
    ChatFailures& f = mChatFailures[kind];
    if (f.first.size() < 3) f.first.push_back(line);
    ++f.count;
    ++mChatCounts["failed"];
  }

  // The event of a chat session (id, and the fields given) within the step.
  std::optional<Event> ChatEvent(int session, int id, const Map& want = {},
                                 std::chrono::seconds step = kStep) {
    return mHost.Wait(
        "chat:" + std::to_string(session),
        [&](const Event& e) {
          if (e.id != id) return false;
          for (const auto& [name, value] : want)
            if (Field(e.fields, name) != value) return false;
          return true;
        },
        Deadline(step));
  }

  struct Message {
    std::string id;
    size_t size;
    bool fromInviter;
    unsigned trans = 0;
  };

  unsigned SendMessage(int session, const Message& m) {
    return mHost.SendUnrefused("REQUEST_IM_SENDMSG",
                      {{"sessionId", std::to_string(session)},
                       {"message.messageId", m.id},
                       {"message.contentType", "text/plain"},
                       {"message.headers[imdn.disposition-notification]", "positive-delivery"},
                       {"message.body", std::string(m.size, static_cast<char>('a' + m.size % 26))}},
                      "chat message", Deadline());
  }

  // A message whose send was answered with success arrived whole on the other side, and its
  // delivery notification came back; "" or what went wrong.
  std::string Delivered(const Message& m, int sender, int receiver, const UserAgent& from,
                        const UserAgent& to) {
    auto answer = mHost.AnswerOf(m.trans, Deadline());
    if (!answer) return "message " + m.id + " never answered";
    if (Field(*answer, "result") != "0") return "message " + m.id + " failed:" + Show(*answer);
    auto received = ChatEvent(receiver, 11005, {{"messageId", m.id}});
    if (!received) return "message " + m.id + " answered with success, never received";
    if (Field(received->fields, "bodyLength") != std::to_string(m.size))
      return "message " + m.id + " received with " + Field(received->fields, "bodyLength") +
             " of its " + std::to_string(m.size) + " bytes";
    auto noti = mHost.Ask("REQUEST_IM_SEND_NOTI_STATUS",
                          {{"uaHandle", to.handle},
                           {"sessionId", std::to_string(receiver)},
                           {"serviceType", "1"},
                           {"remoteUri", from.uri()},
                           {"messageId", m.id},
                           {"status", "0"},
                           {"dateTime", "2026-01-01T00:00:00.000Z"}},
                          "delivery notification", Deadline());
    if (!noti || Field(*noti, "result") != "0")
      return "delivery notification of " + m.id + " not sent:" + (noti ? Show(*noti) : "");
    if (!ChatEvent(sender, 11006, {{"messageId", m.id}}))
      return "delivery notification of " + m.id + " never reached its sender";
    return "";
  }

  // One chat of the table between two user agents; its failures are kept with the chat's
  // events.
  void Chat(int thread, int n, std::mt19937& random) {
    const ChatCase& c = kChats[(thread / 2 + n) % std::size(kChats)];
    const size_t from = random() % mAgents.size();
    const size_t to = (from + 1 + random() % (mAgents.size() - 1)) % mAgents.size();
    const UserAgent& a = mAgents[from];
    const UserAgent& b = mAgents[to];
    const std::string key = "chat-" + std::to_string(thread) + "-" + std::to_string(n);
    const std::string name = key + " (" + c.name + ", " + a.user + " to " + b.user + ")";
    ChatRecord record;
    record.name = name;
    record.key = key;
    {
      std::lock_guard<std::mutex> g(mMutex);
      ++mChatCounts[c.name];
    }
    // Kept however the chat goes on: its ends are checked once the load is over.
    struct Keep {
      Load* load;
      ChatRecord* record;
      ~Keep() {
        if (record->inviter < 0) return;
        if (record->ended == Clock::time_point()) record->ended = Clock::now();
        std::lock_guard<std::mutex> g(load->mMutex);
        load->mChats.push_back(*record);
      }
    } keep{this, &record};
    auto started = mHost.Ask("REQUEST_IM_START_SESSION",
                             {{"uaHandle", a.handle},
                              {"param.sessionKey", key},
                              {"param.subject", key},
                              {"param.recipients", b.uri()}},
                             "chat start", Deadline());
    if (!started || Field(*started, "result") != "0") {
      // Refused at once (a full pool all through the step): no session to check.
      if (started && Field(*started, "text") == kRefusal) return;
      ChatFailed("a start not answered with success", name, "start answered:" + (started ? Show(*started) : ""), -1,
                 -1);
      return;
    }
    const int inviter = std::atoi(Field(*started, "sessionId").c_str());
    record.inviter = inviter;
    // The side that closes (or rejects) hears its own answer; the other one a notification.
    auto close = [&](int session) {
      record.closer = session;
      record.ended = Clock::now();
      auto answer = mHost.Ask("REQUEST_IM_CLOSE_SESSION",
                              {{"sessionId", std::to_string(session)},
                               {"reasonCause", "200"},
                               {"reasonText", "Call completed"}},
                              "chat close", Deadline());
      if (!answer) ChatFailed("a close never answered", name, "close of session " + std::to_string(session) +
                                        " never answered", record.inviter, record.invitee);
    };
    if (c.flow == Flow::kCloseBeforeAnswer) {
      close(inviter);
      // The invitation may still reach the other side; its end must follow it (checked with
      // every chat once the load is over).
      if (auto offered = mHost.Wait("in:" + key, [](const Event&) { return true; }, Deadline(5s)))
        record.invitee = std::atoi(Field(offered->fields, "sessionId").c_str());
      return;
    }
    std::optional<Event> offered;
    for (const auto end = Deadline(); !offered && Clock::now() < end;) {
      offered = mHost.Wait("in:" + key, [](const Event&) { return true; },
                           std::min(end, Clock::now() + 1s));
      if (!offered && mHost.Wait("chat:" + std::to_string(inviter), StartFailed, Clock::now()))
        break;
    }
    if (!offered) {
      // A start that failed on the way (11001 with a failure) never reached the other side
      // either: the user sees the chat fail, the peer never hears of it.
      auto failed = mHost.Wait("chat:" + std::to_string(inviter), StartFailed, Clock::now());
      ChatFailed(failed ? "the start failed, the invited side never heard of the chat"
                        : "the invitation never reached the invited side",
                 name,
                 failed
                     ? "the start failed (11001 result=" + Field(failed->fields, "result") +
                           " reason=" + Field(failed->fields, "reason") + "), " + b.user +
                           " never heard of the chat"
                     : "the invitation never reached " + b.user,
                 inviter, -1);
      close(inviter);
      return;
    }
    const int invitee = std::atoi(Field(offered->fields, "sessionId").c_str());
    record.invitee = invitee;
    const Fields accept = {{"sessionId", std::to_string(invitee)}, {"userAlias", b.user}};
    switch (c.flow) {
      case Flow::kCloseBeforeAccept:
        close(inviter);
        return;
      case Flow::kCloseBehindAccept:
        mHost.SendUnrefused("REQUEST_ACCEPT_IM_SESSION", accept, "chat accept", Deadline());
        close(inviter);
        return;
      case Flow::kReject:
        record.closer = invitee;
        record.ended = Clock::now();
        mHost.Ask("REQUEST_REJECT_IM_SESSION",
                  {{"sessionId", std::to_string(invitee)},
                   {"reasonCause", "603"},
                   {"reasonText", "Decline"}},
                  "chat reject", Deadline());
        return;
      default:
        break;
    }
    auto accepted = mHost.Ask("REQUEST_ACCEPT_IM_SESSION", accept, "chat accept", Deadline());
    if (!accepted || Field(*accepted, "result") != "0") {
      ChatFailed("an accept not answered with success", name, "accept answered:" + (accepted ? Show(*accepted) : ""),
                 inviter, invitee);
      close(inviter);
      return;
    }
    for (int session : {inviter, invitee}) {
      if (!ChatEvent(session, 11003)) {
        ChatFailed("accepted, never established", name, "not established on session " + std::to_string(session),
                   inviter, invitee);
        close(inviter);
        return;
      }
    }
    std::vector<Message> messages;
    for (int i = 0; i < 4; ++i) {
      const bool fromInviter = i % 2 == 0;
      messages.push_back(Message{key + "-m" + std::to_string(i), 20 + random() % 200, fromInviter});
    }
    messages.push_back(Message{key + "-large", 30000, true});
    const bool inFlight = c.flow == Flow::kCloseInFlight;
    for (Message& m : messages) {
      m.trans = SendMessage(m.fromInviter ? inviter : invitee, m);
      if (inFlight) continue;
      const std::string wrong =
          m.fromInviter ? Delivered(m, inviter, invitee, a, b) : Delivered(m, invitee, inviter, b, a);
      if (!wrong.empty()) {
        ChatFailed("a message of an open chat lost, or its delivery notification", name, wrong,
                   inviter, invitee);
        close(inviter);
        return;
      }
    }
    if (inFlight) {
      const bool inviterCloses = random() % 2;
      close(inviterCloses ? inviter : invitee);
      // Each message is answered. One the side still open acknowledged arrived there; one to
      // the side that closed may be dropped with its chat.
      for (const Message& m : messages) {
        auto answer = mHost.AnswerOf(m.trans, Deadline());
        if (!answer) {
          ChatFailed("a message never answered", name, "message " + m.id + " never answered",
                     inviter, invitee);
          continue;
        }
        if (Field(*answer, "result") != "0" || m.fromInviter != inviterCloses) continue;
        if (!ChatEvent(m.fromInviter ? invitee : inviter, 11005, {{"messageId", m.id}}))
          ChatFailed("a message the open side acknowledged never received", name,
                     "message " + m.id + " answered with success, never received", inviter,
                     invitee);
      }
      return;
    }
    close(c.flow == Flow::kInviteeCloses ? invitee : inviter);
    // A pager-mode message beside the chat, answered later.
    SendPagerTracked(a, b.uri(), "pager to a user agent");
  }

  // One call to sipp's called party, placed and ended; one at a time (the library keeps three
  // call sessions).
  void Call(const UserAgent& a) {
    std::unique_lock<std::mutex> slot(mCallSlot, std::try_to_lock);
    if (!slot.owns_lock()) return;
    const uint64_t after = mHost.LastSeq();
    auto made = mHost.Ask("REQUEST_MAKE_CALL",
                          {{"uaHandle", a.handle}, {"destination", mCallee}, {"callType", "1"}},
                          "call", Deadline());
    if (!made || Field(*made, "result") != "0") return;
    ++mCalls;
    const std::string session = Field(*made, "sessionId");
    auto status = [&](const char* value) {
      return mHost.Wait(
          "call:" + session,
          [value](const Event& e) { return Field(e.fields, "callStatus") == value; }, Deadline(),
          after);
    };
    const bool connected = status("8").has_value();
    mHost.Ask("REQUEST_END_CALL", {{"sessionId", session}}, "call end", Deadline());
    if (!status("11")) {
      mHost.Fail("call " + session + " of " + a.user + (connected ? " connected, " : " ") +
                 "never ended");
    }
  }

  // The rest of the day, each request answered later; at most 24 of this thread's pending at
  // once, and at most 48 MESSAGEs to the silent peer of all threads.
  void Mix(int thread, std::mt19937& random) {
    std::vector<unsigned> open;
    auto send = [&](unsigned trans) {
      if (trans) open.push_back(trans);
    };
    auto other = [&](size_t from) {
      return mAgents[(from + 1 + random() % (mAgents.size() - 1)) % mAgents.size()];
    };
    while (Clock::now() < mEnd) {
      open.erase(std::remove_if(open.begin(), open.end(),
                                [&](unsigned t) { return mHost.Answered(t); }),
                 open.end());
      if (open.size() >= 24) {
        mHost.AnswerOf(open.front(), std::min(Clock::now() + 200ms, mHardEnd));
        continue;
      }
      const size_t ua = random() % mAgents.size();
      const UserAgent& a = mAgents[ua];
      switch (random() % 20) {
        case 0:
          send(SendPagerTracked(a, other(ua).uri(), "pager to a user agent"));
          break;
        case 1:
          if (SilentOpen() < 48)
            send(SendPagerTracked(mHurried, mSilent, "pager to the silent peer, short timer F"));
          break;
        case 2:
          send(SendSms(a, mSmsc, "sms to the centre"));
          break;
        case 3:
          if (SilentOpen() < 48) send(SendSms(a, mSilent, "sms to the silent peer"));
          break;
        case 4:
          send(mHost.Send("REQUEST_OPTIONS_CAP_EXCHANGE",
                          {{"uaHandle", a.handle}, {"remoteUri", other(ua).uri()}}, "options",
                          false));
          break;
        case 5:
          send(mHost.Send("REQUEST_PRESENCE_PUBLISH",
                          {{"uaHandle", a.handle}, {"entity", a.uri()}, {"expires", "600"}},
                          "presence publish", false));
          break;
        case 6:
          send(mHost.Send("REQUEST_PRESENCE_UNPUBLISH", {{"uaHandle", a.handle}},
                          "presence unpublish", false));
          break;
        case 7:
          if (mSubscriptions.fetch_add(1) < 16) {
            send(mHost.Send("REQUEST_PRESENCE_SUBSCRIBE",
                            {{"uaHandle", a.handle},
                             {"subscriptionId", "watch-" + std::to_string(thread) + "-" +
                                                    std::to_string(mSubscriptions.load())},
                             {"uris", other(ua).uri()},
                             {"expires", "600"}},
                            "presence subscribe", false));
          }
          break;
        case 8:
          send(mHost.Send("REQUEST_UPDATE_COMMON_CONFIG", ConfigFields(),
                          "config write", false));
          break;
        case 9:
          if (random() % 2) {
            mHost.lib.SetLogLevel(static_cast<int>(random() % 4));
          } else {
            mHost.lib.UpdateLogLevel(mHost.root);
          }
          break;
        case 10:
        case 11: {
          // A due alarm, else one the library never set (answered all the same).
          int alarm = mHost.DueAlarm();
          if (alarm < 0) alarm = 10000 + static_cast<int>(random() % 10000);
          send(mHost.Send("REQUEST_ALARM_WAKE_UP", {{"alarmId", std::to_string(alarm)}},
                          "wake-up report", false));
          break;
        }
        case 12: {
          // Nobody takes it: answered at once, on this thread, inside OnRequest.
          const unsigned trans =
              mHost.Send(mHost.lib.NewRequestRecord(99), 99, "unrouted record", false);
          if (!mHost.Answered(trans))
            mHost.Fail("unrouted record " + std::to_string(trans) + " not answered inside OnRequest");
          break;
        }
        case 13:
          mHost.Send(nullptr, 0, "null record", false, false);
          break;
        case 14:
          Call(a);
          break;
        case 15:
          Burst(ua);
          break;
        case 16:
          if (SilentOpen() < 48)
            send(SendPagerTracked(mHurried, mSilent, "pager to the silent peer, short timer F"));
          break;
        case 17:
          if (SilentOpen() < 48) send(SendPagerTracked(a, mSilent, "pager to the silent peer"));
          break;
        default:
          // Pager messages are a phone's most common requests.
          send(SendPagerTracked(a, other(ua).uri(), "pager to a user agent"));
          break;
      }
    }
  }

  unsigned SendPagerTracked(const UserAgent& from, const std::string& to, const char* kind) {
    const bool silentPeer = to == mSilent;
    const unsigned trans = mHost.Send("REQUEST_SLM_SEND_MSG",
                                      {{"uaHandle", from.handle},
                                       {"message.body", "pager text"},
                                       {"message.contentType", "text/plain"},
                                       {"message.messageId", "pager-" + std::to_string(++mPagerId)},
                                       {"recipients[0].uri", to},
                                       {"recipients[0].type", "1"}},
                                      kind, false);
    if (silentPeer) TrackSilent(trans);
    return trans;
  }

  unsigned SendSms(const UserAgent& from, const std::string& smsc, const char* kind) {
    const unsigned trans =
        mHost.Send("REQUEST_SENDMSG",
                   {{"uaHandle", from.handle},
                    {"smsc", smsc},
                    {"contentType", "application"},
                    {"contentSubType", "vnd.3gpp.sms"},
                    {"length", "26"},
                    {"pdu", "00010007914487200030230e01000b915155050000f100000141"}},
                   kind, false);
    if (smsc == mSilent) TrackSilent(trans);
    return trans;
  }

  void TrackSilent(unsigned trans) {
    std::lock_guard<std::mutex> g(mMutex);
    mSilentTrans.push_back(trans);
  }

  // MESSAGEs to the silent peer not answered yet.
  size_t SilentOpen() {
    std::lock_guard<std::mutex> g(mMutex);
    mSilentTrans.erase(std::remove_if(mSilentTrans.begin(), mSilentTrans.end(),
                                      [&](unsigned t) { return mHost.Answered(t); }),
                       mSilentTrans.end());
    return mSilentTrans.size();
  }

  // 320 OPTIONS back to back from one thread, at most one burst every 5 s: past the 256
  // pending requests, the rest refused on this thread.
  void Burst(size_t ua) {
    std::unique_lock<std::mutex> slot(mBurstSlot, std::try_to_lock);
    if (!slot.owns_lock() || Clock::now() < mNextBurst) return;
    mNextBurst = Clock::now() + 5s;
    ++mBursts;
    for (int i = 0; i < 320; ++i) {
      mHost.Send("REQUEST_OPTIONS_CAP_EXCHANGE",
                 {{"uaHandle", mAgents[ua].handle},
                  {"remoteUri", mAgents[(ua + 1 + i % 3) % mAgents.size()].uri()}},
                 "burst options", false);
    }
  }

  LoadHost& mHost;
  const std::vector<UserAgent>& mAgents;
  const UserAgent& mHurried;
  const std::string mSmsc;
  const std::string mSilent;
  const std::string mCallee;
  Clock::time_point mEnd;
  Clock::time_point mHardEnd;
  std::mutex mMutex;
  std::vector<ChatRecord> mChats;
  std::map<std::string, ChatFailures> mChatFailures;
  std::map<std::string, int> mChatCounts;
  std::mutex mCallSlot;
  std::mutex mBurstSlot;
  Clock::time_point mNextBurst;
  std::atomic<int> mBursts{0};
  std::atomic<int> mCalls{0};
  std::atomic<int> mPagerId{0};
  std::atomic<int> mSubscriptions{0};
  std::vector<unsigned> mSilentTrans;
};

TEST_F(ConcurrentHostTest, ThreadsCallingOnRequestAtOnceGetEachAnswerOnceAndEveryChatEnds) {
  const int threads = EnvInt("ZEL_HOSTLOAD_THREADS", 8);
  const auto seconds = std::chrono::seconds(EnvInt("ZEL_HOSTLOAD_SECONDS", 40));
  Load load(*host, agents, hurried, smscPort, silentPort, calleePort);
  const auto started = Clock::now();
  load.Run(threads, seconds);
  Progress("load over, waiting for the answers still pending");
  // Every request answered by now, the MESSAGEs nobody answers with the library's timer F.
  EXPECT_TRUE(zeltest::WaitUntil([&] { return host->Pending() == 0; },
                                 std::chrono::milliseconds(kTimerF) + 30s))
      << host->Pending() << " requests still pending";
  for (const std::string& line : host->Unanswered()) ADD_FAILURE() << line;

  // Every chat's end reached both of its sides before the user agents de-register (a session
  // still open then is closed by the de-registration, its host told 80 s or more too late).
  // Each kind of fault once, with its count and the first chats it met.
  std::map<std::string, std::vector<std::string>> faults;
  // The invited side of a chat its inviter closed, and of those the ones that ended by the
  // invited side's own offer timer rather than by the close reaching it.
  int closedByInviter = 0;
  int endedByOwnTimer = 0;
  for (const ChatRecord& chat : load.Chats()) {
    for (int session : {chat.inviter, chat.invitee}) {
      if (session < 0 || session == chat.closer) continue;
      // Within a step of the close, or of the invitation where it came later.
      auto by = chat.ended;
      for (const Event& e : host->EventsOf("in:" + chat.key))
        if (session == chat.invitee) by = std::max(by, e.at);
      by += kStep;
      auto end = host->Wait("chat:" + std::to_string(session),
                            [](const Event& e) { return e.id == 11002 || StartFailed(e); }, by);
      if (end && session == chat.invitee && chat.closer == chat.inviter) {
        ++closedByInviter;
        if (end->id == 11002 && Field(end->fields, "result") == "5" &&
            Field(end->fields, "reason") == "-1") {
          ++endedByOwnTimer;
        }
      }
      if (!end || end->at > by) {
        const std::string side = session == chat.inviter ? "the inviter" : "the invited side";
        faults[side + " did not hear the chat end within " + std::to_string(kStep.count()) +
               " s"]
            .push_back(WithEvents(
                *host,
                chat.name + (end ? " (heard after " +
                                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                          end->at - chat.ended)
                                                          .count()) +
                                       " s)"
                                 : " (never)"),
                chat.inviter, chat.invitee));
      }
    }
    // What a side hears once at most; the passive side of the MSRP connection, the invited
    // one, is told established twice as its connection comes up.
    for (int session : {chat.inviter, chat.invitee}) {
      if (session < 0) continue;
      std::map<int, int> heard;
      for (const Event& e : host->EventsOf("chat:" + std::to_string(session))) ++heard[e.id];
      for (const auto& [id, what] : std::map<int, const char*>{
               {11001, "started"}, {11002, "closed"}, {11003, "established"}}) {
        const int most = id == 11003 && session == chat.invitee ? 2 : 1;
        if (heard[id] > most) {
          faults[std::string(session == chat.inviter ? "the inviter" : "the invited side") +
                 " told " + what + " (" + std::to_string(id) + ") more than " +
                 (most == 1 ? "once" : "twice")]
              .push_back(WithEvents(*host, chat.name, chat.inviter, chat.invitee));
        }
      }
    }
  }
  // The proxy now and then answers a CANCEL it never passes on (about one chat in 1,500), and
  // the invited side's offer timer ends that chat; more than that says a close stopped
  // reaching the invited side.
  std::fprintf(stderr,
               "[concurrent host] of %d chats their inviter closed, %d ended on the invited side "
               "by its offer timer\n",
               closedByInviter, endedByOwnTimer);
  EXPECT_TRUE(endedByOwnTimer <= 2 || endedByOwnTimer * 100 <= closedByInviter)
      << endedByOwnTimer << " of " << closedByInviter
      << " chats their inviter closed ended on the invited side by its offer timer";
  // ZEL_HOSTLOAD_SHOW=1: the first chat of each case as both sides heard it.
  if (EnvInt("ZEL_HOSTLOAD_SHOW", 0)) {
    std::set<std::string> shown;
    for (const ChatRecord& chat : load.Chats()) {
      const std::string kind = chat.name.substr(chat.name.find(" ("));
      const std::string flow = kind.substr(0, kind.find(','));
      if (!shown.insert(flow).second) continue;
      std::printf("%s\n", WithEvents(*host, chat.name, chat.inviter, chat.invitee).c_str());
    }
  }
  for (const auto& [fault, chats] : faults) {
    std::string line = fault + ": " + std::to_string(chats.size()) + " of " +
                       std::to_string(load.Chats().size()) + " chats, the first:";
    for (size_t i = 0; i < chats.size() && i < 3; ++i) line += "\n  " + chats[i];
    ADD_FAILURE() << line;
  }
  for (const auto& [kind, failures] : load.Failures()) {
    std::string line = kind + ": " + std::to_string(failures.count) + " of " +
                       std::to_string(load.Chats().size()) + " chats, the first:";
    for (const std::string& chat : failures.first) line += "\n  " + chat;
    ADD_FAILURE() << line;
  }
  size_t failureCount = 0;
  for (const std::string& line : host->Failures(&failureCount)) ADD_FAILURE() << line;
  EXPECT_EQ(failureCount, 0u);

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
  std::printf("%d threads, %lld s of load (%lld s with the drain): %zu requests, %zu chats, "
              "%d calls, %d bursts\n",
              threads, static_cast<long long>(seconds.count()), static_cast<long long>(elapsed),
              host->Requests(), load.Chats().size(), load.Calls(), load.Bursts());
  for (const auto& [name, count] : load.ChatCounts()) std::printf("  chats %s: %d\n", name.c_str(), count);
  for (const auto& [name, count] : host->Tallies()) std::printf("  %s: %d\n", name.c_str(), count);
  for (const auto& [id, count] : host->NotifyCounts()) std::printf("  notification %d: %d\n", id, count);
}

}  // namespace

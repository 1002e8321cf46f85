/*
 * Gives wire tests the pieces for one round trip: a user agent registered through the host
 * harness, sipp or an MSRP stream as its peer, and afterwards the host's records and sipp's log to
 * check. Requests go in as records under a fresh transaction number and their answers are awaited
 * by that number. Profiles, sessions and the manager are reached inside OnScheduler jobs, and
 * results come back through captured locals. A test calls RunSipp before the traffic it scripts,
 * then ExpectSippPassed, and reads the log through Wire. TearDown ends chats and transfers first,
 * then removes the transports and stops the stack.
 */
#pragma once
// Messaging through the whole library over the real stack, with sipp (Debian sip-tester) as
// the SIP peer on loopback and scripted raw MSRP peers in the test: user agents whose P-CSCF
// is sipp, sipp runs checked for success, the wire as sipp logged it and the host records.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/BaseIMSession.h"
#include "messaging/FTSession.h"
#include "messaging/IMManager.h"
#include "messaging/IMSession.h"
#include "messaging/ImSessionRecords.h"
#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "platform/clock.h"
#include "resip/stack/Security.h"
#include "resip/stack/Transport.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/MessagingRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/msrp/MsrpTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/ua/ProfileRecord.h"
#include "tests/support/RealStack.h"
#include "ua/GlobalConfig.h"
#include "ua/ImDialog.h"
#include "ua/ImsUserProfile.h"
#include "ua/ResipStackBackend.h"
#include "ua/SslContext.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"


namespace sipptest {


using namespace std::chrono_literals;
using zelhost::HarnessHost;
using zelhost::HostRecord;
using zeltest::OnScheduler;

// A file that can't be opened reads as an empty string, so this can be streamed into a failure
// message even when sipp never wrote its log.
inline std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string Letters(size_t size) {
  std::string out(size, 'a');
  // 7 shares no factor with 26, so each full run of 26 bytes holds every letter, and i/26 shifts
  // the next run by one: positions 0, 1, 2 give a, h, o, while 26 gives b. The pattern repeats
  // only after 676 bytes, which makes a lost or swapped chunk of a long body show up in a
  // comparison.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return out;
}

// The value of an MSRP header line of a frame.
inline std::string MsrpHeader(const std::string& frame, const std::string& name) {
  // The leading line break ties the name to the start of a line, so the request line can't match
  // and neither can a longer header that merely ends in this name. The match is case-sensitive,
  // and a missing header gives an empty string.
  const size_t at = frame.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  // The 4 covers the line break before the name and the colon and space after it.
  const size_t from = at + name.size() + 4;
  return frame.substr(from, frame.find("\r\n", from) - from);
}

// The MSRP answer to a request frame: its transaction, the paths turned round.
inline std::string MsrpAnswerTo(const std::string& request, int status, const std::string& phrase) {
  std::istringstream line(request.substr(0, request.find("\r\n")));
  std::string msrp, tid;
  line >> msrp >> tid;
  // The answer goes back to where the request came from, so its To-Path is the request's From-Path
  // and the reverse. The end-line must repeat the request's transaction id, and the $ marks the
  // message as complete.
  return "MSRP " + tid + " " + std::to_string(status) + " " + phrase + "\r\nTo-Path: " +
         MsrpHeader(request, "From-Path") + "\r\nFrom-Path: " + MsrpHeader(request, "To-Path") +
         "\r\n-------" + tid + "$\r\n";
}

// The method of an MSRP request frame.
inline std::string MsrpMethod(const std::string& frame) {
  // The method is the third word of the first line; for a response that word is the status code,
  // such as 200.
  std::istringstream line(frame.substr(0, frame.find("\r\n")));
  std::string msrp, tid, method;
  line >> msrp >> tid >> method;
  return method;
}

// A scripted MSRP peer on one stream: every SEND is answered 200 with the paths turned round;
// the bodies are kept in order.
struct MsrpPeer {
  // The peer takes over the stream, which is closed to other owners from here on; a test reaches
  // it through the member.
  explicit MsrpPeer(std::unique_ptr<msrptest::RawStream> s) : stream(std::move(s)) {}

  // Serves SEND requests until `bytes` of content came (0: one request); false on a deadline.
  bool Serve(size_t bytes, std::chrono::milliseconds deadline = 20000ms) {
    // One deadline covers the whole call, however many requests arrive, and is not renewed by
    // progress.
    const auto end = std::chrono::steady_clock::now() + deadline;
    size_t requests = 0;
    // The count is compared with all of body, which keeps growing over calls. After a Serve(100),
    // another Serve(100) returns at once unless the body was cleared; to get 100 bytes more, ask
    // for 200.
    while (bytes == 0 ? requests == 0 : body.size() < bytes) {
      // This is the stream's own buffer, not a copy: frames are cut out of it below, and bytes of
      // a following frame stay there for the next pass or the next call.
      std::string& in = stream->read();
      const size_t start = in.find("MSRP ");
      // Without a whole first line there is no transaction id yet, and so no way to know what the
      // end-line looks like. The buffer is left as it is and parsed again from the start once more
      // bytes came.
      if (start == std::string::npos || in.find("\r\n", start) == std::string::npos) {
        if (!More(end)) return false;
        continue;
      }
      const size_t lineEnd = in.find("\r\n", start);
      std::istringstream line(in.substr(start, lineEnd - start));
      std::string msrp, tid, method;
      line >> msrp >> tid >> method;
      // The end-line is recognised by the transaction id, so dashes or blank lines inside the body
      // don't end the frame early.
      const std::string marker = "\r\n-------" + tid;
      const size_t close = in.find(marker, lineEnd);
      // The 3 bytes after the marker are the continuation flag and the line break; a frame cut
      // anywhere before them is still incomplete.
      if (close == std::string::npos || in.size() < close + marker.size() + 3) {
        if (!More(end)) return false;
        continue;
      }
      const std::string frame = in.substr(start, close + marker.size() + 3 - start);
      // Erasing from 0 also drops whatever stood before the frame's start. It happens before the
      // method is looked at, so that a skipped frame is not found again on the next pass.
      in.erase(0, close + marker.size() + 3);
      if (method != "SEND") continue;  // responses to ours, REPORTs
      ++requests;
      const size_t blank = frame.find("\r\n\r\n");
      // frame.size() - marker.size() - 3 is the offset where the end-line begins. With the blank
      // line at 100 and the end-line at 109, the body starts at 104 and is 109 - 100 - 4 = 5 bytes
      // long. A SEND with headers alone has no blank line and adds nothing, but still counts as a
      // request and is answered.
      if (blank != std::string::npos && blank < frame.size() - marker.size() - 3) {
        body += frame.substr(blank + 4, frame.size() - marker.size() - 3 - blank - 4);
        ranges.push_back(MsrpHeader(frame, "Byte-Range"));
      }
      // Every chunk is answered on its own, after its bytes were kept, with the id of the frame
      // just read.
      stream->Write("MSRP " + tid + " 200 OK\r\nTo-Path: " + MsrpHeader(frame, "From-Path") +
                    "\r\nFrom-Path: " + MsrpHeader(frame, "To-Path") + "\r\n-------" + tid +
                    "$\r\n");
    }
    return true;
  }
  // Waits for at least one byte beyond what is buffered, so the caller's loop parses again only
  // when there is something new. A deadline already past gives false without reading.
  bool More(std::chrono::steady_clock::time_point end) {
    const size_t before = stream->read().size();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return left.count() > 0 && stream->ReadBytes(before + 1, left);
  }

  std::unique_ptr<msrptest::RawStream> stream;
  std::string body;
  // One Byte-Range value for each SEND that added to body, in the same order; an entry is empty
  // when the header was absent.
  std::vector<std::string> ranges;
};

// A fixture that overrides SetUp or TearDown has to call these versions too. After the base SetUp
// it should look at IsSkipped, because the skip returns from the base method alone and not from
// the derived one.
class MessagingSippFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps the local socket names of test processes running side by side apart.
    platform::localsocket::SetNamePrefix("zeltest.ftsipp." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    if (!zeltest::HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    SetLogLevel(2);
    zeltest::StartRealStack(host);
    // A fatal failure inside a helper returns from that helper only, so it has to be asked for
    // here before going on with a stack that didn't start.
    if (HasFatalFailure()) return;
    AddCopiers();
    host.Clear();
    // Profiles of earlier tests stay: this test's peers speak from addresses of its own, so
    // that what they send finds this test's profile.
    // Side by side with other test processes: addresses of this process's own.
    const std::string net =
        "127." + std::to_string(1 + getpid() % 200) + "." + std::to_string(++sNet) + ".";
    peerIp = net + "1";
    secondPeerIp = net + "2";
  }

  void TearDown() override {
    // Chats left by a row's chat user agents end before the stack stops.
    for (int handle : mChatUas) {
      // Deregistration is sent to the manager with the user agent's handle as payload, from the
      // scheduler thread, one job per user agent.
      OnScheduler([&] {
        SendEventMessage(CreateEventMessage(Manager(), IMManager::EVENT_DEREGISTERED,
                                            new PrimitiveData<int>(handle), 0, true));
      });
    }
    if (!mChatUas.empty()) {
      // This counts every chat and standalone session the manager holds, not just those of the
      // user agents above.
      EXPECT_TRUE(NoImSessionsLeft());
    }
    // The offset outlives this fixture object while the next one starts with mOffset at 0, so the
    // two would disagree if the clock were left moved.
    ResetClock();
    for (auto* peer : {&sipp, &proxy})
      if (*peer && (*peer)->Running()) (*peer)->Stop();
    // Whatever a failed row left is closed and released before the next one.
    OnScheduler([&] {
      // The lookup skips transfers that ended by themselves; what is left is ended by an event to
      // the session itself, not through the manager.
      for (int h : handles)
        if (FTSession* s = Manager()->FindFTSession(h))
          SendEventMessage(CreateEventMessage(s, IMManager::EVENT_DEREGISTERED));
    });
    EXPECT_TRUE(zeltest::WaitUntil(
        [&] {
          // Starting at 1 means that only a count really read as 0 ends the wait.
          size_t n = 1;
          OnScheduler([&] { n = Manager()->GetFTSessionCount(); });
          return n == 0;
        },
        10000ms));
    // Chats close in up to three steps (the BYE of an unacknowledged one waits, then the
    // closing state ends): each round moves every chat left one step on.
    for (int round = 0; round < 4 && !chatHandles.empty(); ++round) {
      // Stays true only if no chat was found in this round; the loop then stops without waiting.
      bool gone = true;
      OnScheduler([&] {
        for (int h : chatHandles) {
          if (BaseIMSession* s = Manager()->FindIMSession(h)) {
            gone = false;
            SendEventMessage(CreateEventMessage(s, IMManager::EVENT_DEREGISTERED));
          }
        }
      });
      if (gone) break;
      // The wait ends as soon as all chats are gone, else after 2 s, and its result is not
      // checked: a chat still there gets another event in the next round. Four rounds thus take
      // about 8 s at most, and the check after the loop reports what survived them.
      zeltest::WaitUntil(
          [&] {
            bool all = true;
            OnScheduler([&] {
              for (int h : chatHandles) all = all && Manager()->FindIMSession(h) == nullptr;
            });
            return all;
          },
          2000ms);
    }
    OnScheduler([&] {
      for (int h : chatHandles) EXPECT_EQ(Manager()->FindIMSession(h), nullptr) << "chat " << h;
    });
    // Asked once the sessions are gone, as a session may hold requests while it lives; a count
    // above 0 here means one was not given back.
    EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), 0);
    // Transports are taken off while the stack still runs, and the list is emptied so that no
    // pointer to them is kept.
    for (resip::Transport* t : transports) Stack()->RemoveTransPort(t);
    transports.clear();
    Stack()->Stop();
  }

  // A user agent that chats; its P-CSCF sipp unless given.
  int ChatUserAgent(const std::string& pcscf = "", int pcscfPort = 0) {
    const int handle = UserAgent(pcscf, pcscfPort);
    if (handle < 0) return -1;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      // Replaces the feature list that UserAgent left after filtering it by services, so these ids
      // are not filtered again.
      if (p) p->mFeatureList = {10, 11, 12, 19, 21};
    });
    // Remembered so that TearDown deregisters this user agent, which ends chats the test didn't
    // close.
    mChatUas.push_back(handle);
    return handle;
  }
  // Gives -1 when the session is gone or is not an IMSession, so a test can poll it for a state
  // without checking first that the session exists.
  int StateOf(int session) {
    int key = -1;
    OnScheduler([&] {
      if (auto* s = dynamic_cast<IMSession*>(Manager()->FindIMSession(session))) key = s->GetStateKey();
    });
    return key;
  }
  // The host starts a chat of the user agent; its session id, or -1.
  int StartChat(int handle, ImSessionParam* param) {
    const unsigned int trans = ++transCount;
    host.Send(trans, new ImStartSessionData(RequestId::REQUEST_IM_START_SESSION, handle, param,
                                            std::make_unique<ImMessage>()));
    auto started = host.WaitResponse(trans);
    // In the failure message -2 stands for no answer at all, as against an error type the host was
    // given.
    if (!started || started->Int("errorType") != 0) {
      ADD_FAILURE() << "chat not started: " << (started ? started->Int("errorType") : -2);
      return -1;
    }
    // An id means the start was accepted, not that the chat is established; tests poll StateOf for
    // that. The id is not put in chatHandles here, so a test that wants TearDown to close the chat
    // adds it itself.
    return started->Int("session");
  }
  // Waits until the manager holds no chat or standalone session.
  bool NoImSessionsLeft() {
    return zeltest::WaitUntil(
        [&] {
          size_t n = 1;
          OnScheduler([&] { n = Manager()->GetIMSessionCount(); });
          return n == 0;
        },
        10000ms);
  }
  // Moves "now" on and lets what fell due run. What the scheduler has in hand finishes
  // first: a state arms its timer after the event that moved it, and a timer armed after
  // the move would count from the new "now".
  void Advance(int ms) {
    zeltest::Drain();
    // Moves add up: Advance(1000) followed by Advance(500) leaves the clock 1500 ms ahead.
    mOffset += ms;
    platform::clock::SetTestOffsetMs(mOffset);
    // The scheduler is made to look at its timers under the new time, and the second drain lets
    // the events they cause finish before the test looks at the results.
    GetEventScheduler()->ProcessTimeout();
    zeltest::Drain();
  }
  void ResetClock() {
    mOffset = 0;
    platform::clock::SetTestOffsetMs(0);
  }

  static SipStackInterface* Stack() { return SipStackInterface::GetInstance(); }
  static IMManager* Manager() { return ZelIms::GetInstance()->GetIMManager(); }

  // A user agent that sends pager-mode messages of up to `limit` bytes, its P-CSCF sipp; its
  // handle, or -1.
  int PagerUserAgent(int limit) {
    const int handle = UserAgent();
    if (handle < 0) return -1;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (!p) return;
      // Set after UserAgent returned, and so in place of the features it was made with.
      p->mFeatureList = {10, 21};
      p->mGlobalConfig->mRcsConfig.mRcsInt3 = limit;
    });
    return handle;
  }

  // A user agent with file transfer whose P-CSCF is sipp (or the given proxy); its handle, or
  // -1.
  int UserAgent(std::string pcscf = "", int pcscfPort = 0, std::vector<unsigned> features = {21},
                std::vector<std::string> services = {"im", "ft"}) {
    // The default can't stand in the parameter list, because peerIp differs from test to test.
    if (pcscf.empty()) pcscf = peerIp;
    zeltest::UaFields fields;
    fields.precondition = false;
    fields.selfPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
    selfPort = fields.selfPort;
    // The increment comes before the identities are built from the counter, so the three agree:
    // the first user agent has profile id 401 and is device1 in both identities.
    fields.profileId = 400 + ++uaCount;
    fields.impu = "sip:device" + std::to_string(uaCount) + "@ims.example.net";
    fields.impi = "device" + std::to_string(uaCount) + "@ims.example.net";
    fields.services = services;
    fields.featureIds = features;
    const unsigned int trans = ++transCount;
    // release gives up this side's ownership; the record is the host's to deal with from here.
    host.Send(trans, zeltest::MakeRecord(fields).release());
    auto answer = host.WaitResponse(trans);
    if (!answer || answer->Int("result") != 0) {
      ADD_FAILURE() << "user agent not made: " << (answer ? answer->Int("result") : -2);
      return -1;
    }
    const int handle = answer->Int("value");
    // Stays false when the job below leaves early, which turns a missing profile or transport into
    // -1 for the caller.
    bool ok = false;
    OnScheduler([&] {
      ImsUserProfile* p = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
      if (!p) return;
      // Listens on the very port the profile record announced as its own, so that requests from
      // the peer arrive at this user agent.
      resip::Transport* transport =
          Stack()->AddTransPort(resip::UDP, fields.selfPort, resip::V4, "127.0.0.1", 0);
      // Kept for TearDown, which removes the transports before it stops the stack.
      if (transport) transports.push_back(transport);
      if (!transport) {
        ADD_FAILURE() << "no transport on " << fields.selfPort;
        return;
      }
      p->FilterFeatureWithService(features, services);
      p->mPcscfAddrList = {pcscf};
      // A port of 0 means sipp's. The value is read when the user agent is made, so a test that
      // picks a new sippPort has to do so before this call.
      p->mSServerPort = static_cast<unsigned>(pcscfPort ? pcscfPort : sippPort);
      p->mLocalIpAddr = "127.0.0.1";
      p->mPrefId = p->mImpu;
      p->mUseDedicatedBearer = false;
      p->mGlobalConfig->mRcsConfig.mRcsInt1 = 2048;
      ok = true;
    });
    return ok ? handle : -1;
  }

  bool RunSipp(const std::string& scenario, const std::vector<std::string>& extra) {
    // A scenario starting with a slash is taken as it is, which lets a test run a copy it edited
    // in its own directory; a bare name is looked up among the shared scenarios.
    std::vector<std::string> argv = {
        "sipp", "-sf",
        scenario[0] == '/' ? scenario : std::string(ZEL_TEST_DATA) + "/../peers/sipp/" + scenario,
        "-i",
        peerIp, "-p", std::to_string(sippPort), "-m", "1", "-timeout", "40s",
        "-timeout_error", "-nostdin", "-trace_err", "-error_file", dir.path() + "/sipp-errors.log",
        "-trace_msg", "-message_file", dir.path() + "/sipp-messages.log"};
    // The extra arguments come last, so that a test's own "-m 2" follows the "-m 1" given above.
    argv.insert(argv.end(), extra.begin(), extra.end());
    sipp = std::make_unique<zeltest::PeerProcess>(argv, dir.path() + "/sipp.out");
    // Returns once sipp's port is bound, so that the first request finds a listener. The wait also
    // ends when sipp exits, for example over a bad scenario, and the last check tells the two
    // apart without sitting out the 10 s.
    return sipp->Started() &&
           zeltest::WaitUntil([&] { return zeltest::UdpPortBound(sippPort) || !sipp->Running(); },
                              10000ms) &&
           sipp->Running();
  }
  void ExpectSippPassed() {
    // The 60 s lie beyond sipp's own 40 s limit: a sipp waiting for a message that never comes
    // ends itself first and leaves its error log for the output below.
    ASSERT_TRUE(zeltest::WaitUntil([&] { return !sipp->Running(); }, 60000ms)) << sipp->Output();
    EXPECT_EQ(sipp->ExitCode(), 0) << FileText(dir.path() + "/sipp-errors.log")
                                   << FileText(dir.path() + "/sipp-messages.log");
  }
  // Every SIP message between us and sipp, as sipp's message log holds them byte for byte.
  std::vector<std::string> Wire() {
    const std::string log = FileText(dir.path() + "/sipp-messages.log");
    // A received entry puts its length in group 3 and a sent one in group 4. The regex and the log
    // are named variables because the iterator refers to both while it runs.
    static const std::regex kEntry(
        "(UDP|TCP) message (received \\[([0-9]+)\\] bytes :|sent \\(([0-9]+) bytes\\):)\n\n");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kEntry);
         it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      // The message is cut by the logged length and not by a separator, as a SIP body can hold
      // blank lines itself. For "received [412] bytes :" the 412 bytes after the empty line are
      // the message.
      const size_t length = std::stoul(m[3].matched ? m[3].str() : m[4].str());
      const size_t at = static_cast<size_t>(m.position(0) + m.length(0));
      // An entry whose text isn't fully in the log yet is left out, so reading while sipp still
      // writes gives no half messages.
      if (at + length <= log.size()) out.push_back(log.substr(at, length));
    }
    return out;
  }
  void ExpectWireClean() {
    const std::vector<std::string> wire = Wire();
    // Without this an empty or missing log would pass, as there would be nothing to find fault
    // with.
    ASSERT_FALSE(wire.empty());
    for (const std::string& text : wire) siplint::ExpectParsesBack(text);
    siplint::ExpectTsharkClean(wire);
  }
  std::vector<HostRecord> Of(int id) { return host.NotificationsOf(id); }
  std::vector<HostRecord> Of(int id, int session) {
    std::vector<HostRecord> out;
    // Compares the text field that a copier filled, so it suits record kinds whose copier below
    // sets "session". The order of the host's list is kept.
    for (auto& r : host.NotificationsOf(id))
      if (r.Int("session") == session) out.push_back(r);
    return out;
  }

  void AddCopiers() {
    // The host is one object for the whole process while SetUp runs for each test, so the flag
    // keeps the copier from being added again.
    static bool added = false;
    if (added) return;
    added = true;
    // Turns a record into named text fields that tests can read after the record itself is gone.
    // The return value says whether the record was recognised; another copier, such as one added
    // by a derived fixture, covers kinds not listed here.
    host.AddCopier([](ImsData& record, HostRecord& out) {
      if (auto* r = dynamic_cast<CloseSessionResponse*>(&record)) {
        out.fields["result"] = std::to_string(r->mResult);
        return true;
      }
      if (auto* r = dynamic_cast<StartSessionResponse*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["errorType"] = std::to_string(r->mError.mType);
        return true;
      }
      if (auto* r = dynamic_cast<SessionStartedNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["errorCode"] = std::to_string(r->mError.mCode);
        out.fields["retryAfter"] = std::to_string(r->mRetry.mRetryAfter);
        out.fields["warningCode"] = std::to_string(r->mWarning.mCode);
        out.fields["warningAgent"] = r->mWarning.mAgent;
        out.fields["warningText"] = r->mWarning.mText;
        return true;
      }
      if (auto* r = dynamic_cast<SessionClosedNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["cause"] = std::to_string(r->mReason.mCause);
        return true;
      }
      if (auto* r = dynamic_cast<SessionEstablishedNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        return true;
      }
      if (auto* r = dynamic_cast<FtProgressNotify*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["errorCode"] = std::to_string(r->mError.mCode);
        out.fields["state"] = std::to_string(r->mState);
        out.fields["total"] = std::to_string(r->mTotal);
        out.fields["transferred"] = std::to_string(r->mTransferred);
        return true;
      }
      if (auto* r = dynamic_cast<IncomingImChatNotification*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["msrpHost"] = r->mRemoteMsrpAddress;
        out.fields["deferred"] = r->mFlag1 ? "1" : "0";
        out.fields["storeAndForward"] = r->mFlag2 ? "1" : "0";
        // The fields of an absent parameter or first message are not set at all, rather than set
        // to an empty value.
        if (r->mParam) out.fields["remoteUri"] = r->mParam->mStr4;
        if (r->mMessage) {
          out.fields["firstFrom"] = r->mMessage->mFrom;
          out.fields["firstBody"] = r->mMessage->mBody;
          out.fields["firstId"] = r->mMessage->mMessageId;
        }
        return true;
      }
      if (auto* r = dynamic_cast<NotifyFtIncomingSession*>(&record)) {
        // This kind carries its session id inside the parameter object, not in a member of the
        // record as the others here do.
        out.fields["session"] = std::to_string(r->mParam.mValue);
        out.fields["key"] = r->mParam.mSessionKey;
        if (r->mPayload) {
          out.fields["fileName"] = r->mPayload->mStr1;
          out.fields["filePath"] = r->mPayload->mStr2;
          out.fields["size"] = std::to_string(r->mPayload->mInt1);
        }
        return true;
      }
      if (auto* r = dynamic_cast<NotifySlmLMMIncomingSession*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["sender"] = r->mStr3;
        return true;
      }
      if (auto* r = dynamic_cast<NotifySlmMessageIncoming*>(&record)) {
        // An absent message gives empty strings here, so both fields exist either way.
        out.fields["body"] = r->mMessage ? r->mMessage->mBody : "";
        out.fields["messageId"] = r->mMessage ? r->mMessage->mMessageId : "";
        return true;
      }
      if (auto* r = dynamic_cast<ResponseSlmSendFile*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["session"] = std::to_string(r->mSessionId);
        return true;
      }
      if (auto* r = dynamic_cast<SendImSlmMessageResponse*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["errorCode"] = std::to_string(r->mError.mCode);
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImNotificationReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["messageId"] = r->mImdn.mMessageId;
        out.fields["dateTime"] = r->mImdn.mDateTime;
        std::string statuses;
        // Each status is followed by a comma, the last one too: statuses 1 and 3 read "1,3,", and
        // none gives an empty string.
        for (auto status : r->mImdn.mStatuses) statuses += std::to_string(status) + ",";
        out.fields["statuses"] = statuses;
        out.fields["sender"] = r->mSender;
        out.fields["associatedTo"] = r->mAssociatedTo;
        return true;
      }
      if (auto* r = dynamic_cast<ResponseSendImMessage*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["messageId"] = r->mMessageId;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        out.fields["errorCode"] = std::to_string(r->mError.mCode);
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImMessageReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        if (r->mMessage) {
          out.fields["sender"] = r->mMessage->mFrom;
          out.fields["displayName"] = r->mMessage->mFromDisplayName;
          out.fields["body"] = r->mMessage->mBody;
          out.fields["contentType"] = r->mMessage->mContentType;
          out.fields["messageId"] = r->mMessage->mMessageId;
          out.fields["dateTime"] = r->mMessage->mDateTime;
          out.fields["to"] = r->mMessage->mTo;
        }
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImComposingStatusReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["sender"] = r->mSender;
        out.fields["displayName"] = r->mDisplayName;
        out.fields["contentType"] = r->mStatus.mContentType;
        out.fields["refresh"] = std::to_string(r->mStatus.mRefresh);
        out.fields["active"] = r->mStatus.mActive ? "1" : "0";
        return true;
      }
      if (auto* r = dynamic_cast<NotifyImMessageReportReceived*>(&record)) {
        out.fields["session"] = std::to_string(r->mSessionId);
        out.fields["imdnId"] = r->mImdnId;
        out.fields["kind"] = std::to_string(r->mKind);
        out.fields["status"] = std::to_string(r->mStatus);
        out.fields["chat"] = r->mIsChatMessage ? "1" : "0";
        return true;
      }
      if (auto* r = dynamic_cast<NotifyMessageRevokeResponseReceived*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["success"] = r->mSuccess ? "1" : "0";
        return true;
      }
      if (auto* r = dynamic_cast<NotifySendMessageRevokeResponse*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        return true;
      }
      if (auto* r = dynamic_cast<SendMessageRevokeInternalResponse*>(&record)) {
        out.fields["messageId"] = r->mMessageId;
        out.fields["errorType"] = std::to_string(r->mError.mType);
        return true;
      }
      return false;
    });
  }

  HarnessHost& host = HarnessHost::Instance();
  std::vector<resip::Transport*> transports;
  // Chosen when the fixture object is made, before SetUp; a test that runs sipp several times can
  // pick a new port for each run.
  int sippPort = zeltest::FreeLoopbackPort(SOCK_DGRAM);
  zeltest::TempDir dir;
  std::unique_ptr<zeltest::PeerProcess> sipp;
  std::unique_ptr<zeltest::PeerProcess> proxy;
  // File transfer sessions for TearDown to end; the test adds the ids itself.
  std::vector<int> handles;
  std::vector<int> chatHandles;
  std::vector<int> mChatUas;  // user agents made by ChatUserAgent
  int64_t mOffset = 0;        // the test clock's offset moved by Advance
  static inline int uaCount = 0;  // a new user agent per test, across the process
  static inline int sNet = 0;
  std::string peerIp;
  std::string secondPeerIp;
  int selfPort = 0;
  // Raised before each use, so the first request of a test is 701 and no two requests of one test
  // share the number their answers are matched by.
  unsigned int transCount = 700;
};


}  // namespace sipptest

// The XCAP session as the scheduler runs it: refused requests answered by kind, the reset,
// the document cache and its timer, DNS through the DNS service, events that wait for the
// HTTP exchange in flight, the error answer to the manager, and the network the host gives.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Request.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/FakeDnsServer.h"
#include "tests/xcap/LoopbackHttp.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "ua/ConfigManager.h"
#include "ua/DnsHelper.h"
#include "xcap/HttpExchange.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

using xcaptest::OnScheduler;
using xcaptest::ProbeState;
using xcaptest::SetXdm;
using xcaptest::Xdm;
using zelhost::HarnessHost;
using Strings = std::list<std::string>;

namespace {

// Drives one supplementary-service session on the scheduler's own thread. Events go in through
// Post or PostBare, a probe state installed in the session records them and runs the action a test
// gives it, and answers come back through the harness host or through queues filled by the probe.
// Session and manager fields are read and written inside OnScheduler, because the scheduler thread
// is working on the same objects. Settle is the barrier: once its empty task has run, the events
// posted before it have had their turn, so a check that something did not happen becomes
// meaningful.
class SessionTest : public ::testing::Test {
 protected:
  // The session is fetched from the running host, not built here, so the probe has to be installed
  // anew and the host's recorded responses cleared before a test looks at them. The default
  // settings come last, so that a test starts from them and not from the operator code or address
  // type an earlier one chose.
  void SetUp() override {
    xcaptest::StartHost();
    session = xcaptest::Session();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(OnScheduler([&] { probe = xcaptest::InstallProbe(session); }));
    HarnessHost::Instance().Clear();
    SetXdm(Xdm());
    // Baseline for the leak checks. Tests compare against this count and not against zero, because
    // requests may already be in use when the test begins.
    poolInUse = ZelIms::GetInstance()->GetRequestPool()->InUseCount();
  }
  // Undoes what the next test could inherit from the session: an exchange in flight, cached
  // documents and digest values, and a pending cache expiry. The exchange is aborted first, so
  // that its completion does not arrive in a session that has just been reset. The clock offset
  // goes back to 0 outside the scheduler task, once that task has ended.
  void TearDown() override {
    OnScheduler([&] {
      session->AbortHttpExchange();
      session->InitiateSessionInfo();
      session->ResetDocumentCacheTimer();
    });
    platform::clock::SetTestOffsetMs(0);
  }

  // Posts an event to the session with a pooled request as payload; the transaction id.
  unsigned int Post(int event, ImsData* record) {
    // The counter is raised before use, so the first id of a test is 7001. Answers are looked up
    // by this id, which must therefore stay unique within a test. The record is handed over with
    // the pooled request: callers create it with new and never delete it.
    unsigned int transId = ++nextTrans;
    Request* request = xcaptest::AllocateRequest(transId, record->GetId(), record);
    SendEventMessage(CreateEventMessage(session, event, request));
    return transId;
  }
  // Sends an event with no request behind it, so there is no transaction id to wait on. Use Settle
  // or a queue to learn that it was handled.
  void PostBare(int event) { SendEventMessage(CreateEventMessage(session, event)); }
  // Everything posted before has been handled.
  void Settle() { ASSERT_TRUE(OnScheduler([] {})); }

  SupplementSession* session = nullptr;
  ProbeState* probe = nullptr;
  int poolInUse = 0;
  unsigned int nextTrans = 7000;
};

TEST_F(SessionTest, RefusedRequestsAreAnsweredOnceByKindAndThePoolComesBack) {
  // A negative return from the state marks the event as refused. The state itself sends nothing,
  // so the answers checked below have to come from the session.
  probe->action = [](ProbeState&, EventMessage&) { return -1; };
  // The answer type follows the event, not the class of the record. Event 101 appears twice, once
  // with SSGetDivInfo and once with plain SSInfo, and both expect ResponseSSDivInfo. The five set
  // events share GeneralRespData, while the get events expect the typed response a caller of that
  // get would be waiting for.
  struct {
    int event;
    ImsData* record;
    std::string type;
  } cases[] = {
      {102, new SSSetDivInfo(306, true, 20, "", 1, {SS_FORWARD_TARGET}, "tel:1", SS_MEDIA_NONE, "x", false),
       "GeneralRespData"},
      {104, new SSSetBarrInfo(307, true, "", 1, SS_MEDIA_NONE, false, "", "x"), "GeneralRespData"},
      {106, new SSSetBarrInfo(308, true, "", 1, SS_MEDIA_NONE, false, "", "x"), "GeneralRespData"},
      {116, new SSSetCommWaitInfo(311, true, "x"), "GeneralRespData"},
      {110, new SSSetOIRInfo(309, true, "x"), "GeneralRespData"},
      {101, new SSGetDivInfo(301, 2, SS_MEDIA_AUDIO, "x"), "ResponseSSDivInfo"},
      {101, new SSInfo(301, "x"), "ResponseSSDivInfo"},
      {103, new SSGetBarrInfo(302, 1, SS_MEDIA_NONE, "x"), "ResponseSSBarrInfo"},
      {105, new SSGetBarrInfo(303, 1, SS_MEDIA_NONE, "x"), "ResponseSSBarrInfo"},
      {107, new SSInfo(304, "x"), "ResponseSSOIPInfo"},
      {109, new SSInfo(305, "x"), "ResponseSSOIRInfo"},
      {115, new SSInfo(310, "x"), "ResponseSSCommWaitInfo"},
      {118, new SSInfo(314, "x"), "ResponseSSSimservDocInfo"},
  };
  std::vector<std::pair<unsigned int, int>> sent;
  for (auto& c : cases) sent.emplace_back(Post(c.event, c.record), c.record->GetId());
  PostBare(SSManager::EVENT_GET_INFO_DONE);  // not a request: logged, nothing answered
  // Waiting by transaction id makes the check independent of the order in which answers reach the
  // host. The index ties an answer to its row, so sent has to stay parallel to cases.
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(cases[i].event));
    auto answer = HarnessHost::Instance().WaitResponse(sent[i].first);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, cases[i].type);
    EXPECT_EQ(answer->id, sent[i].second);
    if (cases[i].type == "GeneralRespData") {
      EXPECT_EQ(answer->Int("result"), 1);
      EXPECT_EQ(answer->Int("reason"), 6);
    }
  }
  // A second answer to the same request could still be on its way when the first one is seen. The
  // barrier lets it arrive before the counts are taken. The total must equal the 13 rows, which
  // also proves that the bare event produced no response.
  Settle();
  for (auto& s : sent) EXPECT_EQ(HarnessHost::Instance().ResponseCount(s.first), 1u);
  EXPECT_EQ(HarnessHost::Instance().Responses().size(), sent.size());
  EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), poolInUse);
}

TEST_F(SessionTest, ResetAnswersSuccessAndDropsTheSessionStateOnlyWhenAsked) {
  auto* waiting = new ProbeState();
  // Puts a second probe in the place of the waiting state and makes it current, so that the
  // session is away from its initial state when the reset arrives. The old state has to be removed
  // before another can take its number.
  ASSERT_TRUE(OnScheduler([&] {
    session->DelState(SupplementSession::STATE_WAIT_NAF);
    session->AddState(SupplementSession::STATE_WAIT_NAF, waiting);
    session->SetInitialState(SupplementSession::STATE_WAIT_NAF);
  }));
  // Gives the fields a value that differs from their cleared form, so that both outcomes can be
  // seen: kept when the flag is clear, dropped when it is set. It runs again in each round, since
  // a reset that works wipes what the previous fill wrote.
  auto fill = [&] {
    session->mNafAddrList = {"127.0.0.1"};
    session->mBsfAddrList = {"127.0.0.2"};
    session->mEventType = 101;
    session->mRequestKind = 10;
    session->mDivCache = "<d/>";
    session->mHasDivCache = true;
    session->mNafInfo.nonce = "n";
    session->mNafInfo.etag = "\"e\"";
    session->mNafInfo.lastStatus = 401;
    session->mNafInfo.nc = "00000002";
    session->mBsfInfo.nonce = "b";
    session->mBsfInfo.etag = "\"be\"";
    session->mIsGbaInUse = true;
    session->mBtid = "btid";
    session->mGbaKey = "key";
  };
  // The flag doubles as the expected value. With reset false, empty() must be false and the event
  // type must still be 101; with reset true, empty() must be true and the type 0. The nonce
  // counter returns to "0" and not to an empty string. The NAF tag, mBtid and mGbaKey have the
  // same expectation in both rounds, while the BSF tag does go.
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "flag set" : "flag clear");
    ASSERT_TRUE(OnScheduler(fill));
    unsigned int transId = Post(SSManager::EVENT_SS_RESET_CONFIGURE, new SSResetData(316, reset));
    auto answer = HarnessHost::Instance().WaitResponse(transId);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "GeneralRespData");
    EXPECT_EQ(answer->Int("result"), 0);
    EXPECT_EQ(answer->Int("reason"), 0);
    ASSERT_TRUE(OnScheduler([&] {
      EXPECT_EQ(session->mNafAddrList.empty(), reset);
      EXPECT_EQ(session->mBsfAddrList.empty(), reset);
      EXPECT_EQ(session->mHasDivCache, !reset);
      EXPECT_EQ(session->mDivCache.empty(), reset);
      EXPECT_EQ(session->mEventType, reset ? 0 : 101);
      EXPECT_EQ(session->mNafInfo.nonce.empty(), reset);
      EXPECT_EQ(session->mNafInfo.nc, reset ? "0" : "00000002");
      EXPECT_EQ(session->mNafInfo.etag, "\"e\"") << "the document's tag outlives a reset";
      EXPECT_EQ(session->mBsfInfo.etag.empty(), reset);
      EXPECT_EQ(session->mIsGbaInUse, !reset);
      EXPECT_EQ(session->mBtid, "btid");
      EXPECT_EQ(session->mGbaKey, "key");
      // The move back to the initial state waits for the next event the state takes.
      EXPECT_EQ(session->GetCurrentState(), waiting);
    }));
    // Any event that the state accepts will do here. Handling it completes the pending move, after
    // which the current state is the fixture's probe. This holds in both rounds, so the move does
    // not depend on the flag.
    PostBare(SupplementSession::EVENT_START_BSF);
    Settle();
    ASSERT_TRUE(OnScheduler([&] { EXPECT_EQ(session->GetCurrentState(), probe); }));
    // Steps back into the waiting state, otherwise the second round would start in the initial
    // state and its check for a delayed move would fail.
    ASSERT_TRUE(OnScheduler([&] { session->SetInitialState(SupplementSession::STATE_WAIT_NAF); }));
  }
  EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), poolInUse);
}

TEST_F(SessionTest, DocumentCachePerEventAndOperator35) {
  // Two things decide whether a document is kept: the event must be one of the diversion or
  // barring kinds, 101 to 106, and the operator code must not be 35. Codes 7 and 32 behave like 0,
  // while 115 and 118 keep nothing under any code tried here.
  struct {
    int event;
    int op;
    bool cached;
  } cases[] = {
      {101, 0, true}, {102, 0, true}, {103, 0, true}, {104, 7, true}, {105, 0, true},
      {106, 32, true}, {115, 0, false}, {118, 0, false}, {101, 35, false}, {104, 35, false},
  };
  ASSERT_TRUE(OnScheduler([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE("event " + std::to_string(c.event) + " code " + std::to_string(c.op));
      session->InitiateSessionInfo();
      Xdm xdm;
      xdm.op = 0;
      SetXdm(xdm);
      session->mEventType = c.event;
      // Seeds the cache under code 0 before the row's own code applies. In the row with event 101
      // and code 35 this text was really stored, so an empty result there shows that the code also
      // stops an older document from being served, not just that a new one is not added.
      session->SetXcapBodyCache("<old/>");
      xdm.op = c.op;
      SetXdm(xdm);
      session->SetXcapBodyCache("<doc/>");
      EXPECT_EQ(session->HasCache(), c.cached);
      EXPECT_EQ(session->GetXcapBodyCache(), c.cached ? "<doc/>" : "");
    }
    // A get and the set that follows it share one cache; a set clears its kind.
    SetXdm(Xdm());
    session->InitiateSessionInfo();
    // Fills the three separate caches. Event 102 then works on the one filled by 101, and 104 on
    // the one filled by 103. After both have been cleared, 105 must still report its cache, which
    // shows that clearing one kind leaves the others alone.
    for (int event : {101, 103, 105}) {
      session->mEventType = event;
      session->SetXcapBodyCache("<" + std::to_string(event) + "/>");
    }
    session->mEventType = 104;
    session->ClearXcapBodyCache(false);
    EXPECT_FALSE(session->HasCache());
    EXPECT_EQ(session->GetXcapBodyCache(), "<103/>") << "barring keeps its text";
    session->mEventType = 102;
    session->ClearXcapBodyCache(false);
    EXPECT_FALSE(session->HasCache());
    EXPECT_EQ(session->GetXcapBodyCache(), "") << "diversion drops its text";
    session->mEventType = 105;
    EXPECT_TRUE(session->HasCache());
    session->ClearXcapBodyCache(true);
    EXPECT_FALSE(session->HasCache());
    EXPECT_EQ(session->GetXcapBodyCache(), "<105/>");
  }));
}

TEST_F(SessionTest, CacheFallsOneSecondAfterTheLastReadByTheClockSeam) {
  // Taken before the timer is armed, so the time measured from here is never shorter than the time
  // the timer has really been running.
  const auto armed = std::chrono::steady_clock::now();
  ASSERT_TRUE(OnScheduler([&] {
    session->mEventType = 101;
    session->SetXcapBodyCache("<d/>");
    session->mEventType = 105;
    session->SetXcapBodyCache("<o/>");
    // Started, reset and started again, after which exactly one delayed message may be pending.
    // With two, the earlier one would clear the flags too soon after a later read.
    session->StartDocumentCacheTimer();
    // A restart replaces the pending expiry.
    session->ResetDocumentCacheTimer();
    session->StartDocumentCacheTimer();
    EXPECT_EQ(hasDelayedEventMessages(session, SupplementSession::EVENT_DOCUMENT_CACHE_EXPIRED), 1);
  }));
  // Real time runs on beside the offset: the cache must still be there only while less than
  // half a second of it has passed, which a loaded machine may not keep to.
  platform::clock::SetTestOffsetMs(500);
  Settle();
  bool cached = false;
  ASSERT_TRUE(OnScheduler([&] { cached = session->HasCache(); }));
  // The session sees real time plus the offset. With 200 ms really gone and an offset of 500 the
  // timer stands at 700 of 1000 ms, so the cache must be there. From 500 real milliseconds on, the
  // expiry may rightly have fired, and the value read above proves nothing. The elapsed time is
  // taken after that read, so it cannot be too small.
  if (std::chrono::steady_clock::now() - armed < std::chrono::milliseconds(500)) {
    EXPECT_TRUE(cached);
  }
  platform::clock::SetTestOffsetMs(1000);
  Settle();
  // An offset of 1000 makes the expiry due whatever real time has passed, but the flags change
  // only when the scheduler handles the message, so the test polls. Both flags are watched because
  // one timer serves the diversion cache and the barring cache together.
  EXPECT_TRUE(zeltest::WaitUntil([&] {
    bool expired = false;
    OnScheduler([&] { expired = !session->mHasDivCache && !session->mHasOcbCache; });
    return expired;
  }));
  ASSERT_TRUE(OnScheduler([&] {
    session->mEventType = 101;
    EXPECT_EQ(session->GetXcapBodyCache(), "<d/>") << "only the flags fall";
  }));
}

TEST_F(SessionTest, DnsQueryPerOperatorKnownAddressesAndAddressFamily) {
  SSManager* manager = ZelIms::GetInstance()->GetSSManager();
  struct {
    const char* name;
    int op;
    bool naf;
    int known;
    int ipType;
    Strings local;
    bool asked;
    std::string type, transport, family, host;
  } cases[] = {
      {"naf, host query", 0, true, 0, 0, {}, true, "HOST", "UDP", "IPV4", "xcap.example.net"},
      {"naf, known addresses asked again", 32, true, 2, 1, {}, true, "HOST", "UDP", "IPV6",
       "xcap.example.net"},
      {"bsf, both families", 0, false, 0, 2, {}, true, "HOST", "UDP", "IPV4V6", "bsf.example.net"},
      {"61 without addresses", 61, true, 0, 0, {}, true, "NAPTR", "TCP", "IPV4", "xcap.example.net"},
      {"61 with addresses", 61, true, 1, 0, {}, false, "", "", "", ""},
      {"14 bsf with addresses", 14, false, 3, 0, {}, false, "", "", "", ""},
      {"14 bsf without", 14, false, 0, 1, {}, true, "NAPTR", "TCP", "IPV6", "bsf.example.net"},
      {"116 from local v4", 116, true, 0, 1, {"10.1.2.3"}, true, "HOST", "UDP", "IPV4",
       "xcap.example.net"},
      {"116 from local v6", 116, true, 0, 0, {"2001:db8::1"}, true, "HOST", "UDP", "IPV6",
       "xcap.example.net"},
      {"116 from both", 116, true, 0, 0, {"10.1.2.3", "2001:db8::1"}, true, "HOST", "UDP",
       "IPV4V6", "xcap.example.net"},
      {"116 without local", 116, true, 0, 0, {}, true, "HOST", "UDP", "IPV4V6", "xcap.example.net"},
  };
  ASSERT_TRUE(OnScheduler([&] {
    manager->mIface = "rmnet1";
    manager->mDnsServerList = {"127.0.0.53", "::1"};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Xdm xdm;
      xdm.op = c.op;
      SetXdm(xdm, c.ipType);
      manager->mLocalIpList = c.local;
      std::unique_ptr<DnsQueryData> q = session->MakeDnsQuery(c.naf, c.known);
      ASSERT_EQ(q != nullptr, c.asked);
      // No query is a valid outcome, and RequestDns reports it as 1. It is called just for these
      // rows, so the table itself puts no question on the network.
      if (!q) {
        EXPECT_EQ(session->RequestDns(c.naf, c.known), 1);
        continue;
      }
      EXPECT_EQ(q->GetId(), RequestId::REQUEST_DNS_QUERY);
      EXPECT_EQ(q->mHandle, 1);
      EXPECT_EQ(q->mInterface, "rmnet1");
      EXPECT_EQ(q->mHost, c.host);
      EXPECT_EQ(q->mQueryType, c.type);
      EXPECT_EQ(q->mTransport, c.transport);
      EXPECT_EQ(q->mService, c.family);
      EXPECT_EQ(q->mDnsServers, (Strings{"127.0.0.53", "::1"}));
      EXPECT_EQ(q->mReplyTo, session) << "answered to the session, never to the host";
    }
    // The manager is shared with the rest of the host, so the interface, servers and local
    // addresses set here must not remain for later tests.
    manager->mIface.clear();
    manager->mDnsServerList.clear();
    manager->mLocalIpList.clear();
  }));
  EXPECT_EQ(SupplementSession::GetIpVersion(0), "IPV4");
  EXPECT_EQ(SupplementSession::GetIpVersion(1), "IPV6");
  // Values other than 0 and 1 mean both families: 7 here gives the same as 2 in the table above.
  EXPECT_EQ(SupplementSession::GetIpVersion(7), "IPV4V6");
  // The number is not a zero-based index. With two addresses, 2 gives the second and 3, being past
  // the end, gives an empty string, while 0 gives the first. An empty list gives an empty string
  // too.
  EXPECT_EQ(SupplementSession::GetIpforRetry({"a", "b"}, 3), "");
  EXPECT_EQ(SupplementSession::GetIpforRetry({"a", "b"}, 0), "a");
  EXPECT_EQ(SupplementSession::GetIpforRetry({"a", "b"}, 2), "b");
  EXPECT_EQ(SupplementSession::GetIpforRetry({}, 1), "");
}

TEST_F(SessionTest, DnsAnswerReachesTheStateAsEvent130AndNeverTheHost) {
  fakedns::FakeDnsServer server;
  ASSERT_NE(server.port(), 0);
  server.Add("xcap.example.net", fakedns::kA, fakedns::A("127.0.0.9"));
  DnsHelper::SetServerPortForTest(server.port());
  SSManager* manager = ZelIms::GetInstance()->GetSSManager();
  // Shared and captured by value, because the probe keeps the action after this test body has
  // returned. A reference to a local queue would dangle if a late event arrived during the
  // teardown. The exchange test below holds its queue the same way.
  auto answers = std::make_shared<zeltest::WaitQueue<Strings>>();
  probe->action = [answers](ProbeState&, EventMessage& m) {
    if (m.GetWhat() == SSManager::EVENT_SS_UPDATE_DNS) {
      auto* r = dynamic_cast<DnsResponse*>(m.GetPayload());
      answers->Push(r && r->mHandle == 1 ? r->mAddresses : Strings{"not handle 1"});
    }
    return 0;
  };
  // Starts at a value that is not the expected one, so a task that never ran cannot pass for a
  // query that was sent.
  int asked = -2;
  ASSERT_TRUE(OnScheduler([&] {
    manager->mDnsServerList = {"127.0.0.1"};
    SetXdm(Xdm(), 0);
    asked = session->RequestDns(true, 0);
  }));
  EXPECT_EQ(asked, 0);
  auto addresses = answers->Pop();
  ASSERT_TRUE(addresses);
  EXPECT_EQ(*addresses, Strings{"127.0.0.9"});
  Settle();
  EXPECT_TRUE(HarnessHost::Instance().Responses().empty());
  for (const auto& n : HarnessHost::Instance().Notifications()) EXPECT_NE(n.id, 20007);
  OnScheduler([&] { manager->mDnsServerList.clear(); });
  DnsHelper::SetServerPortForTest(0);
}

TEST_F(SessionTest, EventsWaitForTheExchangeInFlightAndThenRunInOrder) {
  // The peer holds its answer until Release is called, which keeps the exchange open for as long
  // as the test needs to post events against it.
  xcaptest::LoopbackHttp peer(xcaptest::LoopbackHttp::ANSWER_ON_RELEASE,
                              "HTTP/1.1 200 OK\r\nETag: \"9\"\r\nContent-Length: 4\r\n\r\n<a/>");
  ASSERT_NE(peer.port(), 0);
  auto outcome = std::make_shared<zeltest::WaitQueue<std::string>>();
  const std::string url = "127.0.0.1:" + std::to_string(peer.port()) + "/doc";
  // Plays both halves of an exchange. The first event starts the fetch and returns without
  // waiting, and the completion comes back later as an event of its own, from which the status,
  // headers and body are taken.
  probe->action = [url, outcome](ProbeState& state, EventMessage& m) {
    if (m.GetWhat() == SSManager::EVENT_REACTION_XCAP) {
      return state.FetchPage({"Host: xcap.example.net"}, url, "");
    }
    if (m.GetWhat() == SupplementSession::EVENT_HTTP_DONE) {
      std::vector<std::string> headers;
      std::string body;
      int status = state.TakeFetchResult(m, &headers, &body);
      outcome->Push(std::to_string(status) + " " + std::to_string(state.GetLastCurlCode()) + " " +
                    body + " " + std::to_string(headers.size()));
    }
    return 0;
  };
  PostBare(SSManager::EVENT_REACTION_XCAP);
  // The later events must not be posted before the request has reached the peer. Otherwise they
  // might be handled before the exchange starts, and nothing would show that they were held back.
  ASSERT_TRUE(zeltest::WaitUntil([&] { return !peer.Received().empty(); }));
  unsigned int resetTrans = Post(SSManager::EVENT_SS_RESET_CONFIGURE, new SSResetData(316, false));
  PostBare(SupplementSession::EVENT_START_BSF);
  PostBare(SSManager::EVENT_UPDATE_AKA_RESP);
  // The scheduler has now looked at the three later events, so their absence from the probe's list
  // and the missing reset answer mean that they were put aside, not that they had yet to be seen.
  Settle();
  EXPECT_EQ(probe->events.Size(), 1u) << "only the event that started the exchange ran";
  EXPECT_EQ(HarnessHost::Instance().ResponseCount(resetTrans), 0u);
  bool running = false;
  OnScheduler([&] { running = session->IsHttpExchangeRunning(); });
  EXPECT_TRUE(running);

  peer.Release();
  auto result = outcome->Pop();
  ASSERT_TRUE(result);
  // Status 200, transfer code 0, the body, and 4 header entries: the status line, the two fields
  // and the closing blank line.
  EXPECT_EQ(*result, "200 0 <a/> 4");
  EXPECT_TRUE(HarnessHost::Instance().WaitResponse(resetTrans));
  std::vector<int> order;
  // Events 150 and 152 keep the order they were posted in and come after 171, the completion. The
  // reset is not in the list, since the session answers it without passing it to the probe.
  for (int i = 0; i < 4; ++i) {
    auto what = probe->events.Pop();
    ASSERT_TRUE(what);
    order.push_back(*what);
  }
  EXPECT_EQ(order, (std::vector<int>{170, 171, 150, 152}));
  auto copies = HarnessHost::Instance().Notifications();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].Text("message"), "GET " + url + "\r\nHost: xcap.example.net\r\n");
  EXPECT_EQ(copies[1].Text("message"),
            "HTTP/1.1 200 OK\r\nETag: \"9\"\r\nContent-Length: 4\r\n\r\n\r\n<a/>");
}

// Stands in for the manager: keeps the error answers the states send it.
class ErrorSink : public SSManager {
 public:
  ErrorSink() : SSManager(ZelIms::GetInstance()) {}
  // Turns the message into one line of text while the message is still in hand, so the test never
  // touches a payload that belongs to the scheduler's side. A diversion error reads "1000
  // ResponseSSDivInfo 404"; a missing payload reads "none". The suffix appears when the message
  // does not carry the request that the test set in expected.
  bool HandleEvent(EventMessage& m) override {
    std::string type = "none";
    if (m.GetResult() && m.GetResult()->mPayload) {
      auto* data = dynamic_cast<ImsData*>(m.GetResult()->mPayload);
      type = data ? zelhost::TypeName(*data) : "not a record";
      if (auto* g = dynamic_cast<GeneralRespData*>(data)) {
        type += " " + std::to_string(g->mResult) + " " + std::to_string(g->mReason);
      }
      if (auto* d = dynamic_cast<ResponseSSDivInfo*>(data)) type += " " + std::to_string(d->mResult);
    }
    answers.Push(std::to_string(m.GetWhat()) + " " + type +
                 (m.GetPayload() == expected ? "" : " other request"));
    return true;
  }
  Object* expected = nullptr;
  zeltest::WaitQueue<std::string> answers;
};

TEST_F(SessionTest, ErrorAnswersAlwaysCarryARecordAndDropTheDigestState) {
  ErrorSink sink;
  GetEventScheduler()->AddHandler(&sink);
  SupplementSession own(&sink, ZelIms::GetInstance());
  ProbeState state;
  state.SetSession(&own);
  // Gets (kind 10) with a typed response carry that type, and for diversion the HTTP status
  // travels in it as the result. Sets (kind 11) answer with result 1 and reason 1. The last row
  // has an event without a typed response and still expects a general record, so the receiver
  // never has to deal with an empty answer.
  struct {
    int event;
    int kind;
    ImsData* record;
    std::string answer;
  } cases[] = {
      {101, 10, new SSGetDivInfo(301, 1, SS_MEDIA_NONE, "x"), "ResponseSSDivInfo 404"},
      {107, 10, new SSInfo(304, "x"), "ResponseSSOIPInfo"},
      {102, 11, new SSSetDivInfo(306, true, 0, "", 1, {}, "", SS_MEDIA_NONE, "x", false),
       "GeneralRespData 1 1"},
      {110, 11, new SSSetOIRInfo(309, true, "x"), "GeneralRespData 1 1"},
      {0, 10, new SSInfo(1, "x"), "GeneralRespData 1 1"},
  };
  // The requests outlive the messages that borrow them.
  std::vector<std::unique_ptr<Request>> requests;
  for (auto& c : cases) {
    SCOPED_TRACE("event " + std::to_string(c.event));
    requests.push_back(std::make_unique<Request>());
    Request& request = *requests.back();
    request.SetDetail(1, c.record->GetId(), c.record);
    own.mRequest = &request;
    own.mEventType = c.event;
    own.mRequestKind = c.kind;
    own.mIsGbaInUse = true;
    own.mNafInfo.nonce = "n";
    own.mNafInfo.response = "r";
    own.mNafInfo.etag = "\"t\"";
    own.mBsfInfo.auts = "a";
    sink.expected = &request;
    std::string body = "<error/>";
    EXPECT_EQ(state.SendErrorResponse(404, body), 0);
    // Pop returns once the sink has handled the message on the scheduler thread. Only then may the
    // next row change expected.
    auto answer = sink.answers.Pop();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "1000 " + c.answer);
    EXPECT_FALSE(own.mIsGbaInUse);
    EXPECT_EQ(own.mNafInfo.nonce, "");
    EXPECT_EQ(own.mNafInfo.response, "");
    EXPECT_EQ(own.mNafInfo.nc, "0");
    EXPECT_EQ(own.mNafInfo.etag, "\"t\"");
    EXPECT_EQ(own.mBsfInfo.auts, "");
    // The requests vector is declared after the session and so is destroyed before it. Dropping
    // the borrowed pointer keeps the session from holding a freed request at that point.
    own.mRequest = nullptr;
  }
  // Drains messages still addressed to the sink before it is taken off the scheduler, because it
  // lives on this test's stack.
  Settle();
  GetEventScheduler()->RemoveHandler(&sink);
}

TEST_F(SessionTest, CachedDocumentsAreRewrittenForTheSetAndRefusedSetsFail) {
  ProbeState state;
  state.SetSession(session);
  // A waiting set can be written from nothing, so the empty document becomes a complete element. A
  // diversion set has to read the existing document first: when that cannot be parsed the call
  // returns -1 and leaves the text as it was. Event 115 is a get, so there is nothing to rewrite
  // and the document passes through with success.
  ASSERT_TRUE(OnScheduler([&] {
    SSSetCommWaitInfo waiting(311, true, "x");
    session->mEventType = 116;
    std::string document;
    EXPECT_EQ(state.UpdateSSInfo(&document, &waiting), 0);
    EXPECT_NE(document.find("communication-waiting"), std::string::npos) << document;
    EXPECT_NE(document.find("active=\"true\""), std::string::npos) << document;

    SSSetDivInfo div(306, true, 0, "", 1, {SS_FORWARD_TARGET}, "tel:1", SS_MEDIA_NONE, "x", false);
    session->mEventType = 102;
    std::string unread = "<not a document";
    EXPECT_EQ(state.UpdateSSInfo(&unread, &div), -1);
    EXPECT_EQ(unread, "<not a document");

    session->mEventType = 115;
    std::string untouched = "<get/>";
    EXPECT_EQ(state.UpdateSSInfo(&untouched, &waiting), 0);
    EXPECT_EQ(untouched, "<get/>");
  }));
}

TEST_F(SessionTest, HostNetworkDetailsReplaceTheManagersAndAreAnsweredWithSuccess) {
  SSManager* manager = ZelIms::GetInstance()->GetSSManager();
  // The second row sends empty values on purpose. They must overwrite what the first row stored,
  // not be taken as "no change", and they also leave the manager without test addresses.
  struct {
    Strings servers;
    std::string iface;
    Strings local;
    int netId;
  } cases[] = {
      {{"127.0.0.53", "::1"}, "rmnet_data1", {"10.0.0.2", "2001:db8::2"}, 102},
      {{}, "", {}, 0},
  };
  for (const auto& c : cases) {
    HarnessHost::Instance().Send(++nextTrans, new SSGetDns(RequestId::REQUEST_SS_UPDATE_DNS,
                                                           c.servers, c.iface, c.local, c.netId));
    auto answer = HarnessHost::Instance().WaitResponse(nextTrans);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Int("result"), 0);
    EXPECT_EQ(answer->Int("reason"), 0);
    ASSERT_TRUE(OnScheduler([&] {
      EXPECT_EQ(manager->mDnsServerList, c.servers);
      EXPECT_EQ(manager->mIface, c.iface);
      EXPECT_EQ(manager->mLocalIpList, c.local);
      EXPECT_EQ(manager->mNetId, c.netId);
    }));
  }
  EXPECT_EQ(ZelIms::GetInstance()->GetRequestPool()->InUseCount(), poolInUse);
}

}  // namespace

// The XCAP query URL of the request in hand: scheme, bracketed host, path, node selector by
// event and operator code, the diversion and barring tails, and the user identity in the path.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/SsRecords.h"
#include "tests/xcap/XcapSessionSupport.h"
#include "ua/ConfigManager.h"
#include "xcap/SSManager.h"
#include "xcap/SupplementSession.h"

using xcaptest::ProbeState;
using xcaptest::SetXdm;
using xcaptest::Xdm;

namespace {

// SS and CP are joined with nothing between them when a query needs both, so "?" + SS + CP gives
// one question mark followed by two xmlns() bindings back to back. A lone CP or SS after the
// question mark is a distinct expectation in the table below.
const std::string CP = "xmlns(cp=urn:ietf:params:xml:ns:common-policy)";
const std::string SS = "xmlns(ss=http://uri.etsi.org/ngn/params/xml/simservs/xcap)";
// The plus, colon and at sign in this identity go into the path unescaped, which is why kDoc can
// be built by plain concatenation. Identities that do need escaping have their own test at the
// end.
const std::string kXui = "sip:+15551234567@ims.example.net";
const std::string kDoc = "/xcap-root/simservs.ngn.etsi.org/users/" + kXui + "/simservs.xml";
// Already percent-encoded: %5B and %5D are the square brackets and %22 the quote. The rows expect
// it back exactly as given, so the URL builder must not encode it a second time.
const std::string kSuffix = "/cp:ruleset/cp:rule%5B@id=%22CFB%22%5D";

// Only the service takes the ss: prefix here, while simservs stays bare.
// Rule("communication-diversion", "call-diversion-busy") gives
// /~~/simservs/ss:communication-diversion/cp:ruleset/cp:rule%5B@id=%22call-diversion-busy%22%5D.
std::string Rule(const std::string& service, const std::string& id) {
  return "/~~/simservs/ss:" + service + "/cp:ruleset/cp:rule%5B@id=%22" + id + "%22%5D";
}

// Rows fill this struct by position, and several neighbours share a type, so swapping two flags or
// two numbers still compiles and silently tests something else. A new field belongs where every
// existing row can be adjusted with it.
struct Case {
  const char* name;
  int event;
  int op;
  int type = 0;
  bool activation = true;
  bool divFlag = false;    // diversion writes carry the node suffix
  bool barrFlag = false;   // barring writes carry the node suffix
  std::string suffix;
  bool fetchBeforeSet = false;
  bool retrySimserv = false;
  std::string path;  // after the document path
};

// The type and the activation flag reach the session only through the record built here, since
// Prepare copies neither into a session field. The waiting-set record has no use for the type, and
// the default branch drops both values.
ImsData* RecordFor(const Case& c) {
  switch (c.event) {
    case SSManager::EVENT_GET_CALL_DIVERT_INFO:
      return new SSGetDivInfo(301, c.type, SS_MEDIA_NONE, kXui);
    case SSManager::EVENT_SET_CALL_DIVERT_INFO:
      return new SSSetDivInfo(306, c.activation, 20, "", c.type, {SS_FORWARD_TARGET}, "tel:+1555",
                              SS_MEDIA_NONE, kXui, false);
    case SSManager::EVENT_GET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_GET_OUT_CALL_BAR_INFO:
      return new SSGetBarrInfo(302, c.type, SS_MEDIA_NONE, kXui);
    case SSManager::EVENT_SET_IN_CALL_BAR_INFO:
    case SSManager::EVENT_SET_OUT_CALL_BAR_INFO:
      return new SSSetBarrInfo(307, c.activation, "", c.type, SS_MEDIA_NONE, false, "", kXui);
    case SSManager::EVENT_SET_CALL_WAIT_INFO:
      return new SSSetCommWaitInfo(311, c.activation, kXui);
    default:
      return new SSInfo(310, kXui);
  }
}

// The session under test works on the process-wide ZelIms root, so configuration written by a row
// outlives it, while the session itself is new for each test. A test sets the configuration, calls
// Prepare, adjusts session fields and then builds the URL through the probe, which acts on this
// same session.
class QueryUrlTest : public ::testing::Test {
 protected:
  void SetUp() override { probe.SetSession(&session); }
  // The root survives the fixture, so both configuration blocks go back to default-constructed
  // values here. Without this, a flag or port from the last row would leak into whichever test
  // runs next in the process.
  void TearDown() override {
    GlobalConfig* g = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
    g->mSsConfig = SsConfig();
    g->mXdmConfig = GlobalConfig::XDM_Config();
  }

  // Replaces the request and resets the session fields that depend on it. A test that wants
  // another identity or retry index has to write it after this call, because kXui and 1 are put
  // back each time.
  void Prepare(int event, ImsData* record, const std::list<std::string>& addresses = {"127.0.0.1"}) {
    request = std::make_unique<Request>();
    request->SetDetail(7, record->GetId(), record);
    // The session holds a plain pointer while the fixture owns the request. The assignment above
    // has just destroyed the previous request, so the pointer must be renewed before the session
    // is used again.
    session.mRequest = request.get();
    session.mEventType = event;
    // The kind follows from the session's own test of the event, 11 for a set and 10 for anything
    // else, so it cannot disagree with the event stored above.
    session.mRequestKind = SupplementSession::IsEventTypeSet(event) ? 11 : 10;
    session.mXui = kXui;
    session.mNafAddrList = addresses;
    session.mRetryIndex = 1;
  }

  // Declared before the session because members are initialised in declaration order and the
  // session's constructor arguments read it.
  ZelIms* root = ZelIms::GetInstance();
  SupplementSession session{root->GetSSManager(), root};
  ProbeState probe;
  std::unique_ptr<Request> request;
};

// Neighbouring rows differ in few inputs, to show what each one decides. A diversion set with code
// 0, type 2 and its flag on ends in kSuffix + "?" + CP; code 7 with the flag off loses the suffix
// but keeps the query. A barring set with code 61 and its flag off loses both. The two retry rows
// expect an empty tail although flags, suffix and code are all set, so the whole-document retry
// outranks them.
TEST_F(QueryUrlTest, SelectorAndTailsPerEventOperatorKindAndFlags) {
  // Under code 35 a type can select a single rule, and some sets address only its conditions:
  // event 102, type 3, activation false ends in /cp:conditions before the query, while type 4 with
  // activation true stops at the rule. Type 9 matches no rule, which leaves just the query after
  // the document path.
  const Case cases[] = {
      {"diversion get, other code", 101, 0, 1, true, false, false, "", false, false,
       "/~~/simservs/communication-diversion"},
      {"diversion get, 32", 101, 32, 1, true, false, false, "", false, false,
       "/~~/simservs/ss:communication-diversion?" + SS},
      {"diversion get, 35 unconditional", 101, 35, 1, true, false, false, "", false, false,
       Rule("communication-diversion", "call-diversion-unconditional") + "?" + SS + CP},
      {"diversion get, 35 busy", 101, 35, 2, true, false, false, "", false, false,
       Rule("communication-diversion", "call-diversion-busy") + "?" + SS + CP},
      {"diversion get, 35 no reply reads the service", 101, 35, 3, true, false, false, "", false,
       false, "/~~/simservs/communication-diversion?" + SS + CP},
      {"diversion set, 35 no reply off", 102, 35, 3, false, true, false, kSuffix, false, false,
       Rule("communication-diversion", "call-diversion-no-reply") + "/cp:conditions?" + SS + CP},
      {"diversion set, 35 not reachable on", 102, 35, 4, true, false, false, "", false, false,
       Rule("communication-diversion", "call-diversion-not-reachable") + "?" + SS + CP},
      {"diversion get, 35 timer", 101, 35, 8, true, false, false, "", false, false,
       "/~~/simservs/ss:communication-diversion/ss:NoReplyTimer?" + SS + CP},
      {"diversion get, 35 other type", 101, 35, 9, true, false, false, "", false, false,
       "?" + SS + CP},
      {"diversion get, 34", 101, 34, 1, true, false, false, "", false, false,
       "/~~/ss%3Asimservs/ss%3Acommunication-diversion?" + SS + CP},
      {"diversion set, other code, suffix flag", 102, 0, 2, true, true, false, kSuffix, false,
       false, "/~~/simservs/communication-diversion" + kSuffix + "?" + CP},
      {"diversion set, other code, no suffix flag", 102, 7, 2, true, false, false, kSuffix, false,
       false, "/~~/simservs/communication-diversion?" + CP},
      {"diversion set, timer suffix has no query", 102, 0, 8, true, true, false, "/NoReplyTimer",
       false, false, "/~~/simservs/communication-diversion/NoReplyTimer"},
      {"diversion set, 12 without query", 102, 12, 2, true, true, false, kSuffix, false, false,
       "/~~/simservs/communication-diversion" + kSuffix},
      {"diversion set, 32 with suffix", 102, 32, 2, true, true, false, kSuffix, false, false,
       "/~~/simservs/ss:communication-diversion" + kSuffix + "?" + SS + CP},
      {"diversion set, 32 reading first", 102, 32, 2, true, true, false, kSuffix, true, false,
       "/~~/simservs/ss:communication-diversion?" + SS},
      {"diversion set, 34 with suffix", 102, 34, 2, true, true, false, kSuffix, false, false,
       "/~~/ss%3Asimservs/ss%3Acommunication-diversion" + kSuffix + "?" + SS + CP},
      {"incoming get, other code", 103, 0, 4, true, false, false, "", false, false,
       "/~~/simservs/incoming-communication-barring"},
      {"incoming get, 32", 103, 32, 4, true, false, false, "", false, false,
       "/~~/simservs/ss:incoming-communication-barring?" + SS},
      {"incoming set, 32", 104, 32, 4, true, false, false, "", false, false,
       "/~~/simservs/ss:incoming-communication-barring?" + SS + CP},
      {"incoming get, 35 roaming", 103, 35, 5, true, false, false, "", false, false,
       Rule("incoming-communication-barring", "call-barring-incoming-in-roaming") + "?" + SS + CP},
      {"incoming set, 35 all", 104, 35, 4, true, false, false, "", false, false,
       Rule("incoming-communication-barring", "call-barring-all-incoming") + "/cp:conditions?" + SS +
           CP},
      {"incoming get, 34", 103, 34, 4, true, false, false, "", false, false,
       "/~~/ss%3Asimservs/ss%3Aincoming-communication-barring?" + SS + CP},
      {"incoming set, 34 suffix before the query", 104, 34, 4, true, false, true, kSuffix, false,
       false, "/~~/ss%3Asimservs/ss%3Aincoming-communication-barring" + kSuffix + "?" + SS + CP},
      {"incoming set, 61 suffix", 104, 61, 4, true, false, true, kSuffix, false, false,
       "/~~/simservs/incoming-communication-barring" + kSuffix + "?" + CP},
      {"incoming set, 9 suffix", 104, 9, 4, true, false, true, kSuffix, false, false,
       "/~~/simservs/incoming-communication-barring" + kSuffix + "?" + CP},
      {"incoming set, suffix flag off", 104, 61, 4, true, false, false, kSuffix, false, false,
       "/~~/simservs/incoming-communication-barring"},
      {"outgoing set, 9 suffix without binding", 106, 9, 1, true, false, true, kSuffix, false,
       false, "/~~/simservs/outgoing-communication-barring" + kSuffix},
      {"outgoing set, 58 suffix", 106, 58, 1, true, false, true, kSuffix, false, false,
       "/~~/simservs/outgoing-communication-barring" + kSuffix + "?" + CP},
      {"outgoing get, 32", 105, 32, 1, true, false, false, "", false, false,
       "/~~/simservs/ss:outgoing-communication-barring?" + SS},
      {"outgoing get, 35 exHC", 105, 35, 3, true, false, false, "", false, false,
       Rule("outgoing-communication-barring", "call-barring-outgoing-internationalExHC") + "?" + SS +
           CP},
      {"outgoing set, 35 international", 106, 35, 2, true, false, false, "", false, false,
       Rule("outgoing-communication-barring", "call-barring-outgoing-international") +
           "/cp:conditions?" + SS + CP},
      {"outgoing get, 35 all", 105, 35, 1, true, false, false, "", false, false,
       Rule("outgoing-communication-barring", "call-barring-all-outgoing") + "?" + SS + CP},
      {"outgoing get, 34", 105, 34, 1, true, false, false, "", false, false,
       "/~~/ss%3Asimservs/ss%3Aoutgoing-communication-barring?" + SS + CP},
      {"waiting get, 35", 115, 35, 0, true, false, false, "", false, false,
       "/~~/simservs/ss:communication-waiting?" + SS},
      {"waiting set, 34", 116, 34, 0, true, false, false, "", false, false,
       "/~~/ss%3Asimservs/ss%3Acommunication-waiting?" + SS},
      {"waiting get, other", 115, 0, 0, true, false, false, "", false, false,
       "/~~/simservs/communication-waiting"},
      {"whole document, 14", 118, 14, 0, true, false, false, "", false, false,
       "/~~/simservs/communication-diversion"},
      {"whole document, other", 118, 32, 0, true, false, false, "", false, false, ""},
      {"identity restriction", 109, 32, 0, true, false, false, "", false, false, ""},
      {"whole-document retry", 102, 32, 2, true, true, true, kSuffix, false, true, ""},
      {"whole-document retry of a barring set", 104, 35, 4, true, false, true, kSuffix, false, true,
       ""},
  };
  // The session lives across all rows, and Prepare leaves the suffix, the fetch-first flag and the
  // retry flag alone. Each pass therefore writes all three, or a row would inherit them from the
  // one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xdm xdm;
    xdm.op = c.op;
    SetXdm(xdm);
    // A reference into the live configuration, so the two flags written through it are what the
    // session sees. A copy would leave them without effect.
    SsConfig& ss = root->GetConfigManager()->GetGlobalConfig()->mSsConfig;
    ss.mSsFlag3 = c.divFlag;
    ss.mSsFlag4 = c.barrFlag;
    Prepare(c.event, RecordFor(c));
    session.mNodeSuffix = c.suffix;
    session.mFetchBeforeSet = c.fetchBeforeSet;
    session.mRetrySimserv = c.retrySimserv;
    std::string url;
    ASSERT_EQ(probe.MakeQueryUrl(&url), 0);
    // The authority is the same for all rows: a default Xdm yields port 80, and plain HTTP is
    // written with no scheme in front.
    EXPECT_EQ(url, "127.0.0.1:80" + kDoc + c.path);
    // The call has a second result besides the output string: the same path and query, without
    // host and port, stored in the session.
    EXPECT_EQ(session.mNafInfo.uri, kDoc + c.path);
  }
}

// Either port 443 or the TLS flag is enough for https, as the rows with 443 and no flag and with
// 8443 and the flag show. The retry index counts from 1, so 2 picks 127.0.0.2. An index past the
// list, or an empty list, does not fail: the host is left empty and the result is ":80" plus the
// path.
TEST_F(QueryUrlTest, SchemeHostAndRetryIndexPerPortFlagAndAddressFamily) {
  struct {
    const char* name;
    int port;
    bool tls;
    std::list<std::string> addresses;
    int index;
    std::string authority;
  } cases[] = {
      {"plain port 80", 80, false, {"127.0.0.1"}, 1, "127.0.0.1:80"},
      {"port 443 is https", 443, false, {"127.0.0.1"}, 1, "https://127.0.0.1:443"},
      {"TLS flag on another port", 8443, true, {"127.0.0.1"}, 1, "https://127.0.0.1:8443"},
      {"IPv6 in brackets", 80, false, {"::1"}, 1, "[::1]:80"},
      {"IPv6 over TLS", 443, true, {"::1"}, 0, "https://[::1]:443"},
      {"second address", 80, false, {"127.0.0.1", "127.0.0.2"}, 2, "127.0.0.2:80"},
      {"past the list", 80, false, {"127.0.0.1", "127.0.0.2"}, 3, ":80"},
      {"no address", 80, false, {}, 1, ":80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Xdm xdm;
    xdm.port = c.port;
    SetXdm(xdm, 2, c.tls);
    // The event and code stay fixed, so the selector after the document path is constant and a
    // failure can only come from the part before it.
    Prepare(115, new SSInfo(310, kXui), c.addresses);
    // Must follow Prepare, which has just set the index to 1.
    session.mRetryIndex = c.index;
    std::string url;
    ASSERT_EQ(probe.MakeQueryUrl(&url), 0);
    EXPECT_EQ(url, c.authority + kDoc + "/~~/simservs/communication-waiting");
  }
}

// Characters with a meaning in a URL are escaped: space becomes %20, slash %2F, question mark %3F,
// hash %23 and the percent sign itself %25. A quote, a backslash or a line break is refused
// instead, since it could end a quoted header value or start another header line.
TEST_F(QueryUrlTest, UserIdentityIsEncodedInThePathAndRefusedWhenItWouldBreakAHeader) {
  struct {
    std::string xui;
    bool usable;
    std::string inPath;
  } cases[] = {
      {"sip:+15551234567@ims.example.net", true, "sip:+15551234567@ims.example.net"},
      {"tel:+1 555 123", true, "tel:+1%20555%20123"},
      {"sip:a/b?c#d@x", true, "sip:a%2Fb%3Fc%23d@x"},
      {"sip:user%@x", true, "sip:user%25@x"},
      {"sip:bad\"quote@x", false, ""},
      {"sip:bad\r\nX-Injected: 1@x", false, ""},
      {"sip:bad\nline@x", false, ""},
      {"sip:back\\slash@x", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xui);
    SetXdm(Xdm());
    Prepare(115, new SSInfo(310, c.xui));
    // Overrides the kXui that Prepare stored, so the session and the record carry the same
    // identity.
    session.mXui = c.xui;
    // Marker values in both outputs. A refusal must leave them as they are, which an initially
    // empty string could not show.
    session.mNafInfo.uri = "untouched";
    std::string url = "untouched";
    EXPECT_EQ(probe.MakeQueryUrl(&url), c.usable ? 0 : -1);
    if (c.usable) {
      EXPECT_EQ(url, "127.0.0.1:80/xcap-root/simservs.ngn.etsi.org/users/" + c.inPath +
                         "/simservs.xml/~~/simservs/communication-waiting");
    } else {
      EXPECT_EQ(url, "untouched");
      EXPECT_EQ(session.mNafInfo.uri, "untouched");
    }
  }
}

}  // namespace

// The NAF exchange of the XCAP session end to end against scripted loopback peers: the read
// before every set, the 412 and 404 re-reads, the status table with its retries per operator
// code and transfer outcome, the challenge forms, the asserted identity and the key guard.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/RequestPool.h"
#include "runtime/SystemProperty.h"
#include "runtime/records/SsRecords.h"
#include "tests/xcap/ExchangeFixture.h"
#include "tests/xcap/ScriptedHttp.h"
#include "tests/xcap/XcapTestSupport.h"
#include "xcap/AuthParams.h"
#include "xcap/HttpClient.h"

using xcaptest::Answer;
using xcaptest::Header;
using xcaptest::Md5Hex;
using xcaptest::OnScheduler;
using xcaptest::RequestBody;
using xcaptest::RequestLine;
using xcaptest::ScriptedHttp;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

const char* kXui = "sip:alice@example.net";

// Returns an empty map when the request has no Authorization header, which lets callers test for
// its absence with empty(). Looking up a missing name with [] gives an empty string and also
// inserts it, so presence is checked with count().
std::map<std::string, std::string> AuthOf(const std::string& request) {
  std::map<std::string, std::string> params;
  std::string auth = Header(request, "Authorization");
  if (!auth.empty()) xcapauth::ParseAuthParams(auth, &params);
  return params;
}

// Taken before and after an exchange; equal values show that every pooled request was given back.
int PoolInUse() { return ZelIms::GetInstance()->GetRequestPool()->InUseCount(); }

class NafFlowTest : public xcaptest::ExchangeFixture {
 protected:
  // Sends the request and waits for its one answer.
  HostRecord Ask(unsigned int transId, ImsData* record) {
    // The record is built with new by the caller and passed on here. Each call needs a transaction
    // id not used before in the test, because answers are waited for and counted by that id.
    HarnessHost::Instance().Send(transId, record);
    auto answer = HarnessHost::Instance().WaitResponse(transId);
    EXPECT_TRUE(answer);
    // The count is taken after settling, so that a second answer sent late is counted as well.
    Settle();
    EXPECT_EQ(HarnessHost::Instance().ResponseCount(transId), 1u);
    // Without an answer an empty record is returned, so the caller's comparisons fail in an
    // orderly way instead of reading through an empty result.
    return answer ? *answer : HostRecord();
  }
};

// A set must be a read, a change and a conditional write. Each case scripts one document and one
// acceptance, then checks that the PUT carries the tag of the read and still holds the parts of
// the document that the request did not mention.
TEST_F(NafFlowTest, EverySetReadsTheDocumentFirstAndPutsTheReadDocumentChanged) {
  const std::string doc = xcaptest::Fixture("barring-incoming.xml");
  struct Case {
    const char* name;
    int op;
    int reqId;
    bool outgoing;
    // Texts that must still be found in the PUT body. One that is missing means the set would have
    // wiped out rules stored on the server.
    std::vector<std::string> kept;
  } cases[] = {
      {"code 1, incoming barring", 1, RequestId::REQUEST_SS_SET_ICBINFO, false, {"CBX", "ICB-list", "roaming"}},
      {"code 35, outgoing barring", 35, RequestId::REQUEST_SS_SET_OCBINFO, true, {"<international/>"}},
      {"code 32, incoming barring", 32, RequestId::REQUEST_SS_SET_ICBINFO, false, {"CBX", "ICB-list", "roaming"}},
      {"code 61, outgoing barring", 61, RequestId::REQUEST_SS_SET_OCBINFO, true, {"BAOC", "international"}},
  };
  unsigned int transId = 9300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pool = PoolInUse();
    // The two tags differ so that the If-Match check below can tell them apart: "read-7" belongs
    // to the document that was changed, "put-8" only exists after the write.
    ScriptedHttp peer({Answer("200 OK", "ETag: \"read-7\"\r\nContent-Type: application/xcap-el+xml\r\n", doc),
                       Answer("200 OK", "ETag: \"put-8\"\r\n", "")});
    Configure(c.op, peer.port(), false);
    auto* set = new SSSetBarrInfo(c.reqId, true, "", c.outgoing ? 2 : 5, SS_MEDIA_NONE, false, "", kXui);
    HostRecord answer = Ask(++transId, set);
    EXPECT_EQ(answer.type, "GeneralRespData");
    EXPECT_EQ(answer.Text("result"), "0") << answer.ToLine();
    std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u) << answer.ToLine();
    EXPECT_EQ(RequestLine(requests[0]).substr(0, 4), "GET ");
    EXPECT_EQ(RequestLine(requests[1]).substr(0, 4), "PUT ");
    // If-Match makes the write conditional: should someone else change the document between the
    // GET and the PUT, the server refuses instead of losing that change.
    EXPECT_EQ(Header(requests[1], "If-Match"), "\"read-7\"");
    EXPECT_EQ(Header(requests[1], "Content-Type"), "application/xcap-el+xml");
    std::string put = RequestBody(requests[1]);
    // The server's other rules stay in a whole element put back; code 35 puts the conditions.
    for (const std::string& kept : c.kept) EXPECT_NE(put.find(kept), std::string::npos) << kept << "\n" << put;
    // The session has to be back in its initial state with its pool slot returned, or the next
    // case would start on top of an unfinished exchange.
    EXPECT_EQ(CurrentState(), "SSInitial");
    EXPECT_EQ(PoolInUse(), pool);
  }
}

// The two blocks show opposite paths. Barring depends on the document read first, so a 403 on the
// GET ends the set with result 1 and the status in "extra". Call waiting needs nothing from the
// server and is written with a single PUT.
TEST_F(NafFlowTest, AFailedReadFailsTheSetWithItsStatusAndWaitingIsPutAtOnce) {
  {
    ScriptedHttp peer({Answer("403 Forbidden", "", "")});
    Configure(1, peer.port(), false);
    HostRecord answer =
        Ask(9401, new SSSetBarrInfo(RequestId::REQUEST_SS_SET_ICBINFO, true, "", 5, SS_MEDIA_NONE, false, "", kXui));
    EXPECT_EQ(answer.type, "GeneralRespData");
    EXPECT_EQ(answer.Text("result"), "1") << answer.ToLine();
    EXPECT_EQ(answer.Text("extra"), "403") << answer.ToLine();
    ASSERT_EQ(peer.Requests().size(), 1u) << "no PUT after a failed read";
    EXPECT_EQ(RequestLine(peer.Requests()[0]).substr(0, 4), "GET ");
  }
  {
    // Only one answer is scripted, and the count of one request below shows that no GET came
    // before the PUT.
    ScriptedHttp peer({Answer("200 OK", "", "")});
    Configure(1, peer.port(), false);
    HostRecord answer =
        Ask(9402, new SSSetCommWaitInfo(RequestId::REQUEST_SS_SET_CWINFO, true, kXui));
    EXPECT_EQ(answer.Text("result"), "0") << answer.ToLine();
    std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(RequestLine(requests[0]).substr(0, 4), "PUT ");
    EXPECT_NE(RequestBody(requests[0]).find("active=\"true\""), std::string::npos) << requests[0];
  }
}

// Follows the recovery from a lost race: read the element with tag e1, write, get 412, read the
// whole document with tag e2, write again. Repeating the PUT with e1 could only fail again, so the
// second read is needed for its new tag.
TEST_F(NafFlowTest, PreconditionFailedRereadsTheWholeDocumentThenPutsWithItsETag) {
  const std::string doc = xcaptest::Fixture("barring-incoming.xml");
  ScriptedHttp peer({Answer("200 OK", "ETag: \"e1\"\r\n", doc), Answer("412 Precondition Failed", "", ""),
                     Answer("200 OK", "ETag: \"e2\"\r\n", doc), Answer("200 OK", "", "")});
  Configure(61, peer.port(), false);
  HostRecord answer =
      Ask(9501, new SSSetBarrInfo(RequestId::REQUEST_SS_SET_ICBINFO, true, "", 5, SS_MEDIA_NONE, false, "", kXui));
  EXPECT_EQ(answer.Text("result"), "0") << answer.ToLine();
  std::vector<std::string> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // In an XCAP address "/~~/" separates the document from the path to an element inside it.
  // Finding it means that a part was asked for; its absence in the third request means the whole
  // document.
  EXPECT_NE(RequestLine(requests[0]).find("/~~/"), std::string::npos) << RequestLine(requests[0]);
  EXPECT_EQ(Header(requests[1], "If-Match"), "\"e1\"");
  EXPECT_EQ(RequestLine(requests[2]).substr(0, 4), "GET ");
  EXPECT_EQ(RequestLine(requests[2]).find("/~~/"), std::string::npos) << "the whole document";
  EXPECT_EQ(RequestLine(requests[3]).substr(0, 4), "PUT ");
  EXPECT_EQ(Header(requests[3], "If-Match"), "\"e2\"");
}

// A 404 on an element may only mean that the element is missing, so a second GET can ask for the
// whole document. That happens when the flag is set, but operator code 14 overrules the flag and
// reports the 404.
TEST_F(NafFlowTest, NotFoundGetRetriesTheWholeDocumentByFlagAndOperator) {
  const std::string doc =
      "<simservs xmlns=\"http://uri.etsi.org/ngn/params/xml/simservs/xcap\">"
      "<communication-waiting active=\"true\"/></simservs>";
  struct Case {
    const char* name;
    int op;
    bool wholeDocument;
    size_t requests;
    std::string type;
  } cases[] = {
      {"flag set: the whole document", 61, true, 2, "ResponseSSCommWaitInfo"},
      {"flag off: the 404 is the answer", 61, false, 1, "ResponseSSCommWaitInfo"},
      {"code 14 never retries the document", 14, true, 1, "ResponseSSCommWaitInfo"},
  };
  unsigned int transId = 9600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second answer is on offer in every case, so a case that ends after one request does so
    // by the client's choice and not because the peer had nothing more to give.
    ScriptedHttp peer({Answer("404 Not Found", "", ""), Answer("200 OK", "", doc)});
    Configure(c.op, peer.port(), false);
    Global()->mSsConfig.mSsFlag9 = c.wholeDocument;
    HostRecord answer = Ask(++transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
    // The answer has the same type whether the get worked or failed; only its result field tells
    // 200 from 404.
    EXPECT_EQ(answer.type, c.type);
    std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    if (c.requests == 2) {
      EXPECT_EQ(RequestLine(requests[1]).find("/~~/"), std::string::npos);
      EXPECT_EQ(answer.Text("result"), "200") << answer.ToLine();
    } else {
      EXPECT_EQ(answer.Text("result"), "404") << answer.ToLine();
    }
  }
}

// Two XCAP server addresses on one port: 127.0.0.1 and 127.0.0.2.
TEST_F(NafFlowTest, StatusTableAndRetriesPerOperatorCodeAndTransferOutcome) {
  const std::string ok = Answer("200 OK", "", "<simservs/>");
  const std::string empty;  // the connection closes without a reply
  // Each row gives the reply of both addresses and how many requests each must see. Whether a
  // status moves on to the next address depends on the operator code: a 503 does under 61 but is
  // final under 0. An empty reply moves on under both codes, and when no address is left the get
  // fails with 408, a status that neither server sent.
  struct Case {
    const char* name;
    int op;
    std::string first;
    std::string second;
    size_t firstCount;
    size_t secondCount;
    bool success;
    std::string status;  // of a failed get, as the error record carries it
  } cases[] = {
      {"61: a 503 tries the next address", 61, Answer("503 Service Unavailable", "", ""), ok, 1, 1, true, ""},
      {"144: a 502 tries the next address", 144, Answer("502 Bad Gateway", "", ""), ok, 1, 1, true, ""},
      {"61: an empty reply tries the next address", 61, empty, ok, 1, 1, true, ""},
      {"61: empty replies from both end with 408", 61, empty, empty, 1, 1, false, "408"},
      {"14: a 404 tries the next address", 14, Answer("404 Not Found", "", ""), ok, 1, 1, true, ""},
      {"61: a 403 is the answer", 61, Answer("403 Forbidden", "", ""), ok, 1, 0, false, "403"},
      {"0: a 503 is the answer", 0, Answer("503 Service Unavailable", "", ""), ok, 1, 0, false, "503"},
      {"0: an empty reply tries the next address", 0, empty, ok, 1, 1, true, ""},
      {"0: empty replies from both end with 408", 0, empty, empty, 1, 1, false, "408"},
  };
  dns.Add("xcap.example.net", fakedns::kA, fakedns::A("127.0.0.2"));
  unsigned int transId = 9700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttp first({c.first});
    // Both peers must share one port because the client is configured with a single port for all
    // addresses. The first picks it, so it has to be built first.
    ScriptedHttp second({c.second}, "127.0.0.2", first.port());
    // The port is known to be free on the first address only, so taking it on the second can fail.
    // Stopping here keeps that from looking like a retry error.
    ASSERT_TRUE(second.listening());
    Configure(c.op, first.port(), false, {"127.0.0.1", "127.0.0.2"});
    int pool = PoolInUse();
    HostRecord answer = Ask(++transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
    EXPECT_EQ(first.Requests().size(), c.firstCount);
    // A count of 0 is what proves that a status was treated as final, since the second address
    // would have answered with success.
    EXPECT_EQ(second.Requests().size(), c.secondCount);
    EXPECT_EQ(answer.type, "ResponseSSCommWaitInfo");
    if (c.success) {
      EXPECT_EQ(answer.Text("result"), "200") << answer.ToLine();
    } else {
      EXPECT_EQ(answer.Text("result"), c.status) << answer.ToLine();
    }
    EXPECT_EQ(CurrentState(), "SSInitial");
    EXPECT_EQ(PoolInUse(), pool);
  }
}

// A document past the client's budget fails the get as a transfer error, as one cut short
// does, and the exchange copy the host gets carries none of it.
TEST_F(NafFlowTest, ADocumentPastTheBudgetFailsTheGetAsATransferError) {
  // One byte over the budget, so this also pins down the limit itself and not just some very large
  // size.
  const std::string tooLong(HttpClient::kMaxBodyBytes + 1, 'x');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Each chunk holds 0x10000 = 65536 bytes. The <= makes the total exceed the budget even when
  // that is an exact multiple of the chunk size: a budget of 65536 would get two chunks, 131072
  // bytes. With < the body would stop exactly at the budget and be allowed.
  for (size_t sent = 0; sent <= HttpClient::kMaxBodyBytes; sent += 0x10000) {
    chunked += "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
  }
  // The closing zero chunk makes the framing complete, so only the size can be the reason for the
  // failure.
  chunked += "0\r\n\r\n";
  // The same failure is reached in three ways: a plain body over the budget, a chunked one whose
  // size is not known beforehand, and a body of 10 bytes where 1000 were promised.
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"announced", Answer("200 OK", "Content-Type: application/xcap-el+xml\r\n", tooLong)},
      {"chunked", chunked},
      // Not the budget: a 200 cut short is no document either.
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n<simservs>"},
  };
  unsigned int transId = 9750;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttp peer({c.answer});
    Configure(0, peer.port(), false);
    const int pool = PoolInUse();
    // Drops the notifications of the previous case, so the size check at the end looks only at the
    // exchange copies of this one.
    HarnessHost::Instance().Clear();
    HostRecord answer = Ask(++transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
    EXPECT_EQ(answer.type, "ResponseSSCommWaitInfo");
    // All three replies start with a 200 status line, yet the get reports 408: a document that did
    // not arrive whole must not be passed on as a success.
    EXPECT_EQ(answer.Text("result"), "408") << answer.Text("resultText");
    EXPECT_EQ(CurrentState(), "SSInitial");
    EXPECT_EQ(PoolInUse(), pool);
    // The copy of the exchange has to stay smaller than the budget, which it could not if it
    // included the oversized body.
    for (const HostRecord& n : HarnessHost::Instance().NotificationsOf(10018)) {
      EXPECT_LT(n.ToLine().size(), HttpClient::kMaxBodyBytes);
    }
  }
}

// Each row pairs a challenge with the digest fields it must lead to and with two things the
// session remembers: the NAF name and whether the key comes from the UICC. The response is
// recomputed from the row's own values, so a misread realm, nonce or qop shows up as a wrong hash.
TEST_F(NafFlowTest, ChallengeFormsGiveTheDigestTheNafNameAndTheGbaMode) {
  struct Case {
    const char* name;
    int op;
    std::string challenge;  // the WWW-Authenticate value
    std::string realm;      // as the digest uses it
    std::string nonce;
    // The first offered value is taken: "auth,auth-int" gives auth and "auth-int, auth" gives
    // auth-int. Empty means that the server offered none.
    std::string qop;  // chosen
    bool opaque;
    // The text after "@", or the entire realm when there is no "@". The cut at a semicolon applies
    // only to the digest realm, so "naf.example;x=1" is hashed as "naf.example" but remembered
    // uncut.
    std::string nafFqdn;
    // Set by a realm that starts with "3GPP-bootstrapping-uicc", except under operator code 116,
    // which keeps the key in the device for the very same challenge.
    bool gbaU;
  } cases[] = {
      {"quoted commas and blanks kept", 0,
       "Digest realm=\"xcap, home@naf.example\", nonce=\"n o,nce\", qop=\"auth,auth-int\", algorithm=MD5",
       "xcap, home@naf.example", "n o,nce", "auth", false, "naf.example", false},
      {"escaped quote in the nonce", 0, "Digest realm=\"r\", nonce=\"a\\\"b\", algorithm=MD5", "r", "a\"b", "",
       false, "r", false},
      {"auth-int offered first", 0, "Digest realm=\"r@n\", nonce=\"x\", qop=\"auth-int, auth\", opaque=\"op\"",
       "r@n", "x", "auth-int", true, "n", false},
      {"uicc realm: GBA-U", 0, "Digest realm=\"3GPP-bootstrapping-uicc@naf.example\", nonce=\"u\", qop=auth",
       "3GPP-bootstrapping-uicc@naf.example", "u", "auth", false, "naf.example", true},
      {"uicc realm under code 116: GBA-ME", 116,
       "Digest realm=\"3GPP-bootstrapping-uicc@naf.example\", nonce=\"u\", qop=auth",
       "3GPP-bootstrapping-uicc@naf.example", "u", "auth", false, "naf.example", false},
      {"realm cut at the semicolon", 0, "Digest realm=\"naf.example;x=1\", nonce=\"s\"", "naf.example", "s", "",
       false, "naf.example;x=1", false},
      {"names whole: cnonce and nextnonce are not the nonce", 0,
       "Digest cnonce=\"no\", nextnonce=\"no2\", realm=\"r\", nonce=\"yes\"", "r", "yes", "", false, "r", false},
  };
  dns.Add("xcap.example.net", fakedns::kA, fakedns::A("127.0.0.1"));
  unsigned int transId = 9800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttp peer({Answer("401 Unauthorized", "WWW-Authenticate: " + c.challenge + "\r\n", ""),
                       Answer("200 OK", "", "<simservs/>")});
    Configure(c.op, peer.port(), false);
    HostRecord answer = Ask(++transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
    EXPECT_EQ(answer.Text("result"), "200") << answer.ToLine();
    std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Header(requests[0], "Authorization"), "");
    std::map<std::string, std::string> auth = AuthOf(requests[1]);
    EXPECT_EQ(auth["username"], "alice");
    EXPECT_EQ(auth["realm"], c.realm);
    EXPECT_EQ(auth["nonce"], c.nonce);
    EXPECT_EQ(auth.count("qop") ? auth["qop"] : "", c.qop);
    EXPECT_EQ(auth.count("opaque") != 0, c.opaque);
    std::string ha1 = Md5Hex("alice:" + c.realm + ":secret");
    // With auth-int the hash also covers the message body. A GET has none, so the hash of an empty
    // text is appended.
    std::string ha2 = Md5Hex("GET:" + auth["uri"] + (c.qop == "auth-int" ? ":" + Md5Hex("") : ""));
    // Without qop the older digest form applies: the response is built from HA1, nonce and HA2
    // alone, and cnonce and nc must not be sent at all.
    if (c.qop.empty()) {
      EXPECT_EQ(auth.count("cnonce"), 0u);
      EXPECT_EQ(auth.count("nc"), 0u);
      EXPECT_EQ(auth["response"], Md5Hex(ha1 + ":" + c.nonce + ":" + ha2));
    } else {
      EXPECT_EQ(auth["nc"], "00000001");
      EXPECT_EQ(auth["response"],
                Md5Hex(ha1 + ":" + c.nonce + ":00000001:" + auth["cnonce"] + ":" + c.qop + ":" + ha2));
    }
    std::string fqdn;
    bool gbaU = false;
    ASSERT_TRUE(OnScheduler([&] {
      fqdn = session->mNafFqdn;
      gbaU = session->mIsGbaU;
    }));
    EXPECT_EQ(fqdn, c.nafFqdn);
    EXPECT_EQ(gbaU, c.gbaU);
  }
}

// A stale challenge says that only the nonce is outdated while the credentials still hold. The
// client must therefore repeat the request with the new nonce and the key it has, not fetch a new
// key.
TEST_F(NafFlowTest, StaleChallengeSendsAgainWithoutBootstrapping) {
  ScriptedHttp naf({Answer("401 Unauthorized",
                           "WWW-Authenticate: Digest realm=\"r\", nonce=\"two\", qop=auth, stale=TRUE\r\n", ""),
                    Answer("200 OK", "", "<simservs/>")});
  // This BSF answers only with an error, so an unwanted bootstrap would be counted here and could
  // not lead to a usable key.
  ScriptedHttp bsf({Answer("500 Internal Server Error", "", "")});
  Configure(61, naf.port(), true);
  ConfigureBsf(bsf.port());
  // A GBA key in use and a nonce from before: the stale answer is answered again at once.
  ASSERT_TRUE(OnScheduler([&] {
    // Sets up the session as if an earlier bootstrap had succeeded. The lifetime lies far ahead so
    // that expiry cannot interfere, and the nonce "one" lets the first request carry credentials
    // straight away.
    session->mIsGbaInUse = true;
    session->mBtid = "B9@bsf.example.net";
    session->mGbaKey = "gba-key";
    session->mKeyLifetime = "2099-01-01T00:00:00Z";
    session->mNafInfo.realm = "r";
    session->mNafInfo.nonce = "one";
    session->mNafInfo.algorithm = "MD5";
    session->mNafInfo.qop = "auth";
    session->mNafInfo.nc = "0";
  }));
  HostRecord answer = Ask(9901, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  EXPECT_EQ(answer.Text("result"), "200") << answer.ToLine();
  std::vector<std::string> requests = naf.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(bsf.Requests().size(), 0u);
  EXPECT_EQ(AuthOf(requests[0])["nonce"], "one");
  std::map<std::string, std::string> last = AuthOf(requests[1]);
  EXPECT_EQ(last["nonce"], "two");
  EXPECT_EQ(last["username"], "B9@bsf.example.net");
  // The count is 00000001 although this is the second request, because it counts the uses of one
  // nonce and starts over with "two". User name and key are the ones from before.
  EXPECT_EQ(last["response"], Md5Hex(Md5Hex("B9@bsf.example.net:r:gba-key") + ":two:00000001:" + last["cnonce"] +
                                     ":auth:" + Md5Hex("GET:" + last["uri"])));
}

TEST_F(NafFlowTest, GbaKeyIsUsedWhileItsLifetimeIsThirtySecondsAheadByTheWallClock) {
  const long long midnight = 1893456000LL;  // 2030-01-01T00:00:00Z
  // The limit of 30 seconds is inclusive: with 31 or 30 seconds left the key is sent, with 29 left
  // or after expiry the request goes out without credentials.
  struct Case {
    long long now;
    bool withKey;
  } cases[] = {{midnight - 31, true}, {midnight - 30, true}, {midnight - 29, false}, {midnight + 60, false}};
  unsigned int transId = 9950;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    ScriptedHttp peer({Answer("200 OK", "", "<simservs/>")});
    Configure(61, peer.port(), true);
    // Fixes the current time for the lifetime check, so that a margin of one second does not
    // depend on when or how fast the test runs.
    platform::clock::SetTestWallClockSeconds(c.now);
    ASSERT_TRUE(OnScheduler([&] {
      // The key is planted again for every case because a case with an expired key leaves the
      // session without one.
      session->mIsGbaInUse = true;
      session->mBtid = "B7@bsf.example.net";
      session->mGbaKey = "gba-key";
      session->mKeyLifetime = "2030-01-01T00:00:00Z";
      session->mNafInfo.realm = "3GPP-bootstrapping@naf.example";
      session->mNafInfo.nonce = "kept";
      session->mNafInfo.algorithm = "MD5";
      session->mNafInfo.qop = "auth";
      session->mNafInfo.nc = "0";
    }));
    HostRecord answer = Ask(++transId, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
    EXPECT_EQ(answer.Text("result"), "200") << answer.ToLine();
    // The peer accepts the first request whether or not it has credentials, so exactly one request
    // arrives and its header alone shows what the client decided about the key.
    ASSERT_EQ(peer.Requests().size(), 1u);
    std::map<std::string, std::string> auth = AuthOf(peer.Requests()[0]);
    EXPECT_EQ(!auth.empty(), c.withKey);
    if (c.withKey) {
      EXPECT_EQ(auth["username"], "B7@bsf.example.net");
    }
    bool inUse = true;
    ASSERT_TRUE(OnScheduler([&] { inUse = session->mIsGbaInUse; }));
    EXPECT_EQ(inUse, c.withKey) << "an expired key is dropped: the next challenge bootstraps";
  }
}

// Under this operator code the identity comes from a system property and goes out in the asserted
// header in place of the intended one. The number may appear in the request itself, but neither in
// the log nor in anything told to the host.
TEST_F(NafFlowTest, Operator102AssertsTheConfiguredIdentityAndLogsItMasked) {
  const std::string number = "tel:+15550001234";
  SystemProperty::GetInstance()->WriteProperty("persist.ims.xcap.asserted_identity", number.c_str());
  SetLogLevel(4);
  // Empties the log buffer before the exchange, so that the snapshot checked below starts with
  // this test.
  platform::logring::Clear();
  ScriptedHttp peer({Answer("200 OK", "", "<simservs/>")});
  Configure(102, peer.port(), false);
  dns.Add("xcap.example.net", fakedns::kA, fakedns::A("127.0.0.1"));
  HostRecord answer = Ask(9990, new SSInfo(RequestId::REQUEST_SS_GET_CWINFO, kXui));
  EXPECT_EQ(answer.Text("result"), "200") << answer.ToLine();
  ASSERT_EQ(peer.Requests().size(), 1u);
  EXPECT_EQ(Header(peer.Requests()[0], "X-3GPP-Asserted-Identity"), "\"" + number + "\"");
  EXPECT_EQ(Header(peer.Requests()[0], "X-3GPP-Intended-Identity"), "");
  // Searches for the bare digits without the "tel:+" in front, so the number is found in whichever
  // notation a line might contain it.
  for (const auto& line : platform::logring::Snapshot()) {
    EXPECT_EQ(line.text.find("15550001234"), std::string::npos) << line.text;
  }
  // Goes through every notification instead of one kind, since the request with its headers could
  // reach the host in any of them.
  for (const HostRecord& n : HarnessHost::Instance().Notifications()) {
    EXPECT_EQ(n.ToLine().find("15550001234"), std::string::npos) << n.ToLine();
  }
  // The property outlives the session work of this test, so it is emptied to keep the number from
  // being asserted in later ones.
  SystemProperty::GetInstance()->WriteProperty("persist.ims.xcap.asserted_identity", "");
}

}  // namespace

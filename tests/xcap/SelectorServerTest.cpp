// The XCAP session against a small XCAP server that keeps the simservs document and applies
// node selectors (Kamailio's XCAP module does not serve the simservs application usage): a set
// read back by the next get, only the asked rule changed, the server's other rules kept, each
// PUT under the ETag of its read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/RequestId.h"
#include "runtime/records/SsRecords.h"
#include "tests/xcap/ExchangeFixture.h"
#include "tests/xcap/ScriptedHttp.h"
#include "tests/xcap/XcapDocumentServer.h"
#include "tests/xcap/XcapTestSupport.h"

using xcaptest::Header;
using xcaptest::RequestLine;
using zelhost::HarnessHost;
using zelhost::HostRecord;

namespace {

const char* kXui = "sip:alice@example.net";

class SelectorServerTest : public xcaptest::ExchangeFixture {
 protected:
  HostRecord Ask(unsigned int transId, ImsData* record) {
    HarnessHost::Instance().Send(transId, record);
    auto answer = HarnessHost::Instance().WaitResponse(transId);
    EXPECT_TRUE(answer);
    return answer ? *answer : HostRecord();
  }
};

TEST_F(SelectorServerTest, SetsAreReadBackWithTheServersOtherRulesKept) {
  struct Case {
    const char* name;
    bool ruleSelector;  // one rule by node selector, else the whole barring element
    std::string ruleSelectorText;
  } cases[] = {
      {"whole incoming barring element", false, "/~~/simservs/incoming-communication-barring "},
      {"one rule by its selector", true, "/cp:ruleset/cp:rule%5B@id=%22ICB0%22%5D?xmlns(cp="},
  };
  unsigned int transId = 9080;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xcaptest::XcapDocumentServer server(xcaptest::Fixture("barring-incoming.xml"));
    Configure(61, server.port(), false);
    Global()->mSsConfig.mSsFlag4 = c.ruleSelector;
    ASSERT_TRUE(xcaptest::OnScheduler([&] { session->ClearXcapBodyCache(true); }));
    // Roaming barring for audio: a new rule beside the server's.
    HostRecord set = Ask(++transId, new SSSetBarrInfo(RequestId::REQUEST_SS_SET_ICBINFO, true, "", 5, SS_MEDIA_AUDIO,
                                                     false, "", kXui));
    EXPECT_EQ(set.Text("result"), "0") << set.ToLine();
    std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestLine(requests[0]).substr(0, 4), "GET ");
    EXPECT_EQ(RequestLine(requests[1]).substr(0, 4), "PUT ");
    EXPECT_NE(RequestLine(requests[1]).find(c.ruleSelectorText), std::string::npos) << RequestLine(requests[1]);
    EXPECT_EQ(Header(requests[1], "If-Match"), "\"1\"");
    EXPECT_EQ(server.ETag(), 2);
    const std::string stored = server.Document();
    EXPECT_NE(stored.find("id=\"ICB0\""), std::string::npos) << stored;
    for (const char* kept : {"BAOC", "CBX", "plain-all", "ACR", "BICROAM-video", "ICB-list", "DBL-list",
                             "sip:a@example.com"}) {
      EXPECT_NE(stored.find(kept), std::string::npos) << kept << "\n" << stored;
    }
    // The next get (past the one-second cache) reads the rule back from the server.
    ASSERT_TRUE(xcaptest::OnScheduler([&] { session->ClearXcapBodyCache(true); }));
    HostRecord get = Ask(++transId, new SSGetBarrInfo(RequestId::REQUEST_SS_GET_ICBINFO, 5, SS_MEDIA_AUDIO, kXui));
    EXPECT_EQ(get.type, "ResponseSSBarrInfo");
    EXPECT_EQ(get.Text("result"), "200") << get.ToLine();
    EXPECT_EQ(get.Text("active"), "1") << get.ToLine() << "\n" << stored;
    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(HarnessHost::Instance().ResponseCount(transId), 1u);
  }
}

}  // namespace

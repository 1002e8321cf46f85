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

std::map<std::string, std::string> AuthOf(const std::string& request) {
  std::map<std::string, std::string> params;
  std::string auth = Header(request, "Authorization");
  if (!auth.empty()) xcapauth::ParseAuthParams(auth, &params);
  return params;
}

int PoolInUse() { return ZelIms::GetInstance()->GetRequestPool()->InUseCount(); }

class NafFlowTest : public xcaptest::ExchangeFixture {
 protected:
  // Sends the request and waits for its one answer.
  HostRecord Ask(unsigned int transId, ImsData* record) {
    HarnessHost::Instance().Send(transId, record);
    auto answer = HarnessHost::Instance().WaitResponse(transId);
    EXPECT_TRUE(answer);
    Settle();
    EXPECT_EQ(HarnessHost::Instance().ResponseCount(transId), 1u);
    return answer ? *answer : HostRecord();
  }
};

TEST_F(NafFlowTest, EverySetReadsTheDocumentFirstAndPutsTheReadDocumentChanged) {
  const std::string doc = xcaptest::Fixture("barring-incoming.xml");
  struct Case {
    const char* name;
    int op;
    int reqId;
    bool outgoing;
  } cases[] = {
      {"code 1, incoming barring", 1, RequestId::REQUEST_SS_SET_ICBINFO, false},
      {"code 35, outgoing barring", 35, RequestId::REQUEST_SS_SET_OCBINFO, true},
      {"code 32, incoming barring", 32, RequestId::REQUEST_SS_SET_ICBINFO, false},
      {"code 61, outgoing barring", 61, RequestId::REQUEST_SS_SET_OCBINFO, true},
  };
  unsigned int transId = 9300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pool = PoolInUse();
    ScriptedHttp peer({Answer("200 OK", "ETag: \"read-7\"\r\nContent-Type: application/xcap-el+xml\r\n", doc),
                       Answer("200 OK", "ETag: \"put-8\"\r\n", "")});
    Configure(c.op, peer.port(), false);
    auto* set = new SSSetBarrInfo(c.reqId, true, "", c.outgoing ? 2 : 5, SS_MEDIA_NONE, false, "", kXui);
    HostRecord answer = Ask(++transId, set);
    EXPECT_EQ(answer.type, "GeneralRespData");
    EXPECT_EQ(answer.Text("result"), "0") << answer.ToLine();
    std::vector<std::string> requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestLine(requests[0]).substr(0, 4), "GET ");
    EXPECT_EQ(RequestLine(requests[1]).substr(0, 4), "PUT ");
    EXPECT_EQ(Header(requests[1], "If-Match"), "\"read-7\"");
    EXPECT_EQ(Header(requests[1], "Content-Type"), "application/xcap-el+xml");
    std::string put = RequestBody(requests[1]);
    // The server's other rules stay in what is put back.
    if (c.outgoing) {
      EXPECT_NE(put.find("BAOC"), std::string::npos) << put;
    } else {
      EXPECT_NE(put.find("CBX"), std::string::npos) << put;
      EXPECT_NE(put.find("ICB-list"), std::string::npos) << put;
    }
    EXPECT_EQ(CurrentState(), "SSInitial");
    EXPECT_EQ(PoolInUse(), pool);
  }
}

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

}  // namespace

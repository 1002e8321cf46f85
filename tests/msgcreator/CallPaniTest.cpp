// The answers to a BYE and an UPDATE bring the access-network text up to date first: with the
// screen off the modem is asked for the serving cell and the answer names it; other answers
// keep the text the host gave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreator.h"
#include "tests/msgcreator/SipLint.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace zeltest;

// The modem answering every cell query with one LTE cell.
class CellEngine : public JournalEngine {
 public:
  using JournalEngine::JournalEngine;
  // Each call fills the same cell and counts itself in queries, so a case can tell a fresh
  // question to the modem from a text that was only copied. The return of 0 reports success.
  int GetNetworkInfo(int, int& plmn, int& plmnLen, int& act, int& tac, int& lac, int& cellid,
                     char* uati) override {
    ++queries;
    plmn = 1010;
    plmnLen = 6;
    act = 33;
    tac = 0x1a2b;
    lac = 0;
    cellid = 0x12345;
    std::memset(uati, 0, 23);
    return 0;
  }
  int queries = 0;
};

// The text expected for the cell above: plmn 1010 padded to the six digits of plmnLen gives
// 001010, tac gives 1a2b, and the cell id 0x12345 padded to seven hex digits gives 0012345.
const char* const kFresh = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010101a2b0012345";

// The method goes into the start line, the Via branch and the CSeq alike, so each request is
// consistent in itself and has a branch of its own.
std::string Request(const std::string& method) {
  return Wire(method + " sip:user@10.0.0.5:5070 SIP/2.0\r\n"
              "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpani" + method + "\r\n"
              "Max-Forwards: 69\r\n"
              "From: <sip:peer@ims.example.net>;tag=peer-tag\r\n"
              "To: <sip:user@ims.example.net>;tag=local-tag\r\n"
              "Call-ID: pani-1@10.0.0.1\r\n"
              "CSeq: 9 " + method + "\r\n");
}

class CallPaniTest : public BasesFixture {
 protected:
  void SetUp() override {
    BasesFixture::SetUp();
    VoiceEngineLink::Install(&modem);
    host.Send(91, MakeRecord(UaFields()).release());
    auto answer = host.WaitResponse(91);
    ASSERT_TRUE(answer.has_value());
    // The host's answer to request 91 carries the handle under which the new profile is found;
    // without it there is nothing to test.
    profile = root->GetUserAgentManager()->GetUserProfile(answer->Int("value"));
    ASSERT_NE(profile, nullptr);
    profile->mPcscfAddrList = {"10.0.0.1"};
    profile->mLocalIpAddr = "10.0.0.5";
    profile->mPdn = "ims";
    profile->mRetryPaniTime = -1;
  }

  // Declared before modem, which holds its address: members are destroyed in reverse order, so the
  // journal outlives the engine.
  Journal modemJournal;
  CellEngine modem{&modemJournal};
  ImsUserProfile* profile = nullptr;
};

TEST_F(CallPaniTest, ByeAndUpdateAnswersCarryTheCellAskedForThem) {
  struct Case {
    const char* method;
    int screen;
    bool asked;
  };
  // Only a BYE or UPDATE with the screen value 0 asks the modem. The third case changes the screen
  // alone and the fourth the method alone, so each condition is shown to be needed.
  const Case cases[] = {
      {"BYE", 0, true}, {"UPDATE", 0, true}, {"BYE", 1, false}, {"INFO", 0, false},
  };
  std::vector<std::string> wires;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " screen " + std::to_string(c.screen));
    profile->mGlobalConfig->mScreenOn = c.screen;
    // Put back before each case, since a case that asks the modem may leave its fresh text behind,
    // and the next one must start from a text that differs from kFresh.
    profile->mCurPani = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=old";
    profile->mRetryPaniTime = -1;
    modem.queries = 0;
    auto request = Parse(Request(c.method), true);
    ASSERT_TRUE(request);
    CallDialog dialog;
    resip::SipMessage out;
    CallMsgCreator& creator = *profile->mCallMsgCreator;
    const std::string method = c.method;
    int result = -1;
    if (method == "BYE") {
      result = creator.MakeByeResponse(&out, request.get(), 200, &dialog);
    } else if (method == "UPDATE") {
      result = creator.MakeUpdateResponse(&out, &dialog, request.get(), 200, false, nullptr);
    } else {
      result = creator.MakeInfoResponse(&out, &dialog, request.get());
    }
    ASSERT_EQ(result, 0);
    const std::string wire = Encode(out);
    wires.push_back(wire);
    EXPECT_EQ(modem.queries, c.asked ? 1 : 0);
    const size_t at = wire.find("\r\nP-Access-Network-Info: ");
    ASSERT_NE(at, std::string::npos) << wire;
    // The searched text is 25 characters long: the line break 2, the name 21, the colon and space
    // 2. The search for the end starts at + 2, past the leading line break, which would otherwise
    // be found again.
    const std::string pani = wire.substr(at + 25, wire.find("\r\n", at + 2) - at - 25);
    EXPECT_EQ(pani, c.asked ? kFresh : "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=old") << wire;
  }
  for (const auto& wire : wires) siplint::ExpectParsesBack(wire);
  siplint::ExpectTsharkClean(wires);
}

}  // namespace

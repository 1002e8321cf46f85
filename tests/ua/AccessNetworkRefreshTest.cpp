// The refresh of a profile's access-network text from the modem while the screen is off: the
// text per access type and PLMN digit count, the 10 s hold-back after a refresh, the host's
// notification, and the cases that query nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "runtime/ElapsedRealTime.h"
#include "resip/stack/Tuple.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"
#include "ua/UserAgentManager.h"

namespace {

using namespace zeltest;

// The modem as the refresh asks it for the serving cell.
class CellEngine : public JournalEngine {
 public:
  struct Cell {
    int result = 0;
    int plmn = 0;
    int plmnLen = 0;
    int act = 0;
    int tac = 0;
    int lac = 0;
    int cellId = 0;
    std::array<unsigned char, 23> uati{};
  };

  using JournalEngine::JournalEngine;
  int GetNetworkInfo(int request, int& plmn, int& plmnLen, int& act, int& tac, int& lac,
                     int& cellid, char* uati) override {
    ++queries;
    lastRequest = request;
    plmn = cell.plmn;
    plmnLen = cell.plmnLen;
    act = cell.act;
    tac = cell.tac;
    lac = cell.lac;
    cellid = cell.cellId;
    std::memcpy(uati, cell.uati.data(), cell.uati.size());
    return cell.result;
  }

  Cell cell;
  int queries = 0;
  int lastRequest = -1;
};

constexpr const char* kStartPani = "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=old";

class AccessNetworkRefreshTest : public BasesFixture {
 protected:
  void SetUp() override {
    BasesFixture::SetUp();
    VoiceEngineLink::Install(&modem);
    UaFields fields;
    host.Send(91, MakeRecord(fields).release());
    auto answer = host.WaitResponse(91);
    ASSERT_TRUE(answer.has_value());
    handle = answer->Int("value");
    // The profile is the scheduler thread's: looked up and changed there.
    ASSERT_TRUE(OnScheduler([this] {
      profile = root->GetUserAgentManager()->GetUserProfile(handle);
      if (!profile) return;
      profile->mPcscfAddrList = {"10.0.0.1"};
      profile->mSClientPort = 5062;
      profile->mServiceList = {"mmtel", "smsip"};
    }));
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(profile->mGlobalConfig, nullptr);
    modemJournal.Clear();
    Reset();
  }

  void TearDown() override {
    platform::clock::SetTestOffsetMs(0);
    BasesFixture::TearDown();
  }

  // Screen off, the host's last text, no hold-back, nothing asked or told yet.
  void Reset() {
    ASSERT_TRUE(OnScheduler([this] {
      profile->mGlobalConfig->mScreenOn = 0;
      profile->mPdn = "ims";
      profile->mCurPani = kStartPani;
      profile->mRetryPaniTime = -1;
      modem.queries = 0;
    }));
    host.Clear();
  }

  // The router's refresh for the handle, on the scheduler thread as for a received request.
  bool Refresh(int h) {
    bool refreshed = false;
    EXPECT_TRUE(OnScheduler([&] { refreshed = router()->GeneratePani(nullptr, h); }));
    return refreshed;
  }

  static CellEngine::Cell Lte(int act, int plmn, int plmnLen) {
    CellEngine::Cell c;
    c.act = act;
    c.plmn = plmn;
    c.plmnLen = plmnLen;
    c.tac = 0x1a2b;
    c.lac = 0x3c;
    c.cellId = 0x12345;
    return c;
  }

  OutOfTransManager* router() { return root->GetOutOfTransManager(); }

  Journal modemJournal;
  CellEngine modem{&modemJournal};
  int handle = -1;
  ImsUserProfile* profile = nullptr;
};

TEST_F(AccessNetworkRefreshTest, TextByAccessTypeAndPlmnDigits) {
  CellEngine::Cell hrpd;
  hrpd.act = 25;
  for (int i = 0; i < 23; ++i) hrpd.uati[i] = static_cast<unsigned char>(0xf0 + i);
  CellEngine::Cell geran = Lte(2, 1010, 6);
  geran.lac = 0xab;
  geran.cellId = 0xc1;
  CellEngine::Cell wide = Lte(33, 310260, 6);
  wide.cellId = 0x1abcdef1;
  CellEngine::Cell failed = Lte(33, 1010, 6);
  failed.result = -1;

  struct Case {
    const char* name;
    CellEngine::Cell cell;
    std::string text;  // "" when the profile keeps its text
  } cases[] = {
      {"E-UTRAN FDD, 6 digits", Lte(33, 1010, 6), "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010101a2b0012345"},
      {"E-UTRAN FDD, 5 digits", Lte(33, 1010, 5), "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=010101a2b0012345"},
      {"E-UTRAN TDD", Lte(35, 45006, 5), "3GPP-E-UTRAN-TDD;utran-cell-id-3gpp=450061a2b0012345"},
      {"UTRAN, type 4", Lte(4, 1010, 6), "3GPP-UTRAN-FDD;utran-cell-id-3gpp=001010003c0012345"},
      {"UTRAN, type 5", Lte(5, 1010, 6), "3GPP-UTRAN-FDD;utran-cell-id-3gpp=001010003c0012345"},
      {"UTRAN, type 34", Lte(34, 1010, 6), "3GPP-UTRAN-FDD;utran-cell-id-3gpp=001010003c0012345"},
      {"GERAN, type 1", Lte(1, 1010, 6), "3GPP-GERAN;cgi-3gpp=001010003c0012345"},
      {"GERAN, type 2", geran, "3GPP-GERAN;cgi-3gpp=00101000ab00000c1"},
      {"GERAN, type 3", Lte(3, 1010, 6), "3GPP-GERAN;cgi-3gpp=001010003c0012345"},
      {"cell identity wider than seven digits", wide,
       "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=3102601a2b1abcdef1"},
      {"HRPD without PLMN: sector bytes 4 to 20",
       hrpd, "3GPP2-1X-HRPD;ci-3gpp2=f4f5f6f7f8f9fafbfcfdfeff0001020304"},
      {"E-UTRAN without PLMN", Lte(33, 0, 6), ""},
      {"access type without a form", Lte(7, 1010, 6), ""},
      {"failed query", failed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    modem.cell = c.cell;
    const long long before = ElapsedRealTime();
    EXPECT_TRUE(Refresh(handle));
    const long long after = ElapsedRealTime();
    EXPECT_EQ(modem.queries, 1);
    EXPECT_EQ(modem.lastRequest, 1);
    if (c.text.empty()) {
      EXPECT_EQ(profile->mCurPani, kStartPani);
      // Nothing holds the next query back.
      EXPECT_EQ(profile->mRetryPaniTime, -1);
      EXPECT_FALSE(host.WaitNotify(10001, std::chrono::milliseconds(0)).has_value());
      continue;
    }
    EXPECT_EQ(profile->mCurPani, c.text);
    EXPECT_GE(profile->mRetryPaniTime, before + OutOfTransManager::kPaniRetryMs);
    EXPECT_LE(profile->mRetryPaniTime, after + OutOfTransManager::kPaniRetryMs);
    auto told = host.WaitNotify(10001, std::chrono::milliseconds(0));
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->Int("uaHandle"), handle);
    EXPECT_EQ(told->Int("statusCode"), 200);
    EXPECT_EQ(told->Text("reason"), "OK");
    EXPECT_EQ(told->Int("regiType"), 0);
    EXPECT_NE(told->Text("impus").find("smsip"), std::string::npos) << told->ToLine();
  }
  // The engine is set up for the profile's carrier and DTMF mode before each query.
  bool initialized = false;
  for (const auto& entry : modemJournal.Entries()) initialized = initialized || entry == "initialize:7,1";
  EXPECT_TRUE(initialized);
}

TEST_F(AccessNetworkRefreshTest, RefreshHoldsTheNextQueryBackForTenSeconds) {
  modem.cell = Lte(33, 1010, 6);
  ASSERT_TRUE(Refresh(handle));
  ASSERT_EQ(modem.queries, 1);
  host.Clear();

  // A new cell within the 10 s is not asked for.
  modem.cell = Lte(33, 1010, 5);
  EXPECT_FALSE(Refresh(handle));
  EXPECT_EQ(modem.queries, 1);
  EXPECT_EQ(profile->mCurPani, "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010101a2b0012345");
  EXPECT_FALSE(host.WaitNotify(10001, std::chrono::milliseconds(0)).has_value());

  platform::clock::SetTestOffsetMs(OutOfTransManager::kPaniRetryMs + 1);
  EXPECT_TRUE(Refresh(handle));
  EXPECT_EQ(modem.queries, 2);
  EXPECT_EQ(profile->mCurPani, "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=010101a2b0012345");
  EXPECT_TRUE(host.WaitNotify(10001, std::chrono::milliseconds(0)).has_value());
}

TEST_F(AccessNetworkRefreshTest, NothingIsAskedWhereTheHostOrWifiKeepsTheText) {
  modem.cell = Lte(33, 1010, 6);
  struct Case {
    const char* name;
    void (*change)(ImsUserProfile&);
    int handle;  // 0: this profile's handle
  } cases[] = {
      {"screen on", [](ImsUserProfile& p) { p.mGlobalConfig->mScreenOn = 1; }, 0},
      {"Wi-Fi PDN", [](ImsUserProfile& p) { p.mPdn = "wifi"; }, 0},
      {"Wi-Fi access text", [](ImsUserProfile& p) { p.mCurPani = "IEEE-802.11;i-wlan-node-id=ffffffffffff"; }, 0},
      {"unknown handle", [](ImsUserProfile&) {}, 99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    ASSERT_TRUE(OnScheduler([&] { c.change(*profile); }));
    const std::string text = profile->mCurPani;
    EXPECT_TRUE(Refresh(c.handle ? c.handle : handle));
    EXPECT_EQ(modem.queries, 0);
    EXPECT_EQ(profile->mCurPani, text);
  }
  Reset();
  EXPECT_TRUE(Refresh(0)) << "no message and no handle";
  VoiceEngineLink::Install(nullptr);
  EXPECT_TRUE(Refresh(handle)) << "no modem engine";
  EXPECT_EQ(profile->mCurPani, kStartPani);
}

std::string OwnCall(std::string rest) {
  const std::string id = "Call-ID: pani@";
  rest.replace(rest.find(id), id.size(), "Call-ID: pani-call@");
  return rest;
}

TEST_F(AccessNetworkRefreshTest, IncomingRequestsRefreshTheirSendersProfileFirst) {
  modem.cell = Lte(33, 1010, 6);
  const std::string head = "sip:user@10.0.0.5:5070 SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP 10.0.0.1:5062;branch=z9hG4bKpani";
  const std::string rest = "From: <sip:peer@ims.example.net>;tag=p1\r\n"
                           "To: <sip:user@ims.example.net>\r\n"
                           "Call-ID: pani@10.0.0.1\r\n";
  struct Case {
    const char* name;
    std::string wire;
    int queries;
  } cases[] = {
      {"OPTIONS", Wire("OPTIONS " + head + "1\r\n" + rest + "CSeq: 1 OPTIONS\r\n"), 1},
      // A call of its own Call-ID: the requests after it belong to no dialog.
      {"INVITE", Wire("INVITE " + head + "2\r\n" + OwnCall(rest) + "CSeq: 1 INVITE\r\n"), 1},
      {"MESSAGE", Wire("MESSAGE " + head + "3\r\n" + rest + "CSeq: 1 MESSAGE\r\nContent-Type: text/plain\r\n", "hi"), 1},
      {"BYE", Wire("BYE " + head + "4\r\n" + rest + "CSeq: 1 BYE\r\n"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    auto msg = Parse(c.wire, true);
    ASSERT_TRUE(msg);
    msg->setSource(resip::Tuple("10.0.0.1", 5062, resip::UDP));
    router()->post(msg.release());
    // Handled, with what its manager was handed on, once the queue has drained.
    ASSERT_TRUE(Drain());
    EXPECT_EQ(modem.queries, c.queries);
    EXPECT_EQ(profile->mCurPani, c.queries ? "3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010101a2b0012345"
                                           : kStartPani);
  }
}

}  // namespace

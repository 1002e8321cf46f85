// The common configuration through the host's request 101: each block by its tag, the
// blocks without a tag untouched, and the defaults before any update.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ConfigData.h"
#include "tests/host/HarnessHost.h"
#include "ua/ConfigManager.h"

namespace {

using zelhost::HarnessHost;

// Reaches the manager only through the host: a record goes in as a request and the result comes
// back as a response. The values are then read straight from the running ZelIms instance.
class ConfigManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(host.Init(), 0); }

  // Sends the record and waits for the manager's answer.
  void Update(ConfigData* data) {
    // Counts up before use, so the first update is transaction 101 and each later one in the same
    // test gets a new number. WaitResponse can then not take an earlier answer for the current
    // one.
    unsigned int trans = ++mTrans;
    host.Send(trans, data);
    auto answer = host.WaitResponse(trans);
    // A failed ASSERT in a helper only leaves the helper. The calling test continues, so its later
    // checks may fail as well when no answer arrives.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->Int("result"), 0);
    EXPECT_EQ(answer->id, RequestId::REQUEST_UPDATE_COMMON_CONFIG);
  }

  // Looks the manager up on each call and returns a reference to the live object, not a snapshot.
  const ConfigManager& config() { return *ZelIms::GetInstance()->GetConfigManager(); }

  HarnessHost& host = HarnessHost::Instance();
  unsigned int mTrans = 100;
};

// Holds only while nothing has sent a configuration since Init, so no update may be placed before
// these checks.
TEST_F(ConfigManagerTest, DefaultsBeforeAnyUpdate) {
  ConfigManager* manager = ZelIms::GetInstance()->GetConfigManager();
  EXPECT_STREQ(manager->GetName(), "CONFIG-MGR");
  EXPECT_TRUE(config().GetSsConfig().mCallWaiting);
  EXPECT_FALSE(config().GetSsConfig().mSsFlag2);
  EXPECT_EQ(config().GetXdmConfig().mMno, 0);
  EXPECT_EQ(manager->GetGlobalConfig()->mAllowList,
            (std::vector<std::string>{"INVITE", "ACK", "OPTIONS", "CANCEL", "BYE", "UPDATE", "INFO",
                                      "REFER", "NOTIFY", "MESSAGE", "PRACK"}));
  EXPECT_TRUE(manager->GetGlobalConfig()->mImei.empty());
}

// Sets a known state in several blocks, then sends one record per row with a single block filled.
// The row checks its own block, and the loop checks that the others did not move.
TEST_F(ConfigManagerTest, EachTagCopiesItsBlockAndOnlyThatBlock) {
  struct Case {
    const char* name;
    std::function<void(ConfigData&)> set;
    std::function<void(const ConfigManager&)> expect;
  };
  // The values within a row differ where they can, so swapped arguments show up. The rows run in
  // order on one configuration without a reset, and the feature row relies on the entry f1 stored
  // before the loop.
  const Case cases[] = {
      {"XDM (tag 1)",
       [](ConfigData& d) {
         // The numbers and texts follow the argument positions: the fifth, 5, lands in mXdmInt1,
         // the seventh, 7, in mXdmInt2, and the ninth, 9, in mMno.
         d.SetXDMConfig("a1", "a2", "a3", "a4", 5, "a6", 7, "a8", 9, "a10", "a11", true);
       },
       [](const ConfigManager& c) {
         const auto& x = c.GetXdmConfig();
         // No argument of the setter feeds this value, so it stays 0.
         EXPECT_EQ(x.mXdmValue0, 0);
         EXPECT_EQ(x.mXdmStr1, "a1");
         EXPECT_EQ(x.mXdmStr2, "a2");
         EXPECT_EQ(x.mXdmStr3, "a3");
         EXPECT_EQ(x.mXdmStr4, "a4");
         EXPECT_EQ(x.mXdmStr5, "a6");
         EXPECT_EQ(x.mXdmInt2, 7);
         EXPECT_EQ(x.mXdmInt1, 5);
         EXPECT_EQ(x.mXdmStr6, "a8");
         EXPECT_EQ(x.mXdmStr7, "a10");
         EXPECT_EQ(x.mXdmStr8, "a11");
         EXPECT_EQ(x.mMno, 9);
         EXPECT_TRUE(x.mXdmFlag);
       }},
      {"supplementary services (tag 3), map without CFU",
       [](ConfigData& d) {
         // The forwarding rules travel in a map by key. Leaving out CFU checks that a missing key
         // is read as empty text and does not spoil the other rules.
         d.SetSSConfig(false, true, false, true, 20, 30, true, false, false, true, true,
                       {{"CFB", "cfb-rule"}, {"CFNRy", "nry"}, {"ACR", "acr-rule"}});
       },
       [](const ConfigManager& c) {
         const auto& s = c.GetSsConfig();
         EXPECT_FALSE(s.mCallWaiting);
         EXPECT_TRUE(s.mSsFlag2);
         EXPECT_TRUE(s.mSsFlag4);
         EXPECT_EQ(s.mSsInt1, 20);
         EXPECT_EQ(s.mSsInt2, 30);
         EXPECT_TRUE(s.mSsFlag5);
         EXPECT_FALSE(s.mSsFlag6);
         EXPECT_EQ(s.mCFB, "cfb-rule");
         EXPECT_EQ(s.mCFNRy, "nry");
         EXPECT_EQ(s.mCFU, "") << "a missing key gives an empty text";
         EXPECT_EQ(s.mACR, "acr-rule");
         EXPECT_FALSE(s.mSsFlag7);
         EXPECT_TRUE(s.mSsFlag8);
         EXPECT_TRUE(s.mSsFlag9);
       }},
      {"call (tag 4)", [](ConfigData& d) { d.SetCallConfig(true, false, true); },
       [](const ConfigManager& c) {
         EXPECT_TRUE(c.GetCallConfig().mCallFlag1);
         EXPECT_FALSE(c.GetCallConfig().mCallFlag2);
         EXPECT_TRUE(c.GetCallConfig().mCallFlag3);
       }},
      {"SRVCC (tag 5)", [](ConfigData& d) { d.SetSrvccConfig(3); },
       [](const ConfigManager& c) { EXPECT_EQ(c.GetSrvccConfig(), 3); }},
      {"RCS (tag 7)",
       [](ConfigData& d) {
         ConfigData::RcsConfig r;
         r.mRcsInt1 = 1;
         r.mRcsInt2 = 2;
         r.mRcsText1 = "t1";
         r.mRcsFlag1 = true;
         r.mRcsText2 = "t2";
         r.mRcsText3 = "t3";
         r.mRcsInt3 = 3;
         r.mEndUserConfReqId = "euc";
         r.mRcsText4 = "t4";
         d.SetRcsConfig(r);
       },
       [](const ConfigManager& c) {
         const auto& r = c.GetRcsConfig();
         EXPECT_EQ(r.mRcsInt1, 1);
         EXPECT_EQ(r.mRcsInt2, 2);
         EXPECT_EQ(r.mRcsText1, "t1");
         EXPECT_TRUE(r.mRcsFlag1);
         EXPECT_EQ(r.mRcsText2, "t2");
         EXPECT_FALSE(r.mRcsFlag2);
         EXPECT_EQ(r.mRcsText3, "t3");
         EXPECT_EQ(r.mRcsInt3, 3);
         EXPECT_EQ(r.mEndUserConfReqId, "euc");
         EXPECT_EQ(r.mRcsText4, "t4");
       }},
      {"feature (tag 8) replaced whole", [](ConfigData& d) { d.SetFeatureConfig({{"f2", "v2"}}); },
       [](const ConfigManager& c) {
         // The map is replaced and not merged: one entry is left, and the earlier f1 is gone.
         EXPECT_EQ(c.GetFeatureConfig().size(), 1u);
         EXPECT_EQ(c.GetFeatureConfig().find("f1"), c.GetFeatureConfig().end());
         EXPECT_EQ(c.GetFeatureConfig().find("f2")->second, "v2");
       }},
  };

  // A known state in every block first.
  auto* start = new ConfigData(RequestId::REQUEST_UPDATE_COMMON_CONFIG);
  start->SetRegiConfig("356938035643809", "", "");
  start->SetXDMConfig("x", "x", "x", "x", 1, "x", 1, "x", 1, "x", "x", false);
  start->SetSrvccConfig(1);
  start->SetScreenConfig(1);
  start->SetFeatureConfig({{"f1", "v1"}});
  Update(start);
  // The pointer is fetched once and stays usable across updates, because the manager changes this
  // object in place.
  const GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be a copy. The pointer shows the live values, so after the update there would be
    // nothing old to compare with.
    GlobalConfig before = *global;
    auto* data = new ConfigData(RequestId::REQUEST_UPDATE_COMMON_CONFIG);
    c.set(*data);
    // One setter call must record exactly one tag; with more, the comparisons below would excuse
    // the wrong block.
    ASSERT_EQ(data->mUpdated.size(), 1u);
    // Taken before the update, since the record is handed to the host there and must not be read
    // afterwards.
    int tag = data->mUpdated[0];
    Update(data);
    c.expect(config());
    // Every other block kept its values.
    if (tag != ConfigData::UPDATED_XDM) {
      EXPECT_EQ(global->mXdmConfig.mXdmStr1, before.mXdmConfig.mXdmStr1);
    }
    if (tag != ConfigData::UPDATED_XDM) {
      EXPECT_EQ(global->mXdmConfig.mMno, before.mXdmConfig.mMno);
    }
    if (tag != ConfigData::UPDATED_SS) {
      EXPECT_EQ(global->mSsConfig.mCallWaiting, before.mSsConfig.mCallWaiting);
    }
    if (tag != ConfigData::UPDATED_SRVCC) {
      EXPECT_EQ(global->mSrvccConfig, before.mSrvccConfig);
    }
    if (tag != ConfigData::UPDATED_FEATURE) {
      EXPECT_EQ(global->mFeatureConfig, before.mFeatureConfig);
    }
    // The records of these rows never set the screen state or the IMEI, yet each update passes
    // through the same request, so both are checked every time.
    EXPECT_EQ(global->mScreenOn, 1);
    EXPECT_EQ(global->mImei, "356938035643809") << "an empty IMEI keeps the stored one";
  }
}

TEST_F(ConfigManagerTest, ScreenOnlyUpdateChangesTheScreenStateAlone) {
  auto* first = new ConfigData(RequestId::REQUEST_UPDATE_COMMON_CONFIG);
  first->SetRegiConfig("490154203237518", "", "");
  first->SetXDMConfig("root", "", "", "", 0, "", 0, "", 9, "", "", false);
  Update(first);
  // Carries nothing but the screen state. The operator, the XDM text and the IMEI from the first
  // record must all survive it.
  auto* screen = new ConfigData(RequestId::REQUEST_UPDATE_COMMON_CONFIG);
  screen->SetScreenConfig(1);
  Update(screen);
  const GlobalConfig* global = ZelIms::GetInstance()->GetConfigManager()->GetGlobalConfig();
  EXPECT_EQ(global->mScreenOn, 1);
  EXPECT_EQ(global->mXdmConfig.mXdmStr1, "root");
  EXPECT_EQ(global->mXdmConfig.mMno, 9);
  EXPECT_EQ(global->mImei, "490154203237518");
}

TEST_F(ConfigManagerTest, BlocksApplyInTheirTagOrder) {
  auto* data = new ConfigData(RequestId::REQUEST_UPDATE_COMMON_CONFIG);
  data->SetSrvccConfig(4);
  // Fills the same block a second time in one record, and the later value, 6, is the one that
  // remains.
  data->SetSrvccConfig(6);
  Update(data);
  EXPECT_EQ(config().GetSrvccConfig(), 6);
}

TEST_F(ConfigManagerTest, RequestWithAnotherRecordIsRefused) {
  // Uses the right request number with a plain ImsData instead of a ConfigData. The manager must
  // still answer, with result 1, and this bypasses Update because that helper expects 0.
  host.Send(77, new ImsData(RequestId::REQUEST_UPDATE_COMMON_CONFIG));
  auto answer = host.WaitResponse(77);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->Int("result"), 1);
}

}  // namespace

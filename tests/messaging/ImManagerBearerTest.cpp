// The messaging manager's dedicated bearers: which reports enter its list, which leave it,
// and what the MSRP port test then answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/AudioEventData.h"
#include "messaging/IMManager.h"
#include "tests/xml/XmlTestUtil.h"
#include "ua/ImsUserProfile.h"

namespace {

// Builds a report with a single filter whose last two fields are the remote port range. The rows
// use 0 to 0 for a bearer that is open to any port.
std::unique_ptr<DedicatedBearerData> Report(int id, int qci, int state, int remoteStart,
                                            int remoteEnd, const std::string& pdn = "ims") {
  auto bearer = std::make_unique<DedicatedBearerData>();
  bearer->mBearerId = id;
  bearer->mPdnType = pdn;
  bearer->mQci = qci;
  bearer->mState = state;
  bearer->mFilterCount = 1;
  bearer->mFilters.push_back({0, 0, 0, remoteStart, remoteEnd});
  return bearer;
}

}  // namespace

// One manager runs through all steps, so each row builds on the list the earlier ones left and the
// order matters. Bearer 7 is listed twice, and its release takes the list from 3 to 1. What
// remains is bearer 9 of another PDN, which opens neither port for this profile.
TEST(ImManagerBearerTest, ReportsOfMsrpBearersKeepTheListAndDecideThePortTest) {
  IMManager manager(nullptr);
  auto profile = xmltest::MakeProfile("sip:a@x");
  profile->mUseDedicatedBearer = true;
  profile->mPdn = "ims";
  profile->mCurPani = "3GPP-E-UTRAN-FDD; utran-cell-id-3gpp=1";
  struct Step {
    const char* name;
    std::unique_ptr<DedicatedBearerData> report;
    size_t listed;
    bool port5000;  // the test for remote port 5000 afterwards
    bool port7000;
  };
  Step steps[] = {
      {"voice bearer (QCI 1) is not for MSRP", Report(5, 1, 1, 0, 0), 0, false, false},
      {"QCI 9 neither", Report(6, 9, 1, 0, 0), 0, false, false},
      {"QCI 6 on 5000-6000", Report(7, 6, 1, 5000, 6000), 1, true, false},
      {"the same bearer again", Report(7, 6, 2, 5000, 6000), 2, true, false},
      {"QCI 8 on any port", Report(8, 8, 1, 0, 0), 3, true, true},
      {"another PDN", Report(9, 7, 1, 0, 0, "emergency"), 4, true, true},
      {"the any-port bearer released", Report(8, 8, 3, 0, 0), 3, true, false},
      {"bearer 7 released: both its entries go", Report(7, 6, 3, 5000, 6000), 1, false, false},
  };
  for (Step& s : steps) {
    manager.OnDedicatedBearer(s.report.get());
    EXPECT_EQ(manager.GetDedicatedBearers().size(), s.listed) << s.name;
    EXPECT_EQ(manager.IsDedicatedBearerEnabled(profile.get(), 5000), s.port5000) << s.name;
    EXPECT_EQ(manager.IsDedicatedBearerEnabled(profile.get(), 7000), s.port7000) << s.name;
  }
  // The newest report comes first.
  manager.OnDedicatedBearer(Report(11, 7, 1, 1, 2).get());
  // Bearer 9 was still listed, and bearer 11 has to come before it. The null report that follows
  // must leave both entries alone.
  EXPECT_EQ(manager.GetDedicatedBearers().front().mBearerId, 11);
  manager.OnDedicatedBearer(nullptr);
  EXPECT_EQ(manager.GetDedicatedBearers().size(), 2u);
}

// Running from 0 to 10 covers both edges: 5 and 9 are refused, 6 and 8 are taken.
TEST(ImManagerBearerTest, OnlyQciSixToEightCarryMsrp) {
  for (int qci = 0; qci <= 10; ++qci) {
    EXPECT_EQ(IMManager::IsMsrpBearer(*Report(1, qci, 1, 0, 0)), qci >= 6 && qci <= 8) << qci;
  }
}

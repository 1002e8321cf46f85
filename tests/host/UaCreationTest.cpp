#include <gtest/gtest.h>

#include "platform/android/log.h"
#include "runtime/Log.h"
#include "runtime/RequestId.h"
#include "runtime/ZelIms.h"
#include "tests/host/HarnessHost.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/UserAgentManager.h"

namespace {

using zelhost::HarnessHost;

TEST(UaCreationTest, HostGetsAHandleAndTheSameUserAgentAgainIsRefused) {
  SetLogLevel(4);
  platform::logring::Clear();
  HarnessHost& host = HarnessHost::Instance();
  ASSERT_EQ(host.Init(), 0);

  zeltest::UaFields fields;
  fields.impu = "sip:creation@ims.example.net";
  host.Send(41, zeltest::MakeRecord(fields).release());
  auto created = host.WaitResponse(41);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->id, RequestId::REQUEST_UA_CREATION);
  EXPECT_EQ(created->type, "GeneralRespData");
  EXPECT_EQ(created->Int("result"), 0);
  EXPECT_EQ(created->Int("reason"), 0);
  const int handle = created->Int("value");
  ASSERT_GT(handle, 0);

  host.Send(42, zeltest::MakeRecord(fields).release());
  auto refused = host.WaitResponse(42);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->Int("result"), 1);
  EXPECT_EQ(refused->Int("reason"), 6);
  EXPECT_TRUE(platform::logring::Contains("Same UA already exists"));

  // Another PDN is another user agent, with its own handle.
  fields.pdn = "emergency";
  host.Send(43, zeltest::MakeRecord(fields).release());
  auto other = host.WaitResponse(43);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->Int("result"), 0);
  EXPECT_NE(other->Int("value"), handle);

  // Read once the answers are in: the scheduler thread has finished with the profiles.
  ImsUserProfile* profile = ZelIms::GetInstance()->GetUserAgentManager()->GetUserProfile(handle);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->mHandle, handle);
  EXPECT_EQ(profile->mImpu, "sip:creation@ims.example.net");
  EXPECT_EQ(profile->mGlobalConfig != nullptr, true);
  EXPECT_EQ(profile->mGlobalConfig->mUserAgent, fields.userAgent);
  EXPECT_NE(profile->mSdpCreator, nullptr);
}

}  // namespace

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
  // The user agents open their transports in the real stack: on ports from the kernel.
  fields.selfPort = 0;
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

#include "ua/UpdateRouteTable.h"

namespace {

TEST(UaCreationTest, RouteTableTellsTheHostOfTheFirstAddAndTheLastRemove) {
  HarnessHost& host = HarnessHost::Instance();
  host.Init();  // a second Init in one process only switches the environment
  host.AddCopier([](ImsData& record, zelhost::HostRecord& out) {
    auto* route = dynamic_cast<UpdateRouteTable*>(&record);
    if (!route) return false;
    out.id = route->GetId();
    out.type = "UpdateRouteTable";
    out.fields["handle"] = std::to_string(route->handle);
    out.fields["action"] = std::to_string(route->action);
    out.fields["address"] = route->address;
    return true;
  });
  host.Clear();
  // SIP port 0: the profile's transports take ports from the kernel.
  ImsUserProfile p(nullptr, 1, "lo", 0, "ims", "sip:a@b", "a@b", "", "b",
      false, 1, "udp", false, false, false, false, false, "", "", "", "", "", false, false, 0, 0,
      "", ImsUserProfile::MNO(7), "", "", "", "", "", "", "", false, 0, 0, 0, 0, false, 0, 0, "",
      false, false, false, false, 0, false, false, 0, 0, "", "", false, false, false, "", 0, 0,
      0, 0, "", false, false, 0, false, 0, false, false, false, false, false,
      std::list<std::string>{}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  p.mHandle = 77;
  p.AddToRouteTable("10.9.9.9");
  p.AddToRouteTable("10.9.9.9");
  p.RemoveFromRouteTable("10.9.9.9");
  p.RemoveFromRouteTable("10.8.8.8");
  ASSERT_EQ(host.Notifications().size(), 1u);
  p.RemoveFromRouteTable("10.9.9.9");
  const auto notes = host.Notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].id, UpdateRouteTable::kNotifyId);
  EXPECT_EQ(notes[0].Int("handle"), 77);
  EXPECT_EQ(notes[0].Int("action"), 0);
  EXPECT_EQ(notes[0].Text("address"), "10.9.9.9");
  EXPECT_EQ(notes[1].Int("action"), 1);
  EXPECT_TRUE(p.mRouteTable.empty());
}

}  // namespace

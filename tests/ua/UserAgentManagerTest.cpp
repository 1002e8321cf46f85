// The user agent manager through the host's requests: creation with its duplicate check and
// handles, identity records and protected ports over create, delete and re-create, what the
// profile is built with, the modem engine calls, the lookup of a received message's profile,
// instance identifiers, and every profile update.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "resip/stack/Tuple.h"
#include "runtime/PayloadData.h"
#include "runtime/RequestId.h"
#include "runtime/records/AccessNetworkRecords.h"
#include "runtime/records/UAProfileData.h"
#include "tests/ua/BasesFixture.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/ImsUserProfile.h"
#include "ua/OutOfTransManager.h"
#include "ua/UserAgentManager.h"
#include "ua/UserIdentity.h"

namespace {

using namespace zeltest;

// Requests travel the way the host sends them, through Ask, while lookups and setters go straight
// to the manager through ua(). A test may therefore write profile fields directly once Create has
// returned, which several tests use to set up states the creation record does not carry.
class UserAgentManagerTest : public BasesFixture {
 protected:
  UserAgentManager* ua() { return root->GetUserAgentManager(); }

  // Hands the record over and waits for the answer with the same transaction number. A missing
  // answer marks the test failed but does not stop it: the caller goes on with an empty record, so
  // what follows must cope with that.
  HostRecord Ask(ImsData* record) {
    unsigned int trans = mNextTrans++;
    host.Send(trans, record);
    auto answer = host.WaitResponse(trans);
    EXPECT_TRUE(answer.has_value()) << "no answer to request " << record;
    return answer.value_or(HostRecord{});
  }

  // The handle, or -1 when refused.
  int Create(const UaFields& fields, HostRecord* answer = nullptr) {
    // release() gives up the fixture's ownership, as Ask takes a raw pointer and passes it on to
    // the host.
    HostRecord a = Ask(MakeRecord(fields).release());
    if (answer) *answer = a;
    // A refusal carries the value 0, so value alone cannot tell it from a handle. -1 can, which is
    // why callers test for h >= 0 before looking up the profile.
    return a.Int("result") == 0 ? a.Int("value") : -1;
  }

  // The deletion is answered at once; the profile goes once the registration side is done.
  HostRecord Delete(int handle) {
    // After an accepted deletion this blocks until the handle no longer finds a profile. Without
    // the wait, a Create of the same user agent right after could still meet the old one and be
    // refused as a duplicate, or find its identity record in use.
    HostRecord a = Ask(new PrimitiveData<int>(RequestId::REQUEST_UA_DELETION, handle));
    if (a.Int("result") == 0) {
      EXPECT_TRUE(zeltest::WaitUntil([&] {
        bool gone = false;
        // The lambda writes to a local by reference, so OnScheduler has to finish the work before
        // it returns.
        zeltest::OnScheduler([&] { gone = ua()->GetUserProfile(handle) == nullptr; });
        return gone;
      }));
    }
    return a;
  }

  // Deliveries to a manager the user agent manager posts to, as "NAME:event".
  static std::vector<std::string> Deliveries(const std::string& name) {
    // The name goes into the pattern unescaped, so it must hold no regex metacharacters. The
    // anchors demand the whole line: "REGI-MGR: evt(106)" gives "REGI-MGR:106", and a longer line
    // that merely contains this text gives nothing.
    const std::regex evt("^" + name + ": evt\\((\\d+)\\)$");
    std::vector<std::string> seen;
    // Reads everything still in the log ring, so a test that expects an exact list has to clear
    // the ring first.
    for (const auto& line : platform::logring::Snapshot()) {
      std::smatch m;
      // The match points into line.text, so the number is copied out with str() before the loop
      // moves on.
      if (std::regex_search(line.text, m, evt)) seen.push_back(name + ":" + m[1].str());
    }
    return seen;
  }

  // Everything posted so far has been handled once the test manager sees this.
  void Drain() {
    // 777 is a marker event queued behind whatever was posted before it; the wait relies on events
    // being handled in posting order.
    SendEventMessage(CreateEventMessage(&manager, 777));
    // A failing ASSERT in a helper returns from the helper only, so the calling test would still
    // run on.
    ASSERT_TRUE(manager.events.PopMatching([](const Seen& s) { return s.what == 777; }).has_value());
  }

  // 32768 is 2 to the 15th, so the remainder is the low 15 bits of the address. A profile at
  // 0x12348010 gives 0x0010, that is 16, and as the first one created it would get handle 5 + 16 =
  // 21.
  static unsigned Spread(const ImsUserProfile* profile) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(profile) % 32768);
  }

  // The string starts out empty, so a property that Get leaves unwritten reads the same as one set
  // to the empty string.
  static std::string Property(const std::string& key) {
    std::string value;
    platform::properties::Get(key, &value);
    return value;
  }

  // Goes up by one per request, so no two requests of a test share a number and each wait picks up
  // its own answer.
  unsigned int mNextTrans = 100;
};

TEST_F(UserAgentManagerTest, CreationRefusesTheSameUserAgentAndHandsOutUniqueHandles) {
  UaFields base;
  HostRecord first;
  const int h1 = Create(base, &first);
  ASSERT_GE(h1, 0);
  EXPECT_EQ(first.id, RequestId::REQUEST_UA_CREATION);
  EXPECT_EQ(first.Int("reason"), 0);
  ImsUserProfile* p1 = ua()->GetUserProfile(h1);
  ASSERT_NE(p1, nullptr);
  // The counter's first value, 5, plus the low 15 bits of the profile's address.
  EXPECT_EQ(static_cast<unsigned>(h1), 5 + Spread(p1));
  EXPECT_EQ(p1->mHandle, h1);

  // The very same fields a second time: reason 6 stands for the duplicate, and no handle is given
  // out.
  HostRecord refused;
  EXPECT_EQ(Create(base, &refused), -1);
  EXPECT_EQ(refused.Int("result"), 1);
  EXPECT_EQ(refused.Int("reason"), 6);
  EXPECT_EQ(refused.Int("value"), 0);
  EXPECT_TRUE(platform::logring::Contains("Same UA already exists"));

  // Each change touches one of the five fields the duplicate check compares and leaves the other
  // four as in base. The lambdas capture nothing, which lets them convert to plain function
  // pointers.
  struct Variant {
    const char* name;
    void (*change)(UaFields&);
  } variants[] = {
      {"IMPU", [](UaFields& f) { f.impu = "sip:other@ims.example.net"; }},
      {"IMPI", [](UaFields& f) { f.impi = "other@ims.example.net"; }},
      {"interface", [](UaFields& f) { f.interface = "rmnet1"; }},
      {"PDN", [](UaFields& f) { f.pdn = "emergency"; }},
      {"profile id", [](UaFields& f) { f.profileId = 2; }},
  };
  // Handles already given out, kept to predict how the manager steps past a collision.
  std::set<unsigned> taken = {static_cast<unsigned>(h1)};
  // The refused duplicate above must not have used up a counter value: the first variant is
  // expected to get 6, not 7.
  unsigned counter = 5;
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    UaFields f = base;
    v.change(f);
    const int h = Create(f);
    ASSERT_GE(h, 0) << "differing in one of the five is another user agent";
    ImsUserProfile* p = ua()->GetUserProfile(h);
    ASSERT_NE(p, nullptr);
    ++counter;
    // Counter plus address bits can hit a live handle, as the address part differs per profile.
    // With counter 6 and 16 from the address the result is 22; if 22 is taken the handle becomes
    // 23, while the counter stays at 6 and goes to 7 for the next creation.
    unsigned expected = counter + Spread(p);
    while (taken.count(expected)) ++expected;
    EXPECT_EQ(static_cast<unsigned>(h), expected);
    taken.insert(static_cast<unsigned>(h));
  }
  // Not a transaction user: it never gets SIP messages.
  EXPECT_FALSE(SipStackInterface::GetInstance()->IsRegisteredTransactionUser(ua()));
  EXPECT_TRUE(SipStackInterface::GetInstance()->IsRegisteredTransactionUser(root->GetOutOfTransManager()));
}

// Port 0 on an interface with an address, but no port the transports can have (this stack
// opens none): refused, for Contact could name no port, and nothing is kept. A fixed port is
// taken as before.
TEST_F(UserAgentManagerTest, PortZeroWithNoPortForTheTransportsIsRefusedWithItsReason) {
  UaFields f;
  f.impu = "sip:noport@ims.example.net";
  f.selfPort = 0;
  // Reused for both refusals; Create overwrites it each time.
  HostRecord refused;
  EXPECT_EQ(Create(f, &refused), -1);
  EXPECT_EQ(refused.id, RequestId::REQUEST_UA_CREATION);
  EXPECT_EQ(refused.Int("result"), 1);
  EXPECT_EQ(refused.Int("reason"), 1);
  EXPECT_EQ(refused.Text("text"), "selfPort 0: no port could be bound for SIP on lo");
  // Not kept: the same record again is refused alike, not as "already exists".
  EXPECT_EQ(Create(f, &refused), -1);
  EXPECT_EQ(refused.Int("reason"), 1);
  // Nothing but the port changes, so the two refusals above can have come from nothing else.
  f.selfPort = 5070;
  EXPECT_GE(Create(f), 0);
}

TEST_F(UserAgentManagerTest, IdentityRecordsKeepTheirPortsWhileTheirUserAgentLives) {
  UaFields x;
  UaFields y;
  y.impu = "sip:y@ims.example.net";
  // The profile id counts for the duplicate check but not for the identity. This makes a second
  // live user agent for one identity, which must not share the first one's record.
  UaFields xAgain = x;
  xAgain.profileId = 2;  // same identity, another user agent

  const int hx = Create(x);
  const int hy = Create(y);
  const int hx2 = Create(xAgain);
  ASSERT_GE(hx, 0);
  ASSERT_GE(hy, 0);
  ASSERT_GE(hx2, 0);
  UserIdentity* rx = ua()->GetUserProfile(hx)->mUserIdentity;
  UserIdentity* ry = ua()->GetUserProfile(hy)->mUserIdentity;
  UserIdentity* rx2 = ua()->GetUserProfile(hx2)->mUserIdentity;
  ASSERT_NE(rx, nullptr);
  struct Expect {
    UserIdentity* record;
    // A new record takes the next block of 1000 registration identifiers, starting at 1, 1001 and
    // 2001, and the next port base, 100 higher each time. The server port is the base and the
    // client port the base plus one.
    unsigned regiId, server, client;
  } live[] = {{rx, 1, 6100, 6101}, {ry, 1001, 6200, 6201}, {rx2, 2001, 6300, 6301}};
  for (const auto& e : live) {
    EXPECT_EQ(e.record->mRegiId, e.regiId);
    EXPECT_EQ(e.record->mServerPort, e.server);
    EXPECT_EQ(e.record->mClientPort, e.client);
  }
  EXPECT_NE(rx2, rx) << "the live user agent's ports stay under its security associations";
  EXPECT_EQ(rx->mPdn, "ims");
  EXPECT_EQ(rx->mImpu, x.impu);
  EXPECT_EQ(rx->mImpi, x.impi);

  // Deleted and made again, the identity takes its first free record with the next port base.
  ASSERT_EQ(Delete(hx).Int("value"), hx);
  // Delete has waited for the profile to go, so the first record is free again. Its identifier
  // moves on within its own block, from 1 to 2, but the port base comes from the sequence shared
  // by all records: after 6300 follows 6400, not the old 6100.
  const int hx3 = Create(x);
  ASSERT_GE(hx3, 0);
  EXPECT_EQ(ua()->GetUserProfile(hx3)->mUserIdentity, rx);
  EXPECT_EQ(rx->mRegiId, 2u);
  EXPECT_EQ(rx->mServerPort, 6400u);
  EXPECT_EQ(rx->mClientPort, 6401u);
  EXPECT_EQ(rx2->mServerPort, 6300u) << "the other live record is untouched";
  // Records outlive their user agents and are reused: four creations leave three records.
  EXPECT_EQ(ua()->GetUserIdentities().size(), 3u);
}

TEST_F(UserAgentManagerTest, PortBasesWrapFrom9900To6100OverCreateAndDelete) {
  UaFields x;
  UserIdentity* record = nullptr;
  // There are 39 bases from 6100 to 9900 in steps of 100. Creation 39 gets 9900, creation 40 is
  // back at 6100 and creation 41 gets 6200, so two rounds past the wrap show that counting goes on
  // normally.
  for (unsigned i = 1; i <= 41; ++i) {
    SCOPED_TRACE("creation " + std::to_string(i));
    const int h = Create(x);
    ASSERT_GE(h, 0);
    UserIdentity* r = ua()->GetUserProfile(h)->mUserIdentity;
    // The first round fixes the record; every later round must get the same one back, since the
    // deletion before it has freed it.
    if (!record) record = r;
    ASSERT_EQ(r, record);
    const unsigned base = i <= 39 ? 6000 + 100 * i : 6000 + 100 * (i - 39);
    EXPECT_EQ(r->mServerPort, base);
    EXPECT_EQ(r->mClientPort, base + 1);
    EXPECT_EQ(r->mRegiId, i);
    ASSERT_EQ(Delete(h).Int("result"), 0);
  }
  // These direct calls take identifiers themselves, which is why they come last. Had every
  // creation taken a block of its own, the first would return 41001.
  EXPECT_EQ(ua()->AllocateRegiId(), 1001u) << "one identity took one identifier block";
  EXPECT_EQ(ua()->AllocateRegiId(), 2001u);
}

TEST_F(UserAgentManagerTest, CreationAndDeletionSetTheModemEngineUp) {
  struct Case {
    const char* name;
    std::string pdn;
    int engineMode;
    std::vector<std::string> onCreate;
    std::vector<std::string> onDelete;
    // Creation starts with the flag set, so only a row that leaves it alone ends with true.
    bool wifiAfter;
  } cases[] = {
      {"ims, engine mode 1", "ims", 1, {"initialize:7,3"}, {"init-engine:0,4"}, false},
      {"ims, other engine mode", "ims", 2, {"initialize:7,3"}, {"pdn-info:0.0.0.0,ims,0"}, false},
      {"wifi", "wifi", 1, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before each creation, otherwise a flag that was never touched could not be told from one
    // that was cleared.
    ua()->SetWifi(true);
    UaFields f;
    f.pdn = c.pdn;
    f.audioEngineMode = c.engineMode;
    f.dtmfMode = 3;
    journal.Clear();
    const int h = Create(f);
    ASSERT_GE(h, 0);
    // The creation call is the same for both engine modes; the mode makes a difference on
    // deletion, where mode 1 reinitialises the engine and mode 2 resets the PDN address to
    // 0.0.0.0. On the wifi PDN neither step calls the engine.
    EXPECT_EQ(journal.Entries(), c.onCreate);
    EXPECT_EQ(ua()->IsWifi(), c.wifiAfter) << "a user agent off Wi-Fi clears the flag";
    // Drops the creation calls, so the comparison below sees those of the deletion alone.
    journal.Clear();
    ASSERT_EQ(Delete(h).Int("result"), 0);
    EXPECT_EQ(journal.Entries(), c.onDelete);
  }
  ua()->SetWifi(false);
}

TEST_F(UserAgentManagerTest, DeletionOfAnUnknownHandleIsRefusedAndPostsNothing) {
  const int h = Create(UaFields{});
  ASSERT_GE(h, 0);
  // Cleared after the creation, so the count of deliveries below covers the three deletion
  // requests and nothing earlier.
  platform::logring::Clear();
  // h is the one live handle, so h + 1 is sure to be unknown.
  HostRecord refused = Ask(new PrimitiveData<int>(RequestId::REQUEST_UA_DELETION, h + 1));
  EXPECT_EQ(refused.Int("result"), 1);
  EXPECT_EQ(refused.Int("reason"), 4);
  EXPECT_EQ(refused.Int("value"), 0);
  EXPECT_TRUE(platform::logring::Contains("to delete"));
  // The right request id on a plain record that has no handle to read; it has to be answered with
  // a refusal too.
  HostRecord other = Ask(new ImsData(RequestId::REQUEST_UA_DELETION));
  EXPECT_EQ(other.Int("result"), 1) << "a record without a handle";
  ASSERT_EQ(Delete(h).Int("value"), h);
  Drain();
  // One event 106 for three requests: the two refused ones must have posted nothing. Drain has to
  // come first, or the event might not have been logged yet.
  EXPECT_EQ(Deliveries("REGI-MGR"), (std::vector<std::string>{"REGI-MGR:106"}));
  EXPECT_EQ(ua()->DeleteUa(h), -1) << "gone already";
}

TEST_F(UserAgentManagerTest, ProfileIsBuiltWithTheCarrierRules) {
  // Carrier 12 always gets its own codec list, whatever the host sent.
  UaFields twelve;
  twelve.mno = 12;
  twelve.audioCodec = "AMR";
  const int h12 = Create(twelve);
  ASSERT_GE(h12, 0);
  EXPECT_EQ(ua()->GetUserProfile(h12)->mMediaConfig.audioCodec,
            "AMRBE-WB,AMR-WB,EXT1,EXT2,AMRBE,AMR,DTMFWB,DTMF");
  // Has to be checked before the creation with gcfMode below, which sets the property and leaves
  // it set.
  EXPECT_EQ(Property("persist.sys.e911.gcf"), "");

  UaFields gcf;
  gcf.impu = "sip:gcf@ims.example.net";
  gcf.gcfMode = true;
  ASSERT_GE(Create(gcf), 0);
  EXPECT_EQ(Property("persist.sys.e911.gcf"), "gcf");

  // Emergency user agents of Korean carriers and of carrier 3 keep only their services'
  // features.
  struct Case {
    const char* name;
    unsigned mno;
    std::string pdn;
    // The record carries 9, 19 and 0 in each row. Where the rule applies, 19 is dropped and the
    // order of the rest is kept; where it does not, the profile's list stays empty despite the ids
    // sent.
    std::vector<unsigned> features;
  } cases[] = {
      {"carrier 4, emergency", 4, "emergency", {9, 0}},
      {"carrier 3, emergency", 3, "emergency", {9, 0, 41}},  // the profile adds its own tag
      {"carrier 4, ims", 4, "ims", {}},
      {"carrier 7, emergency", 7, "emergency", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UaFields f;
    // The carrier is not among the fields the duplicate check compares, so the three emergency
    // rows would be refused as duplicates without an address of their own.
    f.impu = "sip:e" + std::to_string(n++) + "@ims.example.net";
    f.mno = c.mno;
    f.pdn = c.pdn;
    f.services = {"mmtel"};
    f.featureIds = {9, 19, 0};
    const int h = Create(f);
    ASSERT_GE(h, 0);
    EXPECT_EQ(ua()->GetUserProfile(h)->mFeatureList, c.features);
  }
}

TEST_F(UserAgentManagerTest, CompactHeadersSwitchOnlyTheProfileThatAsked) {
  UaFields f;
  f.compact = true;
  const int compact = Create(f);
  ASSERT_GE(compact, 0);
  f.compact = false;
  // Compact mode is not compared by the duplicate check either, so the second user agent needs
  // another address to be accepted.
  f.impu = "sip:other@ims.example.net";
  const int full = Create(f);
  ASSERT_GE(full, 0);
  auto request = Parse(Wire(kOptionsHead));
  // Nothing process-wide changed: a message of no profile keeps the full names.
  EXPECT_NE(Encode(*request).find("\r\nCall-ID: "), std::string::npos);

  // Both profiles answer the same request, so a difference between the two texts comes from the
  // profile.
  resip::SipMessage small, large;
  ASSERT_EQ(ua()->GetUserProfile(compact)->MakeResponse(small, *request, 200, ""), 0);
  ASSERT_EQ(ua()->GetUserProfile(full)->MakeResponse(large, *request, 200, ""), 0);
  const std::string compactText = Encode(small);
  const std::string fullText = Encode(large);
  // The leading line break ties each name to the start of a header line; a bare "f: " or "t: "
  // could turn up inside a value. The letters are SIP's short forms of the five names in the loop
  // below.
  for (const char* name : {"\r\nv: ", "\r\nf: ", "\r\nt: ", "\r\ni: ", "\r\nl: "})
    EXPECT_NE(compactText.find(name), std::string::npos) << name << " in " << compactText;
  for (const char* name :
       {"\r\nVia: ", "\r\nFrom: ", "\r\nTo: ", "\r\nCall-ID: ", "\r\nContent-Length: "})
    EXPECT_NE(fullText.find(name), std::string::npos) << name << " in " << fullText;
}

TEST_F(UserAgentManagerTest, ReceivedMessageFindsItsProfileInFourPasses) {
  // The first two share a P-CSCF address, so they can be told apart by port or interface alone;
  // the third has an address to itself.
  struct Agent {
    const char* impu;
    const char* pcscf;
    const char* interface;
    unsigned mno;
    std::vector<std::string> services;
  } agents[] = {
      {"sip:a@ims.example.net", "10.0.0.1", "rmnet0", 7, {}},
      {"sip:b@ims.example.net", "10.0.0.1", "wlan0", 7, {}},
      {"sip:c@ims.example.net", "10.0.0.3", "rmnet2", 1, {}},
  };
  std::vector<ImsUserProfile*> p;
  for (const auto& a : agents) {
    UaFields f;
    f.impu = a.impu;
    f.interface = a.interface;
    const int h = Create(f);
    ASSERT_GE(h, 0);
    ImsUserProfile* profile = ua()->GetUserProfile(h);
    // Address, carrier and services are written into the finished profile, which keeps the
    // creation rules for carriers out of this test.
    profile->mPcscfAddrList = {a.pcscf};
    profile->mMno = static_cast<ImsUserProfile::MNO>(a.mno);
    profile->mServiceList = a.services;
    p.push_back(profile);
  }
  // Protected ports of the P-CSCF: a client port for UDP, a server port for TCP.
  p[0]->mSClientPort = 5062;
  p[0]->mSServerPort = 5064;
  p[1]->mSClientPort = 6062;
  p[1]->mSServerPort = 6064;
  p[2]->mSClientPort = 7062;

  struct Case {
    const char* name;
    resip::Tuple source;
    std::string interface;
    ImsUserProfile* expected;
    // The log text names the pass that decided. Checking it matters because several passes could
    // return the same profile: TCP from 7062 equals p[2]'s client port, but TCP is compared with
    // the server port, so p[2] must be found by address instead.
    const char* line;
  } cases[] = {
      {"UDP from the protected client port", resip::Tuple("10.0.0.1", 6062, resip::UDP), "", p[1],
       "Match with port"},
      {"TCP from the protected server port", resip::Tuple("10.0.0.1", 5064, resip::TCP), "", p[0],
       "Match with port"},
      {"TCP from the client port is not the first pass",
       resip::Tuple("10.0.0.3", 7062, resip::TCP), "", p[2], "Match with PCSCF"},
      {"another port on the named interface", resip::Tuple("10.0.0.1", 9999, resip::UDP), "wlan0",
       p[1], "Match with Interface"},
      {"the other interface", resip::Tuple("10.0.0.1", 9999, resip::UDP), "rmnet0", p[0],
       "Match with Interface"},
      {"no profile on that interface", resip::Tuple("10.0.0.1", 9999, resip::UDP), "rmnet9", nullptr,
       "not Match"},
      {"unknown address", resip::Tuple("192.0.2.9", 5060, resip::UDP), "", nullptr, "not Match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines left from the row before would satisfy the check on the log text.
    platform::logring::Clear();
    EXPECT_EQ(ua()->GetUserProfile(c.source, c.interface), c.expected);
    EXPECT_TRUE(platform::logring::Contains(c.line));
  }
  {
    SCOPED_TRACE("another port with no interface named: some profile on that P-CSCF");
    // Both profiles fit this address equally, so either is accepted and no order among them is
    // promised. Contrast the "rmnet9" row: once an interface is named and none fits, the address
    // alone no longer suffices.
    ImsUserProfile* found = ua()->GetUserProfile(resip::Tuple("10.0.0.1", 9999, resip::UDP), "");
    EXPECT_TRUE(found == p[0] || found == p[1]);
  }

  // Carrier rules for requests from elsewhere: a carrier-8 profile first, then a carrier-4
  // or -5 profile with voice.
  const resip::Tuple elsewhere("192.0.2.9", 5060, resip::UDP);
  // "mmtel-video" on its own counts as a voice service here, whereas "im" further down does not.
  p[2]->mServiceList = {"mmtel-video"};
  p[2]->mMno = static_cast<ImsUserProfile::MNO>(5);
  platform::logring::Clear();
  EXPECT_EQ(ua()->GetUserProfile(elsewhere, ""), p[2]);
  EXPECT_TRUE(platform::logring::Contains("SKT,LGT device"));
  // Now p[1] and p[2] both qualify, and carrier 8 wins over carrier 5. p[1] has an empty service
  // list, so the carrier 8 rule asks for no service.
  p[1]->mMno = static_cast<ImsUserProfile::MNO>(8);
  platform::logring::Clear();
  EXPECT_EQ(ua()->GetUserProfile(elsewhere, ""), p[1]);
  EXPECT_TRUE(platform::logring::Contains("carrier match for a message from xxxxx"));
  // Takes p[1] out of the running again, so that the result depends on p[2]'s services alone.
  p[1]->mMno = static_cast<ImsUserProfile::MNO>(7);
  p[2]->mServiceList = {"im"};
  EXPECT_EQ(ua()->GetUserProfile(elsewhere, ""), nullptr) << "no voice service";
}

TEST_F(UserAgentManagerTest, InstanceIdentifiers) {
  platform::logring::Clear();
  // 14 digits are one short of a full IMEI, so the fixed fallback is returned.
  EXPECT_EQ(ua()->AllocateInstanceId("35541234567890"), UserAgentManager::kFallbackImeiUrn);
  // 15 digits are split into groups of 8, 6 and 1.
  EXPECT_EQ(ua()->AllocateInstanceId("355412345678901"), "<urn:gsma:imei:35541234-567890-1>");
  // These 13 digits begin both inputs, so one search covers the fallback call and the successful
  // one.
  EXPECT_FALSE(platform::logring::Contains("3554123456789")) << "the IMEI stays out of the log";

  platform::properties::Set("persist.sys.ims_uuid", "<urn:uuid:stored>");
  // A stored identifier is returned as it is; "stored" is not even a valid UUID, so it is not
  // checked for form.
  EXPECT_EQ(ua()->AllocateInstanceId(), "<urn:uuid:stored>");
  // An empty property counts as none stored and makes the next call generate an identifier.
  platform::properties::Set("persist.sys.ims_uuid", "");
  const std::string made = ua()->AllocateInstanceId();
  // The fixed 4 and the choice of 8, 9, a or b are the version and variant marks of a random UUID.
  EXPECT_TRUE(std::regex_match(made, std::regex("^<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                                                "[89ab][0-9a-f]{3}-[0-9a-f]{12}>$")))
      << made;
  // The new identifier is written back, which is what makes the next call return the same one.
  EXPECT_EQ(Property("persist.sys.ims_uuid"), made);
  EXPECT_EQ(ua()->AllocateInstanceId(), made);
}

TEST_F(UserAgentManagerTest, AccessNetworkUpdatesFollowTheCarrierRules) {
  UaFields f58;
  f58.mno = 58;
  const int h58 = Create(f58);
  UaFields f1;
  f1.impu = "sip:one@ims.example.net";
  f1.mno = 1;
  const int h1 = Create(f1);
  ASSERT_GE(h58, 0);
  ASSERT_GE(h1, 0);
  ImsUserProfile* p58 = ua()->GetUserProfile(h58);
  ImsUserProfile* p1 = ua()->GetUserProfile(h1);

  HostRecord a = Ask(new TimeInPlaniData(RequestId::REQUEST_UPDATE_TIME_IN_PLANI, h58, 1234));
  EXPECT_EQ(a.Int("value"), h58);
  EXPECT_EQ(a.Int("result"), 0);
  EXPECT_EQ(ua()->GetTimeInPlani(), 1234u);
  // The time is a single value held by the manager, not one per profile, so 999 from the other
  // carrier would have replaced 1234.
  Ask(new TimeInPlaniData(RequestId::REQUEST_UPDATE_TIME_IN_PLANI, h1, 999));
  EXPECT_EQ(ua()->GetTimeInPlani(), 1234u) << "only carrier 58 keeps the time";

  struct Case {
    const char* name;
    int handle;
    std::string cur, last;
    std::string expectLast;
    int64_t expectTime;
  } cases[] = {
      {"carrier 58 with a last network", h58, "3GPP-E-UTRAN-FDD", "IEEE-802.11", "IEEE-802.11", 1234},
      {"carrier 58 without", h58, "3GPP-E-UTRAN-TDD", "", "", 1234},
      {"carrier 1 never keeps it", h1, "3GPP-E-UTRAN-FDD", "IEEE-802.11", "kept", 0},
  };
  // A recognisable earlier value: it shows that for carrier 1 the last network is left alone,
  // while the second row shows that for carrier 58 an empty one overwrites what was stored.
  p1->mLastPani = "kept";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImsUserProfile* p = ua()->GetUserProfile(c.handle);
    // Reset per row, or the 1234 copied in the first row would still be there in the second, where
    // no copy is expected.
    p->mLastPaniTime = 0;
    HostRecord r = Ask(new PaniData(RequestId::REQUEST_UPDATE_PANI, c.handle, c.cur, c.last));
    EXPECT_EQ(r.Int("result"), 0);
    EXPECT_EQ(r.Int("value"), c.handle);
    EXPECT_EQ(p->mCurPani, c.cur);
    EXPECT_EQ(p->mLastPani, c.expectLast);
    if (c.handle == h58 && !c.last.empty()) {
      EXPECT_EQ(p->mLastPaniTime, c.expectTime);
    } else {
      EXPECT_EQ(p->mLastPaniTime, 0) << "the time is copied with a last network only";
    }
  }
  (void)p58;

  // The Wi-Fi flag follows the access network on the PDNs of the operator.
  struct Wifi {
    // On "ims" and "emergency" the access network decides both ways. "wifi" sets the flag even for
    // a 3GPP network. On "internet" a WLAN sets it, but a 3GPP network leaves it as it was, hence
    // the two rows with different starting values.
    const char* pdn;
    const char* pani;
    bool before, after;
  } wifi[] = {
      {"ims", "IEEE-802.11;i-wlan-node-id=ffffffffffff", false, true},
      {"ims", "3GPP-E-UTRAN-FDD", true, false},
      {"emergency", "3GPP-E-UTRAN-FDD", true, false},
      {"wifi", "3GPP-E-UTRAN-FDD", false, true},
      {"internet", "3GPP-E-UTRAN-FDD", true, true},
      {"internet", "3GPP-E-UTRAN-FDD", false, false},
      {"internet", "IEEE-802.11", false, true},
  };
  for (const auto& w : wifi) {
    SCOPED_TRACE(std::string(w.pdn) + " " + w.pani);
    // Changing the PDN on the live profile lets one user agent serve all rows.
    p1->mPdn = w.pdn;
    ua()->SetWifi(w.before);
    Ask(new PaniData(RequestId::REQUEST_UPDATE_PANI, h1, w.pani, ""));
    EXPECT_EQ(ua()->IsWifi(), w.after);
  }
  ua()->SetWifi(false);
}

TEST_F(UserAgentManagerTest, EveryUpdateReachesItsProfileOrIsRefusedForAnUnknownHandle) {
  UaFields f;
  f.services = {"mmtel"};
  f.featureIds = {9};
  const int h = Create(f);
  ASSERT_GE(h, 0);
  ImsUserProfile* p = ua()->GetUserProfile(h);
  p->mServiceList = {"mmtel"};
  const int unknown = h + 1;
  using FeatureRecord = PairData<int, std::vector<unsigned>>;
  // This constructor takes no request id, so it has to be set afterwards for the record to reach
  // the right handler.
  auto feature = [](int handle, std::vector<unsigned> ids) {
    auto* r = new FeatureRecord(handle, std::move(ids));
    r->SetId(RequestId::REQUEST_UPDATE_FEATURE_TAG);
    return r;
  };
  // Any flag that is not 0 is meant to switch on, so the row for "on" sends 5 rather than 1.
  auto vce = [](int handle, int flag) {
    auto* r = new PairData<int, int>(handle, flag);
    r->SetId(RequestId::REQUEST_UPDATE_VCE_CONFIG);
    return r;
  };
  // Values such as "t3" and "t17" carry their position among the 17 texts, so a shifted argument
  // shows up. The check reads the first, the eleventh and the last.
  auto geo = [](int handle) {
    return new GeolocationData(RequestId::REQUEST_UPDATE_GEOLOCATION, handle, "37.5", "127.0", "t3",
                               "10", "GPS", "t6", "EPSG", "m", "t9", "t10", "KR", "Seoul", "a3",
                               "a6", "12", "04524", "t17");
  };
  struct Case {
    const char* name;
    // A factory rather than a record, because each row sends two requests and each send gives its
    // record away.
    std::function<ImsData*(int)> record;
    std::function<void()> check;  // on success
    const char* postedTo;          // "" when nothing is posted
    const char* posted;
  } cases[] = {
      {"RAT", [](int hh) { return new RatData(RequestId::REQUEST_UPDATE_RAT, hh, 18); },
       [&] { EXPECT_EQ(p->mRat, 18); }, "", ""},
      {"feature tags", [&](int hh) { return feature(hh, {9, 17, 0}); },
       [&] { EXPECT_EQ(p->mFeatureList, (std::vector<unsigned>{9, 0})); }, "", ""},
      {"VCE on", [&](int hh) { return vce(hh, 5); },
       [&] {
         EXPECT_TRUE(p->mVceConfig);
         EXPECT_TRUE(p->mSubscribeDialogEvent);
       },
       "REGI-MGR", "REGI-MGR:112"},
      {"VCE off", [&](int hh) { return vce(hh, 0); },
       [&] {
         // Follows the "on" row on purpose: both fields are true by then, so false proves that the
         // update cleared them.
         EXPECT_FALSE(p->mVceConfig);
         EXPECT_FALSE(p->mSubscribeDialogEvent);
       },
       "REGI-MGR", "REGI-MGR:113"},
      {"audio interface",
       [](int hh) { return new AudioInterfaceData(RequestId::REQUEST_UPDATE_AUDIO_INTERFACE, hh, "KVO"); },
       [&] { EXPECT_TRUE(platform::logring::Contains("handle " + std::to_string(h) + " mode KVO")); },
       "CALL-MGR", "CALL-MGR:117"},
      {"geolocation", geo,
       [&] {
         EXPECT_EQ(p->mGeoLatitude, "37.5");
         EXPECT_EQ(p->mGeoCountry, "KR");
         EXPECT_EQ(p->mGeoTime, "t17");
       },
       "", ""},
      {"PANI", [](int hh) { return new PaniData(RequestId::REQUEST_UPDATE_PANI, hh, "3GPP-NR", ""); },
       [&] { EXPECT_EQ(p->mCurPani, "3GPP-NR"); }, "", ""},
      {"time in the previous network",
       [](int hh) { return new TimeInPlaniData(RequestId::REQUEST_UPDATE_TIME_IN_PLANI, hh, 5); },
       [] {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::logring::Clear();
    // The unknown handle goes first. If it posted an event all the same, the list of deliveries
    // below would hold two entries instead of one.
    HostRecord refused = Ask(c.record(unknown));
    EXPECT_EQ(refused.Int("value"), 0);
    EXPECT_EQ(refused.Int("result"), 1);
    EXPECT_EQ(refused.Int("reason"), 4);
    HostRecord done = Ask(c.record(h));
    EXPECT_EQ(done.Int("value"), h);
    EXPECT_EQ(done.Int("result"), 0);
    EXPECT_EQ(done.Int("reason"), 0);
    // The answer can arrive before the posted event is handled, and the audio row and the delivery
    // check both read the log, so the queue is emptied first.
    Drain();
    c.check();
    // Rows with an empty name check the answer and the profile but make no statement about
    // deliveries.
    if (*c.postedTo) {
      EXPECT_EQ(Deliveries(c.postedTo), (std::vector<std::string>{c.posted}))
          << "once, for the known handle only";
    }
  }
}

}  // namespace

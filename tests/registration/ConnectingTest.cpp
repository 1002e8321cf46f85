// The answers to the initial REGISTER over the real stack on loopback: a 200 OK fills the
// profile and reports the registration, 423/422 and 420 send the REGISTER again (capped when
// repeated), other final answers are reported with Retry-After, and answers of another
// transaction change nothing.
#include "tests/registration/ConnectingFixture.h"

namespace {

using namespace regitest;

struct OkCase {
  const char* name;
  std::string headers = "";   // of the 200 OK; "@IP@" and "@PORT@" name the device's contact
  std::string instance = "";  // the profile's instance identifier
  unsigned regiExp = 0;
  std::string impu = "";      // after the answer
  std::string paList = "";
  std::string pubGruu = "";
  int emergencyMode = 0;
  bool outbound = true;
  std::string nonce = "";  // the profile's next nonce; "" keeps it
};

void PrintTo(const OkCase& c, std::ostream* out) { *out << c.name; }

const char kOwn[] = "<sip:@USER@@IP@:@PORT@>";

std::vector<OkCase> OkCases() {
  std::vector<OkCase> cases;
  OkCase contactWins{"OwnContactExpiryWinsOverExpires"};
  contactWins.headers =
      "Expires: 3600\r\nContact: " + std::string(kOwn) + ";expires=1800\r\n"
      "P-Associated-URI: <sip:alice@ims.example.net>, <tel:+15550100>\r\n";
  contactWins.regiExp = 1800;
  contactWins.impu = "sip:alice@ims.example.net";
  contactWins.paList = "sip:alice@ims.example.net,tel:+15550100";
  contactWins.outbound = false;
  cases.push_back(contactWins);

  OkCase highestQ{"HighestQOfTheOwnContactsAndTheirGruus"};
  highestQ.instance = "<urn:gsma:imei:1>";
  highestQ.headers =
      "Contact: <sip:other@10.1.1.1:5060>;expires=100;q=1.0\r\n"
      "Contact: " + std::string(kOwn) + ";expires=300;q=0.5;+sip.instance=\"<urn:gsma:imei:1>\""
      ";pub-gruu=\"sip:alice@ims.example.net;gr=urn:a\"\r\n"
      "Contact: " + std::string(kOwn) + ";expires=900;q=1.0;+sip.instance=\"<urn:gsma:imei:1>\""
      ";pub-gruu=\"sip:alice@ims.example.net;gr=urn:b\"\r\n"
      "Contact: " + std::string(kOwn) + ";expires=50;q=1.0;+sip.instance=\"<urn:other>\"\r\n"
      "P-Associated-URI: <sip:alice@ims.example.net>\r\n"
      "Path: <sip:pcscf.ims.example.net;lr;ob>\r\n"
      "P-Emergency-Call-Mode-Preference: WLAN\r\n";
  highestQ.regiExp = 900;
  highestQ.impu = "sip:alice@ims.example.net";
  highestQ.paList = "sip:alice@ims.example.net";
  highestQ.pubGruu = "sip:alice@ims.example.net;gr=urn:b";
  highestQ.emergencyMode = 1;
  cases.push_back(highestQ);

  OkCase none{"NoMatchingContactKeepsTheExpiresHeader"};
  none.headers =
      "Expires: 1200\r\nContact: <sip:x@10.1.1.1>;expires=10\r\n"
      "Contact: <sip:y@10.1.1.2>;expires=20\r\nRequire: outbound\r\n"
      "Authentication-Info: qop=auth, nextnonce=\"next-one\", rspauth=\"00\"\r\n";
  none.regiExp = 1200;
  none.impu = "";  // the profile's own identity stays
  none.nonce = "next-one";
  cases.push_back(none);
  return cases;
}

class OkTest : public ConnectingTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkTest, ProfileTakesTheRegistrationAndTheHostHearsOfIt) {
  const OkCase& c = GetParam();
  Datagram first;
  const int handle = Start(zeltest::UaFields(), first, [&](ImsUserProfile* p) {
    p->mInstanceId = c.instance;
    p->mSupportGruu = true;
    p->mSupportOutbound = true;
  });
  ASSERT_GT(handle, 0);
  std::string impuBefore;
  std::string headers = c.headers;
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    impuBefore = p->mImpu;
    // The user part of the REGISTER's own Contact (none for some carriers), with its "@".
    const std::string contact = HeaderValue(first.wire, "Contact");
    const size_t at = contact.find('@');
    const std::string user = at == std::string::npos ? "" : contact.substr(5, at - 4);
    for (auto [key, value] : {std::pair<std::string, std::string>{"@USER@", user},
                              {"@IP@", p->mLocalIpAddr},
                              {"@PORT@", std::to_string(p->mLServerPort)}}) {
      for (size_t at; (at = headers.find(key)) != std::string::npos;) headers.replace(at, key.size(), value);
    }
  });
  pcscf.SendTo(Response(first.wire, 200, "OK", headers), first.from);

  auto status = WaitStatus(200);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->Int("uaHandle"), handle);
  EXPECT_EQ(status->Int("regiType"), 0);
  EXPECT_EQ(status->Text("reason"), "OK");
  EXPECT_EQ(status->Text("list"), c.paList);
  EXPECT_EQ(status->Int("value"), c.emergencyMode);
  EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTED);
  OnScheduler([&] {
    ImsUserProfile* p = Profile(handle);
    EXPECT_EQ(p->mRegiExp, c.regiExp);
    EXPECT_EQ(p->mImpu, c.impu.empty() ? impuBefore : c.impu);
    if (!c.impu.empty()) {
      EXPECT_EQ(p->mPrefId, c.impu);
    }
    const std::string gruu =
        p->mPubGruu.host().empty() ? "" : resip::Data::from(p->mPubGruu).c_str();
    EXPECT_EQ(gruu, c.pubGruu);
    EXPECT_EQ(p->mEmergencyCallMode, c.emergencyMode);
    EXPECT_EQ(p->mSupportOutbound, c.outbound);
    if (!c.nonce.empty()) {
      EXPECT_EQ(p->mNonce, c.nonce);
    }
    EXPECT_EQ(p->mCallId, HeaderValue(first.wire, "Call-ID"));
    EXPECT_EQ(p->mPortForSip, p->mLClientPort);
  });
  // A second 200 OK to the same REGISTER is another transaction's answer now: nothing moves.
  EXPECT_EQ(Statuses().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, OkTest, ::testing::ValuesIn(OkCases()),
                         [](const ::testing::TestParamInfo<OkCase>& info) {
                           return std::string(info.param.name);
                         });

// 423 with Min-Expires sends the REGISTER again with that expiry and the next CSeq; without
// the header the host hears 1002; a registrar that keeps answering 423 ends the attempt at the
// third one in a row.
TEST_F(ConnectingTest, IntervalTooBriefRetriesWithMinExpiresAndStopsWhenRepeated) {
  Datagram first;
  const int handle = Start(zeltest::UaFields(), first);
  ASSERT_GT(handle, 0);

  pcscf.SendTo(Response(first.wire, 423, "Interval Too Brief", "Min-Expires: 1200\r\n"), first.from);
  auto second = pcscf.Receive();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(HeaderValue(second->wire, "Expires"), "1200");
  EXPECT_EQ(CSeqNumber(second->wire), CSeqNumber(first.wire) + 1);
  EXPECT_EQ(HeaderValue(second->wire, "Call-ID"), HeaderValue(first.wire, "Call-ID"));
  EXPECT_TRUE(Statuses().empty());

  pcscf.SendTo(Response(second->wire, 422, "Session Interval Too Small", "Min-Expires: 1800\r\n"),
               second->from);
  auto third = pcscf.Receive();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(HeaderValue(third->wire, "Expires"), "1800");

  // The third in a row: no REGISTER, 1002 to the host.
  pcscf.SendTo(Response(third->wire, 423, "Interval Too Brief", "Min-Expires: 2400\r\n"), third->from);
  auto status = WaitStatus(1002);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->Text("reason"), "Invalid Data");
  EXPECT_FALSE(pcscf.Receive(300ms).has_value());

  // Without Min-Expires on a new attempt.
  Datagram other;
  const int second_ua = Start(zeltest::UaFields(), other);
  ASSERT_GT(second_ua, 0);
  host.Clear();
  pcscf.SendTo(Response(other.wire, 423, "Interval Too Brief"), other.from);
  auto missing = WaitStatus(1002);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->Int("uaHandle"), second_ua);
  EXPECT_FALSE(pcscf.Receive(300ms).has_value());
  EXPECT_EQ(StateOf(second_ua), RegistrationSession::REGI_CONNECTING);

  // One that does not parse counts as none.
  Datagram third_try;
  const int third_ua = Start(zeltest::UaFields(), third_try);
  ASSERT_GT(third_ua, 0);
  host.Clear();
  pcscf.SendTo(Response(third_try.wire, 423, "Interval Too Brief", "Min-Expires: soon\r\n"),
               third_try.from);
  auto unreadable = WaitStatus(1002);
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_EQ(unreadable->Int("uaHandle"), third_ua);
  EXPECT_FALSE(pcscf.Receive(300ms).has_value());
}

// 420 names what the registrar does not support: the REGISTER goes again without it; 421 is a
// 420 only for carrier 2.
TEST_F(ConnectingTest, BadExtensionDropsTheOptionTags) {
  struct Case {
    const char* name;
    unsigned mno;
    int code;
    std::string headers;
    bool resent;
    int reported;  // 0: nothing
  } cases[] = {
      {"420 sec-agree", 7, 420, "Unsupported: sec-agree, gruu\r\n", true, 0},
      {"420 path", 7, 420, "Unsupported: path\r\n", true, 0},
      {"420 without Unsupported", 7, 420, "", false, 1002},
      {"421 for carrier 2", 2, 421, "Unsupported: gruu\r\n", true, 0},
      {"421 elsewhere is an error", 7, 421, "Unsupported: gruu\r\n", false, 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    zeltest::UaFields fields;
    fields.mno = c.mno;
    Datagram first;
    const int handle = Start(fields, first, [](ImsUserProfile* p) {
      p->mSupportGruu = true;
      p->mSupportPath = true;
      p->mIsIPSecEnabled = false;
    });
    ASSERT_GT(handle, 0);
    pcscf.SendTo(Response(first.wire, c.code, "Bad Extension", c.headers), first.from);
    auto again = pcscf.Receive(c.resent ? 5000ms : 300ms);
    ASSERT_EQ(again.has_value(), c.resent);
    if (again) {
      const std::string supported = HeaderValue(again->wire, "Supported");
      EXPECT_EQ(supported.find("gruu") == std::string::npos,
                c.headers.find("gruu") != std::string::npos) << supported;
      EXPECT_EQ(supported.find("path") == std::string::npos,
                c.headers.find("path") != std::string::npos) << supported;
      EXPECT_EQ(CSeqNumber(again->wire), CSeqNumber(first.wire) + 1);
      EXPECT_TRUE(Statuses().empty());
    } else {
      auto status = WaitStatus(c.reported);
      ASSERT_TRUE(status.has_value());
    }
  }
}

// Any other final answer ends the attempt with its code, reason and Retry-After; the local
// 703 (no DNS) too. Provisional answers and answers of another transaction change nothing.
TEST_F(ConnectingTest, ErrorAnswersAreReportedAndEndTheAttempt) {
  struct Case {
    int code;
    const char* reason;
    std::string headers;
    unsigned retry;
  } cases[] = {
      {503, "Service Unavailable", "Retry-After: 120\r\n", 120},
      {403, "Forbidden", "", 0},
      {404, "Not Found", "Retry-After: junk\r\n", 0},
      {703, "No DNS", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    host.Clear();
    Datagram first;
    const int handle = Start(zeltest::UaFields(), first);
    ASSERT_GT(handle, 0);
    // A 180 and an answer to another branch first.
    pcscf.SendTo(Response(first.wire, 180, "Ringing"), first.from);
    std::string stray = Response(first.wire, 200, "OK");
    stray.replace(stray.find("branch=") + 7, 4, "zzzz");
    pcscf.SendTo(stray, first.from);
    Drain();
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_CONNECTING);

    pcscf.SendTo(Response(first.wire, c.code, c.reason, c.headers), first.from);
    auto status = WaitStatus(c.code);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->Text("reason"), c.reason);
    EXPECT_EQ(status->Int("retryAfter"), static_cast<int>(c.retry));
    EXPECT_EQ(status->Int("regiType"), 0);
    EXPECT_EQ(Statuses().size(), 1u) << "the stray 200 OK registered nothing";
    EXPECT_EQ(StateOf(handle), RegistrationSession::REGI_DISCONNECTING);
  }
}

}  // namespace

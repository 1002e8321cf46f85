// Which events each of the eight registration states takes: every event from 90 to 122 in
// every state, with the payload its senders give it. An event a state does not take is
// reported once: a host request it carries is answered with failure reason 2, any other is
// reported to the host as 1001 "Unsupported Event" (a de-registration from the registered
// states). Every host request of the table is answered exactly once.
#include <set>

#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "runtime/records/SystemRecords.h"
#include "tests/registration/RegistrationFixture.h"

namespace {

using namespace regitest;

const char* const kStateNames[] = {"RegiInitial",      "RegiConnecting",    "RegiAuthorizing",
                                   "RegiConnected",    "RegiReConnecting",  "RegiReAuthorizing",
                                   "RegiDisConnecting", "RegiDisAuthorizing"};

std::set<int> Range(int from, int to) {
  std::set<int> events;
  for (int e = from; e <= to; ++e) events.insert(e);
  return events;
}

const std::set<int> kAccepted[] = {
    {101, 108, 116, 120},
    {100, 108, 116, 120, 122},
    {103, 108, 116, 120, 122},
    [] {
      std::set<int> s = Range(107, 122);
      s.insert({101, 104, 105});
      return s;
    }(),
    {100, 101, 107, 108, 110, 115, 116, 117, 119, 120, 121, 122},
    {103, 108, 115, 116, 117, 119, 120, 121, 122},
    {100, 101, 108, 115, 116, 120, 122},
    {103, 108, 116, 120, 122},
};

// The host request an event carries, or null.
ImsData* RequestRecord(int event, int handle, int registrarPort) {
  switch (event) {
    case 101: {
      auto* setup = new RegiSetupData(RequestId::REQUEST_REGISTRATION);
      setup->mUaHandle = handle;
      setup->mPcscfList = {"127.0.0.1"};
      setup->mPcscfPort = registrarPort;
      setup->mRegiExp = 600;
      return setup;
    }
    case 103:
      return new RegiAuth(RequestId::REQUEST_UPDATE_AKA_RESPONSE, RegiAuth::RECV_REGISTRATION,
                          handle, "", "DB08");
    case 105: {
      auto* setup = new RegiSetupData(RequestId::REQUEST_REGISTRATION);
      setup->mUaHandle = handle;
      setup->mFlag = true;
      return setup;
    }
    case 109:
      return new UpdatePreferredImpu(RequestId::REQUEST_SET_PREFERRED_IMPU, handle,
                                     "sip:preferred@ims.example.net");
    case 114:
      return new SendSipData(RequestId::REQUEST_SIP_DIALOG_SEND_SIP, handle,
                             "MESSAGE sip:a@b SIP/2.0\r\n\r\n");
    default:
      return nullptr;
  }
}

// The payload any other sender gives the event, or null.
std::unique_ptr<Object> OtherPayload(int event, int handle) {
  switch (event) {
    case 90: {
      resip::Tuple flow("127.0.0.1", 5060, resip::TCP);
      return std::make_unique<PointerData<resip::ConnectionTerminated*>>(
          new resip::ConnectionTerminated(flow, 111));
    }
    case 100: {
      auto msg = std::unique_ptr<resip::SipMessage>(resip::SipMessage::make(
          "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bK1\r\n"
          "From: <sip:a@b>;tag=1\r\nTo: <sip:a@b>;tag=2\r\nCall-ID: c1\r\n"
          "CSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n"));
      return std::make_unique<UniquePtrData<resip::SipMessage>>(std::move(msg));
    }
    case 104:
    case 117: {
      auto setup = std::make_unique<RegiSetupData>();
      setup->mUaHandle = handle;
      return setup;
    }
    case 107:
      return std::make_unique<RegContact>(-1, "", "", RegContact::ACTIVE, RegContact::REGISTERED);
    case 108:
    case 115:
      return std::make_unique<PrimitiveData<int>>(handle);
    default:
      return nullptr;
  }
}

class StateTableTest : public RegistrationTest {};

TEST_F(StateTableTest, EveryEventInEveryStateIsTakenOrReportedOnce) {
  int handle = CreateUa();
  ASSERT_GT(handle, 0);
  for (int state = 0; state <= RegistrationSession::REGI_DISAUTHORIZING; ++state) {
    std::set<int> events = Range(100, 122);
    events.insert(90);
    for (int event : events) {
      SCOPED_TRACE(std::string(kStateNames[state]) + " event " + std::to_string(event));
      ASSERT_NE(SessionIn(handle, state), nullptr);
      host.Clear();
      platform::logring::Clear();

      ImsData* record = RequestRecord(event, handle, registrar.Port());
      const bool carriesRequest = record != nullptr;
      const unsigned int trans = PostToSession(handle, event, record, OtherPayload(event, handle));
      ASSERT_TRUE(Drain());

      const std::string unsupported = std::string(kStateNames[state]) +
                                      ":ProcessErrorEvent() unsupported event:" +
                                      std::to_string(event);
      const bool accepted = kAccepted[state].count(event) != 0;
      EXPECT_EQ(platform::logring::Contains(unsupported), !accepted);

      if (carriesRequest) {
        auto answer = host.WaitResponse(trans);
        ASSERT_TRUE(answer.has_value()) << "the host request was never answered";
        EXPECT_EQ(host.ResponseCount(trans), 1u);
        if (!accepted) {
          EXPECT_EQ(answer->Int("result"), 1);
          EXPECT_EQ(answer->Int("reason"), 2);
        }
      }
      if (!accepted && !carriesRequest) {
        auto report = host.WaitNotify(10001);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->Int("statusCode"), 1001);
        EXPECT_EQ(report->Text("reason"), "Unsupported Event");
        const bool registered = state == 3 || state == 4 || state == 5;
        EXPECT_EQ(report->Int("regiType"), registered ? 1 : 0);
        EXPECT_EQ(StateOf(handle), state) << "an unsupported event changes no state";
      }

      if (event == RegistrationSession::EVENT_FINALIZE) {
        // The session finished: "terminated" went to the manager, never to the host, and the
        // manager removed the session and the user agent.
        ASSERT_TRUE(zeltest::WaitUntil([&] { return Session(handle) == nullptr; }));
        EXPECT_EQ(Profile(handle), nullptr);
        for (const HostRecord& note : host.Notifications()) EXPECT_NE(note.Text("text"), "terminated");
        handle = CreateUa();
        ASSERT_GT(handle, 0);
        continue;
      }
      // Next row on a fresh session of the same user agent.
      OnScheduler([&] {
        SendEventMessage(CreateEventMessageUptr(Manager(), RegistrationManager::EVENT_ERROR_FROM_REGISESS,
                                                std::make_unique<PrimitiveData<int>>(handle), 0));
      });
      ASSERT_TRUE(Drain());
      ASSERT_EQ(Session(handle), nullptr);
    }
  }
  EXPECT_TRUE(zeltest::WaitUntil([&] { return PoolInUse() == 0; })) << PoolInUse() << " in use";
}

}  // namespace

#pragma once
// A manager and a session on the bases, with a stand-in for the stack that captures what
// reaches it and a journal of what the modem voice engine is told, over the test host.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/localsocket.h"
#include "platform/android/log.h"
#include "platform/android/properties.h"
#include "platform/device/ZelNativeFeature.h"
#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/Log.h"
#include "runtime/LoretMetricHandler.h"
#include "runtime/PayloadData.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ConfigData.h"
#include "runtime/records/SystemRecords.h"
#include "tests/host/HarnessHost.h"
#include "tests/support/LogLevel.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/support/Wait.h"
#include "tests/ua/StackSeam.h"
#include "ua/BaseManager.h"
#include "ua/BaseSession.h"
#include "ua/ConfigManager.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace zeltest {

using zelhost::HarnessHost;
using zelhost::HostRecord;

struct Seen {
  int what = 0;
  std::thread::id thread;
  bool ownsSipMessage = false;
  std::string callId;
  bool ownsNotice = false;
  std::string alarmName;
  int alarmDelay = -1;
};

// What the bases hand on reaches the test through these.
template <typename Base>
class Recorder : public Base {
 public:
  using Base::Base;
  bool HandleEvent(EventMessage& message) override {
    Seen seen;
    seen.what = message.GetWhat();
    seen.thread = std::this_thread::get_id();
    if (auto* sip = dynamic_cast<UniquePtrData<resip::SipMessage>*>(message.GetOwnedPayload())) {
      seen.ownsSipMessage = sip->GetValue() != nullptr;
      if (seen.ownsSipMessage) seen.callId = sip->GetValue()->header(resip::h_CallID).value().c_str();
    }
    if (auto* notice = dynamic_cast<PointerData<resip::ConnectionTerminated*>*>(message.GetPayload()))
      seen.ownsNotice = notice->GetValue() != nullptr;
    if (auto* pong = dynamic_cast<PointerData<resip::KeepAlivePong*>*>(message.GetPayload()))
      seen.ownsNotice = pong->GetValue() != nullptr;
    if (auto* alarm = dynamic_cast<AlarmData*>(message.GetPayload())) {
      seen.alarmName = alarm->mName;
      seen.alarmDelay = alarm->mDelay;
    }
    events.Push(seen);
    return true;
  }
  zeltest::WaitQueue<Seen> events;
};

class TestManager : public Recorder<BaseManager> {
 public:
  using Recorder<BaseManager>::Recorder;
  const char* GetName() override { return "TEST-MGR"; }
};

class TestSession : public Recorder<BaseSession> {
 public:
  using Recorder<BaseSession>::Recorder;
  const char* GetName() override { return "TEST-SESSION"; }
};

// A SIP message from its start line and headers (CRLF-terminated lines) and a body.
inline std::string Wire(const std::string& head, const std::string& body = "") {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::unique_ptr<resip::SipMessage> Parse(const std::string& wire, bool external = false) {
  return std::unique_ptr<resip::SipMessage>(
      resip::SipMessage::make(resip::Data(wire.data(), wire.size()), external));
}

inline std::string Encode(const resip::SipMessage& msg) {
  std::ostringstream out;
  msg.encode(out);
  return out.str();
}

inline const std::string kOptionsHead =
    "OPTIONS sip:bob@ims.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\r\n"
    "Max-Forwards: 70\r\n"
    "From: <sip:alice@ims.example.com>;tag=1928301774\r\n"
    "To: <sip:bob@ims.example.com>\r\n"
    "Call-ID: a84b4c76e66710@pc33\r\n"
    "CSeq: 7 OPTIONS\r\n";

inline const std::string kOkHead =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK776asdhds\r\n"
    "From: <sip:alice@ims.example.com>;tag=1928301774\r\n"
    "To: <sip:bob@ims.example.com>;tag=a6c85cf\r\n"
    "Call-ID: a84b4c76e66710@pc33\r\n"
    "CSeq: 7 OPTIONS\r\n";

// An RP-DATA body of 20 bytes: address fields of 2 and 3 bytes, so the RP header and the
// first user-data octet are 11 bytes. CR LF pairs and a NUL lie inside the body.
inline std::string SmsBody() {
  const unsigned char bytes[20] = {0x01, 0x05, 0x02, 0x0d, 0x0a, 0x03, 0x0d, 0x0a, 0x00, 0x08,
                                   0x11, 0x0d, 0x0a, 0x0d, 0x0a, 0x41, 0x0d, 0x0a, 0x42, 0x43};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string MessageHead(bool inReplyTo, const std::string& subtype) {
  return std::string("MESSAGE sip:+12125551212@ims.example.com SIP/2.0\r\n"
                     "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKsms1\r\n"
                     "From: <sip:alice@ims.example.com>;tag=49583\r\n"
                     "To: <sip:+12125551212@ims.example.com>\r\n"
                     "Call-ID: asd88asd77a@1.2.3.4\r\n"
                     "CSeq: 1 MESSAGE\r\n") +
         (inReplyTo ? "In-Reply-To: 70710@saturn.bell-tel.com\r\n" : "") +
         "Content-Type: application/" + subtype + "\r\n";
}

class BasesFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Abstract socket names are shared by every process here: keep ours apart.
    platform::localsocket::SetNamePrefix("zeltest.ua." + std::to_string(::getpid()) + ".");
  }

  void SetUp() override {
    zeltest::SetTestLogLevel(2);
    platform::logring::Clear();
    platform::properties::ClearAll();
    ZelNativeFeature::getInstance()->clear();
    root = ZelIms::GetInstance();
    auto captured = std::make_unique<CapturingStack>(&journal);
    stack = captured.get();
    SipStackInterface::GetInstance()->InstallStack(std::move(captured));
    VoiceEngineLink::Install(&engine);
    host.AddCopier([this](ImsData& record, HostRecord&) {
      if (record.GetId() == BaseManager::kSipLogNotifyId) journal.Add("host:10003");
      return false;
    });
    ASSERT_EQ(host.Init(), 0);
    GetEventScheduler()->AddHandler(&manager);
    GetEventScheduler()->AddHandler(&session);
  }

  void TearDown() override {
    // On the scheduler thread, so that no delivery to them is under way when they go.
    zeltest::OnScheduler([this] {
      GetEventScheduler()->RemoveHandler(&session);
      GetEventScheduler()->RemoveHandler(&manager);
    });
    VoiceEngineLink::Install(nullptr);
    if (metricsPeer >= 0) {
      LoretMetricHandler::GetInstance()->StopLoretServer();
      ::close(metricsPeer);
    }
    platform::localsocket::SetUserNameResolver(nullptr);
  }

  // Signalling information is passed on for mode 1 only with these set.
  static void EnableSignalingInfo() {
    platform::properties::Set("persist.ims.dsds.start_ipc", "true");
    platform::properties::Set("persist.ims.dsds.end_ipc", "true");
    platform::properties::Set("persist.ims.dsds.volte_simid", "0");
    platform::properties::Set("ril.dds.socket_num", "1");
    ZelNativeFeature::getInstance()->setString("YorfFeature_IMS_SupportDualLteSingleIms", "DSDS_TRUE");
  }

  // A system peer of the metrics server that switched copies on.
  void StartMetrics() {
    platform::localsocket::SetUserNameResolver([](uid_t) { return std::string("system"); });
    ASSERT_TRUE(LoretMetricHandler::GetInstance()->StartLoretServer());
    ASSERT_TRUE(zeltest::WaitUntil([this] {
      metricsPeer = socket_local_client(LoretMetricHandler::kSocketName,
                                        ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
      return metricsPeer >= 0;
    }));
    const std::string on = "startimslog";
    ASSERT_EQ(::send(metricsPeer, on.data(), on.size(), MSG_NOSIGNAL), static_cast<ssize_t>(on.size()));
    ASSERT_TRUE(zeltest::WaitUntil(LoretMetricHandler::IsLoretLoggingStarted));
  }

  // Whether a metrics copy is waiting at the peer (not consumed).
  bool MetricsCopyPending() {
    struct pollfd p = {metricsPeer, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

  std::string ReadMetricsText() {
    std::string head(LoretMetricHandler::kHeaderSize, '\0');
    if (::recv(metricsPeer, &head[0], head.size(), MSG_WAITALL) != static_cast<ssize_t>(head.size()))
      return "";
    int32_t length = 0;
    std::memcpy(&length, head.data() + 4, 4);
    std::string text(static_cast<size_t>(length), '\0');
    if (::recv(metricsPeer, &text[0], text.size(), MSG_WAITALL) != static_cast<ssize_t>(length)) return "";
    return text;
  }

  std::vector<HostRecord> SipLogs() {
    std::vector<HostRecord> logs;
    for (auto& record : host.Notifications())
      if (record.id == BaseManager::kSipLogNotifyId) logs.push_back(record);
    return logs;
  }

  void SetOperator(int mno) {
    auto* config = new ConfigData(101);
    config->SetXDMConfig("", "", "", "", 0, "", 0, "", mno, "", "", false);
    host.Send(500 + static_cast<unsigned int>(mno), config);
    ASSERT_TRUE(host.WaitResponse(500 + static_cast<unsigned int>(mno)).has_value());
  }

  HarnessHost& host = HarnessHost::Instance();
  ZelIms* root = nullptr;
  Journal journal;
  JournalEngine engine{&journal};
  CapturingStack* stack = nullptr;
  TestManager manager{ZelIms::GetInstance()};
  TestSession session{3, &manager, ZelIms::GetInstance()};
  int metricsPeer = -1;
};

}  // namespace zeltest

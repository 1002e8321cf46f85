// A received NOTIFY as a whole, headers and body together: the bytes are parsed as a SIP
// message, kept only when they pass what the stack and the transaction-user bridge check
// before any session sees a message (a request with well-formed From, To, Call-ID, CSeq and
// Via), and handed to a subscription's NOTIFY processing on the scheduler thread. The
// subscription is the one whose package the Event header names (any other when it names
// none we serve), in the connected state or, for every other CSeq number, in the state that
// waits for a 2xx. Its answer is written out as the stack would.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "call/CallSession.h"
#include "messaging/IMSession.h"
#include "presence/SubscribeSession.h"
#include "presence/SubscribeState.h"
#include "registration/RegistrationManager.h"
#include "registration/RegistrationSession.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/HeaderFieldValueList.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/EventMessage.h"
#include "runtime/EventScheduler.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/ZelIms.h"
#include "rutil/BaseException.h"
#include "tests/support/SchedulerJobs.h"
#include "tests/ua/ProfileRecord.h"
#include "ua/BaseManager.h"
#include "ua/SipStackBackend.h"
#include "ua/SipStackInterface.h"
#include "ua/UserAgentManager.h"

namespace
{

// The stack: what the session sends is written out and dropped.
class WritingStack : public SipStackBackend
{
public:
   void setTransportDscp(int) override {}
   resip::Transport* addTransport(const TransportSpec&) override { return nullptr; }
   bool removeTransport(resip::Transport*) override { return true; }
   // As the real stack does, a message that cannot be written (a header value with a line
   // break or NUL, copied from the request) is refused, not thrown out of the send.
   void send(const resip::SipMessage& msg, resip::TransactionUser*) override
   {
      try
      {
         std::ostringstream out;
         msg.encode(out);
      }
      catch (const resip::BaseException&)
      {
      }
   }
   void sendTo(const resip::SipMessage& msg, const resip::Tuple&, resip::TransactionUser* tu) override
   {
      send(msg, tu);
   }
   void registerTransactionUser(resip::TransactionUser&) override {}
   void unregisterTransactionUser(resip::TransactionUser&) override {}
   void abandonClientTransaction(resip::TransactionUser*) override {}
   void resetTransactionStateMap(const resip::Tuple&) override {}
   void checkAsyncProcessHandler() override {}
   resip::Message* receive() override { return nullptr; }
   void setFallbackPostNotify(resip::AsyncProcessHandler*) override {}
   void setStatisticsManagerEnabled(bool) override {}
   void run() override {}
   void shutdownAndJoin() override {}
};

// The owners hear their records and reports and drop them.
class QuietRegistration : public RegistrationSession
{
public:
   QuietRegistration(int handle, BaseManager* manager, ZelIms* root)
      : RegistrationSession(handle, manager, root)
   {
   }
   bool HandleEvent(EventMessage&) override { return true; }
};

class QuietIm : public IMSession
{
public:
   QuietIm(int handle, BaseManager* manager, ZelIms* root) : IMSession(handle, manager, root) {}
   bool HandleEvent(EventMessage&) override { return true; }
};

class QuietCall : public CallSession
{
public:
   explicit QuietCall(ZelIms* root) : CallSession(42, root) {}
   bool HandleEvent(EventMessage&) override { return true; }
};

class QuietManager : public BaseManager
{
public:
   explicit QuietManager(ZelIms* root) : BaseManager(root) {}
   bool HandleEvent(EventMessage&) override { return true; }
   const char* GetName() override { return "FUZZ-OWNER"; }
};

std::atomic<int> gHandle{-1};
zeltest::Latch gCreated(1);

void onResponse(unsigned int, ImsData* response)
{
   if (auto* answer = dynamic_cast<GeneralRespData*>(response))
   {
      if (answer->mResult == GeneralRespData::SUCCESS)
      {
         gHandle = answer->mValue;
      }
   }
   gCreated.CountDown();
}

void onNotify(ImsData*) {}

IMS_Env gEnv{onResponse, onNotify};

// One subscription of each type that a NOTIFY can reach, on one user agent.
struct Subscriptions
{
   SubscribeSession* byType[8] = {};
};

Subscriptions* setUp()
{
   zelfuzz::quietLog();
   SetLogLevel(0);
   SipStackInterface::GetInstance()->InstallStack(std::make_unique<WritingStack>());
   ZelIms* root = ZelIms::GetInstance();
   if (root->Init(&gEnv) != 0)
   {
      return nullptr;
   }
   root->OnRequest(1, zeltest::MakeRecord(zeltest::UaFields()).release());
   if (!gCreated.Wait(std::chrono::seconds(10)) || gHandle < 0)
   {
      return nullptr;
   }
   auto* subs = new Subscriptions();
   zeltest::OnScheduler([&] {
      const int handle = gHandle;
      EventScheduler* scheduler = GetEventScheduler();
      BaseManager* regi = root->GetRegistrationManager();
      auto* registration = new QuietRegistration(handle, regi, root);
      auto* im = new QuietIm(handle, regi, root);
      auto* call = new QuietCall(root);
      auto* owner = new QuietManager(root);
      scheduler->AddHandler(owner);
      auto add = [&](int type, SubscribeSession* session) {
         scheduler->AddHandler(session);
         subs->byType[type] = session;
      };
      add(SubscribeSession::TYPE_REG, new SubscribeSession(handle, regi, root, registration,
                                                           SubscribeSession::TYPE_REG));
      add(SubscribeSession::TYPE_DIALOG, new SubscribeSession(handle, regi, root, registration,
                                                              SubscribeSession::TYPE_DIALOG));
      add(SubscribeSession::TYPE_CALL_CONFERENCE,
          new SubscribeSession(handle, regi, root, call, SubscribeSession::TYPE_CALL_CONFERENCE));
      add(SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE,
          new SubscribeSession(handle, regi, root, im, SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE));
      for (int type : {SubscribeSession::TYPE_PRESENCE, SubscribeSession::TYPE_GROUP_LIST,
                       SubscribeSession::TYPE_GROUP_INFO})
      {
         add(type, new SubscribeSession(handle, owner, root, type, "fuzz"));
      }
   });
   return subs;
}

// The first token of the Event header's raw text, lower-cased.
std::string package(const resip::SipMessage& msg)
{
   const resip::HeaderFieldValueList* values = msg.getRawHeader(resip::Headers::Event);
   if (!values || values->empty() || !values->front() || !values->front()->getBuffer())
   {
      return std::string();
   }
   std::string text(values->front()->getBuffer(), values->front()->getLength());
   text = text.substr(0, text.find_first_of("; \t"));
   std::transform(text.begin(), text.end(), text.begin(),
                  [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
   return text;
}

int typeFor(const std::string& pkg, unsigned sequence)
{
   if (pkg == "reg") return SubscribeSession::TYPE_REG;
   if (pkg == "dialog") return SubscribeSession::TYPE_DIALOG;
   if (pkg == "conference")
   {
      return sequence % 3 == 0 ? SubscribeSession::TYPE_CALL_CONFERENCE
                               : SubscribeSession::TYPE_GROUP_CHAT_CONFERENCE;
   }
   if (pkg == "grouplist") return SubscribeSession::TYPE_GROUP_LIST;
   if (pkg == "groupinfo") return SubscribeSession::TYPE_GROUP_INFO;
   if (pkg == "presence") return SubscribeSession::TYPE_PRESENCE;
   static const int kAll[] = {0, 2, 3, 4, 5, 6, 7};
   return kAll[sequence % 7];
}

// What the stack and the bridge let through to a session.
bool reachesASession(const resip::SipMessage& msg)
{
   try
   {
      return msg.isRequest() && msg.exists(resip::h_From) &&
             msg.header(resip::h_From).isWellFormed() && msg.exists(resip::h_To) &&
             msg.header(resip::h_To).isWellFormed() && msg.exists(resip::h_CallID) &&
             msg.header(resip::h_CallID).isWellFormed() &&
             !msg.header(resip::h_CallID).value().empty() && msg.exists(resip::h_CSeq) &&
             msg.header(resip::h_CSeq).isWellFormed() && msg.exists(resip::h_Vias) &&
             !msg.header(resip::h_Vias).empty() && msg.header(resip::h_Vias).front().isWellFormed();
   }
   catch (const resip::BaseException&)
   {
      return false;
   }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
   static Subscriptions* subs = setUp();
   if (!subs)
   {
      return 0;
   }
   std::unique_ptr<resip::SipMessage> msg(resip::SipMessage::make(zelfuzz::bytes(data, size), true));
   if (!msg || !reachesASession(*msg))
   {
      return 0;
   }
   const unsigned sequence = msg->header(resip::h_CSeq).sequence();
   SubscribeSession* session = subs->byType[typeFor(package(*msg), sequence)];
   const int key = sequence % 2 == 0 ? SubscribeSession::STATE_CONNECTED
                                     : SubscribeSession::STATE_CONNECTING;
   zeltest::OnScheduler([&] {
      auto* state = static_cast<SubscribeState*>(session->GetState(key));
      // The scheduler would catch and log what the NOTIFY processing lets out; here it is
      // the finding.
      try
      {
         state->ProcessSipMsg(std::move(msg));
      }
      catch (const std::exception& e)
      {
         fprintf(stderr, "NOTIFY processing threw: %s\n", e.what());
         abort();
      }
   });
   return 0;
}

/*
 * Tests how a selector routes messages between registered transaction users and a fallback queue,
 * and how filter rules decide which user claims a new request. Requests are parsed from text and
 * offered to users; messages stamped with a user go to that user, unstamped ones to the fallback,
 * and connection, pong and alarm notices are copied to the users that asked for them. Recording
 * users keep what reaches them, while a global count of live messages shows whether anything
 * leaked or was freed early. Log text is checked as part of the behaviour, so rewording a log line
 * in the selector or rule code can fail these tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "resip/stack/AlarmMessage.h"
#include "resip/stack/ConnectionTerminated.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/TransactionUser.h"
#include "resip/stack/TuSelector.h"
#include "rutil/AsyncProcessHandler.h"
#include "rutil/CaptureLogger.h"
#include "rutil/Log.h"

namespace
{

using resip::Data;
using resip::Message;
using resip::MessageFilterRule;
using resip::MessageFilterRuleList;
using resip::SipMessage;
using resip::TimeLimitFifo;
using resip::TransactionUser;
using resip::TuSelector;

using Usage = TimeLimitFifo<Message>::DepthUsage;

// Counts live instances, so a test sees every message either delivered or destroyed.
class CountedMessage : public Message
{
public:
   // Atomic because the removal test creates messages on one thread while the main thread exists
   // alongside it. The count is shared by the whole process, so tests compare it with a value
   // taken at their start instead of with zero.
   static std::atomic<int> live;
   CountedMessage() { ++live; }
   // Copies must count too: the destructor decrements for every instance, so an uncounted clone
   // would pull the total below the true number.
   CountedMessage(const CountedMessage& rhs) : Message(rhs) { ++live; }
   ~CountedMessage() override { --live; }
   Message* clone() const override { return new CountedMessage(*this); }
   std::ostream& encode(std::ostream& strm) const override { return strm << "Counted"; }
   std::ostream& encodeBrief(std::ostream& strm) const override { return strm << "Counted"; }
};
std::atomic<int> CountedMessage::live{0};

// A user that keeps what it is handed, telling apart the two ways in.
class RecordingTu : public TransactionUser
{
public:
   // With catchAll set, isForMe skips the rules altogether, so such a user even takes schemes that
   // an empty scheme list refuses, such as im.
   explicit RecordingTu(const char* name, bool catchAll = false)
      : mName(name), mCatchAll(catchAll)
   {
   }
   const Data& name() const override { return mName; }
   bool isForMe(const SipMessage& msg) const override
   {
      return mCatchAll || TransactionUser::isForMe(msg);
   }
   void post(Message* msg) override
   {
      // The lock covers the appends only. Tests read the vectors directly, so they must do so when
      // no delivery to this user can still be running.
      std::lock_guard<std::mutex> g(mMutex);
      posted.emplace_back(msg);
   }
   // Replaces the base delivery, so nothing delivered this way enters the base class's queue.
   // Message and usage are appended under one lock, which keeps usages[i] paired with
   // delivered[i].
   void postToTransactionUser(Message* msg, Usage usage) override
   {
      std::lock_guard<std::mutex> g(mMutex);
      delivered.emplace_back(msg);
      usages.push_back(usage);
   }
   // Replaces the rule the base constructor installed. An empty list therefore leaves a user that
   // claims nothing, unless it was built as a catch-all.
   void setRules(MessageFilterRuleList rules) { setMessageFilterRuleList(rules); }

   std::vector<std::unique_ptr<Message>> posted;
   std::vector<std::unique_ptr<Message>> delivered;
   std::vector<Usage> usages;

private:
   Data mName;
   bool mCatchAll;
   std::mutex mMutex;
};

// A user that keeps the base class's own queue.
class QueueTu : public TransactionUser
{
public:
   // Neither post nor postToTransactionUser is overridden here, so messages land in the inherited
   // queue and show up in queued() and in the selector's size().
   const Data& name() const override { return mName; }
   void setRules(MessageFilterRuleList rules) { setMessageFilterRuleList(rules); }
   using TransactionUser::addDomain;

private:
   Data mName{"QUEUE-TU"};
};

// Counts wake-ups for the fallback queue. The counter is a plain int, so it suits tests that call
// the selector from a single thread.
class CountingNotify : public resip::AsyncProcessHandler
{
public:
   void handleProcessNotification() override { ++calls; }
   int calls = 0;
};

// Builds a request by parsing text, so rules see the same kind of object a received message gives.
// The text in extra goes between CSeq and Max-Forwards and must end each header with its own CRLF,
// as "Event: reg\r\n" does; otherwise it would run into the next header.
std::unique_ptr<SipMessage>
request(const char* method, const char* target, const char* extra = "")
{
   Data text;
   text += method;
   text += " ";
   text += target;
   text += " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-sel1\r\n"
           "To: <sip:bob@example.com>\r\n"
           "From: <sip:alice@example.org>;tag=a1\r\n"
           "Call-ID: sel-1@192.0.2.1\r\n"
           "CSeq: 1 ";
   // The CSeq method has to equal the one in the request line, so both come from the same
   // argument.
   text += method;
   text += "\r\n";
   text += extra;
   text += "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
   std::unique_ptr<SipMessage> msg(SipMessage::make(text));
   // ASSERT_NE needs a function returning void, so a parse failure is only recorded here and the
   // caller receives null.
   EXPECT_NE(msg, nullptr) << text;
   return msg;
}

// A response has no request target to match rules against. It serves both as input that isForMe
// must refuse and as a message that reaches its user by stamp alone.
std::unique_ptr<SipMessage>
response200()
{
   std::unique_ptr<SipMessage> msg(SipMessage::make(
      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-sel2\r\n"
      "To: <sip:bob@example.com>;tag=b1\r\n"
      "From: <sip:alice@example.org>;tag=a1\r\n"
      "Call-ID: sel-2@192.0.2.1\r\n"
      "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n"));
   EXPECT_NE(msg, nullptr);
   return msg;
}

// Routes logging into capture for the lifetime of the object. The member is built before the
// constructor body and destroyed after the destructor body, so the log is switched back to stderr
// while the logger still exists.
class CaptureLog
{
public:
   CaptureLog()
   {
      resip::Log::initialize(resip::Log::OnlyExternal, resip::Log::Debug, "test", nullptr, &capture);
   }
   ~CaptureLog() { resip::Log::initialize(resip::Log::Cerr, resip::Log::Err, "test"); }
   resip::CaptureLogger capture;
};

// Each row pairs one rule with one request and the expected verdict. The rule arguments are
// schemes, host condition, methods and events, in that order.
TEST(MessageFilterRule, MatchesByScheme_Host_Method_AndEvent)
{
   using R = MessageFilterRule;
   QueueTu owner;
   owner.addDomain("Example.COM");
   struct Case
   {
      const char* what;
      R rule;
      const char* method;
      const char* target;
      const char* extra;
      bool matches;
   };
   // An empty method or event list does not restrict, but an empty scheme list still means sip,
   // sips or tel. Hosts are compared whole: "example.co" is a prefix of "example.com" and must not
   // match. The event list is ignored for MESSAGE, so that row matches without an Event header.
   const std::vector<Case> cases = {
      {"empty scheme list takes sip", R(), "OPTIONS", "sip:bob@example.com", "", true},
      {"empty scheme list takes sips", R(), "OPTIONS", "sips:bob@example.com", "", true},
      {"empty scheme list takes tel", R(), "OPTIONS", "tel:+15551234", "", true},
      {"empty scheme list refuses others", R(), "OPTIONS", "im:bob@example.com", "", false},
      {"listed scheme only", R({"im"}), "OPTIONS", "sip:bob@example.com", "", false},
      {"listed scheme matches", R({"im"}), "OPTIONS", "im:bob@example.com", "", true},
      {"host type 1 never matches", R({}, R::HostIsMe), "OPTIONS", "sip:bob@example.com", "",
       false},
      {"tel skips the host check", R({}, R::HostIsMe), "OPTIONS", "tel:+15551234", "", true},
      {"own domain, any case", R({}, R::DomainIsMe), "OPTIONS", "sip:bob@EXAMPLE.com", "", true},
      {"foreign domain", R({}, R::DomainIsMe), "OPTIONS", "sip:bob@example.net", "", false},
      {"listed host without regard to case", R({}, R::HostpartList{"EXAMPLE.COM"}), "OPTIONS",
       "sip:bob@example.com", "", true},
      {"listed host must match whole", R({}, R::HostpartList{"example.co"}), "OPTIONS",
       "sip:bob@example.com", "", false},
      {"method listed", R({}, R::Any, {resip::MESSAGE}), "MESSAGE", "sip:bob@example.com", "",
       true},
      {"method not listed", R({}, R::Any, {resip::MESSAGE}), "OPTIONS", "sip:bob@example.com", "",
       false},
      {"event listed", R({}, R::Any, {}, {"presence"}), "SUBSCRIBE", "sip:bob@example.com",
       "Event: presence\r\n", true},
      {"event not listed", R({}, R::Any, {}, {"presence"}), "NOTIFY", "sip:bob@example.com",
       "Event: reg\r\n", false},
      {"event missing", R({}, R::Any, {}, {"presence"}), "PUBLISH", "sip:bob@example.com", "",
       false},
      {"events only count for event methods", R({}, R::Any, {}, {"presence"}), "MESSAGE",
       "sip:bob@example.com", "", true},
   };
   for (const Case& c : cases)
   {
      // A fresh user for each row keeps rules and domains from carrying over. Its domain is
      // example.com, which is what the own-domain and foreign-domain rows are measured against.
      QueueTu tu;
      tu.addDomain("example.com");
      tu.setRules({c.rule});
      auto msg = request(c.method, c.target, c.extra);
      ASSERT_NE(msg, nullptr) << c.what;
      EXPECT_EQ(tu.isForMe(*msg), c.matches) << c.what;
   }

   QueueTu any;  // the constructor's own rule accepts every request
   EXPECT_TRUE(any.isForMe(*request("INVITE", "sip:bob@example.com")));
   // Even the accept-everything rule applies to requests only, so a response is turned down.
   EXPECT_FALSE(any.isForMe(*response200()));
}

TEST(MessageFilterRule, IsForMeLogsTheWalk)
{
   CaptureLog log;
   QueueTu tu;
   // With REGISTER as the sole listed method, the OPTIONS request fails at the method step, which
   // is the refusal whose log lines are checked.
   tu.setRules({MessageFilterRule({}, MessageFilterRule::Any, {resip::REGISTER})});
   EXPECT_FALSE(tu.isForMe(*request("OPTIONS", "sip:bob@example.com")));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "is for me"));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Checking rule..."));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Method is not in list. Rule does not match."));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "No matching rule found"));
   // Cleared so that "Match!" has to come from the second walk.
   log.capture.clear();
   EXPECT_TRUE(tu.isForMe(*request("REGISTER", "sip:example.com")));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Match!"));
}

// Users are asked in registration order and the first claim wins, so the order of the register
// calls below is part of the test.
TEST(TuSelector, NewRequestGoesToTheFirstUserThatClaimsIt)
{
   TimeLimitFifo<Message> fallback(0, 0);
   TuSelector selector(fallback);
   RecordingTu registrar("REG");
   registrar.setRules({MessageFilterRule({}, MessageFilterRule::Any, {resip::REGISTER})});
   RecordingTu hosted("HOST");
   hosted.setRules({MessageFilterRule({}, MessageFilterRule::HostpartList{"ims.example.com"})});
   RecordingTu silent("SILENT");  // no rules: never claims
   silent.setRules({});
   RecordingTu catchAll("OUT", true);

   // With no users registered the answer is null, and adding a user without rules must not change
   // that.
   EXPECT_EQ(selector.selectTransactionUser(*request("OPTIONS", "sip:a@b.c")), nullptr);
   selector.registerTransactionUser(silent);
   EXPECT_EQ(selector.selectTransactionUser(*request("OPTIONS", "sip:a@b.c")), nullptr);
   selector.registerTransactionUser(registrar);
   selector.registerTransactionUser(hosted);
   selector.registerTransactionUser(catchAll);

   struct Case
   {
      const char* method;
      const char* target;
      TransactionUser* expected;
   };
   // Traced for the tel row: the registrar refuses because OPTIONS is not REGISTER, then the
   // hosted user accepts since tel has no host to compare. For the im row the hosted user's empty
   // scheme list refuses, so the request falls through to the catch-all.
   const std::vector<Case> cases = {
      {"REGISTER", "sip:ims.example.com", &registrar},  // both claim it: the earlier wins
      {"INVITE", "sip:bob@IMS.example.com", &hosted},
      {"MESSAGE", "sip:bob@other.example.com", &catchAll},
      {"OPTIONS", "tel:+15551234", &hosted},  // tel skips the host check
      {"OPTIONS", "im:bob@ims.example.com", &catchAll},
   };
   for (const Case& c : cases)
   {
      EXPECT_EQ(selector.selectTransactionUser(*request(c.method, c.target)), c.expected)
         << c.method << " " << c.target;
   }

   // Without the catch-all nobody claims a MESSAGE for another host, so selection returns null
   // again.
   selector.unregisterTransactionUser(catchAll);
   EXPECT_EQ(selector.selectTransactionUser(*request("MESSAGE", "sip:bob@other.example.com")),
             nullptr);
}

TEST(TuSelector, StampedMessagesGoToTheirUserAndOthersToTheFallback)
{
   CaptureLog log;
   TimeLimitFifo<Message> fallback(0, 0);
   TuSelector selector(fallback);
   CountingNotify notify;
   selector.setFallbackPostNotify(&notify);
   RecordingTu a("A");
   RecordingTu b("B");
   selector.registerTransactionUser(a);
   selector.registerTransactionUser(b);

   // Ownership passes to the selector with add and on to the user, so forB is used afterwards only
   // as an address to compare; b still holds the object then.
   auto* forB = response200().release();
   forB->setTransactionUser(&b);
   selector.add(forB, TimeLimitFifo<Message>::IgnoreTimeDepth);
   ASSERT_EQ(b.delivered.size(), 1u);
   EXPECT_EQ(b.delivered[0].get(), forB);
   EXPECT_EQ(b.usages[0], TimeLimitFifo<Message>::IgnoreTimeDepth);
   EXPECT_TRUE(a.delivered.empty());
   // A stamped message arrives through postToTransactionUser with its usage value unchanged, while
   // post is kept for broadcasts. The fallback notifier stays quiet as well.
   EXPECT_TRUE(b.posted.empty());
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Send to TU: TU: B size=0"));
   EXPECT_EQ(notify.calls, 0);

   // Without a stamp the message goes to the fallback even though two users are registered, and
   // the notifier is called once for it.
   selector.add(new CountedMessage, TimeLimitFifo<Message>::InternalElement);
   EXPECT_EQ(fallback.size(), 1u);
   EXPECT_EQ(notify.calls, 1);
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Send to default TU: "));
   EXPECT_TRUE(a.delivered.empty());

   // A user that went away meanwhile: the message reaches nobody and is freed.
   const int before = CountedMessage::live;
   auto* orphan = new CountedMessage;
   orphan->setTransactionUser(&a);
   // The object a is still alive, so its registration alone decides the outcome. The message must
   // not slip into the fallback either, whose size and notifier count stay at 1.
   selector.unregisterTransactionUser(a);
   selector.add(orphan, TimeLimitFifo<Message>::InternalElement);
   EXPECT_EQ(CountedMessage::live, before);
   EXPECT_TRUE(a.delivered.empty());
   EXPECT_TRUE(log.capture.contains(resip::Log::Warning, "Send to TU that no longer exists: "));
   EXPECT_EQ(fallback.size(), 1u);
   EXPECT_EQ(notify.calls, 1);

   fallback.clear();
}

TEST(TuSelector, FullFallbackQueueFreesTheMessage)
{
   // The second argument caps the queue at one message, so the second add finds it full.
   TimeLimitFifo<Message> fallback(0, 1);
   TuSelector selector(fallback);
   CountingNotify notify;
   selector.setFallbackPostNotify(&notify);
   const int before = CountedMessage::live;
   selector.add(new CountedMessage, TimeLimitFifo<Message>::EnforceTimeDepth);
   selector.add(new CountedMessage, TimeLimitFifo<Message>::EnforceTimeDepth);
   EXPECT_EQ(fallback.size(), 1u);
   // Only the accepted message wakes the reader. The refused one is destroyed by the selector,
   // leaving one live instance above the starting count.
   EXPECT_EQ(notify.calls, 1);
   EXPECT_EQ(CountedMessage::live, before + 1);
   fallback.clear();
}

// Each kind of notice has its own registration flag: first asks for terminations, second for
// terminations and pongs, plain for nothing until it asks for alarms later.
TEST(TuSelector, BroadcastsReachOnlyUsersThatAskedInRegistrationOrder)
{
   CaptureLog log;
   TimeLimitFifo<Message> fallback(0, 0);
   TuSelector selector(fallback);
   RecordingTu first("FIRST");
   RecordingTu plain("PLAIN");
   RecordingTu second("SECOND");
   first.setRegisteredForConnectionTermination(true);
   second.setRegisteredForConnectionTermination(true);
   second.setRegisteredForKeepAlivePongs(true);
   selector.registerTransactionUser(first);
   selector.registerTransactionUser(plain);
   selector.registerTransactionUser(second);

   const resip::Tuple flow("192.0.2.9", 5060, resip::TCP);
   // The notice lives on the stack and is passed by address, so this form of add must copy it and
   // leave ownership with the caller.
   resip::ConnectionTerminated term(flow, 104);
   selector.add(&term);
   ASSERT_EQ(first.posted.size(), 1u);
   ASSERT_EQ(second.posted.size(), 1u);
   EXPECT_TRUE(plain.posted.empty());
   EXPECT_NE(first.posted[0].get(), &term);
   // Each user deletes what it holds, so two users sharing one copy would free it twice.
   EXPECT_NE(first.posted[0].get(), second.posted[0].get());
   auto* copy = dynamic_cast<resip::ConnectionTerminated*>(second.posted[0].get());
   ASSERT_NE(copy, nullptr);
   EXPECT_EQ(copy->getFlow(), flow);
   EXPECT_EQ(copy->getFailureSubCode(), 104);
   EXPECT_EQ(term.getFailureSubCode(), 104);  // the caller's notice is untouched
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Sending ConnectionTerminated "));
   // Connection notices are broadcasts, never deliveries.
   EXPECT_TRUE(first.delivered.empty());

   resip::KeepAlivePong pong(flow);
   selector.add(&pong);
   // The pong goes to second alone: first keeps its one notice and second moves from one to two.
   EXPECT_EQ(first.posted.size(), 1u);
   ASSERT_EQ(second.posted.size(), 2u);
   EXPECT_NE(dynamic_cast<resip::KeepAlivePong*>(second.posted[1].get()), nullptr);

   // Nobody registered for alarms: only the start and end lines.
   log.capture.clear();
   resip::AlarmMessage alarm(32000, "z9hG4bK-al");
   selector.add(&alarm);
   // Still one for first, none for plain and two for second, so the alarm reached nobody.
   EXPECT_EQ(first.posted.size() + plain.posted.size() + second.posted.size(), 3u);
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Start add(alm)"));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "End add(alm)"));
   EXPECT_FALSE(log.capture.contains("AlarmMsg is"));

   plain.setRegisteredForAlarm(true);
   selector.add(&alarm);
   ASSERT_EQ(plain.posted.size(), 1u);
   auto* mirrored = dynamic_cast<resip::AlarmMessage*>(plain.posted[0].get());
   ASSERT_NE(mirrored, nullptr);
   EXPECT_NE(mirrored, &alarm);
   EXPECT_EQ(mirrored->getDuration(), 32000u);
   EXPECT_EQ(mirrored->getTransactionId(), Data("z9hG4bK-al"));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "AlarmMsg is not null"));
   EXPECT_TRUE(log.capture.contains(resip::Log::Info, "Sending AlarmMessage 32000 to TUs"));

   // Unregistered users get no more broadcasts.
   selector.unregisterTransactionUser(second);
   // After second is removed, first gets its second termination notice while second stays at two
   // messages.
   selector.add(&term);
   EXPECT_EQ(second.posted.size(), 2u);
   EXPECT_EQ(first.posted.size(), 2u);
}

TEST(TuSelector, ModeFlagRegistrationAndSizes)
{
   // Capped at two messages, so the two adds below fill it exactly.
   TimeLimitFifo<Message> fallback(0, 2);
   TuSelector selector(fallback);
   QueueTu tu;
   QueueTu other;

   // Before the first registration the fallback queue speaks for the selector.
   EXPECT_FALSE(selector.haveTransactionUsers());
   EXPECT_FALSE(selector.isTransactionUserStillRegistered(&tu));
   selector.add(new CountedMessage, TimeLimitFifo<Message>::EnforceTimeDepth);
   selector.add(new CountedMessage, TimeLimitFifo<Message>::EnforceTimeDepth);
   EXPECT_EQ(selector.size(), 2u);
   // A full queue refuses a message that enforces the limits, but still has room for an internal
   // element.
   EXPECT_FALSE(selector.wouldAccept(TimeLimitFifo<Message>::EnforceTimeDepth));
   EXPECT_TRUE(selector.wouldAccept(TimeLimitFifo<Message>::InternalElement));

   // Unregistering what was never registered changes nothing.
   selector.unregisterTransactionUser(tu);
   EXPECT_FALSE(selector.haveTransactionUsers());

   selector.registerTransactionUser(tu);
   selector.registerTransactionUser(other);
   EXPECT_TRUE(selector.isTransactionUserStillRegistered(&tu));
   // From the first registration on, size() adds up the users' queues instead. The two messages
   // still waiting in the fallback no longer count, and its full state no longer blocks
   // acceptance.
   EXPECT_EQ(selector.size(), 0u);
   EXPECT_TRUE(selector.wouldAccept(TimeLimitFifo<Message>::EnforceTimeDepth));

   auto* m = new CountedMessage;
   m->setTransactionUser(&tu);
   selector.add(m, TimeLimitFifo<Message>::InternalElement);  // base delivery: own queue
   tu.post(new CountedMessage);
   other.post(new CountedMessage);
   EXPECT_EQ(tu.queued(), 2u);
   // One delivered plus one posted gives tu two, and other adds one, so the total is three.
   EXPECT_EQ(selector.size(), 3u);

   selector.unregisterTransactionUser(tu);
   selector.unregisterTransactionUser(other);
   EXPECT_TRUE(selector.haveTransactionUsers());  // stays set for good
   EXPECT_FALSE(selector.isTransactionUserStillRegistered(&tu));
   // The selector does not return to the fallback when the last user leaves: its two messages are
   // still queued, yet the size is zero.
   EXPECT_EQ(selector.size(), 0u);
   // Asking about a user that is no longer registered is allowed and gives zero.
   EXPECT_EQ(selector.getRejectionBehavior(&tu), 0);
   fallback.clear();
}

// The stack thread keeps delivering while another thread removes the user: every message is
// either handed over before the removal or freed after it, never both and never lost.
TEST(TuSelector, RemovalWhileDeliveriesAreUnderWay)
{
   TimeLimitFifo<Message> fallback(0, 0);
   TuSelector selector(fallback);
   const int before = CountedMessage::live;
   {
      // The users live in an inner block so that their destructors free the messages they kept
      // before the final count is compared.
      RecordingTu tu("GOING");
      RecordingTu stays("STAYS");
      selector.registerTransactionUser(tu);
      selector.registerTransactionUser(stays);
      constexpr int kMessages = 2000;
      std::atomic<bool> started{false};
      // The thread captures the users, the selector and the flag by reference, so it must be
      // joined before this block ends.
      std::thread stack([&] {
         for (int i = 0; i < kMessages; ++i)
         {
            auto* m = new CountedMessage;
            // Odd numbers go to the user being removed and even ones to the user that stays,
            // giving the latter 1000 of the 2000 messages.
            m->setTransactionUser(i % 2 ? &tu : &stays);
            selector.add(m, TimeLimitFifo<Message>::InternalElement);
            // Set after message 10 has been added, so removal starts when tu already holds at
            // least the five messages numbered 1, 3, 5, 7 and 9.
            if (i == 10) started = true;
         }
      });
      while (!started) std::this_thread::yield();
      selector.unregisterTransactionUser(tu);
      // Read without the recorder's lock while the other thread still runs. This relies on
      // unregisterTransactionUser returning only once no delivery to tu is in progress, and on
      // none starting later.
      const size_t atRemoval = tu.delivered.size();
      stack.join();
      EXPECT_EQ(tu.delivered.size(), atRemoval);
      EXPECT_EQ(stays.delivered.size(), size_t(kMessages / 2));
      // Messages stamped for tu after its removal must already be freed, so the live ones are
      // exactly those the two users hold.
      EXPECT_EQ(CountedMessage::live - before, int(tu.delivered.size() + stays.delivered.size()));
   }
   EXPECT_EQ(CountedMessage::live, before);
}

}  // namespace

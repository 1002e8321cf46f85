/*
 * Exercises the mark table of TupleMarkManager against the real ResipClock: how marks are stored,
 * expire, get replaced and reach listeners. Tests mark a tuple built by target() and read it back
 * with getMarkType, where OK means either never marked or already expired. RecordingListener
 * copies what the manager passes to onMark and can then overwrite the expiry or type through the
 * references, which shows whether the manager stores the changed values. Marks that have to stay
 * live lie at least 32 seconds ahead, so a slow run does not expire them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "resip/stack/MarkListener.h"
#include "resip/stack/TupleMarkManager.h"
#include "rutil/ResipClock.h"

namespace
{

using resip::Data;
using resip::ResipClock;
using resip::Tuple;
using resip::TupleMarkManager;
using MarkType = TupleMarkManager::MarkType;

// Every call builds a fresh tuple, so a test that marks target() and reads target() proves lookup
// by value, not by object. Defaults let a test vary one part of the key at a time.
Tuple
target(const char* address = "192.0.2.10", int port = 5060, resip::TransportType type = resip::UDP,
       const char* domain = "ims.example.net")
{
   return Tuple(Data(address), port, type, Data(domain));
}

struct Call
{
   // Held by value, because the listener receives references and the checks run after onMark has
   // returned.
   Tuple tuple;
   uint64_t expiry;
   MarkType type;
};

class RecordingListener : public resip::MarkListener
{
public:
   void onMark(const Tuple& tuple, uint64_t& expiry, MarkType& type) override
   {
      // Recorded before the overrides below, so calls holds what the manager passed in, not what
      // the listener turned it into.
      calls.push_back(Call{tuple, expiry, type});
      if (setExpiry) expiry = *setExpiry;
      if (setType) type = *setType;
   }
   std::vector<Call> calls;
   // Null leaves the argument alone. A pointer is used so that 0 can itself be an override; the
   // value pointed to has to outlive the marking.
   const uint64_t* setExpiry = nullptr;
   const MarkType* setType = nullptr;
};

TEST(TupleMarks, ExpiryIsAtOrBeforeNow)
{
   struct Case
   {
      int64_t offsetMs;  // expiry relative to now
      MarkType type;
      MarkType expected;
   };
   const Case cases[] = {
      {32000, TupleMarkManager::GREY, TupleMarkManager::GREY},
      {32000, TupleMarkManager::BLACK, TupleMarkManager::BLACK},
      {32000, TupleMarkManager::OK, TupleMarkManager::OK},  // marking OK reads as not marked
      {0, TupleMarkManager::GREY, TupleMarkManager::OK},    // due exactly now: expired
      {-1, TupleMarkManager::BLACK, TupleMarkManager::OK},
   };
   for (const Case& c : cases)
   {
      TupleMarkManager marks;
      const uint64_t now = ResipClock::getTimeMs();
      // The sum is signed so that an offset of -1 gives now - 1. Since now is read before marking,
      // the clock has reached it by the time of the read, which makes the 0 row expire without any
      // sleep.
      marks.mark(target(), static_cast<uint64_t>(static_cast<int64_t>(now) + c.offsetMs), c.type);
      EXPECT_EQ(marks.getMarkType(target()), c.expected) << c.offsetMs << " " << c.type;
   }
   TupleMarkManager empty;
   EXPECT_EQ(empty.getMarkType(target()), TupleMarkManager::OK);
}

TEST(TupleMarks, FirstExpiredReadRemovesTheEntryAndTellsListeners)
{
   TupleMarkManager marks;
   RecordingListener listener;
   marks.registerMarkListener(&listener);
   const uint64_t expiry = ResipClock::getTimeMs();
   // The mark is already due, yet mark() still stores and reports it unchanged; expiry is acted on
   // by the read further down.
   marks.mark(target(), expiry, TupleMarkManager::GREY);
   ASSERT_EQ(listener.calls.size(), 1u);
   EXPECT_EQ(listener.calls[0].expiry, expiry);
   EXPECT_EQ(listener.calls[0].type, TupleMarkManager::GREY);

   EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::OK);
   ASSERT_EQ(listener.calls.size(), 2u);
   // Tuple equality ignores the target domain, so the domain needs its own check on the next line.
   EXPECT_TRUE(listener.calls[1].tuple == target());
   EXPECT_EQ(listener.calls[1].tuple.getTargetDomain(), "ims.example.net");
   // The notice of removal carries expiry 0 and type OK instead of the stored expiry and GREY.
   EXPECT_EQ(listener.calls[1].expiry, 0u);
   EXPECT_EQ(listener.calls[1].type, TupleMarkManager::OK);

   // Gone: a second read finds nothing to expire.
   EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::OK);
   EXPECT_EQ(listener.calls.size(), 2u);
}

TEST(TupleMarks, MarkingAgainReplacesTypeAndExpiry)
{
   const uint64_t now = ResipClock::getTimeMs();
   {
      TupleMarkManager marks;
      marks.mark(target(), now + 32000, TupleMarkManager::GREY);
      marks.mark(target(), now + 600000, TupleMarkManager::BLACK);
      EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::BLACK);
   }
   {
      // The new expiry counts even though the entry compares equal to the old one.
      TupleMarkManager marks;
      marks.mark(target(), now + 600000, TupleMarkManager::BLACK);
      marks.mark(target(), now - 1, TupleMarkManager::BLACK);
      EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::OK);
   }
   {
      TupleMarkManager marks;
      marks.mark(target(), now - 1, TupleMarkManager::GREY);
      // No read happens between the two marks, so the expired entry is overwritten in place and
      // has to become live again.
      marks.mark(target(), now + 600000, TupleMarkManager::GREY);
      EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::GREY);
   }
}

TEST(TupleMarks, MarksAreKeptPerTupleAndTargetDomain)
{
   TupleMarkManager marks;
   const uint64_t later = ResipClock::getTimeMs() + 600000;
   marks.mark(target(), later, TupleMarkManager::BLACK);

   EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::BLACK);
   // Against target(), these differ in domain, missing domain, port, transport, address and
   // family, in that order. The first two compare equal to it as tuples, so the manager has to
   // tell domains apart itself.
   const Tuple others[] = {
      target("192.0.2.10", 5060, resip::UDP, "other.example.net"),
      target("192.0.2.10", 5060, resip::UDP, ""),
      target("192.0.2.10", 5061, resip::UDP),
      target("192.0.2.10", 5060, resip::TCP),
      target("192.0.2.11", 5060, resip::UDP),
      target("2001:db8::10", 5060, resip::UDP),
   };
   for (const Tuple& t : others)
   {
      EXPECT_EQ(marks.getMarkType(t), TupleMarkManager::OK) << t;
   }

   marks.mark(others[0], later, TupleMarkManager::GREY);
   EXPECT_EQ(marks.getMarkType(others[0]), TupleMarkManager::GREY);
   EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::BLACK);
}

TEST(TupleMarks, ListenersMayChangeWhatIsStored)
{
   const uint64_t later = ResipClock::getTimeMs() + 600000;
   {
      TupleMarkManager marks;
      RecordingListener listener;
      // Zero lies in the past, so the mark reads as OK although the caller asked for ten minutes
      // of BLACK.
      const uint64_t zero = 0;
      listener.setExpiry = &zero;
      marks.registerMarkListener(&listener);
      marks.mark(target(), later, TupleMarkManager::BLACK);
      EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::OK);
   }
   {
      TupleMarkManager marks;
      RecordingListener listener;
      const MarkType grey = TupleMarkManager::GREY;
      listener.setType = &grey;
      marks.registerMarkListener(&listener);
      marks.mark(target(), later, TupleMarkManager::BLACK);
      EXPECT_EQ(marks.getMarkType(target()), TupleMarkManager::GREY);
   }
}

TEST(TupleMarks, ListenersAreHeldOnceAndCanBeRemoved)
{
   TupleMarkManager marks;
   RecordingListener a;
   RecordingListener b;
   marks.registerMarkListener(&a);
   marks.registerMarkListener(&a);
   marks.registerMarkListener(&b);
   // A null listener has to be accepted and ignored, since the mark below notifies whatever was
   // registered.
   marks.registerMarkListener(nullptr);
   const uint64_t later = ResipClock::getTimeMs() + 600000;
   marks.mark(target(), later, TupleMarkManager::GREY);
   EXPECT_EQ(a.calls.size(), 1u);
   EXPECT_EQ(b.calls.size(), 1u);

   // One removal is enough although a was registered twice: a stays at 1 call while b moves on to
   // 2.
   marks.unregisterMarkListener(&a);
   marks.mark(target(), later, TupleMarkManager::BLACK);
   EXPECT_EQ(a.calls.size(), 1u);
   EXPECT_EQ(b.calls.size(), 2u);
}

TEST(TupleMarks, MarkAndReadFromSeveralThreads)
{
   TupleMarkManager marks;
   const uint64_t later = ResipClock::getTimeMs() + 600000;
   // Workers only set this flag; the expectation runs on the main thread after the joins.
   std::atomic<bool> bad{false};
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; ++t)
   {
      threads.emplace_back([&, t] {
         for (int i = 0; i < 500; ++i)
         {
            // Ports 1000 to 1049 are shared by all four threads, so they compete for the same 50
            // entries.
            const Tuple tuple = target("192.0.2.10", 1000 + (i % 50), resip::UDP);
            // Odd threads store BLACK with a future expiry, even ones GREY with expiry 0. A read
            // may give BLACK or OK depending on timing, but GREY would mean that one thread's type
            // was paired with another's expiry.
            marks.mark(tuple, (t % 2) ? later : 0, (t % 2) ? TupleMarkManager::BLACK
                                                            : TupleMarkManager::GREY);
            const MarkType m = marks.getMarkType(tuple);
            if (m == TupleMarkManager::GREY) bad = true;  // GREY marks here are all expired
         }
      });
   }
   for (auto& th : threads) th.join();
   EXPECT_FALSE(bad);
}

}  // namespace

#include <gtest/gtest.h>

#include "rutil/AsanPoison.h"

// What a message's arena and pool blocks tell the address sanitizer: only its build has
// anything to show.
#if defined(ZEL_ASAN)

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SipTestUtil.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/DinkyPool.h"
#include "resip/stack/ExtensionHeader.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"

using resip::Data;
using resip::ExtensionHeader;
using resip::SipMessage;
using siptest::crlf;
using siptest::parse;

namespace
{

volatile std::size_t gSink = 0;

bool poisoned(const void* p, std::size_t n = 1)
{
   return __asan_region_is_poisoned(const_cast<void*>(p), n) != nullptr;
}
bool addressable(const void* p, std::size_t n) { return !poisoned(p, n); }

bool insideMessage(const SipMessage& m, const void* p)
{
   const char* begin = reinterpret_cast<const char*>(&m);
   return static_cast<const char*>(p) >= begin && static_cast<const char*>(p) < begin + sizeof(m);
}

std::string request()
{
   return crlf("INVITE sip:bob@biloxi.example.com SIP/2.0\n"
               "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK776asdhds\n"
               "Via: SIP/2.0/UDP proxy.atlanta.example.com;branch=z9hG4bK4b43c2ff8.1\n"
               "Max-Forwards: 70\n"
               "Contact: <sip:alice@pc33.atlanta.example.com>\n"
               "Contact: <sip:carol@pc34.atlanta.example.com>\n"
               "To: Bob <sip:bob@biloxi.example.com>\n"
               "From: Alice <sip:alice@atlanta.example.com>;tag=1928301774\n"
               "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\n"
               "CSeq: 1 INVITE\n"
               "X-Thing: kept across its removal\n"
               "\n");
}

// A request whose arena is full once its headers are parsed: what is added then lies in the
// pool's heap blocks.
std::string longRequest()
{
   std::string extra;
   for (int i = 0; i < 10; ++i)
   {
      extra += "Route: <sip:proxy" + std::to_string(i) + ".example.com;lr>\n";
   }
   return crlf("OPTIONS sip:bob@biloxi.example.com SIP/2.0\n"
               "Via: SIP/2.0/UDP pc33.atlanta.example.com;branch=z9hG4bK77\n" +
               extra + "Call-ID: long@pc33\nCSeq: 1 OPTIONS\n"
                       "Contact: <sip:late@pc33.atlanta.example.com>\n\n");
}

// Each case takes something out of the message, or writes it anew, while a reference to
// what it held is kept; the read through that reference is what the sanitizer must report.
struct KeptAcross
{
   const char* name;
   std::string wire;
   std::function<std::function<std::size_t()>(SipMessage&)> drop;
};

TEST(ArenaPoison, ReadOfWhatAMessageDroppedIsReported)
{
   const KeptAcross cases[] = {
      {"header removed", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          const resip::NameAddr& contact = m.header(resip::h_Contacts).front();
          m.remove(resip::h_Contacts);
          return [&contact] { return contact.uri().user().size(); };
       }},
      {"header written anew", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          const resip::NameAddr& contact = m.header(resip::h_Contacts).front();
          resip::ParserContainer<resip::NameAddr> other;
          other.push_back(resip::NameAddr(resip::Uri("sip:dave@example.com")));
          m.header(resip::h_Contacts) = other;
          return [&contact] { return contact.uri().user().size(); };
       }},
      {"value taken off the back", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          auto& contacts = m.header(resip::h_Contacts);
          const resip::NameAddr& last = contacts.back();
          contacts.pop_back();
          return [&last] { return last.uri().user().size(); };
       }},
      {"entry of a value taken off the back", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          auto& contacts = m.header(resip::h_Contacts);
          const auto& entry = contacts.entry(contacts.size() - 1);
          contacts.pop_back();
          return [&entry] { return entry.hfv.getLength(); };
       }},
      {"only entry of a container taken off", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          auto& things = m.header(ExtensionHeader("X-Thing"));
          const auto& entry = things.entry(0);
          things.pop_back();
          return [&entry] { return entry.hfv.getLength(); };
       }},
      {"parameter removed", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          const Data& tag = m.header(resip::h_From).param(resip::p_tag);
          m.header(resip::h_From).remove(resip::p_tag);
          return [&tag] { return tag.size(); };
       }},
      {"raw value of a removed header", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          const resip::HeaderFieldValue& raw = *m.getRawHeader(resip::Headers::Via)->begin();
          m.remove(resip::h_Vias);
          return [&raw] { return raw.getLength(); };
       }},
      {"extension header removed", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          const resip::StringCategory& thing = m.header(ExtensionHeader("X-Thing")).front();
          m.remove(ExtensionHeader("X-Thing"));
          return [&thing] { return thing.value().size(); };
       }},
      {"start line of a cleared message", request(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          const resip::RequestLine& line = m.header(resip::h_RequestLine);
          m.clear();
          return [&line] { return line.uri().host().size(); };
       }},
      {"header in a pool heap block", longRequest(),
       [](SipMessage& m) -> std::function<std::size_t()> {
          auto& contacts = m.header(resip::h_Contacts);
          contacts.push_back(resip::NameAddr(resip::Uri("sip:later@example.com")));
          const resip::NameAddr& later = contacts.back();
          EXPECT_FALSE(insideMessage(m, &later));
          m.remove(resip::h_Contacts);
          return [&later] { return later.uri().host().size(); };
       }},
   };
   for (const KeptAcross& c : cases)
   {
      SCOPED_TRACE(c.name);
      std::unique_ptr<SipMessage> msg = parse(c.wire);
      ASSERT_NE(nullptr, msg);
      msg->parseAllHeaders();
      std::function<std::size_t()> read = c.drop(*msg);
      EXPECT_DEATH(gSink = read(), "use-after-poison");
   }
}

// What the message drops is poisoned, and what it makes in its place is not: a message used
// again after clear() or an assignment, and values added where others were removed, are read
// and written without a report.
TEST(ArenaPoison, MessageUsedAgainIsReadWithoutAReport)
{
   std::unique_ptr<SipMessage> msg = parse(request());
   ASSERT_NE(nullptr, msg);
   std::unique_ptr<SipMessage> other = parse(request());
   ASSERT_NE(nullptr, other);
   auto& contacts = msg->header(resip::h_Contacts);
   contacts.pop_back();
   contacts.push_back(resip::NameAddr(resip::Uri("sip:erin@example.com")));
   EXPECT_EQ("erin", contacts.back().uri().user());
   msg->remove(resip::h_Vias);
   msg->setRawHeader(other->getRawHeader(resip::Headers::Via), resip::Headers::Via);
   EXPECT_EQ(2u, msg->header(resip::h_Vias).size());
   EXPECT_EQ("proxy.atlanta.example.com", msg->header(resip::h_Vias).back().sentHost());

   msg->clear();
   msg->header(resip::h_RequestLine) = resip::RequestLine(resip::OPTIONS, "SIP/2.0");
   msg->header(resip::h_RequestLine).uri() = resip::Uri("sip:bob@example.com");
   msg->header(resip::h_CallID).value() = "again";
   msg->header(resip::h_Contacts).push_back(resip::NameAddr(resip::Uri("sip:f@example.com")));
   EXPECT_EQ("bob", msg->header(resip::h_RequestLine).uri().user());
   EXPECT_EQ("f", msg->header(resip::h_Contacts).front().uri().user());
   EXPECT_FALSE(siptest::encoded(*msg).empty());

   *msg = *other;
   msg->parseAllHeaders();
   EXPECT_EQ("alice", msg->header(resip::h_Contacts).front().uri().user());
   EXPECT_EQ("kept across its removal", msg->header(ExtensionHeader("X-Thing")).front().value());
}

// A message's memory is the owner's again once it goes (a stack frame, or the heap block the
// next message takes): none of it is left poisoned, and a message made there next works. So
// is a container's, whose room for its first entry is poisoned while it is empty.
TEST(ArenaPoison, MessageAndContainerLeaveTheirMemoryUnpoisoned)
{
   using Contacts = resip::ParserContainer<resip::NameAddr>;
   alignas(Contacts) unsigned char box[sizeof(Contacts)];
   Contacts* contacts = ::new (box) Contacts;
   contacts->push_back(resip::NameAddr(resip::Uri("sip:g@example.com")));
   contacts->pop_back();
   EXPECT_TRUE(poisoned(box, sizeof(box)));
   contacts->~Contacts();
   EXPECT_TRUE(addressable(box, sizeof(box)));

   alignas(SipMessage) unsigned char room[sizeof(SipMessage)];
   std::unique_ptr<SipMessage> source = parse(request());
   ASSERT_NE(nullptr, source);
   for (int round = 0; round < 2; ++round)
   {
      SipMessage* msg = ::new (room) SipMessage(*source);
      msg->parseAllHeaders();
      msg->remove(resip::h_Contacts);
      msg->header(resip::h_Vias).pop_back();
      msg->clear();
      EXPECT_TRUE(poisoned(room, sizeof(room)));
      msg->~SipMessage();
      EXPECT_TRUE(addressable(room, sizeof(room))) << "round " << round;
   }
}

// Blocks of the arena and of the heap blocks: each handed out addressable to its last byte
// and no further, poisoned to the next block when given back (by either way a pool takes
// a block back), its neighbours untouched; a block grown in place is addressable to its new
// end. The pool leaves its arena unpoisoned when it goes.
TEST(ArenaPoison, PoolBlocksArePoisonedExactly)
{
   using Pool = resip::DinkyPool<64, 256, 2>;
   alignas(Pool) unsigned char room[sizeof(Pool)];
   Pool* pool = ::new (room) Pool;
   resip::PoolBase* base = pool;

   struct Step
   {
      std::size_t size;
      bool inArena;
   };
   // 10 + 16 + 1 + 0 bytes take 2 + 2 + 1 + 1 units: the arena's 8 are 6 full and a 40-byte
   // request goes to the first heap block.
   const Step steps[] = {{10, true}, {16, true}, {1, true}, {0, true}, {40, false}, {24, false}};
   std::vector<unsigned char*> blocks;
   for (const Step& s : steps)
   {
      auto* b = static_cast<unsigned char*>(pool->allocate(s.size));
      EXPECT_EQ(s.inArena, b >= room && b < room + sizeof(room)) << s.size;
      EXPECT_TRUE(addressable(b, s.size)) << s.size;
      EXPECT_TRUE(poisoned(b + s.size)) << s.size;
      blocks.push_back(b);
   }
   EXPECT_EQ(blocks[0] + 16, blocks[1]);
   EXPECT_NE(blocks[2], blocks[3]);  // a zero-byte block is a block of its own here

   // Given back through release() (the kept range, no virtual call) and deallocate().
   base->release(blocks[0]);
   EXPECT_TRUE(poisoned(blocks[0]));
   EXPECT_TRUE(poisoned(blocks[0] + 15));
   EXPECT_TRUE(addressable(blocks[1], 16));
   base->release(blocks[3]);
   EXPECT_TRUE(addressable(blocks[2], 1));
   base->release(blocks[4]);
   EXPECT_TRUE(poisoned(blocks[4] + 39));
   EXPECT_TRUE(addressable(blocks[5], 24));
   pool->deallocate(blocks[1]);
   EXPECT_TRUE(poisoned(blocks[1] + 8));

   // The latest block grows in place, and shrinks.
   ASSERT_TRUE(pool->extend(blocks[5], 24, 60));
   EXPECT_TRUE(addressable(blocks[5], 60));
   EXPECT_TRUE(poisoned(blocks[5] + 60));
   ASSERT_TRUE(pool->extend(blocks[5], 60, 8));
   EXPECT_TRUE(addressable(blocks[5], 8));
   EXPECT_TRUE(poisoned(blocks[5] + 8));
   unsigned char* next = static_cast<unsigned char*>(pool->allocate(24));  // not in the arena
   EXPECT_EQ(blocks[5] + 8, next);
   EXPECT_TRUE(addressable(next, 24));
   base->release(blocks[5]);
   EXPECT_TRUE(poisoned(blocks[5]));
   EXPECT_TRUE(addressable(next, 24));

   pool->~Pool();
   EXPECT_TRUE(addressable(room, sizeof(room)));
}

}  // namespace

#endif

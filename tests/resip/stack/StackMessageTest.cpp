/*
 * Checks small stack messages: which side of a transaction they report, their brief and full
 * texts, and what clone() returns. Texts are compared by streaming a message into Data, either
 * directly or through Message::Brief. Transaction users appear as bare addresses, which is enough
 * to see that the pointer is carried along.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "resip/stack/DnsResultMessage.h"
#include "resip/stack/TimerMessage.h"
#include "resip/stack/TransactionTerminated.h"

namespace
{

using resip::Data;
using resip::Message;
using resip::Timer;

// Gives a distinct, repeatable address for n from 0 to 3; it serves for pointer comparison, and
// there is no user object behind it to call.
resip::TransactionUser* fakeTu(int n)
{
   static char slots[4];
   return reinterpret_cast<resip::TransactionUser*>(&slots[n]);
}

Data full(const Message& m)
{
   return Data::from(m);
}

// The Brief wrapper makes the stream operator pick encodeBrief() instead of encode().
Data brief(const Message& m)
{
   return Data::from(Message::Brief(m));
}

TEST(TimerMessage, ClientOrServerMapByTimerType)
{
   struct Case
   {
      Timer::Type type;
      bool client;
   };
   const Case cases[] = {
      {Timer::TimerA, true},           {Timer::TimerB, true},
      {Timer::TimerC, false},          {Timer::TimerD, true},
      {Timer::TimerE1, true},          {Timer::TimerE2, true},
      {Timer::TimerF, true},           {Timer::TimerG, false},
      {Timer::TimerH, false},          {Timer::TimerI, false},
      {Timer::TimerJ, false},          {Timer::TimerK, true},
      {Timer::TimerTrying, false},     {Timer::TimerStaleClient, true},
      {Timer::TimerStaleServer, false}, {Timer::TimerStateless, true},
      {Timer::TimerCleanUp, true},     {Timer::TimerUnanswered, false},
   };
   // The 18 rows must equal Timer::MaxTimerType, so a change of that count fails here until the
   // table is brought in line.
   ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), static_cast<size_t>(Timer::MaxTimerType));
   for (const Case& c : cases)
   {
      const resip::TimerMessage m("z9hG4bK-1", c.type, 500);
      EXPECT_EQ(m.isClientTransaction(), c.client) << Timer::toData(c.type);
      EXPECT_EQ(m.getType(), c.type);
   }
}

TEST(TimerMessage, FieldsTextsAndNoCopy)
{
   const resip::TimerMessage m("z9hG4bK-abc", Timer::TimerE2, 4000);
   EXPECT_EQ(m.getTransactionId(), "z9hG4bK-abc");
   EXPECT_EQ(m.getDuration(), 4000u);
   EXPECT_EQ(full(m), "TimerMessage TransactionId[z9hG4bK-abc]  Type[Timer E2] duration[4000]");
   EXPECT_EQ(brief(m), "Timer: Timer E2 4000");
   EXPECT_EQ(brief(resip::TimerMessage("x", Timer::TimerCleanUp, 0)), "Timer: Timer Cleanup 0");
   // A timer message answers clone() with null, so code holding one as a Message cannot count on
   // getting a copy.
   EXPECT_EQ(m.clone(), nullptr);
   EXPECT_EQ(m.getTransactionUser(), nullptr);
}

TEST(TransactionTerminated, TextsFlagAndUser)
{
   const resip::TransactionTerminated client("tid-1", true, fakeTu(1));
   const resip::TransactionTerminated server("tid-2", false, nullptr);
   EXPECT_EQ(brief(client), "ClientTransactionTerminated tid-1");
   EXPECT_EQ(full(client), "ClientTransactionTerminated tid-1");
   EXPECT_EQ(brief(server), "ServerTransactionTerminated tid-2");
   EXPECT_TRUE(client.isClientTransaction());
   EXPECT_FALSE(server.isClientTransaction());
   EXPECT_EQ(client.getTransactionId(), "tid-1");
   EXPECT_EQ(client.getTransactionUser(), fakeTu(1));
   EXPECT_TRUE(client.hasTransactionUser());
   EXPECT_FALSE(server.hasTransactionUser());
   EXPECT_EQ(client.clone(), nullptr);
}

TEST(DnsResultMessage, CloneKeepsFieldsAndUser)
{
   resip::DnsResultMessage m("tid-7", true);
   m.setTransactionUser(fakeTu(2));
   EXPECT_EQ(brief(m), "Client DnsResultMessage: tid=tid-7");
   EXPECT_EQ(full(resip::DnsResultMessage("tid-8", false)), "Server DnsResultMessage: tid=tid-8");

   std::unique_ptr<Message> copy(m.clone());
   // The cast shows that the copy is a full DnsResultMessage; the user, set after construction,
   // has to be in it too.
   auto* dns = dynamic_cast<resip::DnsResultMessage*>(copy.get());
   ASSERT_NE(dns, nullptr);
   EXPECT_EQ(dns->getTransactionId(), "tid-7");
   EXPECT_TRUE(dns->isClientTransaction());
   EXPECT_EQ(dns->getTransactionUser(), fakeTu(2));
}

// Stream output stops at the first NUL byte of the encoded text.
class NulMessage : public Message
{
public:
   Message* clone() const override { return new NulMessage(*this); }
   // The explicit length puts the NUL and the bytes after it into the stream; written as a C
   // string, the text would end before them and prove nothing.
   std::ostream& encode(std::ostream& strm) const override { return strm.write("abc\0def", 7); }
   std::ostream& encodeBrief(std::ostream& strm) const override { return strm.write("b\0x", 3); }
};

TEST(Message, StreamOutputEndsAtFirstNul)
{
   const NulMessage m;
   std::ostringstream os;
   os << m << "|" << Message::Brief(m);
   // std::string compares lengths as well, so a stray NUL or a "def" behind it would fail here.
   EXPECT_EQ(os.str(), "abc|b");
}

}  // namespace

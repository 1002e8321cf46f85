/*
 * Checks how a Via branch value is split into its fields and written back. The text after the
 * parameter's name is parsed, the fields are compared one by one, and the encoded form is compared
 * with the text expected. A value may open with the cookie, and after it with a marker block
 * holding a sequence number, client data and a compartment ahead of the identifier. Other cases
 * cover freshly made branches, incrementing, resetting, copying, comparison and malformed input.
 */
#include <gtest/gtest.h>

#include <set>

#include "CategoryTestUtil.h"
#include "resip/stack/BranchParameter.h"
#include "resip/stack/ParserCategory.h"
#include "rutil/ParseBuffer.h"

using resip::BranchParameter;
using resip::Data;
using resip::ParameterTypes;
using zeltest::encoded;

namespace
{

// Parses the text that follows the name "branch".
BranchParameter parseBranch(const Data& text, Data* rest = nullptr)
{
   // Callers mostly pass a literal, whose temporary Data is gone once the calling statement ends.
   // What they read from the returned branch afterwards must therefore not depend on this buffer.
   resip::ParseBuffer pb(text, "Via");
   BranchParameter b(ParameterTypes::branch, pb, resip::ParserCategory::paramTerminators());
   if (rest != nullptr)
   {
      *rest = Data(pb.position(), pb.lengthRemaining());
   }
   return b;
}

// Uppercase digits fail, as does any length other than 16, including an empty identifier.
bool isHex16(const Data& id)
{
   if (id.size() != 16)
   {
      return false;
   }
   for (size_t i = 0; i < id.size(); ++i)
   {
      const char c = id[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      {
         return false;
      }
   }
   return true;
}

TEST(BranchParameter, ParsesCookieMarkerAndIdentifier)
{
   struct Case
   {
      const char* text;
      bool cookie;
      bool mine;
      // Stays 1 for a value with no marker block to give a number.
      unsigned int seq;
      const char* id;
      const char* written;  // null: the text after "branch" unchanged
   };
   // In "-524287-3---deadbeef" the number 3 is followed by an empty client data and an empty
   // compartment, hence three dashes before the identifier. A marker that is cut short is no
   // marker: "-52428" is then the identifier as a whole.
   const Case cases[] = {
      {"=z9hG4bKabc", true, false, 1, "abc", nullptr},
      {"=Z9HG4BKabc", true, false, 1, "abc", nullptr},  // cookie kept as received
      {"=z9HG4bkabc", true, false, 1, "abc", nullptr},
      {"=abc123", false, false, 1, "abc123", nullptr},   // RFC 2543 peer
      {"=z9hG4", false, false, 1, "z9hG4", nullptr},     // shorter than the cookie
      {"=z9hG4bKabc.def", true, false, 1, "abc.def", nullptr},
      {"=z9hG4bK-524287-3---deadbeef", true, true, 3, "deadbeef", nullptr},
      {" = z9hG4bKabc", true, false, 1, "abc", "=z9hG4bKabc"},
      {"=z9hG4bK-52428", true, false, 1, "-52428", nullptr},  // too short for the marker
      {"=z9hG4bK", true, false, 1, "", nullptr},
      {"=", false, false, 1, "", nullptr},
   };
   for (const Case& c : cases)
   {
      SCOPED_TRACE(c.text);
      const BranchParameter b = parseBranch(c.text);
      EXPECT_EQ(c.cookie, b.hasMagicCookie());
      EXPECT_EQ(c.mine, b.isMyBranch());
      EXPECT_EQ(c.seq, b.getTransportSeq());
      EXPECT_EQ(Data(c.id), b.getTransactionId());
      EXPECT_EQ(Data("branch") + (c.written ? c.written : c.text), encoded(b));
   }
}

TEST(BranchParameter, OwnBranchRoundTripsOptionalFields)
{
   const Data client("client data");
   // Contains the dash that separates the fields. Encoded it is "Y29tcC0x", without a dash, so the
   // block still splits in the right places.
   const Data compartment("comp-1");
   const Data text = Data("=z9hG4bK-524287-7-") + client.base64encode(true) + "-" +
                     compartment.base64encode(true) + "-tid42;rport";
   Data rest;
   BranchParameter b = parseBranch(text, &rest);
   EXPECT_TRUE(b.isMyBranch());
   EXPECT_EQ(7u, b.getTransportSeq());
   EXPECT_EQ(client, b.clientData());
   EXPECT_EQ(compartment, b.getSigcompCompartment());
   EXPECT_EQ("tid42", b.getTransactionId());
   EXPECT_EQ(";rport", rest);  // the next parameter is left for the Via

   b.incrementTransportSequence();
   // Only the number moves, from 7 to 8. This text starts with the name, so its six letters are
   // skipped before it is parsed again below.
   const Data expected = Data("branch=z9hG4bK-524287-8-") + client.base64encode(true) + "-" +
                         compartment.base64encode(true) + "-tid42";
   EXPECT_EQ(expected, encoded(b));

   // Parsed back from its own text it is the same branch.
   const BranchParameter again = parseBranch(Data(expected.data() + 6, expected.size() - 6));
   EXPECT_TRUE(again == b);
}

TEST(BranchParameter, SequenceIncrementKeepsIdentifier)
{
   BranchParameter b = parseBranch("=z9hG4bK-524287-3---abcdef0123456789");
   b.incrementTransportSequence();
   EXPECT_EQ("branch=z9hG4bK-524287-4---abcdef0123456789", encoded(b));
   EXPECT_EQ("abcdef0123456789", b.getTransactionId());
}

TEST(BranchParameter, MalformedValuesFailWithoutReachingOtherParameters)
{
   // In the last entry the dashes after the semicolon could complete the block: a search running
   // past it would take "abc;x" as client data and "y=1" as the compartment. The parse has to fail
   // instead.
   const char* const bad[] = {
      "z9hG4bKabc",                       // no "="
      "",                                 // nothing at all
      "=z9hG4bK-524287-x--abc",           // no sequence number
      "=z9hG4bK-524287-99999999999--abc", // sequence beyond 32 bits
      "=z9hG4bK-524287-1",                // no "-" after the number
      "=z9hG4bK-524287-1-",               // block cut short
      "=z9hG4bK-524287-1-abc",            // no end of the client data
      "=z9hG4bK-524287-1-abc;x-y=1-",     // block must not run into the next parameter
   };
   for (const char* text : bad)
   {
      SCOPED_TRACE(text);
      EXPECT_THROW(parseBranch(text), resip::ParseException);
   }
}

TEST(BranchParameter, NewBranchesAreOwnAndRandom)
{
   std::set<Data> ids;
   for (int i = 0; i < 50; ++i)
   {
      const BranchParameter b(ParameterTypes::branch);
      EXPECT_TRUE(b.hasMagicCookie());
      EXPECT_TRUE(b.isMyBranch());
      EXPECT_EQ(1u, b.getTransportSeq());
      EXPECT_TRUE(isHex16(b.getTransactionId())) << b.getTransactionId();
      // Client data and compartment are empty in a new branch, which leaves three dashes after the
      // sequence number.
      EXPECT_EQ(Data("branch=z9hG4bK-524287-1---") + b.getTransactionId(), encoded(b));
      ids.insert(b.getTransactionId());
   }
   // The set drops duplicates, so a repeated identifier would make it smaller than 50. With 16 hex
   // digits a repeat by chance is practically impossible.
   EXPECT_EQ(50u, ids.size());
}

TEST(BranchParameter, ResetKeepsClientDataOnly)
{
   // A cookie in another letter case still opens this stack's marker block.
   BranchParameter b = parseBranch("=Z9HG4BK-524287-5-" + Data("app").base64encode(true) + "-" +
                                   Data("sc").base64encode(true) + "-old");
   EXPECT_TRUE(b.isMyBranch());
   EXPECT_EQ("app", b.clientData());
   EXPECT_EQ("sc", b.getSigcompCompartment());

   // The sequence goes from 5 back to 1, the compartment is emptied and "old" gives way to a new
   // identifier.
   b.reset();
   EXPECT_TRUE(b.isMyBranch());
   EXPECT_EQ(1u, b.getTransportSeq());
   EXPECT_EQ("app", b.clientData());
   EXPECT_TRUE(b.getSigcompCompartment().empty());
   EXPECT_TRUE(isHex16(b.getTransactionId()));
   // The interop cookie is gone: written with the exact cookie.
   EXPECT_EQ(Data("branch=z9hG4bK-524287-1-") + Data("app").base64encode(true) + "--" +
                b.getTransactionId(),
             encoded(b));

   // An identifier passed in is used as it is, in place of a generated one.
   b.reset("given");
   EXPECT_EQ("given", b.getTransactionId());

   // A branch without cookie or marker becomes one of this stack's own when reset, with sequence 1
   // and the identifier given.
   BranchParameter foreign = parseBranch("=abc");
   foreign.reset("x");
   EXPECT_EQ("branch=z9hG4bK-524287-1---x", encoded(foreign));
}

TEST(BranchParameter, CopiesAndComparison)
{
   const BranchParameter interop = parseBranch("=Z9HG4BKabc");
   const BranchParameter exact = parseBranch("=z9hG4bKabc");
   EXPECT_TRUE(interop == exact);  // the cookie's letter case is not compared

   // Equality ignores the cookie's case, so only the encoded text can show that a copy kept the
   // cookie as received.
   BranchParameter copy(interop);
   EXPECT_EQ("branch=Z9HG4BKabc", encoded(copy));
   // The target has no cookie, so the assignment has to bring that over along with the identifier.
   BranchParameter assigned = parseBranch("=other");
   assigned = interop;
   EXPECT_EQ("branch=Z9HG4BKabc", encoded(assigned));
   assigned = assigned;  // self-assignment keeps the value
   EXPECT_EQ("branch=Z9HG4BKabc", encoded(assigned));

   // The clone belongs to the caller. It is encoded through the base class, so the text shows that
   // the derived type survived.
   std::unique_ptr<resip::Parameter> clone(exact.clone());
   EXPECT_EQ("branch=z9hG4bKabc", encoded(*clone));
   EXPECT_FALSE(parseBranch("=z9hG4bKabc") == parseBranch("=z9hG4bKabd"));
   // Both identifiers are "abc"; the cookie alone makes the two differ.
   EXPECT_TRUE(parseBranch("=z9hG4bKabc") != parseBranch("=abc"));
}

}  // namespace
